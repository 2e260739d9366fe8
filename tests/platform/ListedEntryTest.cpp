// What a list showed of an entry against what stands there later: every way
// an entry can stop being the one listed is told from the one that stays it,
// and an entry made right after a scan began never looks older than the scan.
#include "Platform/Foundation/ListedEntry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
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

TEST(ListedEntryTest, AnEntryChangedRightBeforeTheScanIsOlderAndOneMadeAfterIsNot)
{
    QTemporaryDir dir;
    // Written, looked at (so the file system may give its next change a fine
    // time) and written again, all right before the scan.
    writeFile(dir.filePath(QStringLiteral("before")), "old");
    tw::EntryIdentity::ofPath(dir.filePath(QStringLiteral("before")));
    writeFile(dir.filePath(QStringLiteral("before")), "older");
    const qint64 started = tw::scanStartNow();
    // No pause: the entry is made within the same tick of the clock.
    writeFile(dir.filePath(QStringLiteral("after")), "new");
    const auto before = tw::EntryIdentity::ofPath(dir.filePath(QStringLiteral("before")));
    const auto after = tw::EntryIdentity::ofPath(dir.filePath(QStringLiteral("after")));
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(tw::madeOrChangedSince(*before, started));
    EXPECT_TRUE(tw::madeOrChangedSince(*after, started));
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
}
