#pragma once
// Commands run as root by the helper tool (executables on its allow-list,
// with argument vectors). While a command call is open its state is polled
// at once and then every 0.5 s; the start block runs on every poll that finds
// the command running. The completion gets the command's standard output
// (none when it wrote nothing) and its error; the polling stops with it. A
// command that did only part of its work succeeds with an error of code 0
// (tw::CommandTable's domain) whose description says what it did.
//
// Start blocks and completions run on the main thread. Calls may come from
// any thread. A client without a connection answers "nil connection".

#include "core/PrivilegedHelper/OPXPrivilegedHelperCommunicator.h"

#include <QStringList>

class OPXPrivilegedTaskExecutor : public OPXPrivilegedHelperCommunicator {
public:
    using StartBlock = std::function<void()>;
    using Completion = std::function<void(const std::optional<QString> &output, const tw::OptionalError &error)>;

    OPXPrivilegedTaskExecutor();

    // The process-wide client; see OPXFileManager::defaultFileManager.
    static OPXPrivilegedTaskExecutor *defaultTaskExecutor();

    // Virtual so that tests can stand in for the helper.
    virtual void executeScript(const QString &path, const QStringList &arguments, StartBlock startBlock,
                               Completion completion);
    // The running call of that path then completes with the cancellation error.
    virtual void cancelOperationForPath(const QString &path);
};
