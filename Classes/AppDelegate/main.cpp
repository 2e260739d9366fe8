#include "Classes/AppDelegate/ui/OPXAppDelegate.h"
#include "Classes/AppDelegate/ui/OPXDefaultAppServices.h"
#include "core/OPXConstants.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kOPXProductName);
    QApplication::setOrganizationDomain(QStringLiteral("com.zavrin"));
    QApplication::setQuitOnLastWindowClosed(false);

    OPXAppDelegate delegate(std::make_unique<OPXDefaultAppServices>());
    QTimer::singleShot(0, &delegate, &OPXAppDelegate::launch);
    return app.exec();
}
