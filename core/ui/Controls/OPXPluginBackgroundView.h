#pragma once
// A view in the design's plugin background colour.

#include "core/ui/Controls/OPXQtDesign.h"
#include "core/ui/Controls/OPXView.h"

class OPXPluginBackgroundView : public OPXView {
    Q_OBJECT
public:
    explicit OPXPluginBackgroundView(QWidget *parent = nullptr) : OPXView(parent)
    {
        setBackgroundColor(OPXToQColor(OPXDesignDefines::pluginBackgroundColor()));
    }
};
