#pragma once
// A table that ignores the scroll wheel: wheel events neither scroll it nor
// travel on to an enclosing view.

#include <QTableView>
#include <QWheelEvent>

class OPXNoScrollTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
};
