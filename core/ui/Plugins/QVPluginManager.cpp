#include "core/ui/Plugins/QVPluginManager.h"

#include "Classes/Plugins/Battery/OPXHardwareManager.h"
#include "Classes/Plugins/Battery/ui/QVBatteryOptimizationController.h"
#include "Classes/Plugins/DefaultApps/ui/QVDefaultAppPlugin.h"
#include "Classes/Plugins/DiskUsage/ui/QVDiskUsagePlugin.h"
#include "Classes/Plugins/Duplicates/ui/QVDuplicatesFinderPlugin.h"
#include "Classes/Plugins/FileBackups/ui/QVFileBackupsPlugin.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/FreeSpaceCleaner/ui/OPXFreeSpaceCleanerViewController.h"
#include "Classes/Plugins/LoginItems/ui/QVLoginItemPlugin.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenancePlugin.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginViewController.h"
#include "Classes/Plugins/Status/ui/QVStatusPlugin.h"
#include "Classes/Plugins/Uninstaller/ui/QVZuriZodarezerazPlugin.h"
#include "core/ui/Plugins/OPXPluginViewController.h"

QVPluginManager::QVPluginManager(std::function<bool()> deviceHasBattery)
{
    if (!deviceHasBattery)
        deviceHasBattery = [] { return OPXHardwareManager::sharedManager().deviceHasBattery(); };

    registerPluginWithClass<QVStatusPlugin>();
    registerPluginWithClass<OPXShredderPluginViewController>();
    registerPluginWithClass<OPXFreeSpaceCleanerViewController>();
    registerPluginWithClass<OPXQuickCleanupPluginViewController>();
    registerPluginWithClass<QVDuplicatesFinderPlugin>();
    registerPluginWithClass<QVFilesFinderPlugin>();
    registerPluginWithClass<QVDiskUsagePlugin>();
    registerPluginWithClass<QVZuriZodarezerazPlugin>();
    registerPluginWithClass<QVFileBackupsPlugin>();
    registerPluginWithClass<QVLoginItemPlugin>();
    registerPluginWithClass<QVDefaultAppPlugin>();
    if (deviceHasBattery())
        registerPluginWithClass<QVBatteryOptimizationController>();
    registerPluginWithClass<OPXMaintenancePlugin>();
    // The anti-theft tool is deliberately never registered.

    // Only now that every tool exists may any of them look the others up.
    for (const auto &tool : m_plugins) {
        tool->setPluginManager(this);
        tool->initialize();
    }
}

QVPluginManager::~QVPluginManager() = default;

QStringList QVPluginManager::pluginTypes()
{
    return {kStatusGroup, kSecurityGroup, kFastCleaningGroup, kOptimizationGroup, kLaptopGroup};
}

bool QVPluginManager::file(int domain, std::unique_ptr<OPXPluginViewController> tool)
{
    const QStringList types = pluginTypes();
    if (domain < 0 || domain >= types.size())
        return false;
    m_registeredTypes[types.at(domain)].append(tool.get());
    m_plugins.push_back(std::move(tool));
    return true;
}

int QVPluginManager::countOfPluginTypes() const
{
    return int(m_registeredTypes.size());
}

int QVPluginManager::countOfPluginsForType(const QString &type) const
{
    return int(m_registeredTypes.value(type).size());
}

QList<OPXPluginViewController *> QVPluginManager::listOfPluginsForType(const QString &type) const
{
    return m_registeredTypes.value(type);
}

OPXPluginViewController *QVPluginManager::pluginWithIdentifier(const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    for (const auto &tool : m_plugins) {
        if (tool->identifier() == identifier)
            return tool.get();
    }
    return nullptr;
}

QList<OPXPluginViewController *> QVPluginManager::plugins() const
{
    QList<OPXPluginViewController *> result;
    result.reserve(qsizetype(m_plugins.size()));
    for (const auto &tool : m_plugins)
        result.append(tool.get());
    return result;
}
