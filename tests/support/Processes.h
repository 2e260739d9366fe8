#pragma once
// The process table as tests see it, read from /proc: which processes carry
// an environment entry (every process a test starts inherits the run's
// marker, see tests/CMakeLists.txt), what they are called, and ending them.
// Processes the caller cannot read are left out. Any thread.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tw::test {

struct ProcessInfo {
    qint64 pid = 0;
    QString name;        // /proc/<pid>/comm (at most 15 characters)
    QString executable;  // /proc/<pid>/exe resolved; empty when hidden
    QString commandLine; // arguments joined by spaces
    QString testCase;    // the test that started it (TIDEWELL_TEST_CASE); empty when unknown
};

// Live (not zombie) processes other than this one whose initial environment
// holds exactly `entry` ("NAME=value").
QList<ProcessInfo> processesWithEnvironmentEntry(const QByteArray &entry);
// Live processes other than this one whose executable lies inside `folder`.
QList<ProcessInfo> processesRunningFrom(const QString &folder);
// This process and its ancestors.
QList<qint64> selfAndAncestors();
// SIGTERM, then SIGKILL after `graceMs`; true when all are gone in time.
bool endProcesses(const QList<qint64> &pids, int graceMs = 5000);
// Ends every process holding `entry`, scanning again after each round until
// two scans in a row find none: a process that was forking when a scan ran
// (a killed program's daemon on its way through a double fork) is found by
// the next. Returns what was found, in the order found; gives up after
// `timeoutMs`.
QList<ProcessInfo> endProcessesWithEnvironmentEntry(const QByteArray &entry, int timeoutMs = 30000);
bool isProcessAlive(qint64 pid);
// Waits until this process runs no thread but the calling one, for a fork
// whose child runs code of the test (not a program): a thread that runs
// while the process forks may hold a lock (the allocator's, say) that the
// child then waits for forever. False when another still runs after
// `timeoutMs`.
bool waitUntilOnlyThread(int timeoutMs = 30000);

} // namespace tw::test
