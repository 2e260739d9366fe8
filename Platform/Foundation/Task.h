#pragma once
// A subprocess started from an executable path and an argument vector, never
// through a shell, with its standard output and standard error captured on
// pipes of their own.
//
// run() blocks the calling thread until the process ends (or the time-out
// passes, which kills it). Both pipes are drained while it waits, so output of
// any size on either stream never stalls the child.
// start() runs the process asynchronously: call it on a thread with an event
// loop; onFinished is delivered on the main thread, unless the Task is
// destroyed first (which kills a process still running).
// terminate() and processIdentifier() may be called from any thread, also
// while another thread is inside run().
// Failures to start are reported in Result::error (POSIX domain); nothing throws.

#include "Platform/Foundation/Error.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace tw {

class Task {
public:
    struct Result {
        int exitStatus = -1; // the exit code, or the signal number when crashed
        bool crashed = false;
        QByteArray standardOutput;
        QByteArray standardError;
        OptionalError error; // could not start, timed out; never set for a non-zero exit
    };

    Task();
    Task(QString launchPath, QStringList arguments);
    ~Task();
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;

    QString launchPath;                               // absolute path of the executable
    QStringList arguments;
    QString currentDirectory;                         // empty: the caller's
    std::optional<QProcessEnvironment> environment;   // none: the caller's environment
    QByteArray standardInput;                         // written, then the input is closed

    Result run(int timeoutMs = -1);

    void start(std::function<void(const Result &)> onFinished);
    // Asks the process to end (SIGTERM); kill() does not ask.
    void terminate();
    void kill();
    qint64 processIdentifier() const; // 0 when not running
    bool isRunning() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tw
