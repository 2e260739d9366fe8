// The five maintenance tasks, their rows and their stored state.
#include "MaintenanceTestSupport.h"

#include "Classes/Plugins/Maintenance/OPXAllPeriodics.h"
#include "Classes/Plugins/Maintenance/OPXFlushDNSCache.h"
#include "Classes/Plugins/Maintenance/OPXLaunchServiceRebuilder.h"
#include "Classes/Plugins/Maintenance/OPXPeriodicUIObject.h"
#include "Classes/Plugins/Maintenance/OPXSpeedUpMail.h"
#include "Classes/Plugins/Maintenance/OPXSpotlightDatabaseRebuilder.h"
#include "Classes/Plugins/Maintenance/OPXTaskUIObject.h"
#include "Common/LUNSystemVersion.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/FakeClock.h"

#include <QDir>
#include <QTimeZone>

using namespace tw::test;

namespace {

// Checks the maintenance tasks without any screen: the commands they send, their selection, the
// dates they keep and the errors they report. Commands go to an executor that records them and
// ends them when the test calls finish(), so the order of start, stamp and completion can be
// followed step by step. Recorded calls pile up over a test, which is why later runs are found at
// higher indexes. The order of the tasks built here is also the order of the expected selection
// states.
QList<std::shared_ptr<OPXMaintenanceObject>> fiveTasks()
{
    return {std::make_shared<OPXAllPeriodics>(), std::make_shared<OPXLaunchServiceRebuilder>(),
            std::make_shared<OPXSpeedUpMail>(), std::make_shared<OPXSpotlightDatabaseRebuilder>(),
            std::make_shared<OPXFlushDNSCache>()};
}

} // namespace

class MaintenanceTasksTest : public MaintenanceTest {};

TEST_F(MaintenanceTasksTest, FreshSelectionFollowsEachTasksDefaultAndAStoredValueWins)
{
    QList<OPXTaskUIObject> rows;
    for (const auto &task : fiveTasks())
        rows.append(OPXTaskUIObject::uiObjectWithTask(task));
    QList<qint64> states;
    for (const OPXTaskUIObject &row : rows)
        states.append(row.selectionState());
    EXPECT_EQ(states, (QList<qint64>{1, 1, 0, 0, 0}));
    EXPECT_EQ(OPXTaskUIObject::selectionKeyForObject(*rows[0].representedObject),
              QStringLiteral("com.orlanex.maintenance.periodic.all.selectionState"));

    // Each value written is the opposite of that task's default, 1 to 0 for the first row and 0 to
    // 1 for the third, so a default cannot be mistaken for a stored value.
    rows[0].setSelectionState(0);
    rows[2].setSelectionState(1);
    // A new row of the same task registers its default again; the stored value still wins.
    EXPECT_EQ(OPXTaskUIObject::uiObjectWithTask(rows[0].representedObject).selectionState(), 0);
    // The value is read straight from the defaults, which ties the test to the key as well: the
    // task's identifier followed by ".selectionState".
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("com.orlanex.maintenance.speedUpMail.selectionState")), 1);

    // Texts missing from the string table show their keys; a copy shares the task.
    EXPECT_EQ(rows[3].fullTitle, QStringLiteral("com.orlanex.maintenance.spotlight.fullTitle"));
    // The copy has a progress state of its own, so changing it must leave the original row
    // pending.
    OPXTaskUIObject copy = rows[3];
    copy.progressState = OPXTaskUIObject::Running;
    EXPECT_EQ(copy.representedObject.get(), rows[3].representedObject.get());
    EXPECT_EQ(rows[3].progressState, OPXTaskUIObject::Pending);
}

TEST_F(MaintenanceTasksTest, RootTasksStampTheirDateBeforeTheCallersCompletionOnlyOnSuccess)
{
    FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()));
    OPXLaunchServiceRebuilder task;
    EXPECT_FALSE(task.lastRunnedDate().isValid());

    QStringList starts;
    QDateTime dateAtCompletion;
    int completions = 0;
    // The date is read inside the completion, not after the run. If the stamp came after the
    // callback, dateAtCompletion would still be invalid here even though the date looked right
    // later.
    const auto run = [&] {
        task.run([&](const QString &identifier) { starts.append(identifier); },
                 [&](const tw::OptionalError &) {
                     ++completions;
                     dateAtCompletion = task.lastRunnedDate();
                 });
    };
    run();
    ASSERT_EQ(executor.calls.size(), 1);
    EXPECT_EQ(executor.calls[0].path, OPXLaunchServiceRebuilder::kTaskPath);
    EXPECT_EQ(executor.calls[0].arguments.join(QLatin1Char(' ')),
              QStringLiteral("-kill -r -domain local -domain system -domain user"));
    executor.calls[0].start();
    executor.finish(0);
    // One run reports its start twice, each time with the task's own identifier, so a start
    // callback has to cope with being repeated.
    EXPECT_EQ(starts, (QStringList{task.taskIdentifier(), task.taskIdentifier()}));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(dateAtCompletion, clock.now());
    EXPECT_EQ(defaults().dateForKey(QStringLiteral("LaunchServiceLastRebuilded")), clock.now());

    const QDateTime stamped = clock.now();
    // An hour passes before the failing run, so a wrong stamp would read 10:00 and not the 09:00
    // of the first run.
    clock.advance(3600);
    run();
    executor.finish(1, tw::Error(QStringLiteral("NSPOSIXErrorDomain"), 1, QStringLiteral("failed")));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(task.lastRunnedDate(), stamped);

    OPXSpotlightDatabaseRebuilder spotlight;
    // Both callbacks are left empty, which a run has to accept.
    spotlight.run({}, {});
    EXPECT_EQ(executor.calls.last().path, QStringLiteral("/usr/bin/mdutil"));
    EXPECT_EQ(executor.calls.last().arguments, (QStringList{QStringLiteral("-E"), QStringLiteral("/")}));
    spotlight.cancelTask();
    // A cancel is addressed by the program's path, the same one the run sent.
    EXPECT_EQ(executor.cancels, QStringList{QStringLiteral("/usr/bin/mdutil")});
}

TEST_F(MaintenanceTasksTest, PeriodicTaskRunsTheSelectedScriptsInOrderAndNothingWithoutOne)
{
    OPXAllPeriodics task;
    EXPECT_EQ(task.countOfSelectedSubtasks(), 3u) << "the rows exist before any panel is built";
    // Taking out the middle row leaves a gap between daily and monthly, so the run has to pass
    // over it and not stop there.
    task.rows()[1]->setSelectionState(0);
    EXPECT_EQ(task.countOfSelectedSubtasks(), 2u);
    // One command per selected period, in order, each once the one before has ended.
    task.run({}, {});
    ASSERT_EQ(executor.calls.size(), 1);
    EXPECT_EQ(executor.calls[0].path, QStringLiteral("/usr/sbin/periodic"));
    EXPECT_EQ(executor.calls[0].arguments, QStringList{QStringLiteral("daily")});
    executor.finish(0);
    ASSERT_EQ(executor.calls.size(), 2);
    EXPECT_EQ(executor.calls[1].arguments, QStringList{QStringLiteral("monthly")});
    // A cancel stops the running period and starts no further one.
    task.cancelTask();
    EXPECT_EQ(executor.cancels, QStringList{QStringLiteral("/usr/sbin/periodic")});
    executor.finish(1, tw::Error(QStringLiteral("LUNFileSystemHelperErrorDomain"), 3072, QStringLiteral("cancelled")));
    EXPECT_EQ(executor.calls.size(), 2);

    for (OPXPeriodicUIObject *row : task.rows())
        row->setSelectionState(0);
    bool started = false;
    tw::OptionalError error;
    int completions = 0;
    // With nothing selected the completion is called before run returns, with an error and without
    // a start, so a caller must be ready for it at once.
    task.run([&](const QString &) { started = true; }, [&](const tw::OptionalError &e) {
        ++completions;
        error = e;
    });
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("OPXErrorDomain"));
    EXPECT_EQ(error->code, -4000);
    EXPECT_FALSE(started);
    EXPECT_EQ(executor.calls.size(), 2) << "nothing was sent";
    // The earlier run left no date either: its daily part ended well, but its monthly part was
    // cancelled.
    EXPECT_FALSE(task.lastRunnedDate().isValid());

    task.turnOnAllSubtasks();
    EXPECT_EQ(task.countOfSelectedSubtasks(), 3u);
}

TEST_F(MaintenanceTasksTest, DNSCommandFollowsTheSystemVersionForRunAndCancel)
{
    const struct {
        const char *version;
        QString path;
        QStringList arguments;
    } rows[] = {
        {"10.9.5", QStringLiteral("/usr/bin/killall"), {QStringLiteral("-HUP"), QStringLiteral("mDNSResponder")}},
        {"10.10.2", QStringLiteral("/usr/sbin/discoveryutil"), {QStringLiteral("mdnsflushcache")}},
        {"10.10.3.5", QStringLiteral("/usr/bin/killall"), {QStringLiteral("-HUP"), QStringLiteral("mDNSResponder")}},
        {"10.11", QStringLiteral("/usr/bin/killall"), {QStringLiteral("-HUP"), QStringLiteral("mDNSResponder")}},
    };
    const QString folder = env().rootPath(QStringLiteral("System/Library/CoreServices"));
    QDir().mkpath(folder);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.version);
        ASSERT_TRUE(tw::writePropertyListFile(folder + QStringLiteral("/SystemVersion.plist"),
                                              QVariantMap{{QStringLiteral("ProductVersion"), QString::fromLatin1(row.version)}},
                                              tw::PropertyListFormat::Xml));
        // The version is cached, so it is dropped after the file is written and before the task is
        // made; otherwise the second row would still be judged as 10.9.5.
        LUNSystemVersion::resetCachedVersion();
        // The lists are emptied for each row, so index 0 is this row's command and not the first
        // row's.
        executor.calls.clear();
        executor.cancels.clear();
        OPXFlushDNSCache task;
        task.run({}, {});
        ASSERT_EQ(executor.calls.size(), 1);
        EXPECT_EQ(executor.calls[0].path, row.path);
        EXPECT_EQ(executor.calls[0].arguments, row.arguments);
        task.cancelTask();
        // The cancel has to name the program that the same version chose for the run, or it would
        // not reach the command in progress.
        EXPECT_EQ(executor.cancels, QStringList{row.path});
    }
    // The last version from the table must not stay cached for the tests that follow.
    LUNSystemVersion::resetCachedVersion();
}
