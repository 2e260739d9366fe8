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

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace tw::test {

inline void rerunOnPrivateBus(const char *variable)
{
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty())
        GTEST_SKIP() << "dbus-run-session is not installed";
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(runner, {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                         QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(inner.waitForStarted(10000));
    const bool finished = inner.waitForFinished(150000);
    if (!finished) {
        inner.kill();
        inner.waitForFinished();
    }
    const QByteArray output = inner.readAll();
    EXPECT_TRUE(finished);
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace tw::test
