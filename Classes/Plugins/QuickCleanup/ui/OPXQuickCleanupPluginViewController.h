#pragma once
// Quick Cleanup.
// Identity and an empty view for now; the tool's screens replace the view.

#include "core/ui/Plugins/OPXPluginViewController.h"

class OPXQuickCleanupPluginViewController : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit OPXQuickCleanupPluginViewController(QWidget *parent = nullptr);

    static int domain() { return 2; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;
};
