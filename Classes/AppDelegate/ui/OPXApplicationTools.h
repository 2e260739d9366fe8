#pragma once
// The main application's tools, as the registry files them: Status,
// Shredder, Free Space, Quick Cleanup, Duplicates, Files Finder, Disk Usage,
// the application uninstaller, restore points, Login Items, Default Apps,
// Battery (only when the machine has a battery, asked once at that point),
// Maintenance. Anti-Theft is never created. Main thread.

#include "core/ui/Plugins/QVPluginManager.h"

// deviceHasBattery defaults to the shared hardware manager's answer.
QVPluginManager::Registration OPXApplicationTools(std::function<bool()> deviceHasBattery = {});
