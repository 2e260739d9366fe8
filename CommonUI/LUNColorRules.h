#pragma once
// Colour rules of the gradient controls: the pressed look (every component
// raised towards white) and the disabled look (raised, then made translucent).
// Pure functions; no painting.

#include "LUNCommonUIExport.h"

#include <QColor>

// The colour blended towards white by `level` (0 keeps it, 1 gives white);
// alpha is kept.
LUNCOMMONUI_EXPORT QColor LUNHighlight(const QColor &color, double level);

// The disabled look: LUNHighlight(color, 0.25) with alpha 0.7.
LUNCOMMONUI_EXPORT QColor LUNShadow(const QColor &color);

// The three bezel colours for a control state: as given when enabled and not
// pressed, raised by 0.25 when enabled and pressed, LUNShadow when disabled.
struct LUNBezelColors {
    QColor first;
    QColor second;
    QColor border;
};
LUNCOMMONUI_EXPORT LUNBezelColors LUNBezelColorsForState(const LUNBezelColors &colors, bool enabled,
                                                         bool highlighted);
