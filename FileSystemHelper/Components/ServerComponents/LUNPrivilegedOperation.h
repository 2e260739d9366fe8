#pragma once
// One root command: runs its programs one after another on its queue's
// thread and records how it ended; the first program that fails ends the
// command. Cancelling terminates a running program (SIGTERM) and keeps every
// later one from starting.
//
// After the operation has finished, error() and output() describe the end:
//  - not started because it was cancelled first: "LUNFileSystemHelperErrorDomain" 3072;
//  - could not be launched: the POSIX error of the launch;
//  - exit status (or ending signal) other than 0: POSIX domain, code = the
//    status, described by its standard error text when it wrote any;
//  - output(): the programs' standard output as UTF-8 text, empty when they
//    wrote nothing.

#include "LUNCommandAllowList.h"
#include "LUNProcessRunner.h"

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Operation.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class LUNPrivilegedOperation : public tw::Operation {
public:
    LUNPrivilegedOperation(QString path, QList<LUNCommandStep> steps);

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
    QList<LUNCommandStep> m_steps;
    std::vector<std::unique_ptr<LUNProcessRunner>> m_runners; // one per step
    tw::OptionalError m_error;
    QString m_output;
    bool m_ran = false;
};
