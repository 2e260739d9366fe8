#pragma once
// The self-uninstaller's application delegate: when the application has
// launched it makes the one window and shows it; closing that window quits.
// The arguments the main application passes ("-b", "-r") are not read. This
// build has no application menu to localise. Main thread.

#include "SelfUninstaller/ui/KVUUninstallerViewController.h"

#include <memory>

class LUNAppDelegate {
public:
    void applicationDidFinishLaunching();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    void localizeMainMenu() {}

    KVUUninstallerViewController *viewController() const { return m_viewController.get(); }

private:
    std::unique_ptr<KVUUninstallerViewController> m_viewController;
};
