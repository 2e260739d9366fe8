#pragma once
// The bar at the foot of a tool: plugin background with a divider line at the top.

#include "core/ui/Controls/OPXLinedView.h"
#include "core/ui/Controls/OPXQtDesign.h"

class OPXBottomBarView : public OPXLinedView {
    Q_OBJECT
public:
    explicit OPXBottomBarView(QWidget *parent = nullptr) : OPXLinedView(parent)
    {
        setBackgroundColor(OPXToQColor(OPXDesignDefines::pluginBackgroundColor()));
        setLineColor(OPXToQColor(OPXDesignDefines::dividerColor()));
        setLineMask(OPXLineTop);
    }
};
