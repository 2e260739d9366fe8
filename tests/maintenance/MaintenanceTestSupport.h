#pragma once
// Fixtures of the maintenance tests: user defaults of their own under the
// temporary home, a machine /etc with scripts for each period, and a
// privileged task executor that records commands instead of reaching the
// helper.

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"
#include "Classes/Plugins/Maintenance/OPXMaintenancePreferences.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QList>
#include <memory>

namespace tw::test {

class RecordingTaskExecutor : public OPXPrivilegedTaskExecutor {
public:
    struct Call {
        QString path;
        QStringList arguments;
        StartBlock start;
        Completion completion;
    };

    void executeScript(const QString &path, const QStringList &arguments, StartBlock startBlock,
                       Completion completion) override
    {
        calls.append({path, arguments, std::move(startBlock), std::move(completion)});
    }
    // Only noted: the recorded call keeps its callbacks and ends when the test calls finish().
    void cancelOperationForPath(const QString &path) override { cancels.append(path); }

    // Answers the call as the helper would: start reported, then the end.
    void finish(qsizetype index, const tw::OptionalError &error = std::nullopt)
    {
        // A copy, because a callback may start another script; that appends to calls and could
        // move the entry away under a reference. The entry stays in the list, so later calls keep
        // their indexes.
        Call call = calls.at(index);
        if (call.start)
            call.start();
        if (call.completion)
            call.completion(std::nullopt, error);
    }

    QList<Call> calls;
    QStringList cancels;
};

// A task whose run either completes inside the call or waits for finish().
class FakeTask : public OPXMaintenanceObject {
public:
    FakeTask(QString identifier, bool synchronous = false, tw::OptionalError result = std::nullopt)
        : m_identifier(std::move(identifier)), m_synchronous(synchronous), m_result(std::move(result)) {}

    bool cancelable() const override { return m_cancelable; }
    QStringList bundleIdentifiersToBeQuittedBeforeClean() const override { return m_quitFirst; }
    // A held completion is what marks a run as under way.
    bool isRunning() const { return bool(m_completion); }

    bool m_cancelable = true;
    bool m_runsToItsEnd = false; // a cancel does not stop it
    QStringList m_quitFirst;

    QString taskIdentifier() const override { return m_identifier; }
    void run(StartBlock start, CompletionBlock completion) override
    {
        ++runs;
        if (start)
            start(m_identifier);
        // Stored before the synchronous case is looked at, since finish() takes the completion
        // from this member.
        m_completion = std::move(completion);
        if (m_synchronous)
            finish(m_result);
    }
    void cancelTask() override
    {
        ++cancels;
        // Without a held completion there is no run to end, so the cancel is only counted.
        if (m_completion && !m_runsToItsEnd)
            finish(tw::Error(QStringLiteral("LUNXPCErrorDomain"), 3072, QStringLiteral("cancelled")));
    }
    void finish(const tw::OptionalError &error = std::nullopt)
    {
        // Taken out before it is called, so that a completion that runs this task again can store
        // a new one, and a second finish() does nothing. A moved-from callback need not be empty,
        // hence the explicit reset.
        auto completion = std::move(m_completion);
        m_completion = {};
        if (completion)
            completion(error);
    }

    int runs = 0;
    int cancels = 0;

private:
    QString m_identifier;
    bool m_synchronous;
    tw::OptionalError m_result;
    CompletionBlock m_completion;
};

class MaintenanceTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // Grows across the tests of one process, so the first gets a domain ending in
        // maintenance1, the next maintenance2, and no test reads another's values.
        static int counter = 0;
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("com.zavrin.Tidewell.test.maintenance%1").arg(++counter));
        OPXMaintenancePreferences::setUserDefaults(m_defaults.get());
        OPXMaintenanceObject::setTaskExecutor(&executor);
        // The machine's /etc, whatever this one has: a script for each period.
        TreeBuilder etc(env().base() + QStringLiteral("/system-etc"));
        for (const char *period : {"daily", "weekly", "monthly"}) {
            const QString script = etc.file(QStringLiteral("cron.%1/logrotate").arg(QLatin1String(period)), "#!/bin/sh\n");
            QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
        }
        tw::HardwareRoots roots;
        roots.etc = etc.base();
        tw::HardwareRoots::setCurrent(roots);
    }
    void TearDown() override
    {
        // The shared pointers are cleared before m_defaults is destroyed; the other way round they
        // would dangle for a moment.
        tw::HardwareRoots::reset();
        OPXMaintenanceObject::setTaskExecutor(nullptr);
        OPXMaintenancePreferences::setUserDefaults(nullptr);
        m_defaults.reset();
        TempEnvironmentTest::TearDown();
    }
    tw::UserDefaults &defaults() { return *m_defaults; }

    RecordingTaskExecutor executor;

private:
    std::unique_ptr<tw::UserDefaults> m_defaults;
};

} // namespace tw::test
