#pragma once
// A lined view filled with a vertical gradient: the starting colour at the
// bottom, the ending colour at the top. A background colour, when set, covers
// the gradient; the lines come last.

#include "core/ui/Controls/OPXLinedView.h"

class OPXGradientView : public OPXLinedView {
    Q_OBJECT
public:
    explicit OPXGradientView(QWidget *parent = nullptr);

    QColor startingColor() const { return m_startingColor; }
    void setStartingColor(const QColor &color) { m_startingColor = color; }
    QColor endingColor() const { return m_endingColor; }
    void setEndingColor(const QColor &color) { m_endingColor = color; }

protected:
    void drawRect(QPainter &painter, const QRectF &dirty) override;

private:
    QColor m_startingColor;
    QColor m_endingColor;
};
