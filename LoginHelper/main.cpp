/*
 * Sets up the Qt application for a helper without a main window and hands over to the delegate and
 * the event loop.
 */
#include "LoginHelper/ui/OPXHelperAppDelegate.h"
#include "LoginHelper/ui/OPXRowControls.h"
#include "Platform/Desktop/ui/ThemeIcon.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TidewellLoginHelper"));
    // Otherwise closing a message box or the preferences window could end the helper.
    QApplication::setQuitOnLastWindowClosed(false);
    // Theme icons for the rows also outside a desktop session.
    tw::useDesktopIconTheme();
    QApplication::setWindowIcon(OPXProductImage());
    OPXHelperAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
