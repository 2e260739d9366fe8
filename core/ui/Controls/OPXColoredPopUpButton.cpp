/*
 * Stores its tone in the pop-up cell rather than in the button, and repaints after setting it.
 */
#include "core/ui/Controls/OPXColoredPopUpButton.h"

#include "core/Design/OPXTones.h"
#include "core/ui/Controls/OPXColoredPopUpButtonCell.h"

OPXColoredPopUpButton::OPXColoredPopUpButton(QWidget *parent)
    : OPXGradientPopUpButton(std::make_unique<OPXColoredPopUpButtonCell>(), parent)
{
    setTone(OPXToneGrey);
}

quint64 OPXColoredPopUpButton::tone() const
{
    // The cast relies on the constructor having passed an OPXColoredPopUpButtonCell to the base
    // class.
    return static_cast<OPXColoredPopUpButtonCell *>(cell())->tone();
}

void OPXColoredPopUpButton::setTone(quint64 tone)
{
    static_cast<OPXColoredPopUpButtonCell *>(cell())->setTone(tone);
    update();
}
