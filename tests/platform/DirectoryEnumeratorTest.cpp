/*
 * Builds small folder trees on disk, walks them with DirectoryEnumerator and compares what the
 * visitor is handed with known lists and facts. The fixture's tests share the layout that SetUp
 * makes anew for each of them, and some add entries of their own before walking. Control runs both
 * ways: the visitor's answer lets the walk go on, keeps it out of a folder or stops it, and the
 * result of walk tells whether it ran to its end. Sibling order is relied on only under
 * SortsByName; elsewhere results are sorted, looked up by name or merely counted. The mount test
 * is the exception in its input, as it walks the machine's real root.
 */
#include "Platform/Foundation/DirectoryEnumerator.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using tw::DirectoryEntry;
using tw::DirectoryEnumerator;

namespace {

// The tree is held by pointer because its place is known only once the temporary environment has
// been set up.
class DirectoryEnumeratorTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // Must come first: env() is used on the next line.
        TempEnvironmentTest::SetUp();
        tree = std::make_unique<tw::test::TreeBuilder>(env().base() + QStringLiteral("/tree"));
        tree->file(QStringLiteral("a/.hidden"), "h");
        tree->fileOfSize(QStringLiteral("a/b/file"), 1234);
        // A second name for the same file, which gives it a link count of 2 and two entries with
        // one inode.
        tree->hardlink(QStringLiteral("a/b/second"), QStringLiteral("a/b/file"));
        tree->file(QStringLiteral("Foo.app/Contents/Info.plist"), "<plist/>");
        tree->file(QStringLiteral("Foo.app/Contents/MacOS/Foo"), "bin");
        // This folder has no ".app" ending, so only Contents/Info.plist can make it a package.
        // Foo.app has both marks.
        tree->file(QStringLiteral("Bare/Contents/Info.plist"), "<plist/>");
        // Points to a folder inside the tree. A walk that followed it would report everything in
        // "a" a second time.
        tree->symlink(QStringLiteral("link"), tree->path(QStringLiteral("a")));
        // The inner name is not hidden itself, so it drops out under SkipsHiddenFiles only if the
        // hidden folder is not entered.
        tree->file(QStringLiteral(".dot/inside"), "x");
    }

    // Relative paths of everything the walk reports, with the walk's answer.
    QStringList relativePaths(DirectoryEnumerator &walker, bool *finished = nullptr)
    {
        QStringList seen;
        // The slash is part of the prefix, so "<base>/a/b" is cut to "a/b" and not to "/a/b".
        const QString prefix = tree->base() + QLatin1Char('/');
        const bool done = walker.walk([&](const DirectoryEntry &entry) {
            seen.append(entry.path.mid(prefix.size()));
            return DirectoryEnumerator::Action::Continue;
        });
        if (finished)
            *finished = done;
        // Siblings come in no fixed order here. Sorting goes by character code, so the expected
        // lists must be written that way too: ".dot", "Bare", "Foo.app", "a", "link".
        seen.sort();
        return seen;
    }

    std::unique_ptr<tw::test::TreeBuilder> tree;
};

} // namespace

TEST_F(DirectoryEnumeratorTest, OptionsDecideWhatIsReportedAndEntered)
{
    // The starting folder itself is not in the list, and "link" stands there without anything
    // below it.
    const QStringList everything{
        QStringLiteral(".dot"), QStringLiteral(".dot/inside"), QStringLiteral("Bare"),
        QStringLiteral("Bare/Contents"), QStringLiteral("Bare/Contents/Info.plist"), QStringLiteral("Foo.app"),
        QStringLiteral("Foo.app/Contents"), QStringLiteral("Foo.app/Contents/Info.plist"),
        QStringLiteral("Foo.app/Contents/MacOS"), QStringLiteral("Foo.app/Contents/MacOS/Foo"),
        QStringLiteral("a"), QStringLiteral("a/.hidden"), QStringLiteral("a/b"), QStringLiteral("a/b/file"),
        QStringLiteral("a/b/second"), QStringLiteral("link"),
    };
    // In the second row the packages are still reported, only their contents are missing. The
    // third row keeps ".dot", since staying on the first level does not hide anything.
    struct Row {
        DirectoryEnumerator::Options options;
        QStringList expected;
    } rows[] = {
        {DirectoryEnumerator::NoOptions, everything},
        {DirectoryEnumerator::SkipsHiddenFiles | DirectoryEnumerator::SkipsPackageDescendants,
         {QStringLiteral("Bare"), QStringLiteral("Foo.app"), QStringLiteral("a"), QStringLiteral("a/b"),
          QStringLiteral("a/b/file"), QStringLiteral("a/b/second"), QStringLiteral("link")}},
        {DirectoryEnumerator::SkipsSubdirectoryDescendants,
         {QStringLiteral(".dot"), QStringLiteral("Bare"), QStringLiteral("Foo.app"), QStringLiteral("a"),
          QStringLiteral("link")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.options));
        DirectoryEnumerator walker(tree->base(), row.options);
        bool finished = false;
        EXPECT_EQ(relativePaths(walker, &finished), row.expected);
        EXPECT_TRUE(finished);
    }
}

TEST_F(DirectoryEnumeratorTest, EntriesCarryTypeFactsAndPackageRule)
{
    // Keyed by bare name, so of the two "Contents" and the two "Info.plist" only the last one seen
    // is kept. Look up only names that occur once in the tree.
    QMap<QString, DirectoryEntry> byName;
    // The trailing slash is deliberate: the path of "link" checked below must not come out with a
    // double slash.
    DirectoryEnumerator walker(tree->base() + QStringLiteral("/"));
    walker.walk([&](const DirectoryEntry &entry) {
        byName.insert(entry.name, entry);
        return DirectoryEnumerator::Action::Continue;
    });
    // Reading a missing key with [] would quietly add a default entry, and the checks below would
    // then test that instead.
    ASSERT_TRUE(byName.contains(QStringLiteral("link")));
    EXPECT_EQ(byName[QStringLiteral("link")].type, DirectoryEntry::Type::SymbolicLink);
    EXPECT_EQ(byName[QStringLiteral("link")].path, tree->path(QStringLiteral("link")));
    EXPECT_FALSE(byName[QStringLiteral("link")].isPackage);
    EXPECT_TRUE(byName[QStringLiteral("Foo.app")].isPackage);
    EXPECT_TRUE(byName[QStringLiteral("Bare")].isPackage); // by its Info.plist
    EXPECT_FALSE(byName[QStringLiteral("a")].isPackage);
    EXPECT_EQ(byName[QStringLiteral("a")].depth, 1);
    EXPECT_TRUE(byName[QStringLiteral(".dot")].isHidden);

    const DirectoryEntry &file = byName[QStringLiteral("file")];
    const DirectoryEntry &second = byName[QStringLiteral("second")];
    EXPECT_EQ(file.type, DirectoryEntry::Type::File);
    // Depth counts from 1 for the children of the starting folder: a is 1, a/b is 2, a/b/file is
    // 3.
    EXPECT_EQ(file.depth, 3);
    EXPECT_EQ(file.size, 1234);
    EXPECT_EQ(file.links, 2u);
    // Inode and device together show that two entries are one file; an inode number alone is
    // unique only within its file system.
    EXPECT_EQ(file.inode, second.inode);
    EXPECT_EQ(file.device, second.device);
    EXPECT_EQ(file.nativePath, QFile::encodeName(tree->path(QStringLiteral("a/b/file"))));
}

TEST_F(DirectoryEnumeratorTest, TypesFromListingLeavesFilesUnreadAndFoldersRead)
{
    QMap<QString, DirectoryEntry> byName;
    DirectoryEnumerator walker(tree->base(), DirectoryEnumerator::TypesFromListing);
    walker.walk([&](const DirectoryEntry &entry) {
        byName.insert(entry.name, entry);
        return DirectoryEnumerator::Action::Continue;
    });
    const DirectoryEntry &file = byName[QStringLiteral("file")];
    EXPECT_EQ(file.type, DirectoryEntry::Type::File);
    EXPECT_FALSE(file.hasFacts);
    // The file holds 1234 bytes, so 0 here means "not read", not "empty". Check hasFacts before
    // using the size.
    EXPECT_EQ(file.size, 0);
    EXPECT_EQ(byName[QStringLiteral("link")].type, DirectoryEntry::Type::SymbolicLink);
    EXPECT_FALSE(byName[QStringLiteral("link")].isPackage); // a link to a folder is never entered
    const DirectoryEntry &folder = byName[QStringLiteral("b")];
    EXPECT_EQ(folder.type, DirectoryEntry::Type::Directory);
    EXPECT_TRUE(folder.hasFacts);
    EXPECT_NE(folder.inode, 0u);
    EXPECT_TRUE(byName[QStringLiteral("Bare")].isPackage);
    EXPECT_TRUE(byName.contains(QStringLiteral("Foo"))) << "packages are still entered without SkipsPackageDescendants";
}

TEST_F(DirectoryEnumeratorTest, VisitorSkipsStopsAndCancellationEnds)
{
    DirectoryEnumerator walker(tree->base(), DirectoryEnumerator::SkipsHiddenFiles);
    QStringList seen;
    // Skipping a folder's contents is not stopping: the folder stays in the list and the walk
    // still returns true.
    EXPECT_TRUE(walker.walk([&](const DirectoryEntry &entry) {
        seen.append(entry.name);
        return entry.name == QStringLiteral("a") || entry.name == QStringLiteral("Foo.app") ||
                       entry.name == QStringLiteral("Bare")
                   ? DirectoryEnumerator::Action::SkipDescendants
                   : DirectoryEnumerator::Action::Continue;
    }));
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Bare"), QStringLiteral("Foo.app"), QStringLiteral("a"),
                                 QStringLiteral("link")}));

    int count = 0;
    // The same walker is used again and starts from the beginning. Stop takes effect at once: the
    // visitor gets the second entry and no third, and walk returns false.
    EXPECT_FALSE(walker.walk([&](const DirectoryEntry &) {
        return ++count == 2 ? DirectoryEnumerator::Action::Stop : DirectoryEnumerator::Action::Continue;
    }));
    EXPECT_EQ(count, 2);

    int visited = 0;
    // The check turns true once the third entry has been visited, and no fourth may follow. The
    // tree has more than three visible entries, so the count shows that the check ended the walk.
    walker.setCancellationCheck([&] { return visited >= 3; });
    EXPECT_FALSE(walker.walk([&](const DirectoryEntry &) {
        ++visited;
        return DirectoryEnumerator::Action::Continue;
    }));
    EXPECT_EQ(visited, 3);
}

TEST_F(DirectoryEnumeratorTest, NamesOnlyWalksTheSameEntriesWithoutPaths)
{
    // Walks the tree once with the given options and turns each entry into a line without its
    // path, so that a walk with paths and one without can be compared.
    auto walkWith = [&](DirectoryEnumerator::Options options) {
        QStringList seen;
        DirectoryEnumerator walker(tree->base(), options);
        walker.walk([&](const DirectoryEntry &entry) {
            EXPECT_EQ(entry.nativeName, QFile::encodeName(entry.name));
            // Both path forms are empty exactly when NamesOnly is set, while the name is filled in
            // either way.
            EXPECT_EQ(entry.path.isEmpty(), options.testFlag(DirectoryEnumerator::NamesOnly));
            EXPECT_EQ(entry.nativePath.isEmpty(), options.testFlag(DirectoryEnumerator::NamesOnly));
            seen.append(QStringLiteral("%1 %2 %3 %4").arg(entry.depth).arg(entry.name).arg(entry.size).arg(
                entry.isPackage));
            return DirectoryEnumerator::Action::Continue;
        });
        seen.sort();
        return seen;
    };
    const QStringList withPaths = walkWith(DirectoryEnumerator::NoOptions);
    EXPECT_EQ(walkWith(DirectoryEnumerator::NamesOnly), withPaths);
    EXPECT_TRUE(withPaths.contains(QStringLiteral("3 file 1234 0"))); // folders below the first level entered
}

TEST_F(DirectoryEnumeratorTest, UnreadableFoldersAndOddNamesArePassedOver)
{
    tree->unreadableDir(QStringLiteral("locked"));
    // A folder with something in it: if the walk did get in, "secret" would show up in the list.
    tree->file(QStringLiteral("locked2/secret"), "s");
    ::chmod(QFile::encodeName(tree->path(QStringLiteral("locked2"))).constData(), 0);
    // The byte E9 alone is not valid UTF-8, so the file is created through the raw call with its
    // exact bytes instead of a QString path.
    const QByteArray oddName = QFile::encodeName(tree->base()) + "/caf\xe9";
    ::close(::open(oddName.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));

    QStringList seen;
    QList<QByteArray> natives;
    bool finished = false;
    // The walker is made inside the lambda, so when this runs on the thread below, it works wholly
    // under that thread's credentials.
    auto walk = [&] {
        DirectoryEnumerator walker(tree->base(), DirectoryEnumerator::SkipsHiddenFiles);
        finished = walker.walk([&](const DirectoryEntry &entry) {
            seen.append(entry.path.mid(tree->base().size() + 1));
            natives.append(entry.nativePath);
            return DirectoryEnumerator::Action::Continue;
        });
    };
    if (::geteuid() == 0) {
        // Root reads any folder: walk as "nobody" on a thread of its own
        // (credentials changed by the raw call hold for that thread only).
        ::chmod(QFile::encodeName(env().base()).constData(), 0755);
        std::thread thread([&] {
            // The group has to change before the user, because giving up root's effective user
            // also gives up the right to change the group. The -1 values leave the real and saved
            // ids alone. If either call fails, the lambda returns without walking and finished
            // stays false.
            ASSERT_EQ(::syscall(SYS_setresgid, -1, 65534, -1), 0);
            ASSERT_EQ(::syscall(SYS_setresuid, -1, 65534, -1), 0);
            walk();
        });
        // The lists may be read only after the join. This thread is still root, so it can restore
        // the modes and remove the file below.
        thread.join();
    } else {
        walk();
    }
    // A folder that cannot be opened is reported like any other and does not count as an early
    // end.
    EXPECT_TRUE(finished);
    EXPECT_TRUE(seen.contains(QStringLiteral("locked")));
    EXPECT_TRUE(seen.contains(QStringLiteral("locked2")));
    EXPECT_FALSE(seen.contains(QStringLiteral("locked2/secret")));
    EXPECT_TRUE(seen.contains(QStringLiteral("a/b/file")));
    EXPECT_TRUE(natives.contains(oddName)); // the bytes survive the text form
    ::chmod(QFile::encodeName(tree->path(QStringLiteral("locked"))).constData(), 0755);
    ::chmod(QFile::encodeName(tree->path(QStringLiteral("locked2"))).constData(), 0755);
    // Qt cannot remove a name that does not decode: the temporary tree would stay.
    ::unlink(oddName.constData());
}

TEST(DirectoryEnumeratorMounts, PseudoNetworkAndFuseMountsAreListedNotEntered)
{
    for (const char *type : {"proc", "sysfs", "devtmpfs", "cgroup2", "nfs4", "cifs", "fuse.sshfs", "fuseblk"})
        EXPECT_TRUE(tw::isUnenteredFileSystemType(QString::fromLatin1(type))) << type;
    // tmpfs is entered but devtmpfs above is not, so the type name has to be matched as a whole
    // and not by its ending.
    for (const char *type : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "vfat"})
        EXPECT_FALSE(tw::isUnenteredFileSystemType(QString::fromLatin1(type))) << type;

    // The checks by type name above need no mounts and have already run when the rest is skipped.
    if (!QFile::exists(QStringLiteral("/proc/self")))
        GTEST_SKIP() << "no /proc here";
    bool sawProc = false;
    DirectoryEnumerator walker(QStringLiteral("/"));
    // The visitor keeps the walk out of the other first-level folders but answers Continue for
    // /proc, so it is the walker itself that must stay out of it.
    walker.walk([&](const DirectoryEntry &entry) {
        EXPECT_FALSE(entry.path.startsWith(QStringLiteral("/proc/"))) << qPrintable(entry.path);
        if (entry.path == QStringLiteral("/proc")) {
            sawProc = true;
            EXPECT_TRUE(entry.isUnenteredMount);
        }
        // Only the first level and /proc matter here.
        return entry.depth == 1 && entry.path != QStringLiteral("/proc") ? DirectoryEnumerator::Action::SkipDescendants
                                                                         : DirectoryEnumerator::Action::Continue;
    });
    // Without this, the checks inside the visitor would also pass if /proc were never reported.
    EXPECT_TRUE(sawProc);
}

TEST_F(DirectoryEnumeratorTest, PackageRule)
{
    // An empty folder, so the ending alone must make it a package, whatever its case.
    tree->dir(QStringLiteral("Plain.APP"));
    tree->file(QStringLiteral("file.app"), "not a folder");
    tree->symlink(QStringLiteral("Link.app"), tree->path(QStringLiteral("Foo.app")));
    // The ending counts only on a real folder: a plain file, a missing path and a link to a
    // package are all refused, while a trailing slash makes no difference.
    const struct {
        const char *path;
        bool package;
    } rows[] = {
        {"Foo.app", true},   {"Foo.app/", true},   {"Bare", true},     {"Plain.APP", true},
        {"a", false},        {"file.app", false},  {"Link.app", false}, {"missing.app", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(tw::isPackage(tree->path(QString::fromLatin1(row.path))), row.package) << row.path;
}

TEST(DirectoryEnumeratorOrder, SortsByNameVisitsEachFolderInNameOrder)
{
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder tree(env.base() + QStringLiteral("/ordered"));
    // Created in reverse name order; "B" and "é" check byte order (upper case
    // before lower, UTF-8 after ASCII).
    for (const QString &name : {QStringLiteral("\u00e9"), QStringLiteral("e"), QStringLiteral("d/z"),
                                QStringLiteral("d/a"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("B")})
        tree.file(name, "x");
    DirectoryEnumerator walker(tree.base(), DirectoryEnumerator::SortsByName);
    QStringList seen;
    walker.walk([&](const DirectoryEntry &entry) {
        seen.append(entry.path.mid(tree.base().size() + 1));
        return DirectoryEnumerator::Action::Continue;
    });
    // The list is not sorted first, so this is the order of the visits: what is in "d" comes right
    // after "d" and before "e".
    EXPECT_EQ(seen, (QStringList{QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                 QStringLiteral("d/a"), QStringLiteral("d/z"), QStringLiteral("e"),
                                 QStringLiteral("\u00e9")}));
}
