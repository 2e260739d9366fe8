// What a list showed of an entry against what stands there later: every way
// an entry can stop being the one listed is told from the one that stays it,
// and inside a folder listed whole the scan's listing decides.
#include "Platform/Foundation/FolderListing.h"
#include "Platform/Foundation/ListedEntry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <vector>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(ListedEntryTest, EachChangeSinceTheListingHasItsVerdict)
{
    struct Row {
        const char *name;
        bool folder;
        std::function<void(const QString &)> change;
        tw::EntryVerdict expected;
    } rows[] = {
        {"untouched file", false, [](const QString &) {}, tw::EntryVerdict::Same},
        {"file rewritten in place, same size", false,
         [](const QString &p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write("B");
         },
         tw::EntryVerdict::Changed},
        {"file replaced by a new version", false,
         [](const QString &p) {
             writeFile(p + QStringLiteral(".new"), "a newer version");
             ASSERT_EQ(::rename(QFile::encodeName(p + QStringLiteral(".new")), QFile::encodeName(p)), 0);
         },
         tw::EntryVerdict::Replaced},
        {"file replaced by a folder", false,
         [](const QString &p) {
             QFile::remove(p);
             QDir().mkdir(p);
         },
         tw::EntryVerdict::KindChanged},
        {"file replaced by a link", false,
         [](const QString &p) {
             QFile::remove(p);
             QFile::link(QStringLiteral("/etc/hostname"), p);
         },
         tw::EntryVerdict::NowLink},
        {"file removed", false, [](const QString &p) { QFile::remove(p); }, tw::EntryVerdict::Gone},
        {"folder that gained an entry", true, [](const QString &p) { writeFile(p + QStringLiteral("/new"), "x"); },
         tw::EntryVerdict::Same},
        {"folder replaced by a link", true,
         [](const QString &p) {
             QDir(p).removeRecursively();
             QFile::link(QStringLiteral("/etc"), p);
         },
         tw::EntryVerdict::NowLink},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("entry"));
        if (row.folder)
            ASSERT_TRUE(QDir().mkdir(path));
        else
            writeFile(path, "A listed file");
        const auto listed = tw::ListedEntry::observe(path, tw::scanStartNow());
        ASSERT_TRUE(listed);
        ::usleep(20000); // past the coarse clock's tick, so a rewrite shows
        row.change(path);
        EXPECT_EQ(tw::verdict(listed->identity, tw::EntryIdentity::ofPath(path)), row.expected);
    }
}

// Inside a folder listed whole, what the scan's listing holds decides, not
// the entries' times: each change after the listing, against the verdict it
// must get (a file of old times moved in is not in the listing).
TEST(ListedEntryTest, InsideAFolderTheListingDecides)
{
    struct Row {
        const char *name;
        const char *entry; // relative to the listed folder, judged after the change
        std::function<void(const QString &folder, const QString &outside)> change;
        std::vector<tw::EntryVerdict> expected; // any of these (the birth time words the reason)
    } rows[] = {
        {"untouched file", "keep.txt", [](const QString &, const QString &) {}, {tw::EntryVerdict::Same}},
        {"untouched subfolder that gained an entry", "sub",
         [](const QString &f, const QString &) { writeFile(f + QStringLiteral("/sub/new"), "x"); },
         {tw::EntryVerdict::Same}},
        {"the entry it gained", "sub/new",
         [](const QString &f, const QString &) { writeFile(f + QStringLiteral("/sub/new"), "x"); },
         {tw::EntryVerdict::MadeSince, tw::EntryVerdict::NotListed}},
        {"file rewritten in place, same size", "keep.txt",
         [](const QString &f, const QString &) {
             QFile file(f + QStringLiteral("/keep.txt"));
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write("B");
         },
         {tw::EntryVerdict::Changed}},
        {"folder of old files moved in", "report",
         [](const QString &f, const QString &o) {
             ASSERT_TRUE(QDir().rename(o + QStringLiteral("/report"), f + QStringLiteral("/report")));
         },
         {tw::EntryVerdict::MovedIn, tw::EntryVerdict::NotListed}},
        {"old file moved into a listed subfolder", "sub/photo.jpg",
         [](const QString &f, const QString &o) {
             ASSERT_TRUE(QDir().rename(o + QStringLiteral("/photo.jpg"), f + QStringLiteral("/sub/photo.jpg")));
         },
         {tw::EntryVerdict::MovedIn, tw::EntryVerdict::NotListed}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("listed")), outside = dir.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")) && QDir().mkpath(outside + QStringLiteral("/report")));
        writeFile(folder + QStringLiteral("/keep.txt"), "A");
        writeFile(folder + QStringLiteral("/sub/inner.txt"), "inner");
        writeFile(outside + QStringLiteral("/report/draft.doc"), "old draft");
        writeFile(outside + QStringLiteral("/photo.jpg"), "old photo");
        const auto listed = tw::ListedEntry::observe(folder, tw::scanStartNow());
        ASSERT_TRUE(listed && listed->inside);
        EXPECT_EQ(listed->inside->count(), 3);
        row.change(folder, outside);
        std::optional<qint64> born;
        const auto now = tw::EntryIdentity::at(AT_FDCWD, QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(row.entry)).constData(), born);
        ASSERT_TRUE(now);
        const tw::EntryVerdict verdict = tw::verdictInside(*now, listed->inside.get(), listed->scanStarted, born);
        EXPECT_NE(std::find(row.expected.begin(), row.expected.end(), verdict), row.expected.end())
            << "got “" << tw::verdictReason(verdict).toStdString() << "”";
        // Without a listing nothing inside is taken.
        EXPECT_EQ(tw::verdictInside(*now, nullptr, listed->scanStarted, born), tw::EntryVerdict::NotListed);
    }
}

TEST(ListedEntryTest, TravelsAsAPropertyListAndRefusesAnIncompleteOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    writeFile(path, "contents");
    const auto listed = tw::ListedEntry::observe(path, 1234);
    ASSERT_TRUE(listed);
    const auto back = tw::ListedEntry::fromMap(listed->toMap());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, path);
    EXPECT_EQ(back->identity, listed->identity);
    EXPECT_EQ(back->scanStarted, 1234);

    for (const char *missing : {"inode", "changed", "scanStarted", "path"}) {
        SCOPED_TRACE(missing);
        QVariantMap map = listed->toMap();
        map.remove(QString::fromLatin1(missing));
        EXPECT_FALSE(tw::ListedEntry::fromMap(map));
    }

    // A folder travels with what was seen inside it; a listing that was not
    // written as one (cut short, out of order, another kind) refuses the lot.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder/sub"))));
    writeFile(dir.filePath(QStringLiteral("folder/sub/a")), "a");
    writeFile(dir.filePath(QStringLiteral("folder/b")), "b");
    const auto folder = tw::ListedEntry::observe(dir.filePath(QStringLiteral("folder")), 1234);
    ASSERT_TRUE(folder && folder->inside && folder->isComplete());
    const auto folderBack = tw::ListedEntry::fromMap(folder->toMap());
    ASSERT_TRUE(folderBack && folderBack->inside);
    EXPECT_EQ(folderBack->inside->toBytes(), folder->inside->toBytes());
    const QByteArray bytes = folder->inside->toBytes();
    QByteArray swapped = bytes;
    std::swap_ranges(swapped.end() - 16, swapped.end(), swapped.end() - 32);
    for (const QVariant &bad : {QVariant(bytes.left(bytes.size() - 1)), QVariant(swapped),
                                QVariant(QStringLiteral("not a listing")), QVariant(QByteArray("TWL1"))}) {
        QVariantMap map = folder->toMap();
        map.insert(QStringLiteral("inside"), bad);
        EXPECT_FALSE(tw::ListedEntry::fromMap(map));
    }
    tw::ListedEntry alone = *folder;
    alone.inside.reset();
    EXPECT_FALSE(alone.isComplete());
}

// Where a volume's times cannot tell, a file's seal decides with the rest:
// it travels with the identity and inside a listing ("TWL2", read with the
// same bounds), and another seal is another file.
TEST(ListedEntryTest, ASealTravelsAndTellsWhatTheTimesCannot)
{
    tw::EntryIdentity file;
    file.device = 3;
    file.inode = 12;
    file.type = S_IFREG;
    file.size = 4000;
    file.modified = file.changed = 1700000000LL * 1000000000;
    file.sealKind = tw::Seal::Content;
    file.seal = 0x5ea1;
    tw::EntryIdentity rewritten = file;
    rewritten.seal = 0x5eaf;

    // The content's digest stands for the times: a file that holds what was
    // listed, read with other times (a FUSE server's late stamp), is the
    // listed one; without such a seal other times are another file.
    tw::EntryIdentity restamped = file;
    restamped.modified += 2000000000;
    restamped.changed += 2000000000;
    tw::EntryIdentity unsealed = file, unsealedRestamped = restamped;
    unsealed.sealKind = unsealedRestamped.sealKind = tw::Seal::None;
    unsealed.seal = unsealedRestamped.seal = 0;

    EXPECT_EQ(tw::verdict(file, file), tw::EntryVerdict::Same);
    EXPECT_EQ(tw::verdict(file, rewritten), tw::EntryVerdict::Changed);
    EXPECT_EQ(tw::verdict(file, restamped), tw::EntryVerdict::Same);
    EXPECT_EQ(tw::verdict(unsealed, unsealedRestamped), tw::EntryVerdict::Changed);

    QVariantMap map;
    file.write(map);
    EXPECT_EQ(tw::EntryIdentity::read(map), file);
    for (const QVariant &kind : {QVariant(0), QVariant(7)}) {
        QVariantMap bad = map;
        bad.insert(QStringLiteral("sealKind"), kind);
        EXPECT_FALSE(tw::EntryIdentity::read(bad));
    }
    QVariantMap noSeal = map;
    noSeal.remove(QStringLiteral("seal"));
    EXPECT_FALSE(tw::EntryIdentity::read(noSeal));

    tw::FolderListing::Builder builder(file.changed);
    builder.add(file);
    const auto listing = builder.finish();
    ASSERT_TRUE(listing->sealed());
    const QByteArray bytes = listing->toBytes();
    EXPECT_TRUE(bytes.startsWith("TWL2"));
    const auto back = tw::FolderListing::fromBytes(bytes);
    ASSERT_TRUE(back && back->sealed());
    EXPECT_EQ(back->match(file), tw::FolderListing::Match::Same);
    EXPECT_EQ(back->match(rewritten), tw::FolderListing::Match::Changed);
    EXPECT_EQ(back->match(restamped), tw::FolderListing::Match::Same);
    tw::FolderListing::Builder plain(file.changed);
    plain.add(unsealed);
    EXPECT_EQ(plain.finish()->match(unsealedRestamped), tw::FolderListing::Match::Changed);
    EXPECT_FALSE(tw::FolderListing::fromBytes(bytes.left(bytes.size() - 1)));
    EXPECT_FALSE(tw::FolderListing::fromBytes(QByteArray("TWL3") + bytes.mid(4)));
}

// Which seal a file needs: what its volume's times can tell, and whether
// its times lie before the unit of time the listing read it in (the second
// on a whole-second volume, the coarse clock's reading itself where times
// are fine): a write within that unit shows in no time, and keeps the
// inode's generation.
TEST(ListedEntryTest, TheSealFollowsWhatTheTimesCanTell)
{
    constexpr qint64 kSecond = 1000000000;
    constexpr qint64 kTick = 4000000; // the coarse clock's step at 250 Hz
    const qint64 readSecond = 1700000000LL * kSecond;
    const qint64 readFrom = readSecond + 412345679; // a coarse reading, 0.41 s into it
    const qint64 readIn100ns = readFrom - readFrom % 100; // as a volume keeping 100 ns stamps it
    const struct {
        const char *name;
        quint32 type;
        bool timesAreTheVolumes;
        qint64 modified, changed;
        tw::Seal wanted;
    } rows[] = {
        {"a folder on FAT", S_IFDIR, true, readSecond, readSecond, tw::Seal::None},
        {"a file on FAT, written long ago", S_IFREG, true, readSecond - 99 * kSecond, readSecond - 99 * kSecond,
         tw::Seal::Content},
        {"fine times, a tick before the reading", S_IFREG, false, readFrom - kTick, readFrom - kTick,
         tw::Seal::None},
        {"fine times, stamped at the reading", S_IFREG, false, readFrom, readFrom, tw::Seal::Content},
        {"fine times, its status changed at the reading", S_IFREG, false, readFrom - 9 * kSecond, readFrom,
         tw::Seal::Content},
        {"fine times, modified later than it is read (set ahead)", S_IFREG, false, readFrom + 3600 * kSecond,
         readFrom - kTick, tw::Seal::Content},
        {"100 ns times, stamped at the reading", S_IFREG, false, readIn100ns, readIn100ns, tw::Seal::Content},
        {"100 ns times, a tick before it", S_IFREG, false, readIn100ns - kTick, readIn100ns - kTick,
         tw::Seal::None},
        {"whole seconds, both times a second before", S_IFREG, false, readSecond - kSecond, readSecond - kSecond,
         tw::Seal::Generation},
        {"whole seconds, written in the second it is read in", S_IFREG, false, readSecond, readSecond,
         tw::Seal::Content},
        {"whole seconds, its status changed in that second", S_IFREG, false, readSecond - 5 * kSecond, readSecond,
         tw::Seal::Content},
        {"whole seconds, modified later than it is read (a clock ahead)", S_IFREG, false, readSecond + 60 * kSecond,
         readSecond - kSecond, tw::Seal::Content},
    };
    for (const auto &row : rows) {
        tw::EntryIdentity file;
        file.type = row.type;
        file.size = 4000;
        file.modified = row.modified;
        file.changed = row.changed;
        EXPECT_EQ(tw::EntryIdentity::sealNeeded(row.timesAreTheVolumes, file, readFrom), row.wanted) << row.name;
    }
}

// On the test's own folder, whose times are fine: a file whose times are
// not before the listing's reading (here modified an hour ahead) is listed
// with its content's digest, and the remover, deciding from the listing's
// own reading, reads it again; a same-size rewrite that the kernel stamps
// with the times it had (one within the very tick) is then not the listed
// file. One listed long before needs nothing, now as then.
TEST(ListedEntryTest, AFileWhoseTimesAreNotBeforeTheListingIsToldFromItsRewrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray content(4096, 'a');
    for (const char *name : {"ahead.db", "old.db"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const struct timespec ahead[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
    const struct timespec back[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(folder, "ahead.db", ahead, 0), 0);
    ASSERT_EQ(::utimensat(folder, "old.db", back, 0), 0);

    const auto factsOf = [folder](const char *name) {
        struct stat status {};
        EXPECT_EQ(::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW), 0) << name;
        return status;
    };
    tw::FolderListing::Builder builder;
    const struct stat aheadListed = factsOf("ahead.db");
    builder.add(folder, "ahead.db", aheadListed);
    builder.add(folder, "old.db", factsOf("old.db"));
    const auto listing = tw::FolderListing::fromBytes(builder.finish()->toBytes());
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->sealed());
    tw::ListingSealer volumes = listing->sealer();
    const auto verdictOf = [&](const char *name, const struct stat &facts) {
        return listing->match(listing->comparable(tw::EntryIdentity::fromStat(facts), folder, name, volumes));
    };
    EXPECT_EQ(verdictOf("ahead.db", factsOf("ahead.db")), tw::FolderListing::Match::Same);
    EXPECT_EQ(verdictOf("old.db", factsOf("old.db")), tw::FolderListing::Match::Same);

    // Written over in place at the same size; its facts as listed.
    const int file = ::openat(folder, "ahead.db", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(::pwrite(file, "b", 1, 0), 1);
    ::close(file);
    EXPECT_EQ(verdictOf("ahead.db", aheadListed), tw::FolderListing::Match::Changed);
    ::close(folder);
}

// An item of several paths (a leftover, a language) is left whole only when
// each of its paths was; whatever the order the answers come in, one path
// gone makes it gone in part, and what stayed is still named.
TEST(ListedEntryTest, AnItemsPathsOutcomesCombine)
{
    tw::RemovalOutcome leftWhole;
    leftWhole.keep(QStringLiteral("/a"), tw::EntryVerdict::Changed);
    leftWhole.refused = true;
    tw::RemovalOutcome gone;
    gone.remove(10);
    tw::RemovalOutcome inPart;
    inPart.remove(5);
    inPart.keep(QStringLiteral("/c/new"), tw::EntryVerdict::NotListed);
    const struct {
        const char *name;
        std::vector<tw::RemovalOutcome> paths;
        bool refused;
        qint64 keptCount;
    } rows[] = {
        {"left whole, then gone", {leftWhole, gone}, false, 1},
        {"gone, then left whole", {gone, leftWhole}, false, 1},
        {"left whole and left whole", {leftWhole, leftWhole}, true, 2},
        {"left whole, then gone in part", {leftWhole, inPart}, false, 2},
        {"one path left whole", {leftWhole}, true, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tw::RemovalOutcome item;
        for (const tw::RemovalOutcome &path : row.paths)
            item.add(path);
        EXPECT_EQ(item.refused, row.refused);
        EXPECT_EQ(item.keptCount, row.keptCount);
        EXPECT_EQ(item.kept.first().path, QStringLiteral("/a"));
    }
}
