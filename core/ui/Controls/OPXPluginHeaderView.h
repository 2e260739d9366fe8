#pragma once
// The header of every tool screen: a detailed header with a divider line at
// the bottom.

#include "core/ui/Controls/OPXDetailedHeaderView.h"
#include "core/ui/Controls/OPXQtDesign.h"

class OPXPluginHeaderView : public OPXDetailedHeaderView {
    Q_OBJECT
public:
    // The tools' header height: room for the three lines and the title above
    // them (the title's frame ends 116 points above the bottom).
    static constexpr int kHeight = 126;

    explicit OPXPluginHeaderView(const QSize &size, QWidget *parent = nullptr)
        : OPXDetailedHeaderView(size, parent)
    {
        setLineColor(OPXToQColor(OPXDesignDefines::dividerColor()));
        setLineMask(OPXLineBottom);
    }
};
