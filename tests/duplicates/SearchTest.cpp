// The duplicates walk, comparison, groups, batches and check rules.
#include "Classes/Plugins/Duplicates/QVDuplicateItem.h"
#include "Classes/Plugins/Duplicates/Search/QVDuplicatesFindOperation.h"
#include "Platform/Foundation/OperationQueue.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <QFileInfo>

#include <algorithm>
#include <sys/mount.h>
#include <sys/stat.h>

using tw::test::TreeBuilder;

namespace {

// The pattern repeats after 13 bytes, since (i * 7) % 13 runs 0, 7, 1, 8 and so on through 13
// different values. Equal size and fill give equal contents, while two fills at one size differ
// from byte 0 on: 'a' starts with a, 'b' with b.
QByteArray bytes(qint64 size, char fill = 'a')
{
    QByteArray data(size, fill);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(fill + (i * 7) % 13);
    return data;
}

// The same bytes with one byte changed at `offset`.
QByteArray changedAt(QByteArray data, qint64 offset)
{
    // XOR with a nonzero value changes the byte whatever it held, so the copy is sure to differ.
    // The array came in by value and detaches on this write, which leaves the caller's array as it
    // was.
    data[offset] = char(data[offset] ^ 0x5a);
    return data;
}

// The minimum is exclusive: with 1000, files of exactly 1,000 bytes are left out and 1,001 is the
// smallest size walked. The tests choose their sizes around that edge.
QVDuplicatesPreferencesData::Ptr settings(qint64 minimum = 1000, QStringList ignore = {})
{
    auto record = std::make_shared<QVDuplicatesPreferencesData>();
    record->setMinFileSizeInBytes(minimum);
    record->setListOfFoldersForIgnoringWhilSearchFiles(ignore);
    return record;
}

// The searched folder is one level below the temporary home, so a test can put things beside it
// that the walk must not meet. The tests reach the operation in two ways: by calling its walk and
// comparison directly, or by running it whole in an operation queue.
class DuplicatesSearch : public tw::test::TempEnvironmentTest {
protected:
    QString root() { return env().home() + QStringLiteral("/search"); }
    TreeBuilder tree() { return TreeBuilder(root()); }
    std::shared_ptr<QVDuplicatesFindOperation> operation(QVDuplicatesPreferencesData::Ptr record = settings())
    {
        // The second path lies beside root(), so nothing put there can turn up among the walked
        // files.
        auto op = std::make_shared<QVDuplicatesFindOperation>(record, env().home() + QStringLiteral("/support"));
        op->setSearchURL(QUrl::fromLocalFile(root()));
        return op;
    }
    // Names of every walked file, by size, relative to the search folder.
    QMap<qint64, QStringList> walk(QVDuplicatesPreferencesData::Ptr record = settings())
    {
        // This runs the walk alone, on the calling thread, and compares no contents: files listed
        // together share a size and may still differ.
        QMap<qint64, QStringList> result;
        const auto op = operation(record);
        for (const auto &[size, files] : op->determineGroupsOfFileSizesInDirectoryWithURL(root())) {
            // A walked file is a handle, not a path. It has to be resolved through names() of the
            // same operation that walked it, so op must stay alive until the loop ends.
            for (const auto &file : files)
                result[size].append(QDir(root()).relativeFilePath(op->names().path(file)));
            // Sorting drops the order of the walk. Tests that care about that order call the
            // operation themselves.
            result[size].sort();
        }
        return result;
    }
    // Each group as the sorted relative paths of its members.
    QList<QStringList> groups(const QVDuplicateItem::List &heads)
    {
        // Members keep the order of childObjects() and groups the order of the heads; a test that
        // wants neither to matter sorts the result, as OnlyWholeEqualContentsGroup does.
        QList<QStringList> result;
        for (const auto &head : heads) {
            QStringList members;
            for (const auto &member : head->childObjects())
                members.append(QDir(root()).relativeFilePath(member->path()));
            result.append(members);
        }
        return result;
    }
};

// The operation is handed the address of this object, so it must outlive the run. It keeps the
// size of a batch and not the items in it.
class Recorder : public DuplicatesFinderProtocol {
public:
    void duplicatesWillBeginSearching() override { ++began; }
    void updateDuplicatesInfo(const QVDuplicateItem::List &heads) override { batches.append(int(heads.size())); }
    int began = 0;
    QList<int> batches;
};

} // namespace

TEST_F(DuplicatesSearch, WalkKeepsFilesAboveTheMinimumThatShareASize)
{
    // Exactly the minimum, and two of them: had the limit been inclusive, 1000 would appear as a
    // second key.
    tree().fileOfSize(QStringLiteral("a/1000"), 1000);
    tree().fileOfSize(QStringLiteral("b/1000"), 1000);
    tree().fileOfSize(QStringLiteral("a/1001"), 1001);
    tree().fileOfSize(QStringLiteral("b/1001"), 1001);
    // Above the minimum, but no other file has this size, so there is nothing to compare it with
    // and its size is dropped.
    tree().fileOfSize(QStringLiteral("alone"), 1500);
    // The files that must be left out have 1,001 bytes like those that must be listed. If one got
    // through, it would show as an extra name, whereas a size of its own would be dropped
    // silently.
    tree().fileOfSize(QStringLiteral(".hidden"), 1001);
    tree().fileOfSize(QStringLiteral(".hiddenDir/f"), 1001);
    tree().fileOfSize(QStringLiteral("App.app/Contents/f"), 1001);
    // A .bundle folder with an Info.plist that names an identifier counts as a package, and its
    // contents are skipped. App.app above is skipped without any Info.plist.
    tree().file(QStringLiteral("Thing.bundle/Contents/Info.plist"),
                "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>x</string>"
                "</dict></plist>");
    tree().fileOfSize(QStringLiteral("Thing.bundle/f"), 1001);
    // A Makefile makes its folder a project: neither the Makefile itself nor anything below, such
    // as proj/sub/f, is walked.
    tree().fileOfSize(QStringLiteral("proj/Makefile"), 1001);
    tree().fileOfSize(QStringLiteral("proj/sub/f"), 1001);
    // The counterpart to proj: the lower-case name, and a plain file called App.xcodeproj, do not
    // hide their folder, and both are listed themselves.
    tree().fileOfSize(QStringLiteral("lower/makefile"), 1001);
    tree().fileOfSize(QStringLiteral("lower/App.xcodeproj"), 1001);
    tree().symlink(QStringLiteral("link"), root() + QStringLiteral("/a/1001"));
    // Two names for one inode count as one file, so size 2000 has a single file and must be
    // missing from the keys.
    tree().fileOfSize(QStringLiteral("hard/original"), 2000);
    tree().hardlink(QStringLiteral("hard/link"), QStringLiteral("hard/original"));

    const auto sizes = walk();
    EXPECT_EQ(sizes.keys(), (QList<qint64>{1001}));
    EXPECT_EQ(sizes.value(1001), (QStringList{QStringLiteral("a/1001"), QStringLiteral("b/1001"),
                                              QStringLiteral("lower/App.xcodeproj"), QStringLiteral("lower/makefile")}));
}

// A folder mounted a second time shows each of its files under two paths,
// one device and inode, link count 1: each is one file, never a group of its
// own nor two members of one; real copies in it still pair up, once each.
TEST_F(DuplicatesSearch, AFileReachedByTwoPathsIsOneFile)
{
    // song.mp3 has no real copy, so its size may not survive the walk even though two paths lead
    // to it. a.bin and b.bin are real copies and must survive as exactly two files, not four.
    tree().file(QStringLiteral("orig/song.mp3"), bytes(5000, 's'));
    tree().file(QStringLiteral("orig/a.bin"), bytes(6000, 'c'));
    tree().file(QStringLiteral("orig/b.bin"), bytes(6000, 'c'));
    // The mount point has to exist before the bind mount is made on it.
    const QByteArray mirror = QFile::encodeName(tree().dir(QStringLiteral("mirror")));
    const QByteArray orig = QFile::encodeName(tree().path(QStringLiteral("orig")));
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        // Returning nullopt means that the mount could not be made here, which ends as a skip. An
        // empty list means that it ran and found no failure.
        if (::mount(orig.constData(), mirror.constData(), nullptr, MS_BIND, nullptr) != 0)
            return std::nullopt;
        QStringList failures;
        const auto op = operation();
        const auto sizes = op->determineGroupsOfFileSizesInDirectoryWithURL(root());
        QStringList walked;
        for (const auto &[size, files] : sizes) {
            for (const auto &file : files)
                walked.append(QStringLiteral("%1:%2").arg(size).arg(QDir(root()).relativeFilePath(op->names().path(file))));
        }
        // Folders are met in name order, so mirror comes before orig and its paths stand for the
        // files. A 5000 entry here would mean song.mp3 was taken for two files. The comparison
        // sits in the else branch because sizes.at(6000) throws when that size is missing, and {0,
        // 1} are positions in that size's list.
        if (walked != QStringList{QStringLiteral("6000:mirror/a.bin"), QStringLiteral("6000:mirror/b.bin")})
            failures.append(QStringLiteral("walked ") + walked.join(QLatin1Char(' ')));
        else if (op->duplicateSetsInSizeGroup(sizes.at(6000)) != std::vector<std::vector<int>>{{0, 1}})
            failures.append(QStringLiteral("the two copies are not one group"));
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot bind-mount here (not root, or no mount namespaces)";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// An overlay whose merged folder and a layer lie in the searched folder, on
// its file system: a file of the merged folder reports the overlay's device
// with its layer file's inode, so by (device, inode) it and the layer's file
// were two copies. Each is one file, whichever layer holds it and wherever
// the upper layer lies; a real copy of a layer's file still pairs with it,
// once.
TEST_F(DuplicatesSearch, AnOverlaysFileAndItsLayersFileAreOneFile)
{
    // song.bin exists once, in the lower layer, and must vanish from the result. x.bin has a
    // genuine second copy in d, so of its three visible paths two files must remain.
    tree().file(QStringLiteral("ov/b-lower/song.bin"), bytes(5000, 's'));
    tree().file(QStringLiteral("ov/b-lower/x.bin"), bytes(6000, 'x'));
    tree().file(QStringLiteral("d/x.bin"), bytes(6000, 'x'));
    const QByteArray merged = QFile::encodeName(tree().dir(QStringLiteral("ov/a-merged")));
    const QByteArray lower = QFile::encodeName(tree().path(QStringLiteral("ov/b-lower")));
    const struct {
        const char *name;
        QString layers; // the folder of the upper layer and its work folder
    } rows[] = {
        {"the upper layer in the searched folder", tree().path(QStringLiteral("ov"))},
        {"the upper layer outside it", env().home() + QStringLiteral("/elsewhere")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // An overlay needs its upper and work folders to exist already, on one file system; both
        // are therefore made side by side before the mount.
        const QByteArray upper = QFile::encodeName(TreeBuilder(row.layers).dir(QStringLiteral("c-upper")));
        const QByteArray work = QFile::encodeName(TreeBuilder(row.layers).dir(QStringLiteral(".work")));
        const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
            const QByteArray options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
            if (::mount("tidewell-overlay", merged.constData(), "overlay", 0, options.constData()) != 0)
                return std::nullopt;
            QStringList failures;
            // A file written through the merged folder lies in the upper layer.
            QFile written(QFile::decodeName(merged + "/new.bin"));
            // 5,500 is a size no other file has, so new.bin drops out if it counts once; counted
            // through both the merged folder and the upper layer, it would show as a 5500 entry. A
            // failed write is reported as a failure and not as a skip, because the mount itself
            // worked.
            if (!written.open(QIODevice::WriteOnly) || written.write(bytes(5500, 'n')) != 5500)
                return QStringList{QStringLiteral("cannot write through the overlay")};
            // Closing flushes what QFile still buffers, so that the walk sees the full 5,500
            // bytes.
            written.close();

            const auto op = operation();
            const auto sizes = op->determineGroupsOfFileSizesInDirectoryWithURL(root());
            QStringList walked;
            for (const auto &[size, files] : sizes) {
                for (const auto &file : files)
                    walked.append(QStringLiteral("%1:%2").arg(size).arg(QDir(root()).relativeFilePath(op->names().path(file))));
            }
            // d is walked before ov, and a-merged before b-lower, so the layer's x.bin is listed
            // under its merged path.
            if (walked != QStringList{QStringLiteral("6000:d/x.bin"), QStringLiteral("6000:ov/a-merged/x.bin")})
                failures.append(QStringLiteral("walked ") + walked.join(QLatin1Char(' ')));
            else if (op->duplicateSetsInSizeGroup(sizes.at(6000)) != std::vector<std::vector<int>>{{0, 1}})
                failures.append(QStringLiteral("the real copy and the overlay's file are not one group"));
            return failures;
        });
        // The skip returns from the whole test, so when the first row cannot mount, the second is
        // not tried.
        if (!run.ran)
            GTEST_SKIP() << "cannot mount an overlay here (not root, or no mount namespaces)";
        EXPECT_EQ(run.failures.toStdString(), "");
        // Without this, the second row would find the first row's ov/c-upper/new.bin next to its
        // own new.bin in the merged folder: two real files with equal contents, and a 5500 entry
        // that is no error of the search.
        QDir(QFile::decodeName(upper)).removeRecursively();
        QDir(QFile::decodeName(work)).removeRecursively();
    }
}

TEST_F(DuplicatesSearch, IgnoreFoldersMatchByNameAtTheirDepthAndNamesHideFilesAndFolders)
{
    // All have 1,500 bytes, so whatever is not ignored shares a size and is listed.
    for (const char *path : {"x/cache/f", "y/cache/f", "cache", "x/y/cache/g", "x/keep", "z/skip/f", "w/skip",
                             "z/skip2"})
        tree().fileOfSize(QString::fromLatin1(path), 1500);
    // The full path x/cache also hides y/cache, a folder of the same name at the same depth, but
    // not the top-level cache or x/y/cache. The bare name hides the folder z/skip and the file
    // w/skip, yet not skip2, as whole names are compared. The path outside the home hides nothing
    // here, though it ends in x.
    const auto record = settings(1000, {root() + QStringLiteral("/x/cache"), QStringLiteral("skip"),
                                        QStringLiteral("/elsewhere/x")});
    EXPECT_EQ(walk(record).value(1500), (QStringList{QStringLiteral("cache"), QStringLiteral("x/keep"),
                                                     QStringLiteral("x/y/cache/g"), QStringLiteral("z/skip2")}));

    struct Case {
        const char *path, *ignore;
        bool matches;
    };
    // Below /Users/a, the ignored path x/cache asks for the name cache as second component:
    // y/cache/f has it and matches, cache has it first and x/y/cache third, so they do not.
    // Outside /Users/a the whole path must be equal, hence /Other/cache matches and /Other/cache/f
    // does not.
    const Case cases[] = {
        {"/Users/a/x/cache", "/Users/a/x/cache", true},   {"/Users/a/x/cache/f", "/Users/a/x/cache", true},
        {"/Users/a/y/cache/f", "/Users/a/x/cache", true}, {"/Users/a/cache", "/Users/a/x/cache", false},
        {"/Users/a/x/y/cache", "/Users/a/x/cache", false}, {"/Other/cache", "/Other/cache", true},
        {"/Other/cache/f", "/Other/cache", false},        {"/Users/a", "/Users/a", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OPXDuplicatesFinderBaseOperation::checkUrlInIgnoreList(QString::fromLatin1(c.path),
                                                                        QString::fromLatin1(c.ignore),
                                                                        QStringLiteral("/Users/a")),
                  c.matches)
            << c.path << " against " << c.ignore;
}

TEST_F(DuplicatesSearch, ASearchFolderThatIsAPackageProjectOrIgnoredGivesNothing)
{
    tree().fileOfSize(QStringLiteral("one"), 1500);
    tree().fileOfSize(QStringLiteral("two"), 1500);
    // Shows that the two files do form a size group, so that the empty results below come from the
    // folder being refused.
    EXPECT_EQ(walk().size(), 1);
    EXPECT_TRUE(walk(settings(1000, {root()})).isEmpty());
    EXPECT_TRUE(walk(settings(1000, {QStringLiteral("search")})).isEmpty());
    // This must come last: the file stays on disk and makes the folder count as a project, and the
    // two ignore checks would then pass without testing anything.
    tree().file(QStringLiteral("config"));
    EXPECT_TRUE(walk().isEmpty());
}

TEST_F(DuplicatesSearch, OnlyWholeEqualContentsGroup)
{
    // Of the seven files planned around this size, the changes fall at bytes 10, 25,000 and
    // 49,999. middle and middle2 carry the same change and equal each other, so one size must
    // yield two groups.
    const qint64 big = 50'000;
    const QByteArray base = bytes(big);
    // Differences at the start, in the unsampled middle and at the end.
    tree().file(QStringLiteral("big/a"), base);
    tree().file(QStringLiteral("big/b"), base);
    tree().file(QStringLiteral("big/start"), changedAt(base, 10));
    tree().file(QStringLiteral("big/middle"), changedAt(base, big / 2));
    tree().file(QStringLiteral("big/middle2"), changedAt(base, big / 2));
    tree().file(QStringLiteral("big/end"), changedAt(base, big - 1));
    tree().file(QStringLiteral("edge/a"), bytes(3073));
    tree().file(QStringLiteral("edge/b"), changedAt(bytes(3073), 1024));
    tree().file(QStringLiteral("small/a"), bytes(2000));
    tree().file(QStringLiteral("small/b"), changedAt(bytes(2000), 1500));
    tree().file(QStringLiteral("small/c"), bytes(2000));
    // One file under two names and a link: no group, and no size group in the progress total
    // either.
    tree().fileOfSize(QStringLiteral("links/original"), 4000);
    tree().hardlink(QStringLiteral("links/hard"), QStringLiteral("links/original"));
    tree().symlink(QStringLiteral("links/soft"), root() + QStringLiteral("/links/original"));

    auto op = operation();
    Recorder recorder;
    op->setDelegate(&recorder);
    tw::OperationQueue queue;
    // The delegate and the search folder are set before this, since the operation may start as
    // soon as it is added. qWaitFor keeps the event loop running meanwhile.
    queue.addOperation(op);
    ASSERT_TRUE(QTest::qWaitFor([&] { return op->isFinished(); }, 10000));
    EXPECT_EQ(recorder.began, 1);

    // Sorting the members first and then the groups makes the comparison independent of the order
    // in which they were found.
    QList<QStringList> found = groups(op->foundedDuplicates());
    for (QStringList &group : found)
        group.sort();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (QList<QStringList>{{QStringLiteral("big/a"), QStringLiteral("big/b")},
                                         {QStringLiteral("big/middle"), QStringLiteral("big/middle2")},
                                         {QStringLiteral("small/a"), QStringLiteral("small/c")}}));
    // The sample alone would take a copy differing only in the middle.
    EXPECT_TRUE(OPXDuplicatesFinderBaseOperation::fileWithPath(root() + QStringLiteral("/big/a"),
                                                               root() + QStringLiteral("/big/middle")));
    // A folder has no sample, so the result is empty.
    EXPECT_FALSE(OPXDuplicatesFinderBaseOperation::MD5SampleForURL(root() + QStringLiteral("/big")));
    // An MD5 is 16 bytes, written as 32 hex digits.
    EXPECT_EQ(OPXDuplicatesFinderBaseOperation::MD5SampleForURL(root() + QStringLiteral("/small/a"))->size(), 32);

    // Groups come by ascending size, so this is small/a with small/c. The head's size is the sum
    // of its members, 2 × 2,000 = 4,000. By default the first member is kept and the other is
    // checked, which makes the head mixed.
    const auto first = op->foundedDuplicates().constFirst();
    EXPECT_EQ(first->size(), 4000u);
    EXPECT_EQ(first->checkState(), QVDuplicateItem::Mixed);
    EXPECT_EQ(first->URL(), first->childObjects().constFirst()->URL());
    EXPECT_EQ(first->childObjects().at(0)->checkState(), QVDuplicateItem::Unchecked);
    EXPECT_EQ(first->childObjects().at(1)->checkState(), QVDuplicateItem::Checked);
    // Progress counts sizes compared, not groups found: 50,000 counts once though it gives two
    // groups, and 3,073 counts though it gives none.
    EXPECT_EQ(op->progress()->totalUnitCount(), 3); // 2,000, 3,073 and 50,000 bytes
}

TEST_F(DuplicatesSearch, ItemsTakeTheirNamesFromTheWalkAndKeepThemAfterTheSearch)
{
    const QString name = QStringLiteral("\u00e9t\u00e9 one.bin");
    tree().file(QStringLiteral("a/") + name, bytes(1500));
    tree().file(QStringLiteral("b/copy"), bytes(1500));
    tree().file(QStringLiteral("b/other"), bytes(1800));
    tree().file(QStringLiteral("c/other"), bytes(1800));

    auto op = operation();
    tw::OperationQueue queue;
    queue.addOperation(op);
    ASSERT_TRUE(QTest::qWaitFor([&] { return op->isFinished(); }, 10000));
    // The sizes 1,500 and 1,800.
    EXPECT_EQ(op->numberOfSizeGroups(), 2);
    // Every size group counted, however the steps were gathered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return op->progress()->completedUnitCount() == 2; }, 10000));
    const QVDuplicateItem::List heads = op->foundedDuplicates();
    ASSERT_EQ(heads.size(), 2);

    // A walk of another folder and the operation's end leave the items' names.
    op->determineGroupsOfFileSizesInDirectoryWithURL(root() + QStringLiteral("/c"));
    // The operation must be done before the test lets go of its reference; from then on the items
    // have to answer from what they hold themselves.
    queue.waitUntilAllOperationsAreFinished();
    op.reset();

    const QVDuplicateItem::Ptr head = heads.constFirst();
    const QVDuplicateItem::Ptr member = head->childObjects().constFirst();
    EXPECT_EQ(member->path(), root() + QStringLiteral("/a/") + name);
    EXPECT_EQ(member->URL(), QUrl::fromLocalFile(root() + QStringLiteral("/a/") + name));
    EXPECT_EQ(member->name(), name);
    EXPECT_EQ(head->childObjects().at(1)->path(), root() + QStringLiteral("/b/copy"));
    EXPECT_EQ(head->URL(), member->URL());
    EXPECT_EQ(head->name(), name);
    // Equality goes by URL, and a head takes its URL from its first member, so the two compare
    // equal.
    EXPECT_TRUE(*head == *member);
    EXPECT_EQ(heads.at(1)->childObjects().at(1)->name(), QStringLiteral("other"));
    // No string of their own: the walk keeps each name once.
    EXPECT_TRUE(member->OPXQuickCleanupItem::URL().isEmpty());
    // The qualified call reads the base class's own value past the override. Empty here and filled
    // in member->name() above means the name is put together from the walk's names on demand.
    EXPECT_TRUE(member->OPXQuickCleanupItem::name().isEmpty());
    EXPECT_TRUE(head->OPXQuickCleanupItem::URL().isEmpty());
}

TEST_F(DuplicatesSearch, EverySetOfEqualFilesInASizeGroupIsAGroupInWalkOrder)
{
    // The three differ at every byte, so no two of them can be taken for equal.
    const QByteArray a = bytes(5000, 'a'), b = bytes(5000, 'b'), c = bytes(5000, 'c');
    auto op = operation();
    // Groups are written as positions in the walked list: for a, b, a, b the files 0 and 2 form
    // one set, 1 and 3 the other. Sets come in the order of their first file, and a file without
    // an equal is in none.
    struct Case {
        QList<QByteArray> contents;
        QList<QList<int>> groups;
    };
    const QList<Case> cases = {
        {{a, b, b}, {{1, 2}}},
        {{a, b, a, b}, {{0, 2}, {1, 3}}},
        {{a, b, c}, {}},
        {{c, c, c}, {{0, 1, 2}}},
    };
    int round = 0;
    for (const Case &test : cases) {
        // A folder for each round keeps the files of earlier rounds, which have the same size, out
        // of the walk.
        const QString folder = QStringLiteral("r%1").arg(round);
        for (int i = 0; i < test.contents.size(); ++i)
            tree().file(folder + QStringLiteral("/f%1").arg(i), test.contents.at(i));
        // The walk lists a folder in name order: f0, f1, …
        const auto walked = op->determineGroupsOfFileSizesInDirectoryWithURL(root() + QLatin1Char('/') + folder);
        // All files have 5,000 bytes, so there is one size; the check also guards the begin()
        // below against an empty map.
        ASSERT_EQ(walked.size(), 1u);
        const auto &files = walked.begin()->second;
        ASSERT_EQ(files.size(), size_t(test.contents.size()));
        QList<QList<int>> got;
        for (const auto &set : op->duplicateSetsInSizeGroup(files))
            got.append(QList<int>(set.begin(), set.end()));
        EXPECT_EQ(got, test.groups) << "case " << round;
        ++round;
    }
}

TEST_F(DuplicatesSearch, MembersCarryTheirPathsNamesAndFactsAsTheWalkMetThem)
{
    // Names are kept once in the walk's tree and joined again for the items:
    // files at the top, deep down, beside folders of similar names and with
    // non-ASCII names and blanks.
    const QByteArray data = bytes(4000);
    const QStringList copies{QStringLiteral("top"), QStringLiteral("a/b/c/d/deep"),
                             QStringLiteral("a/b2/Ünïcødé name"), QStringLiteral("a b/x"),
                             QStringLiteral("ab/x")};
    for (const QString &copy : copies)
        tree().file(copy, data);
    // Same size and same folder tree but other contents: it is compared with the copies and must
    // not join them.
    tree().file(QStringLiteral("a/b/other"), bytes(4000, 'q'));

    auto op = operation();
    tw::OperationQueue queue;
    queue.addOperation(op);
    ASSERT_TRUE(QTest::qWaitFor([&] { return op->isFinished(); }, 10000));
    const QVDuplicateItem::List found = op->foundedDuplicates();
    ASSERT_EQ(found.size(), 1);
    QStringList paths;
    for (const auto &member : found.constFirst()->childObjects()) {
        SCOPED_TRACE(member->path().toStdString());
        EXPECT_EQ(member->name(), QFileInfo(member->path()).fileName());
        // Its identity as the removal compares it: device, inode, type, size, times.
        const auto now = tw::EntryIdentity::ofPath(member->path());
        ASSERT_TRUE(now);
        EXPECT_EQ(member->identity(), *now);
        paths.append(QDir(root()).relativeFilePath(member->path()));
    }
    QStringList expected = copies;
    expected.sort();
    paths.sort();
    EXPECT_EQ(paths, expected);
    // The head is the first file met: folders are walked in name order.
    EXPECT_EQ(found.constFirst()->path(), root() + QStringLiteral("/a/b/c/d/deep"));
}

TEST_F(DuplicatesSearch, GroupsArriveInBatchesOfOneThenFiveHundred)
{
    // 1,200 pairs of distinct sizes.
    for (int i = 0; i < 1200; ++i) {
        // Sizes run from 1,001 to 2,200, all above the minimum, and each belongs to one pair, so
        // there are exactly 1,200 groups.
        const QByteArray data = bytes(1001 + i);
        tree().file(QStringLiteral("p/%1a").arg(i), data);
        tree().file(QStringLiteral("p/%1b").arg(i), data);
    }
    auto op = operation();
    Recorder recorder;
    op->setDelegate(&recorder);
    tw::OperationQueue queue;
    queue.addOperation(op);
    ASSERT_TRUE(QTest::qWaitFor([&] { return op->isFinished(); }, 60000));
    // 1 + 500 + 500 + 199 = 1,200: the first group is delivered alone and the remainder at the
    // end. The numbers are the groups new in a batch, not a running total.
    EXPECT_EQ(recorder.batches, (QList<int>{1, 500, 500, 199}));
    // Ascending size.
    const auto found = op->foundedDuplicates();
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [](const auto &x, const auto &y) { return x->size() < y->size(); }));
}

TEST_F(DuplicatesSearch, NothingFoundStillDeliversOneEmptyBatch)
{
    tree().fileOfSize(QStringLiteral("alone"), 1500);
    auto op = operation();
    Recorder recorder;
    op->setDelegate(&recorder);
    tw::OperationQueue queue;
    queue.addOperation(op);
    ASSERT_TRUE(QTest::qWaitFor([&] { return op->isFinished(); }, 10000));
    // One call with an empty list, which differs from no call at all: a delegate can count on
    // hearing that the search ended with nothing.
    EXPECT_EQ(recorder.batches, (QList<int>{0}));
    EXPECT_EQ(op->progress()->totalUnitCount(), 0);
}

TEST(DuplicateItem, CheckRules)
{
    // States of the head and three members after each request.
    struct Case {
        const char *what;
        QList<qint64> before;
        int target; // -1 the head, else a member index
        qint64 request;
        qint64 head;
        QList<qint64> after;
    };
    // 0 is unchecked, 1 checked and -1 mixed. Asking a head for 1 while a member is unchecked
    // clears them all; asking for -1 checks all but the first, unless the members are mixed
    // already. A member asked for -1 becomes checked. The head then follows its members: {0, 0, 1}
    // gives -1, and {0, 0, 0} gives 0.
    const Case cases[] = {
        {"head 1 from [0,1,1]", {0, 1, 1}, -1, 1, 0, {0, 0, 0}},
        {"head 1 from [1,1,1]", {1, 1, 1}, -1, 1, 1, {1, 1, 1}},
        {"head -1 from [0,0,0]", {0, 0, 0}, -1, -1, -1, {0, 1, 1}},
        {"head -1 keeps [1,0,1]", {1, 0, 1}, -1, -1, -1, {1, 0, 1}},
        {"head 0 from [0,1,1]", {0, 1, 1}, -1, 0, 0, {0, 0, 0}},
        {"member -1 checks", {0, 1, 1}, 0, -1, 1, {1, 1, 1}},
        {"member 0", {0, 1, 1}, 1, 0, -1, {0, 0, 1}},
        {"last member 0", {0, 0, 1}, 2, 0, 0, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        auto head = QVDuplicateItem::head();
        // Set directly, the starting states go in without the rules under test changing the head
        // or the other members.
        for (qint64 state : c.before) {
            auto member = std::make_shared<QVDuplicateItem>();
            member->setCheckStateDirectly(state);
            head->addChild(member);
        }
        // The expected heads are -1, 0 or 1, so a 99 left standing would fail the case.
        head->setCheckStateDirectly(99); // any state but the requested one
        if (c.target < 0)
            head->setCheckState(c.request);
        else
            head->childObjects().at(c.target)->setCheckState(c.request);
        QList<qint64> after;
        for (const auto &member : head->childObjects())
            after.append(member->checkState());
        EXPECT_EQ(head->checkState(), c.head) << c.what;
        EXPECT_EQ(after, c.after) << c.what;
    }
}

TEST(DuplicateItem, RemoveChildSetsTheHeadFromThoseLeftAndEqualityIsByURL)
{
    struct Case {
        QList<qint64> members;
        int removed;
        qint64 head;
    };
    // Taking member 1 from {0, 1, 1} leaves {0, 1}, a mixed head (-1); {1, 1} gives 1 and {0, 0}
    // gives 0. In the last case no member is left and the head is expected at 1.
    const Case cases[] = {{{0, 1, 1}, 1, -1}, {{1, 1, 0}, 2, 1}, {{0, 0, 1}, 2, 0}, {{1}, 0, 1}};
    for (const Case &c : cases) {
        auto head = QVDuplicateItem::head();
        for (qint64 state : c.members) {
            auto member = std::make_shared<QVDuplicateItem>();
            member->setCheckStateDirectly(state);
            head->addChild(member);
        }
        // This reference keeps the item alive after its removal, so that its cleared parent can be
        // checked.
        auto gone = head->childObjects().at(c.removed);
        head->removeChild(gone);
        EXPECT_EQ(head->checkState(), c.head);
        EXPECT_FALSE(gone->parent());
        EXPECT_EQ(head->childObjects().size(), c.members.size() - 1);
    }
    // Both files are called a but lie in different folders, so a comparison by name would wrongly
    // find them equal.
    auto a = std::make_shared<QVDuplicateItem>();
    auto b = std::make_shared<QVDuplicateItem>();
    a->setURL(QUrl::fromLocalFile(QStringLiteral("/x/a")));
    b->setURL(QUrl::fromLocalFile(QStringLiteral("/y/a")));
    EXPECT_FALSE(*a == *b);
    b->setURL(a->URL());
    EXPECT_TRUE(*a == *b);
}
