// The start-up choice of the first screen and the quit question.
#include "Classes/AppDelegate/OPXLaunchDecision.h"
#include "Common/LUNProgress.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
// A fixed UTC instant, so the elapsed times in the table do not depend on the machine's clock or
// time zone.
const QDateTime kNow(QDate(2026, 5, 10), QTime(12, 0), Qt::UTC);
}

// The facts are positional: first launch, registered -plugin, reminder switched on, last scan
// (invalid for none), interval in seconds, now. Several rows let more than one rule apply, so
// changing the order of the rules breaks them.
TEST(ShellLaunchDecision, FirstRuleThatAppliesWins)
{
    struct Case {
        const char *label;
        OPXLaunchFacts facts;
        OPXLaunchScreen expected;
    };
    // One hour before kNow. With an interval of 3600 the elapsed 3600 s is not past it, so Status;
    // one second earlier gives 3601 and the reminder.
    const QDateTime lastScan = kNow.addSecs(-3600);
    const Case cases[] = {
        {"first launch ignores a registered -plugin",
         {true, true, true, {}, 0, kNow}, OPXLaunchScreen::FirstLaunch},
        {"registered -plugin wins over a due reminder",
         {false, true, true, {}, 0, kNow}, OPXLaunchScreen::NamedPlugin},
        {"unknown -plugin falls through to the reminder",
         {false, false, true, {}, 0, kNow}, OPXLaunchScreen::ScanReminder},
        {"unknown -plugin, reminder off: Status",
         {false, false, false, {}, 0, kNow}, OPXLaunchScreen::Status},
        {"elapsed equal to the interval: no reminder",
         {false, false, true, lastScan, 3600, kNow}, OPXLaunchScreen::Status},
        {"elapsed one second past the interval: reminder",
         {false, false, true, lastScan.addSecs(-1), 3600, kNow}, OPXLaunchScreen::ScanReminder},
        {"absent interval counts as 0: reminder after any scan",
         {false, false, true, lastScan, 0, kNow}, OPXLaunchScreen::ScanReminder},
        {"never scanned: reminder whatever the interval",
         {false, false, true, {}, 1e9, kNow}, OPXLaunchScreen::ScanReminder},
        {"scan within the interval: Status",
         {false, false, true, lastScan, 7200, kNow}, OPXLaunchScreen::Status},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(OPXDecideLaunchScreen(row.facts), row.expected);
    }
}

// The flags and fraction come from real progress objects, so the table also fixes how LUNProgress
// sums its members. Work that cannot be cancelled asks at whatever fraction; cancellable work asks
// strictly between 0 and 1.
TEST(ShellQuitQuestion, AsksWhileRegisteredWorkIsUnderWay)
{
    struct Registered {
        bool cancellable;
        bool cancelled;
        qint64 total;
        qint64 completed;
    };
    struct Case {
        const char *label;
        QList<Registered> registered;
        bool asks;
    };
    // Two members share one fraction: (1 + 0) / (4 + 6) = 0.1. In the cancelled row 4 / 4 = 1 does
    // not ask, while counting the cancelled member would give 5 / 10 and ask.
    const Case cases[] = {
        {"nothing registered", {}, false},
        {"not cancellable at fraction 0", {{false, false, 10, 0}}, true},
        {"not cancellable, finished", {{false, false, 10, 10}}, true},
        {"cancellable at 0", {{true, false, 10, 0}}, false},
        {"cancellable, exactly 1", {{true, false, 10, 10}}, false},
        {"cancellable, halfway", {{true, false, 10, 5}}, true},
        {"shared fraction 0.1 over two", {{true, false, 4, 1}, {true, false, 6, 0}}, true},
        {"cancelled member left out: the rest is done", {{true, false, 4, 4}, {true, true, 6, 1}}, false},
        {"all cancelled: fraction 0", {{true, true, 4, 2}}, false},
        {"one not cancellable among finished ones", {{true, false, 4, 4}, {false, false, 1, 1}}, true},
        {"completed above total", {{true, false, 10, 15}}, false},
        {"zero total with completed units", {{true, false, 0, 3}}, false},
    };
    const auto current = LUNProgress::currentProgress();
    for (const auto &row : cases) {
        SCOPED_TRACE(row.label);
        // Holds a pointer to each of the row's progress objects until the expectation has run.
        QList<LUNProgress::Ptr> keep;
        for (const auto &entry : row.registered) {
            auto progress = LUNProgress::progressWithTotalUnitCount(entry.total);
            progress->setCompletedUnitCount(entry.completed);
            progress->setCancellable(entry.cancellable);
            progress->setCancelled(entry.cancelled);
            progress->becomeCurrent();
            keep << progress;
        }
        EXPECT_EQ(OPXShouldShowProgressAlert(current->isCancellable(), current->fractionCompleted()), row.asks);
        // The rows share one current progress, so this must end the row's registrations before the
        // next row adds its own.
        current->resignCurrent();
    }
    // Comparisons of NaN with 0 or 1 are false, so an undefined fraction must not raise the
    // question.
    EXPECT_FALSE(OPXShouldShowProgressAlert(true, std::numeric_limits<double>::quiet_NaN()));
}
