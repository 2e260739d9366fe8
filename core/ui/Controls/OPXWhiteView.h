#pragma once
// A view with a white background.

#include "core/ui/Controls/OPXView.h"

class OPXWhiteView : public OPXView {
    Q_OBJECT
public:
    explicit OPXWhiteView(QWidget *parent = nullptr) : OPXView(parent) { setBackgroundColor(Qt::white); }
};
