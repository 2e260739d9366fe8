// The cleaner base: scan states and notifications, removal through the
// removal operation with and without a restore point.

#include "QuickCleanupTestSupport.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"
#include "Classes/Plugins/QuickCleanup/Plugins/QVJunkFileCleanerPlugin.h"
#include "Platform/Foundation/OperationQueue.h"
#include "core/Extensions/OPXSecondaryQueue.h"

#include <QSemaphore>
#include <QSignalSpy>

using namespace tw::test;

namespace {

// A scan that reports the given items, then waits until released.
class ScriptedOperation : public OPXQuickCleanupOperation {
public:
    // Without a gate the scan ends as soon as the last item has been reported.
    ScriptedOperation(QStringList paths, std::shared_ptr<QSemaphore> gate) : m_paths(std::move(paths)), m_gate(gate) {}

protected:
    // An item is named after the last part of its path and its size is the length of the path, so
    // "/c/one" gives an item "one" of 6 bytes. Tests can work out sums without any files on disk.
    void run() override
    {
        if (auto counter = progress())
            counter->setTotalUnitCount(m_paths.size());
        for (const QString &path : m_paths) {
            didFindItem(OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(path), path.section(QLatin1Char('/'), -1),
                                                         quint64(path.size())));
            advanceProgress();
        }
        // Blocks the queue's thread with every item already reported, which holds the scan in its
        // running state. Only a release of the semaphore wakes it, so a test that sets a gate must
        // release it.
        if (m_gate)
            m_gate->acquire();
    }

private:
    QStringList m_paths;
    std::shared_ptr<QSemaphore> m_gate;
};

// Hands its current paths and gate to a new operation at the start of a scan. Changing either
// field later therefore affects the next scan, not the one under way.
class ScriptedCleaner : public OPXQuickCleanupPlugin {
public:
    QString identifier() const override { return QStringLiteral("scripted"); }

    QStringList paths{QStringLiteral("/c/one"), QStringLiteral("/c/two"), QStringLiteral("/c/three")};
    std::shared_ptr<QSemaphore> gate; // set: the scan waits for release()
    // Counts the operations made, which tells a scan that really started from one that was
    // ignored.
    int created = 0;

    void release()
    {
        if (gate)
            gate->release();
    }
    using OPXQuickCleanupPlugin::setRemoving;

protected:
    std::shared_ptr<OPXQuickCleanupOperation> createOperation() const override
    {
        // The overridden method is const, so counting needs the cast; the cleaners in these tests
        // are not const objects. The operation shares ownership of the gate, so resetting the
        // cleaner's pointer does not destroy a semaphore still in use.
        ++const_cast<ScriptedCleaner *>(this)->created;
        return std::make_shared<ScriptedOperation>(paths, gate);
    }
};

void scanToEnd(OPXQuickCleanupPlugin &cleaner, NotificationRecorder &recorder)
{
    // The earlier stops are counted before the scan begins, so a second scan with the same
    // recorder waits for its own stop and is not satisfied by the first one's.
    const int stops = recorder.count(OPXQuickCleanupPlugin::kPluginDidStopNotification, &cleaner);
    cleaner.scan();
    ASSERT_TRUE(waitFor([&] { return recorder.count(OPXQuickCleanupPlugin::kPluginDidStopNotification, &cleaner) > stops; }));
}

} // namespace

class QuickCleanupCleaner : public QuickCleanupTest {
protected:
    // Belongs to the fixture and so outlives the cleaners declared in a test body, which are given
    // its address.
    tw::OperationQueue queue{QStringLiteral("test.scans")};
};

TEST_F(QuickCleanupCleaner, ScanAnnouncesStartItemsAndStopInOrder)
{
    ScriptedCleaner cleaner;
    cleaner.setQueue(&queue);
    NotificationRecorder recorder;
    // Compared again at the end: a cleaner scanning on its own does not raise the stored scan
    // count.
    const quint64 scansBefore = preferences().scanCount();

    scanToEnd(cleaner, recorder);

    EXPECT_EQ(recorder.names(&cleaner),
              (QStringList{QStringLiteral("PluginDidStart"), QStringLiteral("PluginDidAddItem"),
                           QStringLiteral("PluginDidAddItem"), QStringLiteral("PluginDidAddItem"),
                           QStringLiteral("PluginDidStop")}));
    // Entry 0 is the start, so entry 1 is the first item.
    EXPECT_EQ(OPXQuickCleanupItem::fromVariant(recorder.entries.at(1).userInfo.value(QStringLiteral("Item")))->name(),
              QStringLiteral("one"));
    EXPECT_EQ(cleaner.itemsCount(), 3u);
    // The lengths of the three paths, 20 bytes together.
    EXPECT_EQ(cleaner.itemsSize(), quint64(6 + 6 + 8));
    EXPECT_TRUE(cleaner.isCompleted());
    EXPECT_FALSE(cleaner.isScanning());
    EXPECT_EQ(preferences().scanCount(), scansBefore);
    EXPECT_FALSE(LUNProgress::registeredProgresses().contains(cleaner.progress()));
}

TEST_F(QuickCleanupCleaner, ScanWhileRunningIsIgnoredAndStopKeepsFoundItems)
{
    ScriptedCleaner cleaner;
    cleaner.setQueue(&queue);
    // Must be set before the scan, because the operation receives the gate when it is created.
    cleaner.gate = std::make_shared<QSemaphore>();
    NotificationRecorder recorder;

    cleaner.scan();
    // Three items found means that the operation is at the gate or about to reach it, so the scan
    // is certainly still running for the checks below.
    ASSERT_TRUE(waitFor([&] { return cleaner.itemsCount() == 3; }));
    const auto running = cleaner.operation();
    cleaner.scan();
    EXPECT_EQ(cleaner.created, 1);
    EXPECT_EQ(cleaner.operation(), running);
    EXPECT_EQ(cleaner.itemsCount(), 3u);
    EXPECT_TRUE(cleaner.isScanning());

    // Stop comes before release; the other way round, the scan could run to its end and count as
    // completed.
    cleaner.stop();
    cleaner.release();
    ASSERT_TRUE(waitFor([&] { return recorder.count(QStringLiteral("PluginDidStop"), &cleaner) == 1; }));
    // A stopped scan is finished but not completed, and that difference is all that marks its
    // items as a partial result.
    EXPECT_FALSE(cleaner.isCompleted());
    EXPECT_TRUE(cleaner.isFinished());
    EXPECT_EQ(cleaner.itemsCount(), 3u);

    // A finished scan may be followed by a new one, which starts afresh.
    cleaner.paths = {QStringLiteral("/c/only")};
    cleaner.gate.reset();
    scanToEnd(cleaner, recorder);
    EXPECT_EQ(cleaner.created, 2);
    // One item and not four: the three from the stopped scan were dropped when the new one began.
    EXPECT_EQ(cleaner.itemsCount(), 1u);
}

TEST_F(QuickCleanupCleaner, ScanDuringRemovalPostsStopButNoStart)
{
    ScriptedCleaner cleaner;
    cleaner.setQueue(&queue);
    cleaner.gate = std::make_shared<QSemaphore>();
    NotificationRecorder recorder;
    // Set by hand with no removal under way, since the flag alone is what holds back the start
    // notification.
    cleaner.setRemoving(true);

    cleaner.scan();
    ASSERT_TRUE(waitFor([&] { return cleaner.itemsCount() == 3; }));
    cleaner.release();
    ASSERT_TRUE(waitFor([&] { return recorder.count(QStringLiteral("PluginDidStop"), &cleaner) == 1; }));
    // Checked after the stop has arrived, when a start for this scan can no longer be on its way.
    EXPECT_EQ(recorder.count(QStringLiteral("PluginDidStart"), &cleaner), 0);
}

TEST_F(QuickCleanupCleaner, CheckedSumsLeaveOutUnmarkedAndMixedItems)
{
    ScriptedCleaner cleaner;
    // State 1 is marked, 0 unmarked and -1 mixed. The marked sizes give 10 + 80 = 90, while the
    // total counts the others too and comes to 150.
    const QList<std::pair<qint64, quint64>> rows{{1, 10}, {0, 20}, {-1, 40}, {1, 80}};
    int n = 0;
    for (const auto &[state, size] : rows) {
        auto item = OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(QStringLiteral("/i/%1").arg(n++)), {}, size);
        item->setCheckState(state);
        cleaner.addItem(item);
    }
    EXPECT_EQ(cleaner.checkedCount(), 2u);
    EXPECT_EQ(cleaner.checkedSize(), 90u);
    EXPECT_EQ(cleaner.itemsSize(), 150u);
    EXPECT_TRUE(cleaner.containsCheckedItems());

    // Removing an item drops every item with its URL.
    cleaner.addItem(OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(QStringLiteral("/i/0")), {}, 1));
    // The item passed in is a new object with another size, so only the URL can match. Five items
    // lose the two at /i/0, which leaves three.
    cleaner.removeItem(OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(QStringLiteral("/i/0")), {}, 0));
    EXPECT_EQ(cleaner.itemsCount(), 3u);
}

TEST_F(QuickCleanupCleaner, RemovalWithNothingMarkedDoesNothing)
{
    FakeRemovalRequests requests;
    ScriptedCleaner cleaner;
    cleaner.setDoesBackup(true);
    auto item = OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(QStringLiteral("/x")), {}, 1);
    item->setCheckState(OPXQuickCleanupItem::Unchecked);
    cleaner.addItem(item);
    QSignalSpy removing(&cleaner, &OPXQuickCleanupPlugin::removingChanged);

    cleaner.remove();
    // Gives queued work a chance to run, so a late change of the removing flag would still be
    // caught by the spy.
    QCoreApplication::processEvents();
    EXPECT_EQ(removing.count(), 0);
    EXPECT_FALSE(cleaner.isRemoving());
    EXPECT_TRUE(requests.unitOwners.isEmpty());
    EXPECT_TRUE(requests.requests.isEmpty());
}

TEST_F(QuickCleanupCleaner, FailedItemIsReportedCountedAndNotReclaimed)
{
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "into a restore point" : "removed outright");
        FakeRemovalRequests requests;
        // Makes the middle item fail, which also shows that the removal carries on with the one
        // after it.
        requests.failingPaths = {QStringLiteral("/c/two")};
        ScriptedCleaner cleaner;
        cleaner.setDoesBackup(backup);
        // No check state is set, yet three requests are expected below, so new items start out
        // marked.
        for (const QString &path : cleaner.paths)
            cleaner.addItem(OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(path), {}, 100));
        NotificationRecorder recorder;
        QSignalSpy removing(&cleaner, &OPXQuickCleanupPlugin::removingChanged);

        cleaner.remove();
        // The flag is already up when remove() returns, before any waiting, so the wait below
        // cannot pass too early.
        EXPECT_TRUE(cleaner.isRemoving());
        EXPECT_FALSE(cleaner.progress()->isCancellable());
        ASSERT_TRUE(waitFor([&] { return !cleaner.isRemoving(); }));

        ASSERT_EQ(requests.requests.size(), 3);
        for (const auto &request : requests.requests)
            EXPECT_EQ(request.kind, backup ? QStringLiteral("backup") : QStringLiteral("remove"));
        // The failed item is announced like the others and also leaves the list; only the error in
        // its user info sets it apart.
        EXPECT_EQ(recorder.count(QStringLiteral("PluginQuickCleanupDidRemoveItem"), &cleaner), 3);
        QStringList failed;
        for (const auto &entry : recorder.entries) {
            if (entry.userInfo.contains(QStringLiteral("OPXErrorDomain")))
                failed.append(OPXQuickCleanupItem::fromVariant(entry.userInfo.value(QStringLiteral("Item")))->path());
        }
        EXPECT_EQ(failed, QStringList{QStringLiteral("/c/two")});
        EXPECT_EQ(cleaner.itemsCount(), 0u);
        // Three items of 100 bytes with one failure give back 200. The progress below still
        // reaches 3 of 3, as it counts items dealt with and not successes.
        EXPECT_EQ(cleaner.reclaimedSize(), 200u);
        EXPECT_EQ(cleaner.progress()->completedUnitCount(), 3);
        EXPECT_EQ(cleaner.progress()->fractionCompleted(), 1.0);
        EXPECT_EQ(removing.count(), 2); // on, then off once
        // One restore point takes in the whole removal and not one per item, while the index is
        // saved once in both modes.
        EXPECT_EQ(requests.unitOwners.size(), backup ? 1 : 0);
        EXPECT_EQ(requests.completedUnits, backup ? 1 : 0);
        EXPECT_EQ(requests.indexSaves, 1);
        EXPECT_FALSE(LUNProgress::registeredProgresses().contains(cleaner.progress()));
    }
}

TEST_F(QuickCleanupCleaner, JunkFilesNeverBackUp)
{
    FakeRemovalRequests requests;
    QVJunkFileCleanerPlugin junk;
    // The request for a backup is dropped by the cleaner itself, so the removal below is outright
    // with no restore point opened.
    junk.setDoesBackup(true);
    EXPECT_FALSE(junk.doesBackup());
    junk.addItem(OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(QStringLiteral("/t/x")), {}, 1));

    junk.remove();
    ASSERT_TRUE(waitFor([&] { return !junk.isRemoving(); }));
    ASSERT_EQ(requests.requests.size(), 1);
    EXPECT_EQ(requests.requests.first().kind, QStringLiteral("remove"));
    EXPECT_TRUE(requests.unitOwners.isEmpty());
}
