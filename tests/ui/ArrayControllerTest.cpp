/*
 * Checks how OPXArrayController measures its rows in the background, how it treats filtered rows,
 * and how OPXTableItem gets its name and kind. Adding paths starts a pass that runs the size
 * function on pool threads; finished sizes come back through the event loop to the delegate, where
 * Recorder stores them and wakes the waiting test. Some tests install size functions that block on
 * a semaphore, so they decide when a size arrives. Such a test must release one permit for each
 * blocked measurement, or the pool never drains.
 */
#include "core/Extensions/LUNURLResource.h"
#include "core/Lists/OPXArrayController.h"
#include "core/Lists/OPXTableItem.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

namespace {

// Records every report, on the thread it arrives on.
class Recorder : public QObject, public OPXArrayControllerDelegate {
    Q_OBJECT
public:
    // Reports must come on the application's thread, which is why the list needs no lock. The item
    // is appended before the signal, so a woken waiter already counts it.
    void arrayControllerDidUpdateItem(OPXArrayController *, const std::shared_ptr<OPXListItem> &item) override
    {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        reports.append(item);
        emit reported();
    }
    QList<std::shared_ptr<OPXListItem>> reports;
signals:
    void reported();
};

class ArrayControllerTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // Has to come first, because the tree is built in the folder that the base class provides.
        TempEnvironmentTest::SetUp();
        // Measurements held back by a test must not starve the others on a small machine.
        if (QThreadPool::globalInstance()->maxThreadCount() < 4)
            QThreadPool::globalInstance()->setMaxThreadCount(4);
        tree = std::make_unique<tw::test::TreeBuilder>(env().base());
        controller.setDelegate(&recorder);
    }
    // Waits until `count` reports have arrived.
    void waitForReports(int count)
    {
        // The count covers all reports since the test began, not new ones. Reports arrive only
        // while wait() runs the event loop, so none can slip in between the size check and the
        // wait.
        QSignalSpy spy(&recorder, &Recorder::reported);
        while (recorder.reports.size() < count)
            ASSERT_TRUE(spy.wait(5000));
    }

    std::unique_ptr<tw::test::TreeBuilder> tree;
    Recorder recorder;
    // Declared after the recorder and so destroyed before it, since it holds the recorder as its
    // delegate.
    OPXArrayController controller;
};

TEST_F(ArrayControllerTest, MeasuresFoldersInTheBackgroundWithoutBlocking)
{
    tree->fileOfSize(QStringLiteral("big/a.bin"), 3000);
    tree->fileOfSize(QStringLiteral("big/sub/b.bin"), 1000);
    const QString file = tree->fileOfSize(QStringLiteral("small.bin"), 10);
    const QString empty = tree->file(QStringLiteral("empty.bin"));

    // A measurement that waits for the test shows that adding never waits for
    // it: were it measured while adding, adding would never return.
    QSemaphore release;
    // Runs on pool threads. Only the folder's measurement blocks; the semaphore is a local taken
    // by reference, so that measurement has to finish before the test returns.
    controller.setSizeFunction([&release](const QString &path) {
        if (path.endsWith(QLatin1String("big")))
            release.acquire();
        return lun_folderSize(path);
    });
    controller.addItemsWithPaths({tree->path(QStringLiteral("big")), file, empty});
    // Sizes are applied when the event loop runs, so the total is still 0 even if the small file
    // has been measured by now.
    EXPECT_EQ(controller.totalSize(), 0u);

    waitForReports(2); // the small file and the empty one, while the folder waits
    release.release();
    waitForReports(3);
    EXPECT_EQ(controller.itemWithPath(tree->path(QStringLiteral("big")))->size(), 4000u);
    EXPECT_EQ(controller.itemWithPath(file)->size(), 10u);
    // The folder's 3000 + 1000 and the small file's 10; the empty file adds nothing.
    EXPECT_EQ(controller.totalSize(), 4010u);

    // The empty file stays unmeasured and is measured again by the next pass.
    controller.calculateSize();
    waitForReports(4);
    EXPECT_EQ(recorder.reports.last(), controller.itemWithPath(empty));
}

TEST_F(ArrayControllerTest, ARowRemovedBeforeItsSizeArrivesIsNotUpdated)
{
    const QString path = tree->fileOfSize(QStringLiteral("a.bin"), 50);
    const QString other = tree->fileOfSize(QStringLiteral("b.bin"), 70);
    QSemaphore release;
    controller.setSizeFunction([&release, path](const QString &p) {
        if (p == path)
            release.acquire();
        return quint64(QFileInfo(p).size());
    });
    controller.addItemsWithPaths({path, other});
    // Keeps the row alive after its removal, so that its size can still be checked at the end.
    const auto removed = controller.itemWithPath(path);
    controller.removeItemWithPath(path);
    // Released only after the removal, so the measurement ends for a row that is no longer listed.
    release.release();
    waitForReports(1);
    // Let the held-back measurement finish and its report be dropped.
    QThreadPool::globalInstance()->waitForDone(5000);
    // waitForDone() blocks this thread without handling events, so a late report would still be
    // pending; this wait gives it the chance to arrive.
    QTest::qWait(50);
    EXPECT_EQ(recorder.reports.size(), 1);
    EXPECT_EQ(recorder.reports.first()->path(), other);
    EXPECT_EQ(removed->size(), 0u);
}

TEST_F(ArrayControllerTest, AddingDuringAPassMeasuresPendingRowsAgain)
{
    const QString a = tree->fileOfSize(QStringLiteral("a.bin"), 5);
    QSemaphore release;
    controller.setSizeFunction([&release](const QString &p) {
        release.acquire();
        return quint64(QFileInfo(p).size());
    });
    controller.addItemsWithPaths({a});
    controller.addItemsWithPaths({tree->fileOfSize(QStringLiteral("b.bin"), 6)});
    // One permit for each measurement: the first add measures a, and the second measures a again,
    // as it has no size yet, along with b.
    release.release(3);
    waitForReports(3);
    EXPECT_EQ(std::count(recorder.reports.begin(), recorder.reports.end(), controller.itemWithPath(a)), 2);
    // 5 + 6: the second size of a replaces the first and is not added to it.
    EXPECT_EQ(controller.totalSize(), 11u);
}

TEST_F(ArrayControllerTest, QueriesWorkOnTheContentRemovalOnTheArrangement)
{
    // The paths below do not exist, so a fixed size keeps the measuring away from the disk.
    controller.setSizeFunction([](const QString &) { return quint64(0); });
    controller.addItemsWithPaths({});
    EXPECT_FALSE(controller.containsItems());

    auto keep = OPXTableItem::itemWithPath(QStringLiteral("/x/keep"), true);
    auto drop = OPXTableItem::itemWithPath(QStringLiteral("/x/drop"), false);
    auto hidden = OPXTableItem::itemWithPath(QStringLiteral("/x/hidden"), true);
    keep->setSize(100);
    hidden->setSize(5);
    controller.addItems({keep, drop, hidden});
    controller.setFilterPredicate([](const OPXListItem &item) { return !item.path().endsWith(QLatin1String("hidden")); });

    EXPECT_EQ(controller.arrangedObjects().size(), 2);
    EXPECT_EQ(controller.totalItemsCount(), 3);
    // The filtered row is still checked and still counted, here and in the size of 100 + 5.
    EXPECT_EQ(controller.checkedItemsPaths(), (QStringList{QStringLiteral("/x/keep"), QStringLiteral("/x/hidden")}));
    EXPECT_EQ(controller.checkedItemsSize(), 105u);

    controller.setSortComparator([](const OPXListItem &a, const OPXListItem &b) { return a.path() < b.path(); });
    // Sorting puts drop at index 0 and keep at 1. The paths come back in that order although the
    // indexes are given as 1, 0.
    controller.setSelectionIndexes({1, 0});
    EXPECT_EQ(controller.selectedItemsPaths(), (QStringList{QStringLiteral("/x/drop"), QStringLiteral("/x/keep")}));

    // Exact path comparison.
    EXPECT_EQ(controller.itemWithPath(QStringLiteral("/x/keep/")), nullptr);
    controller.removeItemWithPath(QStringLiteral("/x/nowhere"));
    EXPECT_EQ(controller.totalItemsCount(), 3);

    // Removes just the rows the filter lets through, so the hidden one survives; uncheckAll()
    // below does reach it.
    controller.removeAllItems();
    EXPECT_EQ(controller.totalItemsCount(), 1);
    EXPECT_EQ(controller.content().first(), hidden);
    EXPECT_TRUE(controller.selectedObjects().isEmpty());
    controller.uncheckAll();
    EXPECT_FALSE(controller.containsCheckedItems());
    EXPECT_EQ(controller.totalSize(), 5u);
}

TEST_F(ArrayControllerTest, TableItemNamesAndKinds)
{
    const QString dir = tree->dir(QStringLiteral("Folder"));
    // The trailing slash must not leave the name empty.
    OPXTableItem folder(dir + QStringLiteral("/"), false);
    EXPECT_EQ(folder.name(), QStringLiteral("Folder"));
    EXPECT_FALSE(folder.kind().isEmpty());
    EXPECT_EQ(OPXTableItem::lastPathComponent(QStringLiteral("/")), QStringLiteral("/"));
    // A path with nothing behind it keeps the kind it had.
    folder.setPath(tree->path(QStringLiteral("gone")));
    EXPECT_FALSE(folder.kind().isEmpty());
}

} // namespace

#include "ArrayControllerTest.moc"
