#pragma once
// Runs one program, given as an open descriptor on its file (fexecve: what
// runs is the file that was checked, whatever its path names by then), as a
// child process with an argument vector (never a shell), standard input from /dev/null, and its standard output and
// standard error drained together while it runs, so a program that writes
// megabytes to either never blocks. Each stream keeps at most
// kMaximumCapturedBytes; the rest is read and dropped.
//
// run() blocks the calling thread until the program has ended. terminate()
// may be called from any thread; it sends SIGTERM while the program runs, or
// keeps it from starting when called first. One run per object.
//
// The program ends with the helper (SIGTERM when the thread that runs it, and
// so the helper, goes away), as the service manager ends a stopped daemon's
// processes: nobody is left to hear how it went.

#include "Platform/Foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <mutex>
#include <sys/types.h>

class LUNProcessRunner {
public:
    static constexpr qsizetype kMaximumCapturedBytes = 32 * 1024 * 1024;

    struct Result {
        bool launched = false;
        tw::OptionalError launchError; // when not launched for a reason other than terminate()
        int status = 0;                // exit status, or the number of the signal that ended it
        bool signalled = false;
        QByteArray standardOutput;
        QByteArray standardError;
    };

    // name: the program's path, for argv[0] and error texts. The descriptor
    // stays the caller's.
    Result run(int executableFd, const QString &name, const QStringList &arguments);
    void terminate();

private:
    std::mutex m_mutex;
    pid_t m_pid = -1;
    bool m_reaped = false;
    bool m_terminateRequested = false;
};
