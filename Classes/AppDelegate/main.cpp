#include "Classes/AppDelegate/OPXLaunchArguments.h"
#include "Classes/AppDelegate/OPXSingleInstance.h"
#include "Classes/AppDelegate/ui/OPXAppDelegate.h"
#include "Classes/AppDelegate/ui/OPXDefaultAppServices.h"
#include "Platform/Desktop/ui/ThemeIcon.h"
#include "Platform/Foundation/MadeFolders.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/OPXConstants.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QStringList launchArguments;
    for (int i = 0; i < argc; ++i)
        launchArguments << QString::fromLocal8Bit(argv[i]);
    std::vector<char *> toolkitArgv;
    for (int position : OPXToolkitArgumentPositions(launchArguments))
        toolkitArgv.push_back(argv[position]);
    int toolkitArgc = int(toolkitArgv.size());
    toolkitArgv.push_back(nullptr);

    QApplication app(toolkitArgc, toolkitArgv.data());
    // Before anything is written under ~/Library: which of its folders the
    // product is about to make, for the uninstaller.
    tw::noteMissingHomeFolders(tw::homeDirectory());
    // One application per user and system root: a later launch hands its
    // arguments to the running one, which comes forward, and ends.
    if (OPXSingleInstance::handOver(launchArguments))
        return 0;
    OPXSingleInstance instance;
    if (!instance.listen() && OPXSingleInstance::handOver(launchArguments))
        return 0;
    QApplication::setApplicationName(kOPXProductName);
    QApplication::setOrganizationDomain(QStringLiteral("com.zavrin"));
    QApplication::setQuitOnLastWindowClosed(false);
    tw::useDesktopIconTheme();
    tw::UserDefaults::standard().setArguments(launchArguments);

    OPXAppDelegate delegate(std::make_unique<OPXDefaultAppServices>(launchArguments));
    instance.setHandler([&delegate](const QStringList &arguments) { return delegate.reopenWithArguments(arguments); });
    QTimer::singleShot(0, &delegate, &OPXAppDelegate::launch);
    return app.exec();
}
