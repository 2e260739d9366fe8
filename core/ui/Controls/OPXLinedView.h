#pragma once
// A view with border lines on the edges its mask chooses (OPXLineMask: 1 top,
// 2 bottom, 4 left, 8 right). Lines lie on the edges, so half of each line's
// width is clipped: with the default width 2 one point shows. Changing the
// mask, colour or width does not redraw; the next redraw shows the change.

#include "core/Design/OPXViewGeometry.h"
#include "core/ui/Controls/OPXView.h"

class OPXLinedView : public OPXView {
    Q_OBJECT
public:
    explicit OPXLinedView(QWidget *parent = nullptr);

    static QColor defaultLineColor();
    static constexpr double kDefaultLineWidth = 2.0;

    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor &color) { m_lineColor = color; }
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    unsigned lineMask() const { return m_lineMask; }
    void setLineMask(unsigned mask) { m_lineMask = mask; }

protected:
    void drawRect(QPainter &painter, const QRectF &dirty) override;

private:
    QColor m_lineColor;
    double m_lineWidth = kDefaultLineWidth;
    unsigned m_lineMask = 0;
};
