// The three cleaners as the driver uses them: their scans and backup switches,
// and the leftovers removal, which takes an item away path by path.
#include "Classes/Plugins/QuickCleanup/BrokenPreferences/OPXBrokenPreferencesOperation.h"
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverItemsOperation.h"
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverLoginItemsOperation.h"
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverRemovingOperation.h"
#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/QuickCleanup/Plugins/OPXBrokenPreferencesPlugin.h"
#include "Classes/Plugins/QuickCleanup/Plugins/OPXLeftoverItemsPlugin.h"
#include "Classes/Plugins/QuickCleanup/Plugins/OPXLeftoverLoginItemsPlugin.h"
#include "Platform/Foundation/OperationQueue.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include <QMutex>

namespace {

using tw::test::FakeRemovalRequests;
using tw::test::NotificationRecorder;
using tw::test::waitFor;

// Builds an item without touching the disk: neither the URL nor the paths need to exist, since the
// tests look at the requests sent. The size is 10 for each path, so three paths make 30. The item
// comes checked, which lets a test call remove() straight after adding it.
OPXLeftoverItem::Ptr leftover(const QString &identifier, const QSet<QString> &paths)
{
    auto item = std::make_shared<OPXLeftoverItem>();
    item->setURL(QUrl::fromLocalFile(QStringLiteral("stubPath/") + identifier));
    item->setName(identifier);
    item->setItems(paths);
    item->setSize(quint64(paths.size()) * 10);
    item->setCheckState(OPXQuickCleanupItem::Checked);
    return item;
}

// Collects the error lines the removal writes.
class ErrorLog {
public:
    // Qt takes a plain function as its message handler, so the state is static and one log at a
    // time is the limit: a second would save this one's handler as the previous one and clear its
    // lines. The lines are cleared before the handler is installed, so nothing can be writing to
    // them yet.
    ErrorLog()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&ErrorLog::handle);
    }
    ~ErrorLog() { qInstallMessageHandler(s_previous); }
    QStringList lines() const
    {
        // Copied under the lock, because a message may be logged on another thread while the test
        // reads.
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Messages of other kinds are dropped while the log is installed; they are not passed on
        // to the previous handler.
        if (type == QtCriticalMsg) {
            QMutexLocker lock(&s_mutex);
            s_lines.append(message);
        }
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

class LeftoverCleanersTest : public tw::test::QuickCleanupTest {};

TEST_F(LeftoverCleanersTest, AnItemLeavesTheListOnceEveryPathIsAnswered)
{
    FakeRemovalRequests requests;
    // Requests wait in held until the test answers them, which makes the state between two answers
    // visible.
    requests.holdAnswers = true;
    requests.failingPaths = {QStringLiteral("/gone/b")};
    // Declared before the plugin and so destroyed after it: the handler is still in place while
    // the plugin is torn down.
    ErrorLog log;
    NotificationRecorder recorder;
    OPXLeftoverItemsPlugin plugin;
    const auto item = leftover(QStringLiteral("com.acme.Gizmo"),
                               {QStringLiteral("/gone/a"), QStringLiteral("/gone/b"), QStringLiteral("/gone/c")});
    plugin.addItem(item);

    plugin.remove();
    // The requests arrive asynchronously, one for each of the item's three paths.
    ASSERT_TRUE(waitFor([&]() { return requests.held.size() == 3; }));
    QSet<QString> sent;
    for (const auto &request : std::as_const(requests.held)) {
        EXPECT_EQ(request.kind, QStringLiteral("remove"));
        // The request carries both its path and its item, which is what ties an answer to the
        // right path of the right item.
        EXPECT_EQ(request.userInfo.value(QStringLiteral("path")).toString(), request.url.toLocalFile());
        EXPECT_EQ(OPXQuickCleanupItem::fromVariant(request.userInfo.value(QStringLiteral("userInfo"))), item);
        sent.insert(request.url.toLocalFile());
    }
    // Compared as sets, because the paths are sent in no fixed order. The answers below go by
    // position, so any of the three may be the one that fails.
    EXPECT_EQ(sent, item->items());

    requests.answer(0);
    requests.answer(1);
    // Two of three paths are answered, so the item has to stay and the removal has to keep
    // running, whether or not the failure was among them.
    EXPECT_EQ(plugin.itemsCount(), 1u);
    EXPECT_TRUE(plugin.isRemoving());
    requests.answer(2);
    ASSERT_TRUE(waitFor([&]() { return !plugin.isRemoving(); }));

    EXPECT_EQ(plugin.itemsCount(), 0u);
    // One notification for the item, not one for each path.
    EXPECT_EQ(recorder.count(OPXQuickCleanupPlugin::kPluginDidRemoveItemNotification, &plugin), 1);
    // Progress counts answered paths, and the failed one is included; otherwise it would stop at 2
    // of 3.
    EXPECT_EQ(plugin.progress()->completedUnitCount(), 3);
    EXPECT_EQ(plugin.progress()->totalUnitCount(), 3);
    // A partly failed item is not counted as reclaimed.
    EXPECT_EQ(plugin.reclaimedSize(), 0u);
    // One line for the one failed path; the two that succeeded write nothing.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().first(), QStringLiteral("Quick Cleanup failed to remove '/gone/b'. Permission denied"));
}

TEST_F(LeftoverCleanersTest, APathHeldByTwoItemsIsSentOnceAndBothItemsFinish)
{
    FakeRemovalRequests requests;
    OPXLeftoverItemsPlugin owner;
    // Each item has two paths and they share one: four entries, but three different paths.
    const auto first = leftover(QStringLiteral("com.acme.A"), {QStringLiteral("/x/a"), QStringLiteral("/x/shared")});
    const auto second = leftover(QStringLiteral("com.acme.B"), {QStringLiteral("/x/shared"), QStringLiteral("/x/b")});

    auto removal = std::make_shared<OPXLeftoverRemovingOperation>();
    QList<OPXQuickCleanupItem::Ptr> finished;
    QList<QDateTime> completions;
    removal->setDidRemoveHandler(
        [&](const OPXQuickCleanupItem::Ptr &item, const tw::OptionalError &) { finished.append(item); });
    removal->setCompletionHandler([&](const QDateTime &date) { completions.append(date); });
    // With backup on, the paths go out as "backup" requests through the unit set next, where the
    // first test saw "remove".
    removal->setNeedBackup(true);
    removal->setBackupUnit(requests.createBackupUnit(owner));
    // The order matters for the shared path: the second item comes later, so its request carries
    // the path. Everything is set before the queue gets the operation, which may start at once.
    removal->setCheckedItems({first, second});
    tw::OperationQueue queue;
    queue.addOperation(removal);
    ASSERT_TRUE(waitFor([&]() { return removal->isFinished(); }));

    ASSERT_EQ(requests.requests.size(), 3);
    for (const auto &request : std::as_const(requests.requests)) {
        EXPECT_EQ(request.kind, QStringLiteral("backup"));
        if (request.url.toLocalFile() == QStringLiteral("/x/shared")) { // the later item carries it
            EXPECT_EQ(OPXQuickCleanupItem::fromVariant(request.userInfo.value(QStringLiteral("userInfo"))), second);
        }
    }
    // The first item finishes although its shared path was sent in the second one's name, so the
    // answer has to count for both. A list is used so that an item finishing twice would show.
    EXPECT_EQ(finished.size(), 2);
    EXPECT_TRUE(finished.contains(first) && finished.contains(second));
    // The completion handler runs once and passes on the backup unit's date.
    EXPECT_EQ(completions, QList<QDateTime>{requests.unitDate});
    // Three, not four: the shared path is one unit of progress.
    EXPECT_EQ(removal->progress()->completedUnitCount(), 3);
}

TEST_F(LeftoverCleanersTest, ScansAndBackupSwitches)
{
    OPXBrokenPreferencesPlugin broken;
    OPXLeftoverItemsPlugin leftovers;
    OPXLeftoverLoginItemsPlugin loginItems;
    // Pairs each cleaner with the strings and the scan type it has to keep. The identifiers and
    // keys are spelled out letter by letter because settings are stored under the keys: a changed
    // spelling in a cleaner would lose a saved choice, and it fails here.
    const struct {
        OPXQuickCleanupPlugin *cleaner;
        const char *identifier;
        const char *backupKey;
        std::function<bool(const std::shared_ptr<OPXQuickCleanupOperation> &)> isItsScan;
    } rows[] = {
        {&broken, "BrokenPreferences", "needToCreateBackupsForBrokenPreferencesPlugin",
         [](const auto &op) { return bool(std::dynamic_pointer_cast<OPXBrokenPreferencesOperation>(op)); }},
        {&leftovers, "LeftoverItemsPlugin", "needToCreateBackupsFoLeftoverItemsPlugin",
         [](const auto &op) { return bool(std::dynamic_pointer_cast<OPXLeftoverItemsOperation>(op)); }},
        {&loginItems, "LeftoverLoginItemsPlugin", "needToCreateBackupsForLeftoverLoginItemsPlugin",
         [](const auto &op) { return bool(std::dynamic_pointer_cast<OPXLeftoverLoginItemsOperation>(op)); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.identifier);
        EXPECT_EQ(row.cleaner->identifier(), QString::fromUtf8(row.identifier));
        const QString key = QString::fromUtf8(row.backupKey);
        // Backups are off until the user turns them on.
        EXPECT_FALSE(row.cleaner->doesBackup());
        row.cleaner->setDoesBackup(true);
        EXPECT_TRUE(defaults().boolForKey(key));
        EXPECT_TRUE(row.cleaner->doesBackup());
        row.cleaner->setDoesBackup(false);
        EXPECT_FALSE(defaults().boolForKey(key));
        // boolForKey() gives false for a missing key as well, so this line shows that switching
        // off stores a value and does not just remove the key.
        EXPECT_TRUE(defaults().objectForKey(key).isValid());

        row.cleaner->scan();
        // The type is checked right after scan(), while the operation is known to be there; the
        // wait comes afterwards.
        EXPECT_TRUE(row.isItsScan(row.cleaner->operation()));
        // The cleaners are locals of this test, so a scan has to end before they go out of scope.
        ASSERT_TRUE(waitFor([&]() { return row.cleaner->isFinished(); }));
    }
}

} // namespace
