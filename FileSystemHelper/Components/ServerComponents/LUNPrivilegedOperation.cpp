#include "LUNPrivilegedOperation.h"

#include "LUNCommandAllowList.h"

#include "core/XPC/LUNHelperProtocol.h"

#include <QDebug>

#include <unistd.h>

using namespace LUNHelperProtocol;

LUNPrivilegedOperation::LUNPrivilegedOperation(QString path, QString executable, QStringList arguments)
    : m_path(std::move(path)), m_executable(std::move(executable)), m_arguments(std::move(arguments))
{
    // Until main() runs, the operation ends as cancelled.
    m_error = tw::Error(kFileSystemHelperErrorDomain, kTaskCancelledCode,
                        genericErrorDescription(kFileSystemHelperErrorDomain, kTaskCancelledCode));
}

void LUNPrivilegedOperation::main()
{
    if (isCancelled())
        return;
    qInfo("started");
    // Checked again, on the descriptor that runs: the folders or the file
    // may have changed since the request was accepted.
    const int executable = LUNCommandAllowList::openExecutable(m_executable);
    if (executable < 0) {
        m_ran = true;
        m_error = tw::Error(kFileSystemHelperErrorDomain, EPERM,
                            QStringLiteral("The command “%1” is not allowed.").arg(m_executable));
        return;
    }
    const LUNProcessRunner::Result result = m_runner.run(executable, m_executable, m_arguments);
    ::close(executable);
    m_ran = true;
    if (!result.launched) {
        if (result.launchError)
            m_error = result.launchError;
        return;
    }
    m_output = QString::fromUtf8(result.standardOutput);
    if (result.status == 0) {
        m_error.reset();
        return;
    }
    const QString description = result.standardError.isEmpty()
        ? genericErrorDescription(tw::kPOSIXErrorDomain, result.status)
        : QString::fromUtf8(result.standardError);
    m_error = tw::Error(tw::kPOSIXErrorDomain, result.status, description);
}

void LUNPrivilegedOperation::cancelCommand()
{
    cancel();
    m_runner.terminate();
}
