#pragma once
// The anti-theft tool. The registry never creates it, so it is never shown.
// Identity and an empty view for now; the tool's screens replace the view.

#include "core/ui/Plugins/OPXPluginViewController.h"

class QVAntiTheftPlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit QVAntiTheftPlugin(QWidget *parent = nullptr);

    static int domain() { return 1; }

    QString identifier() const override;
};
