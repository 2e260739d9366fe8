/*
 * Follows the disk usage tree from listing to removal. Helpers build nodes by hand or list a real
 * temporary folder through scanner operations, each of which hands back the subfolders to list
 * next. Two plan tests check nodes with updateCheckState, ask the root for nodesToRemove and give
 * that list to QVDiskUsageRemovalPlan::make, which sorts it into entries taken and entries kept
 * with a reason. Order matters there: files are made, scanned, checked and changed before the plan
 * is made, so it meets a disk that may differ from the listing.
 */
#include "Classes/Plugins/DiskUsage/QVDiskUsageRemovalPlan.h"
#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageFileNode.h"
#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageScannerOperation.h"
#include "core/KZPPathController.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The root's name is the full path, and path() below it is built from the names on the way down:
// under "/r", a and then b give "/r/a/b".
QVDiskUsageFileNode::Ptr rootFor(const QString &path)
{
    auto root = QVDiskUsageFileNode::node();
    root->setName(path);
    root->setIsDirectory(true);
    return root;
}

// Attaches a node without touching the disk, already marked as scanned. That mark matters for
// nodesToRemove: a checked folder still at 0 is not given whole, only its checked children are.
QVDiskUsageFileNode::Ptr child(const QVDiskUsageFileNode::Ptr &parent, const char *name, qint64 state,
                               bool folder = false)
{
    auto node = QVDiskUsageFileNode::node();
    node->setName(QString::fromLatin1(name));
    node->setIsDirectory(folder);
    parent->addChild(node);
    auto list = parent->childObjects();
    list.append(node);
    parent->setChildObjects(list);
    node->setCheckState(state);
    node->setScaningState(1);
    return node;
}

// Lists a folder and, like the tool, each subfolder found, one at a time.
void scanAll(const QVDiskUsageFileNode::Ptr &root, const std::shared_ptr<QVDiskUsageInodeSet> &inodes)
{
    QList<QVDiskUsageFileNode::Ptr> pending{root};
    while (!pending.isEmpty()) {
        auto folder = pending.takeFirst();
        // The one inode set goes to each operation, so that hard links to a file can be recognised
        // across folders and not only within one.
        QVDiskUsageScannerOperation op(folder, folder->URL(), inodes);
        op.start();
        pending.append(op.findedSubFolders());
    }
}

// The folder at `path` listed as the tool lists it.
QVDiskUsageFileNode::Ptr scanned(const QString &path)
{
    auto root = rootFor(path);
    scanAll(root, std::make_shared<QVDiskUsageInodeSet>());
    return root;
}

} // namespace

// A size added to b must also reach a and root. The threads all add to the same node, so an update
// lost at any level would leave that level's total short.
TEST(DiskUsageTree, SizesRollUpWithoutLossFromFourThreads)
{
    auto root = rootFor(QStringLiteral("/r"));
    auto a = child(root, "a", 0, true);
    auto b = child(a, "b", 0, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([b] {
            for (int i = 0; i < 10000; ++i)
                b->addToSize(3);
        });
    // Sizes are read only after the joins: 4 threads x 10000 rounds x 3 bytes = 120000 at each of
    // the three levels.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(b->size(), 120000u);
    EXPECT_EQ(a->size(), 120000u);
    EXPECT_EQ(root->size(), 120000u);
    EXPECT_EQ(b->path(), QStringLiteral("/r/a/b"));
}

TEST(DiskUsageTree, ScanSizesLinksBundlesHardLinksAndCancellation)
{
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder tree(env.base() + QStringLiteral("/t"));
    tree.fileOfSize(QStringLiteral("files/one"), 100);
    tree.fileOfSize(QStringLiteral("files/two"), 50);
    tree.dir(QStringLiteral("empty"));
    tree.fileOfSize(QStringLiteral("Foo.app/Contents/MacOS/Foo"), 1000);
    // three shares its inode with one, so files holds 100 + 50 = 150 bytes and not 250, though it
    // still has three children.
    tree.hardlink(QStringLiteral("files/three"), QStringLiteral("files/one"));
    tree.symlink(QStringLiteral("link"), tree.path(QStringLiteral("files")));

    auto root = scanned(tree.base());
    QMap<QString, QVDiskUsageFileNode::Ptr> byName;
    for (const auto &node : root->childObjects())
        byName.insert(node->name(), node);
    // A link counts for the length of its target's path in UTF-8 bytes, not for the 150 bytes
    // behind it.
    const quint64 linkSize = quint64(QFile::symLinkTarget(tree.path(QStringLiteral("link"))).isEmpty()
                                         ? 0
                                         : QFileInfo(tree.path(QStringLiteral("link"))).symLinkTarget().toUtf8().size());
    EXPECT_EQ(byName[QStringLiteral("files")]->size(), 150u); // the hard link once
    EXPECT_EQ(byName[QStringLiteral("files")]->countChildren(), 3);
    EXPECT_EQ(byName[QStringLiteral("empty")]->size(), 0u);
    EXPECT_EQ(byName[QStringLiteral("empty")]->scaningState(), 1);
    EXPECT_EQ(byName[QStringLiteral("Foo.app")]->size(), 1000u);
    EXPECT_TRUE(byName[QStringLiteral("Foo.app")]->isLeafItem());
    const auto link = byName[QStringLiteral("link")];
    EXPECT_EQ(link->size(), linkSize);
    EXPECT_FALSE(link->isLeafItem()); // the leaf test follows links
    EXPECT_EQ(link->countChildren(), 0);
    // 150 for files, 0 for empty, 1000 for the bundle, plus the link itself.
    EXPECT_EQ(root->size(), 1150u + linkSize);
    EXPECT_EQ(root->scaningState(), 1);

    // A cancelled listing keeps what it listed and stays not scanned.
    auto again = rootFor(tree.base());
    QVDiskUsageScannerOperation cancelled(again, again->URL());
    // Cancelled before it runs, and main() is called directly, so the listing meets the
    // cancellation at its start: no children, and state 0 where a finished one leaves 1, even for
    // an empty folder.
    cancelled.cancel();
    cancelled.main();
    EXPECT_EQ(again->scaningState(), 0);
    EXPECT_EQ(again->countChildren(), 0);
}

TEST(DiskUsageTree, CheckStatesAndWhatIsRemoved)
{
    tw::test::TempEnvironment env;
    auto root = rootFor(QStringLiteral("/r"));
    auto a = child(root, "a", 0, true);
    auto a1 = child(a, "a1", 0);
    auto a2 = child(a, "a2", 0);
    auto b = child(root, "b", 0, true);
    auto b1 = child(b, "b1", 0);
    auto c = child(root, "c", 0);

    // The check goes down to a1 and a2, and the parents are worked out again: b and c are still
    // unchecked, so root is mixed, which is -1.
    a->updateCheckState(true);
    EXPECT_EQ(a1->checkState(), 1);
    EXPECT_EQ(root->checkState(), -1);
    b1->updateCheckState(true); // only child checked: the folder too
    EXPECT_EQ(b->checkState(), 1);
    c->updateCheckState(true);
    EXPECT_EQ(root->checkState(), 1);
    a2->updateCheckState(false);
    EXPECT_EQ(a->checkState(), -1);
    EXPECT_EQ(root->checkState(), -1);
    b->removeNode(b1.get()); // no children left: counts as checked
    EXPECT_EQ(b->checkState(), 1);

    // Topmost checked nodes; an unscanned folder gives its checked children.
    b->setScaningState(0);
    auto late = child(b, "late", 1);
    QStringList names;
    for (const auto &node : root->nodesToRemove())
        names.append(node->name());
    // a is mixed, so the walk goes into it and gives a1 alone. b is not scanned, so its checked
    // child late goes in its place. c is a checked leaf.
    EXPECT_EQ(names, (QStringList{QStringLiteral("a1"), QStringLiteral("late"), QStringLiteral("c")}));

    // The support folder and what holds it are never taken whole.
    const QString support = KZPPathController::supportDirectoryPath();
    // The root here is the folder that holds the support folder. supportNode is checked and still
    // left out, while its checked sibling is given.
    auto library = rootFor(QFileInfo(support).path());
    auto supportNode = child(library, qPrintable(QFileInfo(support).fileName()), 1, true);
    auto other = child(library, "Other", 1);
    QStringList kept;
    for (const auto &node : library->nodesToRemove())
        kept.append(node->name());
    EXPECT_EQ(kept, QStringList{QStringLiteral("Other")});
}

// What the disk holds when the removal is decided, against what was listed:
// a chosen folder F (listed: f of 300 bytes and g of 10) goes whole only when
// nothing in it changed (a new version, another kind, another link) or
// appeared; sizes are read on disk.
TEST(DiskUsageRemovalPlan, FollowsTheDiskAsItIsWhenTheRemovalIsDecided)
{
    tw::test::TempEnvironment env;
    const struct Case {
        const char *title;
        std::function<void(tw::test::TreeBuilder &)> change; // after the scan
        // Names in the plan's order. When F cannot go whole, its unchanged entries are taken one
        // by one and F itself heads the kept list, followed by the entries that changed.
        QStringList taken;
        QStringList kept;
        // Bytes on disk of what is taken, a file with several links counted once: 300 + 10 = 310
        // for F unchanged, 10 when only g goes.
        quint64 bytes;
        std::function<void(tw::test::TreeBuilder &)> before = {}; // before the scan
    } cases[] = {
        {"unchanged", [](tw::test::TreeBuilder &) {}, {QStringLiteral("F")}, {}, 310},
        {"a file grew", [](tw::test::TreeBuilder &tree) { tree.fileOfSize(QStringLiteral("F/f"), 900); },
         {QStringLiteral("g")}, {QStringLiteral("F"), QStringLiteral("f")}, 10},
        {"a file replaced by a new version of its size",
         [](tw::test::TreeBuilder &tree) {
             // Removed first so that a new file is made in its place. It has the listed size of
             // 300, so size alone could not tell them apart; f must stay all the same.
             QFile::remove(tree.path(QStringLiteral("F/f")));
             tree.fileOfSize(QStringLiteral("F/f"), 300, 'n');
         },
         {QStringLiteral("g")}, {QStringLiteral("F"), QStringLiteral("f")}, 10},
        {"an entry gone", [](tw::test::TreeBuilder &tree) { QFile::remove(tree.path(QStringLiteral("F/g"))); },
         {QStringLiteral("F")}, {}, 300},
        {"a hidden file made", [](tw::test::TreeBuilder &tree) { tree.fileOfSize(QStringLiteral("F/.new"), 5); },
         {QStringLiteral("f"), QStringLiteral("g")}, {QStringLiteral("F")}, 310},
        {"a file now a folder",
         [](tw::test::TreeBuilder &tree) {
             QFile::remove(tree.path(QStringLiteral("F/f")));
             tree.fileOfSize(QStringLiteral("F/f/x"), 7);
         },
         {QStringLiteral("g")}, {QStringLiteral("F"), QStringLiteral("f")}, 10},
        {"a file linked in place of another: both changed",
         [](tw::test::TreeBuilder &tree) {
             // g now names f's inode, and the new link raises f's own link count from 1 to 2, so
             // neither is as listed and nothing is taken.
             QFile::remove(tree.path(QStringLiteral("F/g")));
             tree.hardlink(QStringLiteral("F/g"), QStringLiteral("F/f"));
         },
         {}, {QStringLiteral("F"), QStringLiteral("f"), QStringLiteral("g")}, 0},
        {"a second link listed by the scan counts once", {}, {QStringLiteral("F")}, {}, 300,
         [](tw::test::TreeBuilder &tree) {
             // Done before the scan, so nothing has changed since the listing: F goes whole, for
             // 300 bytes and not 600.
             QFile::remove(tree.path(QStringLiteral("F/g")));
             tree.hardlink(QStringLiteral("F/g"), QStringLiteral("F/f"));
         }},
        {"a second link listed by the scan and a hidden file: its names go one by one, counted once",
         [](tw::test::TreeBuilder &tree) { tree.fileOfSize(QStringLiteral("F/.new"), 5); },
         {QStringLiteral("f"), QStringLiteral("g")}, {QStringLiteral("F")}, 300,
         [](tw::test::TreeBuilder &tree) {
             // The scan lists f and g as one file, but .new was not listed and holds F back. Both
             // names go, for 300 bytes in total; the 5 of .new are not counted.
             QFile::remove(tree.path(QStringLiteral("F/g")));
             tree.hardlink(QStringLiteral("F/g"), QStringLiteral("F/f"));
         }},
    };
    int number = 0;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.title);
        tw::test::TreeBuilder tree(env.base() + QStringLiteral("/plan%1").arg(++number));
        tree.fileOfSize(QStringLiteral("F/f"), 300);
        tree.fileOfSize(QStringLiteral("F/g"), 10);
        if (row.before)
            row.before(tree);
        auto root = scanned(tree.base());
        root->childObjects().first()->updateCheckState(true);
        if (row.change)
            row.change(tree);

        // nodesToRemove works from the listing, so it still gives F whatever has happened since;
        // make() compares that with the disk.
        const QVDiskUsageRemovalPlan plan = QVDiskUsageRemovalPlan::make(root->nodesToRemove());
        QStringList taken, kept;
        for (const auto &node : plan.nodes())
            taken.append(node->name());
        for (const auto &entry : plan.kept)
            kept.append(entry.node->name());
        EXPECT_EQ(taken, row.taken);
        EXPECT_EQ(kept, row.kept);
        EXPECT_EQ(plan.bytes(), row.bytes);
    }
}

// A chosen entry that is not what was listed when the removal is decided
// stays, and the question says why: a folder now a file or a link, a file
// whose folder is one no more, a file that cannot be looked at.
TEST(DiskUsageRemovalPlan, AChosenEntryThatChangedStaysWithItsReason)
{
    tw::test::TempEnvironment env;
    using Reason = QVDiskUsageRemovalPlan::Reason;
    const auto replaceD = [](tw::test::TreeBuilder &tree, const std::function<void()> &by) {
        QDir(tree.path(QStringLiteral("D"))).removeRecursively();
        by();
    };
    const struct Row {
        const char *title;
        const char *chosen; // checked after the scan of D/x (3 bytes) and D/y (4)
        std::function<void(tw::test::TreeBuilder &)> change;
        // Changed where something else can be seen in its place, Unreadable where the look itself
        // fails: with D a link to itself, the path D/x cannot be resolved.
        Reason reason;
        const char *text;
    } rows[] = {
        {"a folder now a file", "D",
         [&](tw::test::TreeBuilder &tree) { replaceD(tree, [&] { tree.fileOfSize(QStringLiteral("D"), 40); }); },
         Reason::Changed, "D was kept: it changed since the scan."},
        {"a folder now a link to a folder", "D",
         [&](tw::test::TreeBuilder &tree) {
             // The target holds an x of 3 bytes, like the listed D/x, so D seen through the link
             // would look much the same. The link itself is what must count.
             tree.fileOfSize(QStringLiteral("elsewhere/x"), 3);
             replaceD(tree, [&] { tree.symlink(QStringLiteral("D"), tree.path(QStringLiteral("elsewhere"))); });
         },
         Reason::Changed, "D was kept: it changed since the scan."},
        {"a file whose folder is now a file", "D/x",
         [&](tw::test::TreeBuilder &tree) { replaceD(tree, [&] { tree.fileOfSize(QStringLiteral("D"), 40); }); },
         Reason::Changed, "x was kept: it changed since the scan."},
        {"a file replaced by a new version", "D/x",
         [&](tw::test::TreeBuilder &tree) {
             QFile::remove(tree.path(QStringLiteral("D/x")));
             tree.fileOfSize(QStringLiteral("D/x"), 70);
         },
         Reason::Changed, "x was kept: it changed since the scan."},
        {"a file whose folder is now a loop of links", "D/x",
         [&](tw::test::TreeBuilder &tree) { replaceD(tree, [&] { tree.symlink(QStringLiteral("D"), QStringLiteral("D")); }); },
         Reason::Unreadable, "x was kept: it could not be read."},
    };
    int number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        tw::test::TreeBuilder tree(env.base() + QStringLiteral("/kind%1").arg(++number));
        tree.fileOfSize(QStringLiteral("D/x"), 3);
        tree.fileOfSize(QStringLiteral("D/y"), 4);
        auto root = scanned(tree.base());
        auto chosen = root;
        // Goes down one level per name: "D/x" leads from root to D, then to x. The inner loop
        // keeps the list it began with, so setting chosen inside it does not change what it walks.
        for (const QString &name : QString::fromLatin1(row.chosen).split(QLatin1Char('/'))) {
            for (const auto &node : chosen->childObjects()) {
                if (node->name() == name)
                    chosen = node;
            }
        }
        ASSERT_EQ(chosen->path(), tree.path(QString::fromLatin1(row.chosen)));
        chosen->updateCheckState(true);
        row.change(tree);

        const QVDiskUsageRemovalPlan plan = QVDiskUsageRemovalPlan::make(root->nodesToRemove());
        EXPECT_TRUE(plan.items.isEmpty());
        // Exactly one entry, even when D itself was chosen: x and y are not reported beside it.
        ASSERT_EQ(plan.kept.size(), 1);
        EXPECT_EQ(plan.kept.first().node, chosen);
        EXPECT_EQ(plan.kept.first().reason, row.reason);
        EXPECT_EQ(QVDiskUsageConfirmationText(plan),
                  QStringLiteral("No item will be removed. ") + QString::fromLatin1(row.text));
    }
}

// The closing line: each sentence ends once, a list of more than three names
// with its ellipsis ("…", not "….").
TEST(DiskUsageRemovalPlan, TheClosingLineEndsEachSentenceOnce)
{
    const QString recovered = QStringLiteral("Amount of hard disk space recovered: 400 bytes.");
    const QStringList four{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    const struct Row {
        const char *title;
        quint64 count;
        QStringList names;
        QString text;
    } rows[] = {
        {"none named", 2, {}, QStringLiteral("2 items removed. ") + recovered},
        {"one", 1, {QStringLiteral("a")}, QStringLiteral("1 item removed: a. ") + recovered},
        {"three", 3, four.mid(0, 3), QStringLiteral("3 items removed: a, b, c. ") + recovered},
        {"four, cut short", 4, four, QStringLiteral("4 items removed: a, b, c, … ") + recovered},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        // With four names the first three are shown, and the ellipsis ends the sentence in place
        // of a full stop.
        EXPECT_EQ(QVDiskUsageClosingText(row.count, 400, row.names, {}), row.text);
    }

    // The entries kept, one sentence per reason whatever their order.
    using Reason = QVDiskUsageRemovalPlan::Reason;
    const auto named = [](const char *name) {
        auto node = QVDiskUsageFileNode::node();
        node->setName(QString::fromLatin1(name));
        return node;
    };
    // Changed comes first here but NotListed opens the expected text, so the sentences follow the
    // reason and not the list. G and sub share one and take "were"; Link alone takes "was".
    const QList<QVDiskUsageRemovalPlan::Kept> kept{
        {named("Link"), Reason::Changed}, {named("G"), Reason::NotListed}, {named("sub"), Reason::NotListed},
        {named("Locked"), Reason::Unreadable}};
    EXPECT_EQ(QVDiskUsageClosingText(1, 400, four.mid(0, 1), kept),
              QStringLiteral("1 item removed: a. ") + recovered
                  + QStringLiteral(" G, sub were kept: they hold items that were not listed. Link was kept: it "
                                   "changed since the scan. Locked was kept: it could not be read."));
}
