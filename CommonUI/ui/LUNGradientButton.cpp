/*
 * Connects a push button to the cell that keeps its colours and paints it. Each colour setter
 * stores the value in the cell and then schedules a repaint, while a colour set directly through
 * cell() schedules none.
 */
#include "CommonUI/ui/LUNGradientButton.h"

#include <QPainter>

LUNGradientButton::LUNGradientButton(QWidget *parent)
    : LUNGradientButton(std::make_unique<LUNGradientButtonCell>(), parent)
{
}

LUNGradientButton::LUNGradientButton(const QString &title, QWidget *parent)
    : LUNGradientButton(parent)
{
    setText(title);
}

// The cell must not be null: the accessors and paintEvent use it unchecked.
LUNGradientButton::LUNGradientButton(std::unique_ptr<LUNGradientButtonCell> cell, QWidget *parent)
    : QPushButton(parent), m_cell(std::move(cell))
{
    setAttribute(Qt::WA_Hover);
}

LUNGradientButton::~LUNGradientButton() = default;

void LUNGradientButton::setTitleColor(const QColor &color)
{
    m_cell->setTitleColor(color);
    update();
}

void LUNGradientButton::setGradientColor1(const QColor &color)
{
    m_cell->setGradientColor1(color);
    update();
}

void LUNGradientButton::setGradientColor2(const QColor &color)
{
    m_cell->setGradientColor2(color);
    update();
}

void LUNGradientButton::setBorderColor(const QColor &color)
{
    m_cell->setBorderColor(color);
    update();
}

// The base paintEvent is not called, so the style's own bezel, icon and focus frame are not drawn.
void LUNGradientButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame = QRectF(rect());
    const bool enabled = isEnabled();
    m_cell->drawBezel(painter, frame, enabled, isDown());
    m_cell->drawTitle(painter, text(), font(), frame, enabled);
}
