/*
 * Turns the hover flag into a choice of image and a background gradient; without hover it paints
 * nothing.
 */
#include "core/ui/Controls/OPXTrackableButtonCell.h"

#include <QLinearGradient>
#include <QPainter>

QIcon OPXTrackableButtonCell::imageToDraw() const
{
    if (m_mouseEntered && !m_alternateImage.isNull())
        return m_alternateImage;
    return m_image;
}

void OPXTrackableButtonCell::drawInterior(QPainter &painter, const QRectF &frame) const
{
    if (!m_mouseEntered)
        return;
    painter.save();
    // Both ends share the same y, so the colour varies only across the width, darkest in the
    // middle.
    QLinearGradient gradient(frame.topRight(), frame.topLeft());
    QColor middle;
    middle.setRgbF(0.96f, 0.96f, 0.96f);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(0.5, middle);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(frame, gradient);
    painter.restore();
}
