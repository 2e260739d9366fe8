/*
 * Paints the button's checked state as a switch, through a cell made afresh for each paint.
 */
#include "core/ui/Controls/OPXSwitchButton.h"

#include <QPainter>

OPXSwitchButton::OPXSwitchButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
}

void OPXSwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    OPXSwitchButtonCell cell;
    cell.setOn(isChecked());
    cell.draw(painter, QRectF(rect()));
}
