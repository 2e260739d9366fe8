/*
 * Runs the folder watcher and the folder size calculator on real folders in a temporary home. The
 * watcher tests share one counter of callbacks: a test changes the tree, then expectCalls() runs
 * the event loop until the running total is reached and stays still, so that one change is settled
 * before the next. The calculator tests compare sums with known file sizes, first directly and
 * then through a background run whose result arrives by the event loop.
 */
#include "LoginHelper/OPXDirectorySizeCalculator.h"
#include "LoginHelper/OPXDirectoryWatcher.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>

#include <optional>

namespace {

using tw::test::TempEnvironmentTest;
using tw::test::TreeBuilder;

class DirectoryWatcherTest : public TempEnvironmentTest {
protected:
    // The default of 200 ms is well below the 600 ms of quiet that expectCalls() waits for, so a
    // surplus call has time to show up.
    std::unique_ptr<OPXDirectoryWatcher> watch(const QString &path, int latency = 200)
    {
        return OPXDirectoryWatcher::create(path, [this] { ++calls; }, latency);
    }
    // Waits for the expected count, then a further quiet time in which no
    // other call may come.
    void expectCalls(int expected, int quietMilliseconds = 600)
    {
        // `expected` is the total since the test began, not the number of new calls. The wait
        // accepts more than that, so that an overshoot reaches the exact comparison below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls >= expected; }, 5000)) << "calls: " << calls;
        QTest::qWait(quietMilliseconds);
        EXPECT_EQ(calls, expected);
    }
    int calls = 0;
};

TEST_F(DirectoryWatcherTest, ABurstOfChangesGivesOneCallAfterTheLatency)
{
    TreeBuilder tree(env().homePath(QStringLiteral("Downloads")));
    tree.dir(QString());
    auto watcher = watch(tree.base(), OPXDirectoryWatcher::kDefaultLatencyMilliseconds);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(watcher->start());
    QElapsedTimer clock;
    clock.start();
    // The files appear at about 0, 300 and 600 ms, all within one latency period.
    for (int i = 0; i < 3; ++i) {
        tree.file(QStringLiteral("f%1").arg(i), "x");
        QTest::qWait(300);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls >= 1; }, 6000));
    // The clock started before the first file, so an earlier call would mean that the burst was
    // not held back for the latency.
    EXPECT_GE(clock.elapsed(), 2900);
    QTest::qWait(500);
    EXPECT_EQ(calls, 1);
}

TEST_F(DirectoryWatcherTest, FoldersMadeLaterAreWatchedToo)
{
    TreeBuilder tree(env().homePath(QStringLiteral("Trash")));
    tree.dir(QStringLiteral("old/deeper"));
    auto watcher = watch(tree.base());
    ASSERT_TRUE(watcher->start());

    // This folder lies two levels down and existed before start(), so the watcher must cover the
    // whole tree and not just its top.
    tree.file(QStringLiteral("old/deeper/a"), "x");
    expectCalls(1);
    tree.dir(QStringLiteral("new"));
    // Waiting here keeps the new folder's own call apart from that of the file below; made
    // together, they could merge into one.
    expectCalls(2);
    tree.file(QStringLiteral("new/b"), "x");
    expectCalls(3);
    // A folder moved in from elsewhere, with a folder of its own.
    TreeBuilder outside(env().homePath(QStringLiteral("elsewhere")));
    outside.dir(QStringLiteral("moved/inner"));
    // The rename brings in "inner" without a change of its own being seen for it, so the watcher
    // has to look through a folder that arrives. The file written in it next proves that.
    ASSERT_TRUE(QDir().rename(outside.path(QStringLiteral("moved")), tree.path(QStringLiteral("moved"))));
    expectCalls(4);
    tree.file(QStringLiteral("moved/inner/c"), "x");
    expectCalls(5);
}

TEST_F(DirectoryWatcherTest, StartTwiceKeepsOneStreamAndNothingComesWhileStopped)
{
    TreeBuilder tree(env().homePath(QStringLiteral("w")));
    tree.dir(QString());
    auto watcher = watch(tree.base());
    EXPECT_FALSE(watcher->isStarted());
    EXPECT_TRUE(watcher->start());
    // If the second start() opened another stream, the single file below would be counted twice.
    EXPECT_TRUE(watcher->start());
    tree.file(QStringLiteral("a"), "x");
    expectCalls(1);

    EXPECT_TRUE(watcher->stop());
    EXPECT_FALSE(watcher->isStarted());
    tree.file(QStringLiteral("b"), "x");
    // The total is already 1, so the wait ends at once and the quiet time does the checking.
    expectCalls(1);

    EXPECT_TRUE(watcher->start());
    tree.file(QStringLiteral("c"), "x");
    // The total is 2 and not 3: the file made while the watcher was stopped is not reported after
    // the restart.
    expectCalls(2);
    EXPECT_TRUE(watcher->description().contains(QStringLiteral("isStarted = YES")));
}

TEST_F(DirectoryWatcherTest, ARemovedFolderGivesOneMoreCall)
{
    TreeBuilder tree(env().homePath(QStringLiteral("gone")));
    tree.file(QStringLiteral("sub/a"), "x");
    auto watcher = watch(tree.base());
    ASSERT_TRUE(watcher->start());
    // Deletes the file, its folder and the watched folder itself, which together must still give a
    // single call.
    ASSERT_TRUE(QDir(tree.base()).removeRecursively());
    expectCalls(1);
}

TEST_F(DirectoryWatcherTest, NoWatcherForWhatIsNotAFolder)
{
    TreeBuilder tree(env().home());
    tree.file(QStringLiteral("plain"), "x");
    tree.dir(QStringLiteral("real"));
    // A link is refused even though it leads to a real folder.
    tree.symlink(QStringLiteral("link"), tree.path(QStringLiteral("real")));
    EXPECT_FALSE(watch(tree.path(QStringLiteral("plain"))));
    EXPECT_FALSE(watch(tree.path(QStringLiteral("missing"))));
    EXPECT_FALSE(watch(tree.path(QStringLiteral("link"))));
}

class SizeCalculatorTest : public TempEnvironmentTest {};

TEST_F(SizeCalculatorTest, SumsFilesHiddenOnesAndBundleContents)
{
    TreeBuilder tree(env().homePath(QStringLiteral("Downloads")));
    tree.fileOfSize(QStringLiteral("a"), 1000);
    tree.fileOfSize(QStringLiteral("b"), 2500);
    tree.dir(QStringLiteral("empty"));
    OPXDirectorySizeCalculator calculator(tree.base());
    EXPECT_EQ(calculator.calculate(), 3500u);

    tree.fileOfSize(QStringLiteral(".hidden"), 10);
    tree.fileOfSize(QStringLiteral("Some.app/Contents/MacOS/x"), 7);
    tree.hardlink(QStringLiteral("a-again"), QStringLiteral("a"));
    // 3500 + 10 + 7 = 3517: the hidden file and the bundle's contents count, but the hard link to
    // "a" adds nothing. Counted by name, the sum would be 4517.
    EXPECT_EQ(calculator.calculate(), 3517u);
    EXPECT_EQ(OPXDirectorySizeCalculator(tree.path(QStringLiteral("missing"))).calculate(), 0u);
}

TEST_F(SizeCalculatorTest, BackgroundSumClearsTheFlagOnTheMainThread)
{
    TreeBuilder tree(env().homePath(QStringLiteral("Downloads")));
    tree.fileOfSize(QStringLiteral("a"), 1000);
    OPXDirectorySizeCalculator calculator(tree.base());
    std::optional<quint64> result;
    calculator.calculateWithCompletionBlock([&](quint64 size) {
        // The flag must be cleared before the block runs, so that the block sees a finished
        // calculator.
        EXPECT_FALSE(calculator.isCalculating());
        result = size;
    });
    // Holds however fast the sum is, because the completion waits for the event loop, which has
    // not run yet.
    EXPECT_TRUE(calculator.isCalculating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, 1000u);

    // An empty block is allowed; the flag is then the only sign that the sum is done.
    calculator.calculateWithCompletionBlock({});
    EXPECT_TRUE(calculator.isCalculating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calculator.isCalculating(); }, 5000));
}

TEST_F(SizeCalculatorTest, AResultNeverReachesADestroyedCalculator)
{
    TreeBuilder tree(env().homePath(QStringLiteral("Downloads")));
    tree.fileOfSize(QStringLiteral("a"), 1000);
    bool called = false;
    {
        OPXDirectorySizeCalculator calculator(tree.base());
        calculator.calculateWithCompletionBlock([&](quint64) { called = true; });
    }
    // First the background work is given time to end, then the event loop runs so that a result
    // already on its way would be delivered. In the other order, a late result could be missed.
    QThreadPool::globalInstance()->waitForDone(5000);
    QTest::qWait(100);
    EXPECT_FALSE(called);
}

} // namespace
