#pragma once
// A band whose left part is salmon and right part light green, joined by an
// arrow pointing from the left part into the right one.

#include <QFrame>

class OPXProblemsFoundView : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *event) override;
};
