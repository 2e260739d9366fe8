#pragma once
// The Status dashboard. It carries the Quick Cleanup box, bound to the
// registered Quick Cleanup tool once the registry has made every tool.

#include "core/ui/Plugins/OPXPluginViewController.h"

class OPXQuickCleanupStatusViewController;

class QVStatusPlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit QVStatusPlugin(QWidget *parent = nullptr);

    static int domain() { return 0; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;

    // Binds the Quick Cleanup box to the registered Quick Cleanup tool.
    void initialize() override;
    // Refreshes the Quick Cleanup box.
    void pluginsViewDidAppear() override;

    OPXQuickCleanupStatusViewController *quickCleanupStatus() const { return m_quickCleanupStatus; }

private:
    OPXQuickCleanupStatusViewController *m_quickCleanupStatus;
};
