/*
 * Supplies the tool list as a callback: nothing is registered when the function is called, only
 * when the registry handed to the callback is filled, and the battery tool joins only if the probe
 * says so.
 */
#include "Classes/AppDelegate/ui/OPXApplicationTools.h"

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

QVPluginManager::Registration OPXApplicationTools(std::function<bool()> deviceHasBattery)
{
    // An empty std::function throws std::bad_function_call when invoked, so a caller that passes
    // none gets the shared hardware manager's answer instead.
    if (!deviceHasBattery)
        deviceHasBattery = [] { return OPXHardwareManager::sharedManager().deviceHasBattery(); };
    // Captured by copy because the parameter is gone once this function returns, while the
    // callback runs later. Whatever the probe itself captures, such as the delegate's this, must
    // still be alive then.
    return [deviceHasBattery](QVPluginManager &registry) {
        registry.registerPluginWithClass<QVStatusPlugin>();
        registry.registerPluginWithClass<OPXShredderPluginViewController>();
        registry.registerPluginWithClass<OPXFreeSpaceCleanerViewController>();
        registry.registerPluginWithClass<OPXQuickCleanupPluginViewController>();
        registry.registerPluginWithClass<QVDuplicatesFinderPlugin>();
        registry.registerPluginWithClass<QVFilesFinderPlugin>();
        registry.registerPluginWithClass<QVDiskUsagePlugin>();
        registry.registerPluginWithClass<QVZuriZodarezerazPlugin>();
        registry.registerPluginWithClass<QVFileBackupsPlugin>();
        registry.registerPluginWithClass<QVLoginItemPlugin>();
        registry.registerPluginWithClass<QVDefaultAppPlugin>();
        // Asked once per run of the callback. Without a battery, looking up the tool's identifier
        // gives null, which savePluginSettingsForTermination skips when the application quits.
        if (deviceHasBattery())
            registry.registerPluginWithClass<QVBatteryOptimizationController>();
        registry.registerPluginWithClass<OPXMaintenancePlugin>();
        // The anti-theft tool is deliberately never registered.
    };
}
