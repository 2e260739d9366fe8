#pragma once
// A horizontal divider that fades out to white at both ends.

#include <QWidget>

class OPXHorizontalDivider : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
