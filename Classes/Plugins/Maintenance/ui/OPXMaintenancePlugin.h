#pragma once
// The maintenance tasks.
// Identity and an empty view for now; the tool's screens replace the view.

#include "core/ui/Plugins/OPXPluginViewController.h"

class OPXMaintenancePlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit OPXMaintenancePlugin(QWidget *parent = nullptr);

    static int domain() { return 3; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
};
