/*
 * Fills a strip one point high with the divider colour on each repaint.
 */
#include "core/ui/Controls/OPXDivider.h"

#include "core/ui/Controls/OPXQtDesign.h"

#include <QPaintEvent>
#include <QPainter>

void OPXDivider::paintEvent(QPaintEvent *event)
{
    const QRect dirty = event->rect();
    // QRect::bottom() is the last row inside the rectangle: y 0 and height 5 give row 4.
    QPainter(this).fillRect(QRect(dirty.x(), dirty.bottom(), dirty.width(), 1),
                            OPXToQColor(OPXDesignDefines::dividerColor()));
}
