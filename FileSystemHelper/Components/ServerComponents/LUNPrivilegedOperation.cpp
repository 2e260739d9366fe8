/*
 * Runs a list of commands one after another as a single operation, gathering their standard output
 * and stopping at the first failure or cancellation. The constructor prepares a runner for each
 * step, main() uses them in order, and cancelCommand() reaches a running command through the same
 * runners. Success is the absence of an error once main() has finished.
 */
#include "LUNPrivilegedOperation.h"

#include "LUNCommandAllowList.h"

#include "core/XPC/LUNHelperProtocol.h"

#include <QDebug>

#include <unistd.h>

using namespace LUNHelperProtocol;

LUNPrivilegedOperation::LUNPrivilegedOperation(QString path, QList<LUNCommandStep> steps)
    : m_path(std::move(path)), m_steps(std::move(steps))
{
    // All runners exist before main() starts, so the list does not change while cancelCommand()
    // walks it, and the index of a step is also that of its runner.
    for (qsizetype i = 0; i < m_steps.size(); ++i)
        m_runners.push_back(std::make_unique<LUNProcessRunner>());
    // Until main() runs, the operation ends as cancelled.
    m_error = tw::Error(kFileSystemHelperErrorDomain, kTaskCancelledCode,
                        genericErrorDescription(kFileSystemHelperErrorDomain, kTaskCancelledCode));
}

void LUNPrivilegedOperation::main()
{
    if (isCancelled())
        return;
    qInfo("started");
    m_ran = true;
    QByteArray output;
    // Clears the cancelled error set by the constructor; from here on an error stands only if a
    // step sets one.
    m_error.reset();
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        const LUNCommandStep &step = m_steps.at(i);
        if (isCancelled()) {
            m_error = tw::Error(kFileSystemHelperErrorDomain, kTaskCancelledCode,
                                genericErrorDescription(kFileSystemHelperErrorDomain, kTaskCancelledCode));
            break;
        }
        // Checked again, on the descriptor that runs: the folders or the file
        // may have changed since the request was accepted.
        const int executable = LUNCommandAllowList::openExecutable(step.executable);
        if (executable < 0) {
            m_error = tw::Error(kFileSystemHelperErrorDomain, EPERM,
                                QStringLiteral("The command “%1” is not allowed.").arg(step.executable));
            break;
        }
        const LUNProcessRunner::Result result = m_runners[size_t(i)]->run(executable, step.executable, step.arguments);
        ::close(executable);
        output += result.standardOutput;
        // A command that did not start and gives no launch error is reported as cancelled.
        if (!result.launched) {
            m_error = result.launchError
                ? *result.launchError
                : tw::Error(kFileSystemHelperErrorDomain, kTaskCancelledCode,
                            genericErrorDescription(kFileSystemHelperErrorDomain, kTaskCancelledCode));
            break;
        }
        // With three steps where the second exits with 1, the third never runs, the error code is
        // 1, and the output holds what the first two printed.
        if (result.status != 0) {
            const QString description = result.standardError.isEmpty()
                ? genericErrorDescription(tw::kPOSIXErrorDomain, result.status)
                : QString::fromUtf8(result.standardError);
            m_error = tw::Error(tw::kPOSIXErrorDomain, result.status, description);
            break;
        }
    }
    m_output = QString::fromUtf8(output);
}

void LUNPrivilegedOperation::cancelCommand()
{
    // The flag is set before the runners are stopped, so when the current command ends, main()
    // finds it and starts no further step.
    cancel();
    for (const auto &runner : m_runners)
        runner->terminate();
}
