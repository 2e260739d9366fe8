/*
 * Turns /proc into answers about running processes and ends chosen ones by signal. The searches
 * walk the live pids, read each one's files afresh and build a ProcessInfo for those that match.
 * The liveness test behind that walk also drives the waiting in endProcesses, so a scan and a kill
 * agree on what counts as gone. Nothing is kept between calls, and a process may exit between two
 * reads, which then yields empty fields rather than an error.
 */
#include "tests/support/Processes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace tw::test {
namespace {

QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// State letter and parent from /proc/<pid>/stat ("pid (comm) S ppid …").
bool readStat(qint64 pid, char &state, qint64 &parent)
{
    const QByteArray stat = readProcFile(pid, "stat");
    // The name in parentheses may itself hold spaces or a ')', so the last ')' marks its end. From
    // "42 (a) b) S 7 …" the rest is "S 7 …", giving state 'S' and parent 7.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 4 >= stat.size())
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2)
        return false;
    state = fields[0].isEmpty() ? '?' : fields[0].at(0);
    parent = fields[1].toLongLong();
    return true;
}

QList<qint64> livePids()
{
    QList<qint64> pids;
    const qint64 self = ::getpid();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Leaving out this process keeps a test that carries the searched entry itself from being
        // ended by its own cleanup.
        if (ok && pid != self && isProcessAlive(pid))
            pids.append(pid);
    }
    return pids;
}

ProcessInfo describe(qint64 pid)
{
    ProcessInfo info;
    info.pid = pid;
    info.name = QString::fromLocal8Bit(readProcFile(pid, "comm")).trimmed();
    info.executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    QByteArray arguments = readProcFile(pid, "cmdline");
    arguments.replace('\0', ' ');
    info.commandLine = QString::fromLocal8Bit(arguments).trimmed();
    static const QByteArray testCase = "TIDEWELL_TEST_CASE=";
    for (const QByteArray &entry : readProcFile(pid, "environ").split('\0')) {
        if (entry.startsWith(testCase))
            info.testCase = QString::fromUtf8(entry.mid(testCase.size()));
    }
    return info;
}

} // namespace

bool isProcessAlive(qint64 pid)
{
    char state = '?';
    qint64 parent = 0;
    // A zombie keeps its /proc entry until its parent reaps it; counting it as alive would make
    // endProcesses wait out its full time for it.
    return readStat(pid, state, parent) && state != 'Z' && state != 'X';
}

QList<ProcessInfo> processesWithEnvironmentEntry(const QByteArray &entry)
{
    QList<ProcessInfo> found;
    for (const qint64 pid : livePids()) {
        const QList<QByteArray> environment = readProcFile(pid, "environ").split('\0');
        // Whole entries are compared, so "A=1" does not match "A=12".
        if (environment.contains(entry))
            found.append(describe(pid));
    }
    return found;
}

QList<ProcessInfo> processesRunningFrom(const QString &folder)
{
    QList<ProcessInfo> found;
    // The closing slash keeps "/x/build" from matching "/x/build2/tool".
    const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
    for (const qint64 pid : livePids()) {
        const ProcessInfo info = describe(pid);
        if (info.executable.startsWith(prefix))
            found.append(info);
    }
    return found;
}

QList<qint64> selfAndAncestors()
{
    QList<qint64> chain;
    qint64 pid = ::getpid();
    // Runs from the child upwards and stops before pid 1; the contains check ends the walk should
    // a pid come up twice.
    while (pid > 1 && !chain.contains(pid)) {
        chain.append(pid);
        char state = '?';
        qint64 parent = 0;
        if (!readStat(pid, state, parent))
            break;
        pid = parent;
    }
    return chain;
}

bool endProcesses(const QList<qint64> &pids, int graceMs)
{
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), SIGTERM);
    const auto anyAlive = [&pids] {
        for (const qint64 pid : pids) {
            if (isProcessAlive(pid))
                return true;
        }
        return false;
    };
    QDeadlineTimer deadline(graceMs);
    while (anyAlive() && !deadline.hasExpired())
        QThread::msleep(20);
    if (!anyAlive())
        return true;
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    // SIGKILL takes effect asynchronously, so up to two more seconds are given; the result is
    // false even when all go in that time.
    QDeadlineTimer last(2000);
    while (anyAlive() && !last.hasExpired())
        QThread::msleep(20);
    return false;
}

QList<ProcessInfo> endProcessesWithEnvironmentEntry(const QByteArray &entry, int timeoutMs)
{
    QList<ProcessInfo> found;
    QDeadlineTimer deadline(timeoutMs);
    int emptyScans = 0;
    // The deadline is checked between rounds only, so a round of endProcesses begun just before it
    // can overrun it by several seconds. A process that outlives a round is listed again.
    while (emptyScans < 2 && !deadline.hasExpired()) {
        const QList<ProcessInfo> alive = processesWithEnvironmentEntry(entry);
        if (alive.isEmpty()) {
            ++emptyScans;
            QThread::msleep(100);
            continue;
        }
        emptyScans = 0;
        QList<qint64> pids;
        for (const ProcessInfo &process : alive) {
            pids.append(process.pid);
            found.append(process);
        }
        endProcesses(pids);
    }
    return found;
}

bool waitUntilOnlyThread(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

} // namespace tw::test
