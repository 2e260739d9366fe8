#pragma once
// The main application's log: the system log and a log file in the support
// folder ("Tidewell.log", rolled by size, never by time). Warnings and errors
// are written, lower levels are not; errors are flushed at once. Qt's own
// warnings and critical messages are passed on to the same log.
//
// Call once, early, on the main thread. Failing to open the file leaves the
// system log alone in place; nothing is reported to the caller.

#include <QString>

void OPXSetupLogging(const QString &supportDirectoryPath);

// The log file's path inside a support folder.
QString OPXLogFilePath(const QString &supportDirectoryPath);
