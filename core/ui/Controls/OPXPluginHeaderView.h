#pragma once
// The header of every tool screen: a detailed header with a divider line at
// the bottom.

#include "core/ui/Controls/OPXDetailedHeaderView.h"
#include "core/ui/Controls/OPXQtDesign.h"

class OPXPluginHeaderView : public OPXDetailedHeaderView {
    Q_OBJECT
public:
    explicit OPXPluginHeaderView(const QSize &size, QWidget *parent = nullptr)
        : OPXDetailedHeaderView(size, parent)
    {
        setLineColor(OPXToQColor(OPXDesignDefines::dividerColor()));
        setLineMask(OPXLineBottom);
    }
};
