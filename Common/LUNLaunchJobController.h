#pragma once
// Installs, loads, unloads and removes per-user launch agents. A job's file
// is ~/Library/LaunchAgents/<label>.plist (LaunchJobFile); loading goes
// through the platform's user job service.
//
// A label names a file: a label that is empty, contains "/" or is "." or
// ".." (or contains "..") gives no file and no job of it is accepted.
// Class operations, each answering its success; any thread.

#include "LUNCommonExport.h"

#include <QString>

class LUNLaunchJob;

// The job file of a label; empty for a label that cannot name a file.
LUNCOMMON_EXPORT QString LaunchJobFile(const QString &label);

class LUNCOMMON_EXPORT LUNLaunchJobController {
public:
    // The executable (program, else the first program argument) is an
    // executable file and the label can name a job file.
    static bool validateJob(const LUNLaunchJob &job);
    // Validates, writes the job file (XML property list, atomically), then
    // loads the job. A failed load leaves the file in place.
    static bool add(const LUNLaunchJob &job);
    static bool load(const LUNLaunchJob &job);
    // Unloads a loaded job; false when none has the label.
    static bool unload(const QString &label);
    // Unloads the job and then deletes its file; the answer is the deletion's.
    static bool remove(const QString &label);
};
