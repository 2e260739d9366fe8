/*
 * Runs real child processes through Task and checks what comes back: the captured streams, the
 * exit status, and failures reported as values in the Result. The synchronous tests fill in the
 * public fields first and then block in run, while the asynchronous one calls start and has to
 * pump the event loop through spinUntil, since completions are expected on the main thread.
 */
#include "Platform/Foundation/Task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using tw::Task;

namespace {

const QString kSh = QStringLiteral("/bin/sh");

// Pumps the event loop until done() holds or ms milliseconds have passed. Merely sleeping would
// block the very thread the completions are delivered on.
bool spinUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met by the last round of events still counts
    // when the time is up.
    return done();
}

} // namespace

TEST(TaskTest, CapturesStreamsStatusAndArgumentsVerbatim)
{
    // The arguments reach the program as they are: no shell reads them.
    Task task(kSh, {QStringLiteral("-c"),
                    QStringLiteral("printf '%s|' \"$0\" \"$1\"; printf oops >&2; pwd >&2; exit 3"),
                    QStringLiteral("$HOME; rm -rf x"), QStringLiteral("a b")});
    QTemporaryDir dir;
    task.currentDirectory = dir.path();
    const Task::Result r = task.run(10000);
    EXPECT_FALSE(r.error.has_value());
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitStatus, 3);
    // With sh -c the first argument after the script becomes $0 and the next one $1, and printf
    // repeats its format for each. An expanded $HOME or a split "a b" would change this text.
    EXPECT_EQ(r.standardOutput, QByteArray("$HOME; rm -rf x|a b|"));
    EXPECT_TRUE(r.standardError.startsWith("oops"));
    EXPECT_TRUE(r.standardError.contains(dir.path().toUtf8()));
    EXPECT_FALSE(task.isRunning());
}

TEST(TaskTest, EnvironmentAndStandardInput)
{
    Task task(kSh, {QStringLiteral("-c"), QStringLiteral("printf \"$TW_VALUE:\"; cat")});
    QProcessEnvironment env;
    env.insert(QStringLiteral("TW_VALUE"), QStringLiteral("set"));
    task.environment = env;
    task.standardInput = "from stdin";
    const Task::Result r = task.run(10000);
    // The part before the colon comes from the variable, the rest from cat, which ends only when
    // its input is closed.
    EXPECT_EQ(r.standardOutput, QByteArray("set:from stdin"));
}

// Megabytes on both streams at once must not stall on a full pipe.
TEST(TaskTest, LargeOutputOnBothStreamsFinishes)
{
    // The first head writes standard output in the background while the second fills standard
    // error, and wait holds the shell until both are done. Each writes 5 MiB, far more than a pipe
    // buffers.
    const QString script = QStringLiteral(
        "head -c 5242880 /dev/zero & head -c 5242880 /dev/zero >&2; wait");
    Task task(kSh, {QStringLiteral("-c"), script});
    const Task::Result r = task.run(60000);
    ASSERT_FALSE(r.error.has_value()) << r.error->localizedDescription.toStdString();
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.standardOutput.size(), 5242880);
    EXPECT_EQ(r.standardError.size(), 5242880);
}

TEST(TaskTest, ErrorsAreValues)
{
    struct Row { QString path; int code; };
    const Row rows[] = {
        {QStringLiteral("/nonexistent/tool"), ENOENT},
        {QStringLiteral("sh"), ENOENT},          // relative: never searched on PATH
        {QStringLiteral("/"), EACCES},           // a folder
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        Task task(row.path, {});
        const Task::Result r = task.run(1000);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->code, row.code);
    }

    // exec: a shell that forked its sleep would leave it running when the task is killed.
    Task slow(kSh, {QStringLiteral("-c"), QStringLiteral("exec sleep 30")});
    QElapsedTimer timer;
    timer.start();
    // The limit is 200 ms and the child sleeps for 30 s, so returning within 10 s shows that run
    // ended the child instead of waiting for it.
    const Task::Result r = slow.run(200);
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->code, ETIMEDOUT);
}

TEST(TaskTest, TerminateFromAnotherThreadEndsRun)
{
    Task task(kSh, {QStringLiteral("-c"), QStringLiteral("exec sleep 30")});
    std::thread stopper([&] {
        // run blocks the test's thread, so this one polls until there is a process to terminate.
        while (task.processIdentifier() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        task.terminate();
    });
    const Task::Result r = task.run();
    stopper.join();
    EXPECT_TRUE(r.crashed);
    // For a child ended by a signal, exitStatus holds the signal's number and not an exit code.
    EXPECT_EQ(r.exitStatus, SIGTERM);
}

TEST(TaskTest, AsynchronousStartDeliversOnMainThread)
{
    Task task(kSh, {QStringLiteral("-c"), QStringLiteral("echo done")});
    bool finished = false;
    Task::Result result;
    task.start([&](const Task::Result &r) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        result = r;
        finished = true;
    });
    // echo may have exited by now, but the task still counts as running because its completion has
    // not been delivered.
    EXPECT_TRUE(task.isRunning());
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(result.standardOutput, QByteArray("done\n"));

    // A start failure arrives the same way.
    Task missing(QStringLiteral("/nonexistent/tool"), {});
    bool failed = false;
    missing.start([&](const Task::Result &r) { failed = r.error.has_value(); });
    ASSERT_TRUE(spinUntil([&] { return failed; }));

    // Destroying a running task kills it and drops its delivery.
    bool delivered = false;
    {
        Task doomed(kSh, {QStringLiteral("-c"), QStringLiteral("exec sleep 30")});
        doomed.start([&](const Task::Result &) { delivered = true; });
        // Waits for the process to exist, so that the destructor has something to kill.
        ASSERT_TRUE(spinUntil([&] { return doomed.processIdentifier() != 0; }));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}
