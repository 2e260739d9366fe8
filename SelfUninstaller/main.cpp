/*
 * Starts the graphical uninstaller; the delegate is declared after the QApplication, so its window
 * is destroyed first, as Qt requires.
 */
#include "SelfUninstaller/ui/LUNAppDelegate.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidewell Uninstaller"));
    LUNAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
