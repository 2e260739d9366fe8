// A restore never replaces what stands at an item's place: neither what
// stood there when the helper looked nor what appears there at any later
// step of the move (made at that step through the file operations' step
// hook, not by a race), on one file system and across two. What was made
// there stays as it was made; the item stays in its restore point, and its
// record brings it back once the place is free.
// Nor does it go through a link that was put on the item's way while the
// item was being set aside.
#include "DiskSnapshot.h"
#include "LUNFileOperations.h"
#include "LUNRestoreRecords.h"

#include "core/XPC/LUNHelperProtocol.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

using tw::test::TreeBuilder;
using tw::test::diskSnapshot;
using tw::test::readAll;

namespace {

// Makes at `place`, unless something stands there, what a user makes while
// the item is away: a file, or a folder holding one. False when the place
// was taken.
bool makeNewWork(const QString &place, bool folder)
{
    const QByteArray path = QFile::encodeName(place);
    if (folder) {
        if (::mkdir(path.constData(), 0755) != 0)
            return false;
        TreeBuilder(place).file(QStringLiteral("new2.txt"), "new work");
        return true;
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "NEW WORK", 8) == 8;
    ::close(fd);
    return written;
}

void removeAny(const QString &path)
{
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

class RestoreNeverReplacesTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the helper's records are root's";
        m_point = env().home() + QStringLiteral("/Library/Application Support/Tidewell/Backups/2026-01-02 03:04:05 +0000");
    }
    void TearDown() override
    {
        LUNFileOperations::setStepHook({});
        TempEnvironmentTest::TearDown();
    }

    // Sets the item at `original` (a file, or a folder holding one) aside,
    // then restores it once per step of the restore with the place taken at
    // that step.
    void restoreWithThePlaceTakenAtEachStep(const QString &original, bool folder)
    {
        const QString backup = m_point + QStringLiteral("/1") + original;
        const auto itemIsBack = [&] {
            return readAll(folder ? original + QStringLiteral("/artwork.psd") : original)
                == QByteArray(folder ? "old artwork" : "old log");
        };
        for (int wanted = 1; wanted <= 200; ++wanted) {
            QDir(m_point).removeRecursively();
            removeAny(original);
            if (folder)
                TreeBuilder(original).file(QStringLiteral("artwork.psd"), "old artwork");
            else
                TreeBuilder(QFileInfo(original).absolutePath()).file(QFileInfo(original).fileName(), "old log");
            const auto setAside = LUNFileOperations::moveItem(original, backup);
            ASSERT_FALSE(setAside) << qPrintable(setAside->localizedDescription);
            const auto item = diskSnapshot(backup);

            int steps = 0;
            std::string where = "no step";
            bool made = false;
            std::map<std::string, std::string> newWork;
            LUNFileOperations::setStepHook([&](const char *step, int, const QByteArray &name) {
                if (++steps != wanted)
                    return;
                where = std::string(step) + " " + name.toStdString();
                made = makeNewWork(original, folder);
                if (made)
                    newWork = diskSnapshot(original);
            });
            const tw::OptionalError error = LUNFileOperations::moveItem(backup, original);
            LUNFileOperations::setStepHook({});
            if (steps < wanted) {
                EXPECT_FALSE(error) << qPrintable(error->localizedDescription);
                EXPECT_TRUE(itemIsBack());
                return;
            }
            SCOPED_TRACE("the place taken at step " + std::to_string(wanted) + ": " + where);
            if (!made) {
                // The item stood there already.
                EXPECT_FALSE(error) << qPrintable(error->localizedDescription);
                EXPECT_TRUE(itemIsBack());
                continue;
            }
            ASSERT_TRUE(error) << "the restore replaced what was made at its place";
            EXPECT_TRUE(error->localizedDescription.startsWith(LUNHelperProtocol::kPlaceTakenPrefix))
                << qPrintable(error->localizedDescription);
            EXPECT_EQ(diskSnapshot(original), newWork);
            EXPECT_EQ(diskSnapshot(backup), item);
            EXPECT_EQ(QDir(QFileInfo(original).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QFileInfo(original).fileName()})
                << "the helper left something beside the place";

            // Once the user moves the new work away, the item comes back.
            removeAny(original);
            const auto later = LUNFileOperations::moveItem(backup, original);
            EXPECT_FALSE(later) << qPrintable(later->localizedDescription);
            EXPECT_TRUE(itemIsBack());
        }
        ADD_FAILURE() << "the restore took more than 200 steps";
    }

    QString m_point;
};

} // namespace

TEST_F(RestoreNeverReplacesTest, WhatAppearsAtThePlaceAtAnyStepStays)
{
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        restoreWithThePlaceTakenAtEachStep(env().home() + (folder ? QStringLiteral("/Documents/Painter")
                                                                  : QStringLiteral("/Library/Logs/install.log")),
                                           folder);
    }
}

// The item's place on a memory file system of a namespace of its own: the
// restore copies across and puts the copy in place by a rename that
// replaces nothing either.
TEST_F(RestoreNeverReplacesTest, AcrossFileSystemsWhatAppearsAtThePlaceStays)
{
    const QString volume = TreeBuilder(env().base()).dir(QStringLiteral("volume"));
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        if (::mount("tidewell-test", QFile::encodeName(volume).constData(), "tmpfs", 0, "mode=0755") != 0)
            return std::nullopt;
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(folder ? "a folder" : "a file");
            restoreWithThePlaceTakenAtEachStep(volume + (folder ? QStringLiteral("/art/Painter")
                                                                : QStringLiteral("/logs/install.log")),
                                               folder);
        }
        // GoogleTest's failures stay in this process: they are printed here
        // and reported as one.
        std::fflush(stdout);
        if (::testing::Test::HasFailure())
            return QStringList{QStringLiteral("failures across file systems, printed above")};
        return QStringList{};
    });
    if (!run.ran)
        GTEST_SKIP() << "no mount namespaces here: no second file system";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// Set aside from a memory file system into the home's restore point and
// restored across again: once the item is in place and its copy gone, the
// helper keeps no record of it.
TEST_F(RestoreNeverReplacesTest, AcrossFileSystemsARestoreForgetsItsRecord)
{
    const QString volume = TreeBuilder(env().base()).dir(QStringLiteral("volume"));
    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        if (::mount("tidewell-test", QFile::encodeName(volume).constData(), "tmpfs", 0, "mode=0755") != 0)
            return std::nullopt;
        const QString original = TreeBuilder(volume).file(QStringLiteral("logs/install.log"), "old log");
        const QString backup = m_point + QStringLiteral("/1") + original;
        QStringList failures;
        if (const auto error = LUNFileOperations::moveItem(original, backup))
            failures.append(QStringLiteral("set aside: ") + error->localizedDescription);
        else if (!LUNRestoreRecords::recordFor(QFile::encodeName(backup)))
            failures.append(QStringLiteral("no record made when the item was set aside"));
        else if (const auto restored = LUNFileOperations::moveItem(backup, original))
            failures.append(QStringLiteral("restore: ") + restored->localizedDescription);
        else if (readAll(original) != "old log" || QFileInfo::exists(backup))
            failures.append(QStringLiteral("the item is not back in place alone"));
        else if (LUNRestoreRecords::recordFor(QFile::encodeName(backup)))
            failures.append(QStringLiteral("the record stayed after the restore"));
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "no mount namespaces here: no second file system";
    EXPECT_EQ(run.failures.toStdString(), "");
}

// A folder on an item's way put behind a link at the first step of the move
// that sets the item aside (once the move's walk has opened the item's
// folder): the move went through no link, so the restore follows none and
// names the folder a link; the item stays in its point and nothing goes
// where the link leads. A link that stood on the way before the move is
// followed back.
TEST_F(RestoreNeverReplacesTest, ARestoreFollowsOnlyTheLinksTheMoveWentThrough)
{
    TreeBuilder home(env().home());
    const QString via = home.symlink(QStringLiteral("Shared/via"), home.dir(QStringLiteral("Shared/real")));
    struct Row {
        const char *name;
        QString original;
        QString swapped; // the folder put behind a link; empty: none
    };
    const QList<Row> rows = {
        {"the item's own folder", home.file(QStringLiteral("Documents/Reports/q1.txt"), "q1"),
         home.path(QStringLiteral("Documents/Reports"))},
        {"a folder higher up", home.file(QStringLiteral("Projects/alpha/plan.txt"), "plan"),
         home.path(QStringLiteral("Projects"))},
        {"none: a link stood on the way before", TreeBuilder(via).file(QStringLiteral("list.txt"), "list"), {}},
    };
    int number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray contents = readAll(row.original);
        const QString backup = m_point + QLatin1Char('/') + QString::number(++number) + row.original;
        // Where the link leads: a folder with the same way down to the item's folder.
        const QString elsewhere = env().base() + QStringLiteral("/elsewhere") + QString::number(number);
        const QString redirected = elsewhere + row.original.mid(row.swapped.size());
        if (!row.swapped.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(redirected).absolutePath()));
        }
        bool swapped = false;
        LUNFileOperations::setStepHook([&](const char *step, int, const QByteArray &) {
            if (row.swapped.isEmpty() || swapped || std::string(step) != "opened")
                return;
            swapped = QDir().rename(row.swapped, row.swapped + QStringLiteral(" real"))
                && QFile::link(elsewhere, row.swapped);
        });
        const auto setAside = LUNFileOperations::moveItem(row.original, backup);
        LUNFileOperations::setStepHook({});
        ASSERT_FALSE(setAside) << qPrintable(setAside->localizedDescription);
        ASSERT_EQ(swapped, !row.swapped.isEmpty());
        ASSERT_EQ(readAll(backup), contents);

        const auto restored = LUNFileOperations::moveItem(backup, row.original);
        if (row.swapped.isEmpty()) {
            EXPECT_FALSE(restored) << qPrintable(restored->localizedDescription);
            EXPECT_EQ(readAll(row.original), contents);
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(redirected)) << "the restore went through the link";
        EXPECT_EQ(readAll(backup), contents);
        EXPECT_TRUE(restored && restored->localizedDescription.startsWith(LUNHelperProtocol::kFolderIsLinkPrefix))
            << (restored ? restored->localizedDescription.toStdString() : "restored");
    }
}
