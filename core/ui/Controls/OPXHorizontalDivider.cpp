/*
 * Fills the area being repainted with a horizontal gradient: white at both ends, reaching grey at
 * 30% and holding it to 70%, so a 200-point span is fully grey from 60 to 140.
 */
#include "core/ui/Controls/OPXHorizontalDivider.h"

#include "core/ui/Controls/OPXQtDesign.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

void OPXHorizontalDivider::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRectF dirty = QRectF(event->rect());
    const QColor grey = OPXToQColor(OPXDesignDefines::platformLightGrey());
    QLinearGradient gradient(dirty.topRight(), dirty.topLeft());
    gradient.setColorAt(0.0, Qt::white);
    gradient.setColorAt(0.3, grey);
    gradient.setColorAt(0.7, grey);
    gradient.setColorAt(1.0, Qt::white);
    painter.fillRect(dirty, gradient);
}
