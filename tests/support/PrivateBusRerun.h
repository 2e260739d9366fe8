#pragma once
// For a test that starts the real application: runs the current test again
// in a child process on a session bus of its own (dbus-run-session), so the
// application's bus names never meet another test's. The child finds
// `variable` set and runs the test's body; the parent only checks that the
// child passed.
//
//     if (!qEnvironmentVariableIsSet(kVariable)) {
//         tw::test::rerunOnPrivateBus(kVariable);
//         return;
//     }
//
// rerunCurrentTest is the rerun itself, for other surroundings of the child
// (MountNamespace.h: a mount namespace of its own).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <functional>
#include <utility>

namespace tw::test {

// How the child is started: through `runner` (a program and its arguments,
// put before this test program), when given; `inChild` runs in the child
// just before the program starts; `environment` is set in the child besides
// `variable`.
struct Rerun {
    QStringList runner;
    std::function<void()> inChild;
    int timeoutMs = 150000;
    QList<std::pair<QString, QString>> environment;
};

inline void rerunCurrentTest(const char *variable, const Rerun &how)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    for (const auto &[name, value] : how.environment)
        environment.insert(name, value);
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    if (how.inChild)
        inner.setChildProcessModifier(how.inChild);
    QStringList command = how.runner;
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + name;
    inner.start(command.takeFirst(), command);
    ASSERT_TRUE(inner.waitForStarted(10000));
    const bool finished = inner.waitForFinished(how.timeoutMs);
    if (!finished) {
        inner.kill();
        inner.waitForFinished();
    }
    const QByteArray output = inner.readAll();
    // A test that skipped itself in the child is skipped here too, with its
    // reason, rather than counted as a failure.
    if (finished && inner.exitCode() == 0 && output.contains("[  SKIPPED ] 1 test"))
        GTEST_SKIP() << output.toStdString();
    EXPECT_TRUE(finished);
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

inline void rerunOnPrivateBus(const char *variable)
{
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty())
        GTEST_SKIP() << "dbus-run-session is not installed";
    Rerun how;
    how.runner = {runner, QStringLiteral("--")};
    rerunCurrentTest(variable, how);
}

} // namespace tw::test
