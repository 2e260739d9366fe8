// How a test ends every program it started: a program that starts another,
// detached, as it is being ended (as a killed application's worker may be
// half-way through starting the root helper's daemon) leaves nothing behind.
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QUuid>

TEST(EndingStartedProcesses, AProgramStartedWhileTheOthersWereEndedIsEndedToo)
{
    const QByteArray entry = "TIDEWELL_ENDING_TEST=" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(entry.left(entry.indexOf('='))),
                       QString::fromLatin1(entry.mid(entry.indexOf('=') + 1)));

    // Asked to end, the shell starts a detached sleep in a session of its own
    // and only then ends: the sleep did not exist when the shell was found.
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("trap 'setsid sleep 60 </dev/null >/dev/null 2>&1 & exit 0' TERM; "
                                                      "echo ready; while :; do sleep 0.05; done")});
    ASSERT_TRUE(shell.waitForStarted(10000));
    ASSERT_TRUE(shell.waitForReadyRead(10000));

    const QList<tw::test::ProcessInfo> ended = tw::test::endProcessesWithEnvironmentEntry(entry);
    const QList<tw::test::ProcessInfo> left = tw::test::processesWithEnvironmentEntry(entry);
    QList<qint64> leftPids;
    for (const tw::test::ProcessInfo &process : left)
        leftPids.append(process.pid);
    tw::test::endProcesses(leftPids);

    EXPECT_TRUE(left.isEmpty()) << "left running: " << left.value(0).commandLine.toStdString();
    bool sleepEnded = false;
    for (const tw::test::ProcessInfo &process : ended)
        sleepEnded = sleepEnded || process.commandLine == QLatin1String("sleep 60");
    EXPECT_TRUE(sleepEnded);
    EXPECT_TRUE(shell.waitForFinished(10000));
}
