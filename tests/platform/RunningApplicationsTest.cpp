// The process table's applications with real processes: two instances of one
// bundle are two entries, a polite quit reaches each of them, and the
// termination watcher notices each end through its pidfd.

#include "Platform/LaunchServices/RunningApplications.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

TEST(RunningApplicationsLinuxTest, PoliteQuitReachesEveryInstanceAndEachEndIsNoticed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bundle = dir.path() + QStringLiteral("/Sleeper.app");
    const QString program = bundle + QStringLiteral("/Contents/MacOS/sleeper");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
    // A shell that leaves with 7 when asked to quit: a kill would not let it.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), program));
    QFile info(bundle + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>org.example.Sleeper</string></dict></plist>\n");
    info.close();

    QProcess first, second;
    // Whatever the outcome, each shell is asked to quit (its trap ends its
    // sleep) before it is destroyed: a kill would leave the sleep running.
    const auto endShells = qScopeGuard([&] {
        for (QProcess *process : {&first, &second}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                process->waitForFinished(10000);
            }
        }
    });
    for (QProcess *process : {&first, &second}) {
        process->start(program, {QStringLiteral("-c"), QStringLiteral("trap 'kill $!; exit 7' TERM; sleep 60 & echo ready; wait")});
        ASSERT_TRUE(process->waitForStarted(5000));
        ASSERT_TRUE(process->waitForReadyRead(5000)); // the trap is set
    }

    auto service = std::make_shared<tw::RunningApplicationsLinux>();
    QList<tw::RunningApplication> instances;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        instances = service->runningApplicationsWithBundleIdentifier(QStringLiteral("org.example.Sleeper"));
        return instances.size() == 2;
    }));
    for (const tw::RunningApplication &instance : instances) {
        EXPECT_EQ(instance.bundlePath, bundle);
        EXPECT_FALSE(service->isTerminated(instance));
    }

    tw::ApplicationTerminationWatcher watcher(service);
    QList<qint64> ended;
    QObject::connect(&watcher, &tw::ApplicationTerminationWatcher::terminated,
                     [&](qint64 pid) { ended.append(pid); });
    for (const tw::RunningApplication &instance : instances) {
        watcher.watch(instance);
        EXPECT_TRUE(service->terminate(instance));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }));
    for (QProcess *process : {&first, &second}) {
        ASSERT_TRUE(process->state() == QProcess::NotRunning || process->waitForFinished(5000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 7); // asked, never killed
    }
    for (const tw::RunningApplication &instance : instances) {
        EXPECT_TRUE(ended.contains(instance.processIdentifier));
        EXPECT_TRUE(service->isTerminated(instance));
        EXPECT_FALSE(service->terminate(instance)); // gone: nothing to ask
    }
    // Each end is said once.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_EQ(ended.size(), 2);
}
