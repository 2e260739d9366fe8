#pragma once
// The commands the helper runs as root. A request names a command by the
// path the maintenance tools use; only the commands listed here run, each as
// an absolute executable with an argument vector:
//  - the root rows of the platform's command table (tw::CommandTable): one
//    or more programs run in order under the requested path; a program the
//    machine lacks is answered "<program> is not installed on this computer."
//    and a row with nothing to run here with its reason, both as skipped
//    (tw::CommandTable::Skipped), never as done; under a sample root
//    (TIDEWELL_ROOT) whose settings name no program folders (below), every
//    root row is skipped the same way, as it would change the running
//    system rather than the sample;
//    user-run rows are refused;
//  - the executables listed under "AllowedCommands" in the helper's own
//    settings file, <root>/Library/Preferences/<helper label>.plist, run as
//    named with the arguments given. The same file may name, under
//    "ProgramFolders", the folders the table's programs are looked up in
//    instead of the standard ones (tests put fixture programs there). The
//    file counts only while it and its folder are owned by root and writable
//    by nobody else.
// Every executable must be a regular, executable file owned by root that
// neither its group nor others may write, and every folder from "/" down to
// it must be owned by root and writable by neither group nor others (a
// sticky folder of root's, such as /tmp, counts only for an entry of root's
// inside it, which nobody else may rename). Links on the way are followed
// only inside such folders. The file is opened once, checked on its
// descriptor, and that descriptor is what runs (fexecve), so nothing swapped
// in after the check is run.
//
// Thread-safe; the settings file is read on every resolve().

#include "Platform/Foundation/Error.h"

#include <QString>
#include <QStringList>
#include <optional>

struct LUNCommandStep {
    QString executable;
    QStringList arguments;
};

// Run in order; the first step that fails ends the command. A note says
// what the steps do when they do only part of the request's work (the
// table's note), and goes with the command's success.
struct LUNResolvedCommand {
    QList<LUNCommandStep> steps;
    QString note;
};

class LUNCommandAllowList {
public:
    static QString settingsPath();
    static inline const QString kAllowedCommandsKey = QStringLiteral("AllowedCommands");
    static inline const QString kProgramFoldersKey = QStringLiteral("ProgramFolders");

    // The command to run for a request, or nothing (with *error) when it is
    // not allowed.
    static std::optional<LUNResolvedCommand> resolve(const QString &path, const QStringList &arguments,
                                                     tw::Error *error = nullptr);

    // A descriptor (O_CLOEXEC) on the executable an absolute path names, when
    // it and every folder leading to it pass the rules above; otherwise -1
    // with errno set (EPERM for a rule that fails).
    static int openExecutable(const QString &path);
};
