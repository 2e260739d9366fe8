// The scan operations: the list scan and its sizing, the caches ignore list,
// the junk-files folders and the photo-cache scan.

#include "QuickCleanupTestSupport.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXCacheCleanupOperation.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupListOperation.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXiOSPhotoCacheSearchOperation.h"
#include "Classes/Plugins/QuickCleanup/Plugins/OPXiOSPhotoCachePlugin.h"
#include "Classes/Plugins/QuickCleanup/Plugins/QVJunkFileCleanerPlugin.h"

#include "tests/support/MountNamespace.h"

#include <QDir>
#include <QFileInfo>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw::test;

namespace {

// Collects what an operation hands to the main thread.
class Collector : public QObject, public OPXQuickCleanupOperationDelegate {
public:
    // Items are kept in the order they arrive, so names() also shows the order in which the scan
    // reported them.
    void quickCleanupOperationDidFindItem(OPXQuickCleanupOperation *, const OPXQuickCleanupItem::Ptr &item) override
    {
        items.append(item);
    }
    QStringList names() const
    {
        QStringList result;
        for (const auto &item : items)
            result.append(item->name());
        return result;
    }
    // Looks up the first item of that name. A missing item records a test failure as well as
    // returning 0, so a check that expects size 0 cannot pass just because the entry was never
    // reported.
    quint64 sizeOf(const QString &name) const
    {
        for (const auto &item : items) {
            if (item->name() == name)
                return item->size();
        }
        ADD_FAILURE() << "no item " << name.toStdString();
        return 0;
    }
    QList<OPXQuickCleanupItem::Ptr> items;
};

// Runs a scan on this thread and delivers its items.
void runScan(const std::shared_ptr<OPXQuickCleanupOperation> &operation, Collector &collector,
             const LUNProgress::Ptr &progress)
{
    // The delegate and the progress have to be in place before start(), since the scan runs to its
    // end inside that call.
    operation->setDelegate(&collector);
    operation->setProgress(progress);
    operation->start();
    // What the scan found is handed over as queued main-thread work. Without this turn of the
    // event loop a caller could look at the collector before its items are in.
    QCoreApplication::processEvents();
}

// Makes the sizing step callable on its own, so a test can size one URL, before and after a
// cancel, without running a whole scan.
class SizingProbe : public OPXQuickCleanupListOperation {
public:
    using OPXQuickCleanupListOperation::p_itemSizeAtURL;
};

} // namespace

// Inherits a fixture that switches pacing off, so a test that is about pacing has to switch it on
// itself.
class QuickCleanupScan : public QuickCleanupTest {};

TEST_F(QuickCleanupScan, ListsEveryDirectEntryInOrderWithItsSize)
{
    TreeBuilder tree(env().base() + QStringLiteral("/scan"));
    tree.fileOfSize(QStringLiteral("a/plain"), 5);
    tree.file(QStringLiteral("a/.DS_Store"), "xyz");
    tree.dir(QStringLiteral("a/empty-folder"));
    tree.file(QStringLiteral("a/empty-file"));
    tree.fileOfSize(QStringLiteral("a/tree/one"), 100);
    tree.fileOfSize(QStringLiteral("a/tree/deeper/two"), 20);
    tree.fileOfSize(QStringLiteral("a/tree/.hidden"), 3);
    // A second name of a file in the same entry adds nothing.
    tree.hardlink(QStringLiteral("a/tree/deeper/twin"), QStringLiteral("a/tree/one"));
    tree.fileOfSize(QStringLiteral("b/second"), 7);
    // A link counts its own size, as it always did.
    tree.symlink(QStringLiteral("b/shortcut"), QStringLiteral("second"));

    // The missing folder stands between two real ones on purpose: the scan has to pass over it and
    // still reach the entries of b.
    auto operation = std::make_shared<OPXQuickCleanupListOperation>(
        QList<QUrl>{QUrl::fromLocalFile(tree.path(QStringLiteral("a"))),
                    QUrl::fromLocalFile(tree.path(QStringLiteral("missing"))),
                    QUrl::fromLocalFile(tree.path(QStringLiteral("b")))});
    Collector collector;
    auto progress = LUNProgress::progress();
    runScan(operation, collector, progress);

    // Entries are sorted within each folder, and the folders keep the order they were given. One
    // sort over everything would put "second" and "shortcut" before "tree".
    EXPECT_EQ(collector.names(), (QStringList{QStringLiteral(".DS_Store"), QStringLiteral("empty-file"),
                                              QStringLiteral("empty-folder"), QStringLiteral("plain"),
                                              QStringLiteral("tree"), QStringLiteral("second"),
                                              QStringLiteral("shortcut")}));
    EXPECT_EQ(collector.sizeOf(QStringLiteral(".DS_Store")), 3u);
    EXPECT_EQ(collector.sizeOf(QStringLiteral("empty-file")), 0u);
    EXPECT_EQ(collector.sizeOf(QStringLiteral("empty-folder")), 0u);
    EXPECT_EQ(collector.sizeOf(QStringLiteral("plain")), 5u);
    // 100 + 20 + 3 = 123: nested and hidden files count, while the hard link "twin" would make it
    // 223 if its 100 bytes were counted again.
    EXPECT_EQ(collector.sizeOf(QStringLiteral("tree")), 123u);
    // The link's own size is the length of its target text, "second", which is 6. Following the
    // link would give the 7 bytes of the file.
    EXPECT_EQ(collector.sizeOf(QStringLiteral("shortcut")), 6u);
    for (const auto &item : collector.items) {
        EXPECT_EQ(item->checkState(), OPXQuickCleanupItem::Checked);
        // Each entry carries what the walk that sized it saw, a folder with
        // its contents.
        const std::optional<tw::ListedEntry> listed = item->removalEntry();
        // This has to be an ASSERT, because the next checks dereference the optional.
        ASSERT_TRUE(listed) << item->name().toStdString();
        EXPECT_EQ(listed->identity, tw::EntryIdentity::ofPath(item->path()));
        // Holds in both directions: a folder carries a listing even when it is empty, and a plain
        // file or a link to a file carries none.
        EXPECT_EQ(listed->inside != nullptr, listed->identity.isFolder()) << item->name().toStdString();
    }
    // Progress counts entries, not bytes: five from a, two from b and none for the missing folder.
    EXPECT_EQ(progress->totalUnitCount(), 7);
    EXPECT_EQ(progress->completedUnitCount(), 7);
}

TEST_F(QuickCleanupScan, NothingToListOrCancelledBeforeRunReportsNothing)
{
    TreeBuilder tree(env().base() + QStringLiteral("/scan"));
    tree.file(QStringLiteral("a/x"), "1");

    {
        SCOPED_TRACE("every folder missing: total 0");
        auto operation = std::make_shared<OPXQuickCleanupListOperation>(
            QList<QUrl>{QUrl::fromLocalFile(tree.path(QStringLiteral("nope")))});
        Collector collector;
        auto progress = LUNProgress::progress();
        // The total starts at a value the scan would not produce here, so the 0 read afterwards
        // must have been written by the scan.
        progress->setTotalUnitCount(7);
        runScan(operation, collector, progress);
        EXPECT_TRUE(collector.items.isEmpty());
        EXPECT_EQ(progress->totalUnitCount(), 0);
    }
    {
        SCOPED_TRACE("cancelled before it runs: progress untouched");
        auto operation = std::make_shared<OPXQuickCleanupListOperation>(
            QList<QUrl>{QUrl::fromLocalFile(tree.path(QStringLiteral("a")))});
        // The folder does hold a file, so an empty result below comes from the cancel and not from
        // a lack of entries.
        operation->cancel();
        Collector collector;
        auto progress = LUNProgress::progress();
        // The same starting value as in the block above, with the opposite expectation: here it
        // must survive, as a cancelled scan writes no total.
        progress->setTotalUnitCount(7);
        runScan(operation, collector, progress);
        EXPECT_TRUE(collector.items.isEmpty());
        EXPECT_EQ(progress->totalUnitCount(), 7);
    }
}

TEST_F(QuickCleanupScan, CancelledWalkSizesTheEntryZero)
{
    TreeBuilder tree(env().base() + QStringLiteral("/scan"));
    tree.fileOfSize(QStringLiteral("folder/a"), 10);
    tree.fileOfSize(QStringLiteral("file"), 10);

    auto probe = std::make_shared<SizingProbe>();
    // Sized once before the cancel, to show that the 0 expected after it is not simply what this
    // folder gives.
    EXPECT_EQ(probe->p_itemSizeAtURL(QUrl::fromLocalFile(tree.path(QStringLiteral("folder")))), 10u);
    probe->cancel();
    EXPECT_EQ(probe->p_itemSizeAtURL(QUrl::fromLocalFile(tree.path(QStringLiteral("folder")))), 0u);
    // A cancel affects only the sizing of a folder. A plain file still gets its real size from the
    // same cancelled operation.
    EXPECT_EQ(probe->p_itemSizeAtURL(QUrl::fromLocalFile(tree.path(QStringLiteral("file")))), 10u);
    EXPECT_EQ(probe->p_itemSizeAtURL(QUrl()), 0u);
}

TEST_F(QuickCleanupScan, CachesScanSkipsIgnoredNamesWithoutCountingThem)
{
    home().fileOfSize(QStringLiteral("Library/Caches/com.spotify.client/data"), 50);
    home().fileOfSize(QStringLiteral("Library/Caches/com.example.one/data"), 10);
    // The second caches folder lies below the test's system root, not in the home folder, and its
    // entry is a plain file: both must be listed like the rest.
    TreeBuilder(env().root()).fileOfSize(QStringLiteral("Library/Caches/com.example.two"), 4);

    Collector collector;
    auto progress = LUNProgress::progress();
    runScan(std::make_shared<OPXCacheCleanupOperation>(), collector, progress);

    EXPECT_EQ(collector.names(), (QStringList{QStringLiteral("com.example.one"), QStringLiteral("com.example.two")}));
    // The ignored entry stays in the total but is never completed, so this scan ends at 2 of 3.
    // Code that waits for the two counts to meet would wait forever here.
    EXPECT_EQ(progress->completedUnitCount(), 2);
    EXPECT_EQ(progress->totalUnitCount(), 3);
}

TEST_F(QuickCleanupScan, JunkCleanerListsTrashAndTemporaryFolder)
{
    // One row: fill builds the Trash below the home folder, names are the items expected in order,
    // and size is their sum in bytes, such as 30 + 12 = 42 for the folder "old".
    struct Case {
        const char *label;
        std::function<void(TreeBuilder &)> fill;
        QStringList names;
        quint64 size;
    };
    const QList<Case> cases{
        {"empty Trash", [](TreeBuilder &t) { t.dir(QStringLiteral(".Trash")); }, {}, 0},
        {"folder in the Trash",
         [](TreeBuilder &t) {
             t.fileOfSize(QStringLiteral(".Trash/old/a"), 30);
             t.fileOfSize(QStringLiteral(".Trash/old/b/c"), 12);
         },
         {QStringLiteral("old")},
         42},
        {"hidden file in the Trash", [](TreeBuilder &t) { t.file(QStringLiteral(".Trash/.DS_Store"), "abcd"); },
         {QStringLiteral(".DS_Store")}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts without the Trash of the row before. Otherwise "old" would still be
        // listed in the row for the hidden file.
        QDir(env().homePath(QStringLiteral(".Trash"))).removeRecursively();
        TreeBuilder tree(env().home());
        c.fill(tree);

        QVJunkFileCleanerPlugin junk;
        junk.scan();
        // Unlike runScan(), the plugin's scan() has to be waited for. The events processed after
        // it let through any item still queued when the scan reports its end.
        ASSERT_TRUE(waitFor([&] { return junk.isFinished(); }));
        QCoreApplication::processEvents();
        QStringList names;
        for (const auto &item : junk.items())
            names.append(item->name());
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(junk.itemsSize(), c.size);
    }

    // The per-user temporary folder is the second place.
    TreeBuilder(env().base()).file(QStringLiteral("tmp/leftover.tmp"), "12");
    // The Trash still holds .DS_Store from the last row, so the list is not empty apart from the
    // new file. Checking the last item also shows that the temporary folder comes after the Trash.
    QVJunkFileCleanerPlugin junk;
    junk.scan();
    ASSERT_TRUE(waitFor([&] { return junk.isFinished(); }));
    QCoreApplication::processEvents();
    ASSERT_FALSE(junk.items().isEmpty());
    EXPECT_EQ(junk.items().last()->name(), QStringLiteral("leftover.tmp"));
}

TEST_F(QuickCleanupScan, PhotoCacheInsideALibraryIsOneUnmarkedItem)
{
    home().fileOfSize(QStringLiteral("Pictures/Photos Library.photoslibrary/iPod Photo Cache/F00/a.ithmb"), 300);
    home().fileOfSize(QStringLiteral("Pictures/Photos Library.photoslibrary/iPod Photo Cache/b"), 20);
    home().fileOfSize(QStringLiteral("Pictures/Holiday/img.jpg"), 1000);

    Collector collector;
    auto progress = LUNProgress::progress();
    runScan(std::make_shared<OPXiOSPhotoCacheSearchOperation>(), collector, progress);

    // Exactly one item: Holiday holds no photo cache and must not be reported. The ASSERT also
    // guards the call to first() below.
    ASSERT_EQ(collector.items.size(), 1);
    const auto &item = collector.items.first();
    // The item is named after the library, but its path is the cache folder inside it. The path
    // must never be the library itself, which holds the user's photos.
    EXPECT_EQ(item->name(), QStringLiteral("Photos Library.photoslibrary"));
    EXPECT_EQ(item->path(), env().homePath(QStringLiteral("Pictures/Photos Library.photoslibrary/iPod Photo Cache")));
    // 300 + 20 = 320: the file in the subfolder F00 counts, and the 1000 bytes of the holiday
    // picture do not.
    EXPECT_EQ(item->size(), 320u);
    EXPECT_EQ(item->checkState(), OPXQuickCleanupItem::Unchecked);
    // Two units for one item, matching the two folders made in Pictures: a folder without a cache
    // still moves the progress on.
    EXPECT_EQ(progress->completedUnitCount(), 2);
    EXPECT_EQ(progress->totalUnitCount(), 2);
}

TEST_F(QuickCleanupScan, PacingHoldsTheScanAndSpacesItems)
{
    TreeBuilder tree(env().base() + QStringLiteral("/scan"));
    for (int i = 0; i < 5; ++i)
        tree.file(QStringLiteral("a/f%1").arg(i), "x");
    // This switch is static and so applies to every operation. It needs no reset here, because the
    // fixture sets it in both SetUp and TearDown.
    OPXQuickCleanupOperation::setPacingEnabled(true);
    auto operation = std::make_shared<OPXQuickCleanupListOperation>(
        QList<QUrl>{QUrl::fromLocalFile(tree.path(QStringLiteral("a")))});
    Collector collector;
    QElapsedTimer timer;
    timer.start();
    runScan(operation, collector, LUNProgress::progress());
    // At least 1020 ms: a hold of 1000 ms and 4 ms for each of the five items. There is no upper
    // bound, so a slow machine cannot fail the test.
    EXPECT_GE(timer.elapsed(), 1000 + 5 * 4);
    EXPECT_EQ(collector.items.size(), 5);
}

namespace {
// Shows which folders the junk cleaner would scan by making its operation and reading the URLs,
// without starting it.
class JunkFolders : public QVJunkFileCleanerPlugin {
public:
    QStringList folders() const
    {
        QStringList paths;
        // If the operation were of another kind, the cast would give null and the list would be
        // empty, which fails the checks that expect a folder to be listed.
        const auto operation = std::dynamic_pointer_cast<OPXQuickCleanupListOperation>(createOperation());
        // Paths are cleaned so that a trailing slash makes no difference to a comparison. Cleaning
        // does not resolve links, so a link would be listed under its own name.
        for (const QUrl &url : operation ? operation->URLs() : QList<QUrl>{})
            paths.append(QDir::cleanPath(url.toLocalFile()));
        return paths;
    }
};
} // namespace

TEST_F(QuickCleanupScan, JunkCleanerEmptiesOnlyAnOwnTemporaryFolder)
{
    // Its entries are removed as root: a shared folder, the home folder or a
    // link to either must not be taken for the temporary folder.
    TreeBuilder(env().base()).dir(QStringLiteral("own"));
    TreeBuilder(env().base()).symlink(QStringLiteral("toRoot"), QStringLiteral("/"));
    TreeBuilder(env().base()).symlink(QStringLiteral("toHome"), env().home());
    const struct {
        QString tmpdir;
        bool listed;
    } cases[] = {
        {env().base() + QStringLiteral("/own"), true},
        {QStringLiteral("/"), false},
        {QStringLiteral("/var/tmp"), false},
        {env().home(), false},
        {env().base(), false}, // holds the home folder
        {env().base() + QStringLiteral("/toRoot"), false},
        {env().base() + QStringLiteral("/toHome"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tmpdir.toStdString());
        // Set before the cleaner is made, and a new cleaner is made for each row, so that no row
        // sees the folder chosen for another.
        qputenv("TMPDIR", c.tmpdir.toLocal8Bit());
        const QStringList folders = JunkFolders().folders();
        EXPECT_EQ(folders.contains(QDir::cleanPath(c.tmpdir)), c.listed) << folders.join(u',').toStdString();
        // Checked for every row, because a link could also be listed under its target: "toRoot"
        // listed as "/" would get past the check above but not this one.
        EXPECT_FALSE(folders.contains(QStringLiteral("/")));
        EXPECT_FALSE(folders.contains(env().home()));
    }
}

// With no temporary folder of the user's own set, the junk cleaner lists
// Tidewell's per-user folder under the shared /tmp when it is there, and
// never makes it (a scan is not what uses it). Run where /tmp is a memory
// volume of the test's own.
TEST_F(QuickCleanupScan, JunkCleanerNeverMakesThePerUserTemporaryFolder)
{
    // The result has three meanings: nullopt when the volume could not be mounted, an empty list
    // when all went well, and otherwise one text for each failure.
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([]() -> std::optional<QStringList> {
        // The fresh volume hides the machine's real /tmp, so the per-user folder is surely absent
        // at first. Mode 1777 gives it the usual rights of a shared /tmp.
        if (::mount("tidewell-tmp", "/tmp", "tmpfs", 0, "mode=1777") != 0)
            return std::nullopt;
        qputenv("TMPDIR", "/tmp");
        const QString own = QStringLiteral("/tmp/tidewell-%1").arg(::getuid());
        QStringList failures;
        if (JunkFolders().folders().contains(own))
            failures << QStringLiteral("a folder that is not there is listed");
        // Only meaningful after the call to folders() above, since that call is what might have
        // made the folder.
        if (QFileInfo::exists(own))
            failures << QStringLiteral("the scan made %1").arg(own);
        // Without the folder the last check would say nothing, so a failure here ends the run,
        // keeping the failures noted before it.
        if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0)
            return failures << QStringLiteral("cannot make %1").arg(own);
        if (!JunkFolders().folders().contains(own))
            failures << QStringLiteral("the folder is not listed once it is there");
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "no mount namespace of the test's own (not root?)";
    EXPECT_EQ(run.failures.toStdString(), std::string());
}

TEST_F(QuickCleanupScan, JunkCleanerEmptiesTheDesktopTrashWithItsInfoFiles)
{
    const QString entry = home().fileOfSize(QStringLiteral(".local/share/Trash/files/report.pdf"), 20);
    const QString info = home().file(QStringLiteral(".local/share/Trash/info/report.pdf.trashinfo"), "[Trash Info]\n");
    // An entry whose info file is missing is an entry all the same.
    const QString bare = home().fileOfSize(QStringLiteral(".local/share/Trash/files/no-info.bin"), 5);
    const QString mac = home().fileOfSize(QStringLiteral(".Trash/old.key"), 7);

    QVJunkFileCleanerPlugin junk;
    junk.scan();
    ASSERT_TRUE(waitFor([&] { return junk.isFinished(); }));
    QCoreApplication::processEvents();
    QStringList paths;
    for (const auto &item : junk.items())
        paths << item->path();
    // The desktop Trash comes first, sorted by name, then the one in .Trash. The info file is not
    // an item of its own.
    EXPECT_EQ(paths, (QStringList{bare, entry, mac}));
    // 20 + 5 + 7 = 32: the 13 bytes of the info file are left out.
    EXPECT_EQ(junk.itemsSize(), 32u);

    // Has to exist before remove(), as its constructor makes it the receiver of removal requests.
    // It answers each one at once and deletes nothing.
    FakeRemovalRequests requests;
    junk.remove();
    // Both conditions are needed: the third request may have arrived while the cleaner is still
    // finishing its work.
    ASSERT_TRUE(waitFor([&] { return requests.requests.size() == 3 && !junk.isRemoving(); }));
    // The fake requests delete no file, so the info file can only have gone through the cleaner's
    // own follow-up to the removal of its entry.
    EXPECT_FALSE(QFileInfo::exists(info));
}
