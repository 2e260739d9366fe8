#pragma once
// A white strip with a grey line along its bottom edge.

#include <QWidget>

class OPXFiltersView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
