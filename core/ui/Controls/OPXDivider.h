#pragma once
// A plain divider: a 1-point line in the design's divider colour along the
// lower edge of what is redrawn.

#include <QWidget>

class OPXDivider : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {100, 1}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
