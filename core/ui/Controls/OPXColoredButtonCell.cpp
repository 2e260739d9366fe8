/*
 * Passes the cell's tone to the shared drawer, so this button and buttons painted in rows look
 * alike.
 */
#include "core/ui/Controls/OPXColoredButtonCell.h"

#include "core/ui/Controls/OPXColoredButtonDrawer.h"

void OPXColoredButtonCell::drawBezel(QPainter &painter, const QRectF &frame, bool enabled,
                                     bool highlighted) const
{
    OPXColoredButtonDrawer::drawBazel(painter, tone(), enabled, highlighted, frame);
}
