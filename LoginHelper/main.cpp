#include "LoginHelper/ui/OPXHelperAppDelegate.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TidewellLoginHelper"));
    QApplication::setQuitOnLastWindowClosed(false);
    OPXHelperAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
