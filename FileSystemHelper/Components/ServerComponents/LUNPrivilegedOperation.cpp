#include "LUNPrivilegedOperation.h"

#include "core/XPC/LUNHelperProtocol.h"

#include <QDebug>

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
    const LUNProcessRunner::Result result = m_runner.run(m_executable, m_arguments);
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
