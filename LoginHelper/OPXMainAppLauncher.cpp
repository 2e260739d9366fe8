/*
 * Keeps one launcher bound to the main application's bundle identifier, and reads the logging
 * switch from a given defaults domain.
 */
#include "LoginHelper/OPXMainAppLauncher.h"

#include "core/OPXConstants.h"
#include "Platform/Foundation/UserDefaults.h"

OPXMainAppLauncher::OPXMainAppLauncher() : OPXAppLauncher(kOPXMainApplicationBundleIdentifier) {}

OPXMainAppLauncher &OPXMainAppLauncher::sharedInstance()
{
    // Never deleted, so the reference stays valid during exit.
    static OPXMainAppLauncher *instance = new OPXMainAppLauncher();
    return *instance;
}

bool isLogsEnabled(const tw::UserDefaults &defaults)
{
    return defaults.boolForKey(QStringLiteral("LogsEnabled"));
}
