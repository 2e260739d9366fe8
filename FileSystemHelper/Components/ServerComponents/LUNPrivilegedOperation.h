#pragma once
// One root command: runs the program on its queue's thread and records how
// it ended. Cancelling terminates a running program (SIGTERM) or keeps a
// waiting one from starting.
//
// After the operation has finished, error() and output() describe the end:
//  - not started because it was cancelled first: "LUNFileSystemHelperErrorDomain" 3072;
//  - could not be launched: the POSIX error of the launch;
//  - exit status (or ending signal) other than 0: POSIX domain, code = the
//    status, described by its standard error text when it wrote any;
//  - output(): its standard output as UTF-8 text, empty when it wrote nothing.

#include "LUNProcessRunner.h"

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Operation.h"

#include <QString>
#include <QStringList>

class LUNPrivilegedOperation : public tw::Operation {
public:
    LUNPrivilegedOperation(QString path, QString executable, QStringList arguments);

    QString path() const { return m_path; }
    void main() override;

    // Any thread.
    void cancelCommand();
    bool isRunning() const { return isExecuting(); }

    // Valid once the operation has finished.
    tw::OptionalError error() const { return m_error; }
    QString output() const { return m_output; }

private:
    QString m_path;
    QString m_executable;
    QStringList m_arguments;
    LUNProcessRunner m_runner;
    tw::OptionalError m_error;
    QString m_output;
    bool m_ran = false;
};
