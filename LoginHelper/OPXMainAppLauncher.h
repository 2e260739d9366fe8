#pragma once
// The shared launcher of the main application ("com.zavrin.Tidewell"),
// made on first use and kept for the process.

#include "LoginHelper/OPXAppLauncher.h"

class OPXMainAppLauncher : public OPXAppLauncher {
public:
    static OPXMainAppLauncher &sharedInstance();

private:
    OPXMainAppLauncher();
};

// The Boolean "LogsEnabled" of a user-defaults domain (NO when absent).
namespace tw {
class UserDefaults;
}
bool isLogsEnabled(const tw::UserDefaults &defaults);
