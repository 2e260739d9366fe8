#pragma once
// A gradient bar with a line along its bottom edge.

#include "core/ui/Controls/OPXGradientView.h"

class OPXGradientToolbar : public OPXGradientView {
    Q_OBJECT
public:
    explicit OPXGradientToolbar(QWidget *parent = nullptr) : OPXGradientView(parent)
    {
        setLineMask(OPXLineBottom);
    }
};
