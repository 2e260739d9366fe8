/*
 * Pins down the rules by which the helper's monitors decide on warnings, colours, reading
 * intervals and button arguments, and the parsing of the kernel's processor and memory figures.
 * The rules are plain functions that get everything passed in, even the current time, so no
 * fixture is needed. Many values sit exactly on a limit and right beside it, so a changed
 * comparison shows up here.
 */
#include "LoginHelper/OPXMonitorRules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace OPXMonitorRules;

// The free sizes are 20, 4, 2, 1.4, 1.2 and 0 times the threshold. The interval falls from 300 to
// 60 seconds and stays at 60 even with nothing free.
TEST(MonitorRulesTest, DiskReadingIntervalShrinksNearTheThreshold)
{
    const quint64 threshold = 5000000000ULL;
    struct Row {
        quint64 freeSize;
        int seconds;
    } rows[] = {{100000000000ULL, 300}, {20000000000ULL, 240}, {10000000000ULL, 180},
                {7000000000ULL, 120},   {6000000000ULL, 60},   {0, 60}};
    for (const Row &row : rows) {
        // Names the free size of the failing row in the output.
        SCOPED_TRACE(row.freeSize);
        EXPECT_EQ(diskNextUpdateInterval(threshold, row.freeSize), row.seconds);
    }
}

TEST(MonitorRulesTest, DiskAndDirectoryStates)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000);
    const quint64 gb5 = 5000000000ULL;
    // Low: strictly below; due: at or below.
    EXPECT_TRUE(diskIsLow(true, 4000000000ULL, gb5, 500000000000ULL));
    EXPECT_FALSE(diskIsLow(true, gb5, gb5, 500000000000ULL));
    // The empty date means that no notification was sent before, so the daily limit does not hold
    // this one back.
    EXPECT_TRUE(diskShouldNotify(true, gb5, gb5, 500000000000ULL, {}, now));
    // A monitor whose first argument is false gives no warning, even with one byte free.
    EXPECT_FALSE(diskIsLow(false, 1, gb5, 500000000000ULL));
    EXPECT_FALSE(diskShouldNotify(false, 1, gb5, 500000000000ULL, {}, now));
    // An unreadable volume is never low.
    EXPECT_FALSE(diskIsLow(true, 0, gb5, 0));
    EXPECT_FALSE(diskShouldNotify(true, 0, gb5, 0, {}, now));

    // Reaching the threshold is enough for a directory, and one byte less is not. A disk, by
    // contrast, counts as low only below its threshold.
    EXPECT_TRUE(directoryIsOver(true, 2000000000ULL, 2000000000ULL));
    EXPECT_FALSE(directoryIsOver(true, 1999999999ULL, 2000000000ULL));
    EXPECT_FALSE(directoryIsOver(false, 9000000000ULL, 2000000000ULL));
    EXPECT_TRUE(directoryIsOver(true, 0, 0)) << "a threshold of 0 makes any size over";
}

TEST(MonitorRulesTest, OnceADayEitherWay)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000);
    EXPECT_TRUE(dayHasPassed({}, now));
    EXPECT_FALSE(dayHasPassed(now.addSecs(-3600), now));
    // Exactly 86400 seconds do not yet count as a day; one second more does.
    EXPECT_FALSE(dayHasPassed(now.addSecs(-86400), now));
    EXPECT_TRUE(dayHasPassed(now.addSecs(-86401), now));
    // The distance counts in both directions, so a clock that was set back cannot silence the
    // warnings until the old stamp is reached again.
    EXPECT_TRUE(dayHasPassed(now.addSecs(2 * 86400), now)) << "a stamp more than a day ahead counts as elapsed";
}

TEST(MonitorRulesTest, TintsAndFigures)
{
    EXPECT_EQ(processorTint(74), TintBlue);
    EXPECT_EQ(processorTint(75), TintOrange);
    EXPECT_EQ(processorTint(89), TintOrange);
    EXPECT_EQ(processorTint(90), TintRed);
    // Memory is judged by a fraction, the processor by whole percents; the limits are 75 and 90
    // percent for both.
    EXPECT_EQ(memoryTint(0.7499), TintBlue);
    EXPECT_EQ(memoryTint(0.75), TintOrange);
    EXPECT_EQ(memoryTint(0.9), TintRed);

    // Each share is rounded by itself and the load is their sum: 40 + 35 = 75, which is orange.
    // Cutting off the decimals would give 40 + 34 = 74 and blue.
    const ProcessorFigure figure = processorFigure(0.404, 0.349);
    EXPECT_EQ(figure.user, 40);
    EXPECT_EQ(figure.system, 35);
    EXPECT_EQ(figure.load, 75);
    EXPECT_EQ(processorTint(figure.load), TintOrange);

    const quint64 gib = 1024ULL * 1024 * 1024;
    // (8 - 1) / 8 = 0.875, still below the red limit of 0.9.
    EXPECT_DOUBLE_EQ(memoryLevel(8 * gib, gib), 0.875);
    EXPECT_EQ(memoryTint(memoryLevel(8 * gib, gib)), TintOrange);
    // No physical memory gives level 0 instead of a division by zero.
    EXPECT_EQ(memoryLevel(0, 0), 0);
}

TEST(MonitorRulesTest, ProcStatSamples)
{
    // user nice system idle iowait irq softirq steal guest
    const auto before = tw::parseProcStat(QStringLiteral("cpu  9 9 9 9 9 9 9 9 9\n"
                                                         "cpu0 100 10 50 800 40 5 5 7 0\n"
                                                         "cpu1 100 10 50 800 40 5 5 7 0\n"
                                                         "intr 1 2 3\n"));
    const auto after = tw::parseProcStat(QStringLiteral("cpu0 140 10 70 860 60 10 5 99 0\n"
                                                        "cpu1 160 20 60 840 40 5 5 7 0\n"));
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->size(), 2) << "the summary line is not a processor";
    // System time includes irq and softirq, 50 + 5 + 5 = 60, and idle time includes iowait, 800 +
    // 40 = 840.
    EXPECT_EQ(before->value(0).system, 60u);
    EXPECT_EQ(before->value(0).idle, 840u);
    // cpu0: u 40, s 20+5=25, i 60+20=80, n 0; cpu1: u 60, s 10, i 40, n 10.
    const auto shares = processorShares(*before, *after);
    // The ticks add up to 145 for cpu0 and 120 for cpu1, 265 together. Nice time is part of that
    // total but not of the user share, and the 92 ticks of steal on cpu0 are left out altogether.
    ASSERT_TRUE(shares);
    EXPECT_DOUBLE_EQ(shares->first, 100.0 / 265.0);
    EXPECT_DOUBLE_EQ(shares->second, 35.0 / 265.0);

    // A processor gone offline: only those in both samples count.
    const auto offline = tw::parseProcStat(QStringLiteral("cpu0 140 10 70 860 60 10 5 99 0\n"));
    // Only cpu0 is left, so the total is 145 and its 40 user ticks are the whole user part.
    const auto fewer = processorShares(*before, *offline);
    ASSERT_TRUE(fewer);
    EXPECT_DOUBLE_EQ(fewer->first, 40.0 / 145.0);
    // A counter that went backwards adds 0; no tick at all gives nothing.
    const auto backwards = tw::parseProcStat(QStringLiteral("cpu0 90 10 50 800 40 5 5 7 0\ncpu1 100 10 50 800 40 5 5 7 0\n"));
    // User time on cpu0 drops from 100 to 90 and nothing else moves, so the total is 0 and there
    // is no share to compute.
    EXPECT_FALSE(processorShares(*before, *backwards));
    EXPECT_FALSE(tw::parseProcStat(QStringLiteral("cpu  1 2 3 4\n")));
}

TEST(MonitorRulesTest, MemInfoUsesAvailableMemory)
{
    const auto figures = tw::parseMemInfo(QStringLiteral("MemTotal:       8388608 kB\nMemFree:   100 kB\n"
                                                         "MemAvailable:   1048576 kB\n"));
    ASSERT_TRUE(figures);
    // The file counts in units of 1024 bytes: 8388608 of them are 8 GiB. The free figure is
    // MemAvailable, not the much smaller MemFree, and without MemAvailable there is no result.
    EXPECT_EQ(figures->physical, 8ULL * 1024 * 1024 * 1024);
    EXPECT_EQ(figures->free, 1ULL * 1024 * 1024 * 1024);
    EXPECT_FALSE(tw::parseMemInfo(QStringLiteral("MemTotal: 8388608 kB\n")));
    EXPECT_FALSE(tw::parseMemInfo(QString()));
}

TEST(MonitorRulesTest, ButtonArguments)
{
    EXPECT_EQ(diskUsageArguments(), (QStringList{QStringLiteral("-plugin"), QStringLiteral("DiskUsage")}));
    // Whole lists are compared, so the order of the identifiers matters as well.
    EXPECT_EQ(diskCleanupArguments(),
              (QStringList{QStringLiteral("-plugin"), QStringLiteral("63re80xj53"), QStringLiteral("BrokenPreferences"),
                           QStringLiteral("LeftoverItemsPlugin"), QStringLiteral("LeftoverLoginItemsPlugin"),
                           QStringLiteral("44xx00xx44"), QStringLiteral("11xx00xx11"), QStringLiteral("55xx00xx55"),
                           QStringLiteral("66xx00xx66"), QStringLiteral("1515xx00xx1515")}));
    EXPECT_EQ(trashArguments(),
              (QStringList{QStringLiteral("-plugin"), QStringLiteral("63re80xj53"), QStringLiteral("1515xx00xx1515")}));
    // The folder stays one argument despite its space.
    EXPECT_EQ(downloadsArguments(QStringLiteral("/home/a b/Downloads")),
              (QStringList{QStringLiteral("-plugin"), QStringLiteral("DiskUsage"), QStringLiteral("/home/a b/Downloads")}));
}

} // namespace
