#pragma once
// A checkable button painted as an on/off switch. Clicking only flips it
// (toggled is emitted as for any checkable button). Main thread.

#include "core/ui/Controls/OPXSwitchButtonCell.h"

#include <QAbstractButton>

class OPXSwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OPXSwitchButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
