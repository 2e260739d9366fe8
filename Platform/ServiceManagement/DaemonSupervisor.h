#pragma once
// Detached daemons for machines where systemd does not manage services (and
// for tests on a temporary system root). start() runs the supervisor program
// (TidewellSupervisor, a small program of its own) in a session of its own,
// detached from the caller; the supervisor runs the daemon's program and,
// when keepAlive is set, starts it again one second after each exit. The
// supervisor's id (with its start time, so a recycled id is never mistaken
// for it) goes to a pid file; stop() reads it, sends SIGTERM (which the
// supervisor passes to the program before it ends) and waits.
//
// The caller's environment is inherited; standard input is /dev/null,
// standard output and error go to the given files or /dev/null. Any thread.

#include "Platform/Foundation/Error.h"

#include <QString>
#include <QStringList>

namespace tw::sm {

class DaemonSupervisor {
public:
    struct Job {
        QString supervisorPath;       // the supervisor program
        QStringList programArguments; // the program's path first
        bool keepAlive = false;
        QString standardOutPath;
        QString standardErrorPath;
    };

    // The supervisor's process id, or -1 with *error.
    static qint64 start(const Job &job, const QString &pidFilePath, Error *error = nullptr);

    // Ends the supervised daemon of a pid file (if any) and removes the file.
    // False when a daemon is still running after timeoutMs.
    static bool stop(const QString &pidFilePath, int timeoutMs = 10000);

    // The supervisor of the pid file is alive.
    static bool isRunning(const QString &pidFilePath);
};

} // namespace tw::sm
