#pragma once
// The Maintenance tool: a navigation stack rooted at the welcome screen
// (welcome → task list → run screen). It shows busy in the sidebar while a
// run goes on, following the run screen's scanning-state notification. The
// screens are made when the tool is first shown; the accessors are null until
// then. Main thread.

#include "core/ui/Plugins/OPXPluginViewController.h"

class OPXMaintenanceWelcomeViewController;
class OPXNavigationController;

class OPXMaintenancePlugin : public OPXPluginViewController {
    Q_OBJECT

public:
    explicit OPXMaintenancePlugin(QWidget *parent = nullptr);
    ~OPXMaintenancePlugin() override;

    static int domain() { return 3; }

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString screenName() const override;

    OPXNavigationController *navigationController() const { return m_navigationController; }
    OPXMaintenanceWelcomeViewController *welcomeViewController() const { return m_welcomeViewController; }

protected:
    void loadView() override;

private:
    OPXMaintenanceWelcomeViewController *m_welcomeViewController = nullptr;
    OPXNavigationController *m_navigationController = nullptr;
};
