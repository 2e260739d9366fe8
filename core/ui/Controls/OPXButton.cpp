/*
 * Resizes a button to its size hint, with the width passed through paddedButtonWidth().
 */
#include "core/ui/Controls/OPXButton.h"

#include "core/Design/OPXControlGeometry.h"

void OPXButton::sizeToFit()
{
    const QSize fitted = sizeHint();
    resize(int(OPXControlGeometry::paddedButtonWidth(fitted.width(), m_roundedBezel)), fitted.height());
}
