/*
 * Checks that standard folders resolve under the home and root of a temporary environment, that
 * the temporary folder is not the shared one, and that a fake clock lasts no longer than its
 * scope.
 */
#include "Platform/Foundation/SearchPaths.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempEnvironment.h"

#include <QFileInfo>

using tw::test::TempEnvironmentTest;

class SearchPathsTest : public TempEnvironmentTest {};

TEST_F(SearchPathsTest, DomainsResolveUnderHomeAndSystemRoot)
{
    EXPECT_EQ(tw::homeDirectory(), env().home());
    EXPECT_EQ(tw::rootPath(QStringLiteral("/Library/Logs")), env().root() + QStringLiteral("/Library/Logs"));
    EXPECT_EQ(tw::libraryDirectory(tw::SearchPathDomain::User), env().home() + QStringLiteral("/Library"));
    EXPECT_EQ(tw::libraryDirectory(tw::SearchPathDomain::System), env().root() + QStringLiteral("/System/Library"));
    EXPECT_EQ(tw::expandTilde(QStringLiteral("~/Library/Caches")), env().home() + QStringLiteral("/Library/Caches"));
    // A tilde is expanded at the start of a path, not inside it.
    EXPECT_EQ(tw::expandTilde(QStringLiteral("/a/~/b")), QStringLiteral("/a/~/b"));
}

TEST_F(SearchPathsTest, RootSlashMeansNoPrefix)
{
    // Taken as an ordinary prefix, this root would give "//Applications".
    qputenv("TIDEWELL_ROOT", "/");
    EXPECT_EQ(tw::rootPath(QStringLiteral("/Applications")), QStringLiteral("/Applications"));
}

TEST_F(SearchPathsTest, TemporaryFolderIsPerUserNeverSharedTmp)
{
    const QString tmp = tw::temporaryDirectory();
    EXPECT_NE(tmp, QStringLiteral("/tmp"));
    // Even when the environment names the shared folder outright, another existing folder must be
    // returned.
    qputenv("TMPDIR", "/tmp");
    const QString fallback = tw::temporaryDirectory();
    EXPECT_NE(fallback, QStringLiteral("/tmp"));
    EXPECT_TRUE(QFileInfo(fallback).isDir());
}

TEST(ClockTest, FakeClockOverridesAndRestores)
{
    const QDateTime start(QDate(2026, 1, 1), QTime(12, 0));
    {
        tw::test::FakeClock clock(start);
        EXPECT_EQ(tw::Clock::now(), start);
        clock.advance(60);
        EXPECT_EQ(tw::Clock::now(), start.addSecs(60));
    }
    // Leaving the block destroyed the fake clock, so its last time, 12:01, must no longer be
    // reported.
    EXPECT_NE(tw::Clock::now(), start.addSecs(60));
}
