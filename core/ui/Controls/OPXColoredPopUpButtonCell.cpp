/*
 * Replaces the free-colour bezel with a toned one, so the inherited gradient and border colours do
 * not affect it.
 */
#include "core/ui/Controls/OPXColoredPopUpButtonCell.h"

#include "core/ui/Controls/OPXColoredButtonDrawer.h"

void OPXColoredPopUpButtonCell::drawBezel(QPainter &painter, const QRectF &frame, bool enabled,
                                          bool highlighted) const
{
    OPXColoredButtonDrawer::drawBazel(painter, m_tone, enabled, highlighted, frame);
}
