/*
 * Ties quitting to the last window's closing, then creates and shows the window, which the
 * delegate owns.
 */
#include "SelfUninstaller/ui/LUNAppDelegate.h"

#include <QApplication>

void LUNAppDelegate::applicationDidFinishLaunching()
{
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    localizeMainMenu();
    m_viewController = std::make_unique<KVUUninstallerViewController>();
    m_viewController->show();
}
