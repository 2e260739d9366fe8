// The test run's own set-up and final check, registered as the CTest fixture
// every test requires (tests/CMakeLists.txt):
//
//   run_check setup <temporary folder> <home folder>
//       empties the run's home folder and makes the run's folder afresh
//       (the temporary folder is a link to it, see TestRun.h);
//   run_check cleanup <build folder> <temporary folder> <home folder>
//       fails when a process started by the run is still alive (it carries
//       the run's marker TIDEWELL_TEST_RUN=<build folder> in its environment,
//       or runs a program of the build folder), naming the test that
//       started it (TIDEWELL_TEST_CASE), or when a test left a file in
//       the run's temporary or home folder. Survivors get 10 s to end on their
//       own; then they are listed, ended, and the check fails. Leftover files
//       are listed and removed, and so is the run's folder.
#include "tests/support/Processes.h"
#include "tests/support/TestRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {

using tw::test::ProcessInfo;

QList<ProcessInfo> survivors(const QString &buildFolder, const QString &runFolder)
{
    const QList<qint64> exempt = tw::test::selfAndAncestors();
    QList<ProcessInfo> found;
    QList<qint64> seen;
    const QByteArray marker = "TIDEWELL_TEST_RUN=" + QFile::encodeName(buildFolder);
    for (const QList<ProcessInfo> &list :
         {tw::test::processesWithEnvironmentEntry(marker), tw::test::processesRunningFrom(buildFolder),
          runFolder.isEmpty() ? QList<ProcessInfo>() : tw::test::processesRunningFrom(runFolder)}) {
        for (const ProcessInfo &info : list) {
            if (!exempt.contains(info.pid) && !seen.contains(info.pid)) {
                seen.append(info.pid);
                found.append(info);
            }
        }
    }
    return found;
}

bool checkProcesses(const QString &buildFolder, const QString &runFolder)
{
    QList<ProcessInfo> alive = survivors(buildFolder, runFolder);
    QDeadlineTimer deadline(10000);
    while (!alive.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(100);
        alive = survivors(buildFolder, runFolder);
    }
    if (alive.isEmpty())
        return true;
    QList<qint64> pids;
    for (const ProcessInfo &info : std::as_const(alive)) {
        const QString started = info.testCase.isEmpty() ? QStringLiteral("an unknown test") : info.testCase;
        std::fprintf(stderr, "left running by %s: pid %lld %s (%s) %s\n", qPrintable(started), info.pid,
                     qPrintable(info.name), qPrintable(info.executable), qPrintable(info.commandLine));
        pids.append(info.pid);
    }
    tw::test::endProcesses(pids);
    return false;
}

bool checkEmpty(const QString &folder)
{
    bool empty = true;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        std::fprintf(stderr, "left behind by the tests: %s\n", qPrintable(it.next()));
        empty = false;
    }
    return empty;
}

void makeEmpty(const QString &folder)
{
    QDir dir(folder);
    dir.removeRecursively();
    QDir().mkpath(folder);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("setup")) {
        tw::test::removeRunFolder(arguments.at(2));
        makeEmpty(arguments.at(3));
        const QString folder = tw::test::runFolder(arguments.at(2), true);
        if (folder.isEmpty() || !QDir().mkpath(tw::test::runTemporaryFolder(folder))) {
            std::fprintf(stderr, "cannot make the run's temporary folder (linked from %s)\n", qPrintable(arguments.at(2)));
            return 1;
        }
        return 0;
    }
    if (arguments.size() == 5 && arguments.at(1) == QLatin1String("cleanup")) {
        const QString folder = tw::test::runFolder(arguments.at(3), false);
        const bool processes = checkProcesses(arguments.at(2), folder);
        const bool temporary = folder.isEmpty() || checkEmpty(tw::test::runTemporaryFolder(folder));
        const bool home = checkEmpty(arguments.at(4));
        tw::test::removeRunFolder(arguments.at(3));
        makeEmpty(arguments.at(4));
        if (processes && temporary && home) {
            std::printf("no process or file left behind\n");
            return 0;
        }
        return 1;
    }
    std::fprintf(stderr, "usage: run_check setup <tmp> <home> | cleanup <build> <tmp> <home>\n");
    return 2;
}
