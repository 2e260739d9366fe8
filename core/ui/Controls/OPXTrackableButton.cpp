/*
 * Connects pointer events to a cell object that holds the images and hover state, and paints what
 * the cell chooses. The cell knows nothing of the widget, so the methods here that change it also
 * ask for a repaint.
 */
#include "core/ui/Controls/OPXTrackableButton.h"

#include <QPainter>

OPXTrackableButton::OPXTrackableButton(QWidget *parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setIconSize(QSize(24, 24));
}

void OPXTrackableButton::setImage(const QIcon &image)
{
    m_cell.setImage(image);
    update();
}

void OPXTrackableButton::setAlternateImage(const QIcon &image)
{
    m_cell.setAlternateImage(image);
    update();
}

QSize OPXTrackableButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // With a 24-wide icon and 40-wide text this gives 80: the text starts at 32 and has 8 to spare
    // at the right.
    return {iconSize().width() + text.width() + 16, std::max(iconSize().height(), text.height()) + 8};
}

void OPXTrackableButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_cell.setMouseEntered(true);
    update();
}

void OPXTrackableButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_cell.setMouseEntered(false);
    update();
}

void OPXTrackableButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF frame = QRectF(rect());
    // Painted first so that the hover gradient lies beneath the image and the text.
    m_cell.drawInterior(painter, frame);
    const QIcon image = m_cell.imageToDraw();
    int x = 4;
    if (!image.isNull()) {
        const QRect imageRect(x, (height() - iconSize().height()) / 2, iconSize().width(),
                              iconSize().height());
        image.paint(&painter, imageRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // right() is the last column inside the rectangle, so 27 for a 24-wide icon at 4; adding 5
        // starts the text at 32, a gap of 4.
        x = imageRect.right() + 5;
    }
    if (!text().isEmpty())
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
