/*
 * Replaces a combo box's painting with two calls on a cell the button owns: the bezel, then the
 * title and arrow over it. QComboBox still supplies the list and the current text.
 */
#include "core/ui/Controls/OPXGradientPopUpButton.h"

#include <QAbstractItemView>
#include <QPainter>

OPXGradientPopUpButton::OPXGradientPopUpButton(QWidget *parent)
    : OPXGradientPopUpButton(std::make_unique<OPXGradientPopUpButtonCell>(), parent)
{
}

OPXGradientPopUpButton::OPXGradientPopUpButton(std::unique_ptr<OPXGradientPopUpButtonCell> cell,
                                               QWidget *parent)
    : QComboBox(parent), m_cell(std::move(cell))
{
}

OPXGradientPopUpButton::~OPXGradientPopUpButton() = default;

void OPXGradientPopUpButton::sizeToFit()
{
    // adjustSize() changes both dimensions, so the height is saved before the call.
    const int keptHeight = height();
    adjustSize();
    resize(width(), keptHeight);
}

void OPXGradientPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame = QRectF(rect());
    // The highlighted look lasts as long as the list is open, not just while the mouse is held
    // down.
    const bool pressed = view() && view()->isVisible();
    m_cell->drawBezel(painter, frame, isEnabled(), pressed);
    m_cell->drawTitle(painter, currentText(), frame);
}
