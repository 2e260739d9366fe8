#pragma once
// The installer's alerts as application-modal message boxes: the first
// button is the default, the suppression check box reads "Do not ask again".
// Install with OPXInstaller::setAlertRunner(&OPXInstallerAlertRunner::run).
// Main thread.

#include "Classes/Installer/OPXInstaller.h"

class OPXInstallerAlertRunner {
public:
    static OPXInstaller::AlertAnswer run(const OPXInstaller::Alert &alert);
};
