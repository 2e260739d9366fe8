#pragma once
// Battery optimisation; registered only on machines with a battery. The screen name follows the selected tab; until the tabs exist that is the main tab.
// Identity and an empty view for now; the tool's screens replace the view.

#include "core/ui/Plugins/OPXPluginViewController.h"

class QVBatteryOptimizationController : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit QVBatteryOptimizationController(QWidget *parent = nullptr);

    static int domain() { return 3; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
};
