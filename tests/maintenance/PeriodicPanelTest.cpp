// The periodic-scripts rows, the scheduler job check and its parsers.
#include "MaintenanceTestSupport.h"

#include "Classes/Plugins/Maintenance/OPXAllPeriodics.h"
#include "Classes/Plugins/Maintenance/OPXLaunchdTaskAccessor.h"
#include "Classes/Plugins/Maintenance/OPXLaunchdWrapper.h"
#include "Classes/Plugins/Maintenance/OPXPeriodicUIObject.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/ServiceManagement/SystemJobs.h"
#include "tests/support/TreeBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <atomic>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace tw::test;

namespace {

// No list and an empty list both come out as no labels, so a test that must tell them apart checks
// the optional itself.
QStringList labelsOf(const std::optional<QList<QVariantMap>> &jobs)
{
    QStringList labels;
    for (const QVariantMap &job : jobs.value_or(QList<QVariantMap>{}))
        labels.append(job.value(QStringLiteral("Label")).toString());
    return labels;
}

} // namespace

// Replaces the base fixture's roots with a machine whose /etc has daily and monthly cron folders
// but no weekly one, and whose process 1 is systemd. Tests change the scheduler's state through
// activeUnits and systemdAnswers, which the installed query reads at the time it is asked.
class PeriodicPanelTest : public MaintenanceTest {
protected:
    void SetUp() override
    {
        MaintenanceTest::SetUp();
        // Built after the base SetUp, which sets roots of its own that would otherwise win.
        TreeBuilder fixture(env().base() + QStringLiteral("/machine"));
        fixture.dir(QStringLiteral("etc/cron.daily"));
        fixture.dir(QStringLiteral("etc/cron.monthly"));
        fixture.file(QStringLiteral("proc/1/comm"), "systemd\n");
        tw::HardwareRoots roots;
        roots.proc = fixture.path(QStringLiteral("proc"));
        roots.etc = fixture.path(QStringLiteral("etc"));
        tw::HardwareRoots::setCurrent(roots);
        m_proc = roots.proc;
        // Has three answers: nullopt when systemd cannot be asked, otherwise whether the unit is
        // active. It captures this fixture, so it must be removed before the fixture goes away.
        tw::sm::setUnitActiveQuery([this](const QString &unit) -> std::optional<bool> {
            askedUnits.append(unit);
            if (!systemdAnswers)
                return std::nullopt;
            return activeUnits.contains(unit);
        });
    }
    void TearDown() override
    {
        tw::sm::setUnitActiveQuery({});
        tw::HardwareRoots::reset();
        MaintenanceTest::TearDown();
    }

    // Waits for one check of the three rows to be applied.
    void waitForCheck(OPXAllPeriodics &task, const std::function<void()> &start)
    {
        // The spy is in place before start() runs, so signals sent during that call count as well.
        // One check sends the signal for each of the three rows.
        QSignalSpy changed(&task, &OPXAllPeriodics::rowsChanged);
        start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 3; }, 5000));
    }

    QString m_proc;
    QStringList askedUnits;
    QStringList activeUnits{QStringLiteral("anacron.timer")};
    bool systemdAnswers = true;
};

TEST_F(PeriodicPanelTest, SystemJobsListTheDaemonPlistsAndTheScheduledCronFolders)
{
    TreeBuilder daemons(env().rootPath(QStringLiteral("Library/LaunchDaemons")));
    QDir().mkpath(daemons.path(QString()));
    ASSERT_TRUE(tw::writePropertyListFile(daemons.path(QStringLiteral("org.example.job.plist")),
                                          QVariantMap{{QStringLiteral("Label"), QStringLiteral("org.example.job")}},
                                          tw::PropertyListFormat::Xml));
    // The plist's label comes first, then the cron folders. Weekly is absent because the fixture
    // made no cron.weekly, and the folders count at all because anacron.timer is active.
    EXPECT_EQ(labelsOf(tw::sm::copyAllSystemJobDictionaries()),
              (QStringList{QStringLiteral("org.example.job"), QStringLiteral("com.apple.periodic-daily"),
                           QStringLiteral("com.apple.periodic-monthly")}));

    // With no scheduler active the cron folders are not jobs, while the plist is still listed.
    activeUnits.clear();
    EXPECT_EQ(labelsOf(tw::sm::copyAllSystemJobDictionaries()), QStringList{QStringLiteral("org.example.job")});
    // Both units have to be asked before the answer can be no; the tail of the list shows the
    // order of that last query.
    EXPECT_EQ(askedUnits.mid(askedUnits.size() - 2), (QStringList{QStringLiteral("cron.service"), QStringLiteral("anacron.timer")}));

    systemdAnswers = false;
    EXPECT_FALSE(tw::sm::copyAllSystemJobDictionaries()) << "systemd cannot be asked: no list";

    // Without systemd a cron process is the scheduler.
    TreeBuilder proc(m_proc);
    // Process 1 is no longer systemd, so the unit query, which still gives no answer, stops
    // mattering and process names decide. A bash process does not count as a scheduler.
    proc.file(QStringLiteral("1/comm"), "init\n");
    proc.file(QStringLiteral("314/comm"), "bash\n");
    EXPECT_EQ(labelsOf(tw::sm::copyAllSystemJobDictionaries()), QStringList{QStringLiteral("org.example.job")});
    proc.file(QStringLiteral("315/comm"), "crond\n");
    // One plist plus the daily and monthly folders make 3.
    EXPECT_EQ(labelsOf(tw::sm::copyAllSystemJobDictionaries()).size(), 3);
}

TEST_F(PeriodicPanelTest, AMissingJobSwitchesItsRowOffUntilFixed)
{
    OPXAllPeriodics task;
    QList<quint64> counts;
    // Collects each reported count, so that the test sees how often it was sent as well as its
    // value.
    QObject::connect(&task, &OPXMaintenanceObject::countOfSelectedSubtasksChanged, &task,
                     [&](quint64 count) { counts.append(count); });
    waitForCheck(task, [&] { task.loadPanel(); });
    const auto rows = task.rows();
    // Row order is daily, weekly, monthly; only index 1 lacks a job on this machine.
    EXPECT_EQ(rows[1]->selectionState(), 0);
    EXPECT_TRUE(rows[1]->daemonInErrorState());
    EXPECT_EQ(rows[1]->daemonErrorSateImage(), QStringLiteral("WarningYellowCircle"));
    for (int i : {0, 2}) {
        EXPECT_EQ(rows[i]->selectionState(), 1);
        EXPECT_FALSE(rows[i]->daemonInErrorState());
        EXPECT_EQ(rows[i]->daemonErrorSateImage(), QStringLiteral("GreenTick"));
    }
    // One report for the whole check: three rows less the weekly one give 2.
    EXPECT_EQ(counts, QList<quint64>{2});

    // Switched on by hand, the weekly row stays on: its scripts run by hand
    // whether or not they are scheduled, and the warning stays.
    rows[1]->setSelectionState(1);
    EXPECT_EQ(task.countOfSelectedSubtasks(), 3u);
    waitForCheck(task, [&] { task.updatePeriodics(); });
    EXPECT_EQ(rows[1]->selectionState(), 1);
    EXPECT_TRUE(rows[1]->daemonInErrorState());
    // Off again, so that the failed fix further down can be seen not to switch it on.
    rows[1]->setSelectionState(0);

    // All off: the count is 0.
    rows[0]->setSelectionState(0);
    rows[2]->setSelectionState(0);
    EXPECT_EQ(task.countOfSelectedSubtasks(), 0u);

    // "Fix now" of the monthly row loads its job; success switches it on.
    task.fixNow(5);
    EXPECT_TRUE(executor.calls.isEmpty());
    // The monthly row was switched off above, which makes its return to 1 the effect of the fix.
    task.fixNow(2);
    ASSERT_EQ(executor.calls.size(), 1);
    EXPECT_EQ(executor.calls[0].path, QStringLiteral("/bin/launchctl"));
    EXPECT_EQ(executor.calls[0].arguments,
              (QStringList{QStringLiteral("load"), QStringLiteral("-w"), QStringLiteral("-F"),
                           QStringLiteral("/System/Library/LaunchDaemons/com.apple.periodic-monthly.plist")}));
    // Answering the helper call leads to a new check, so the row is read after that check has been
    // applied.
    waitForCheck(task, [&] { executor.finish(0); });
    EXPECT_EQ(rows[2]->selectionState(), 1);

    // A failed fix leaves the row as it was.
    task.fixNow(1);
    // The second recorded call, for the weekly row, ends with an error; a check follows here too.
    waitForCheck(task, [&] { executor.finish(1, tw::Error(QStringLiteral("NSPOSIXErrorDomain"), 1)); });
    EXPECT_EQ(rows[1]->selectionState(), 0);

    // No list at all: every job counts as present (a check under way when
    // asked is followed by a fresh one).
    systemdAnswers = false;
    task.updatePeriodics();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rows[1]->daemonInErrorState(); }, 5000));
}

TEST(PeriodicParsersTest, JobListOutputAndLogDates)
{
    // A header line alone gives no list, which is not the same as an empty one.
    EXPECT_FALSE(OPXLaunchdTaskAccessor::listOfReverseDNSFromString(QStringLiteral("PID\tStatus\tLabel")));
    // The label is the third tab-separated column. A job without a process, shown by "-", is
    // listed like one that has a number.
    EXPECT_EQ(OPXLaunchdTaskAccessor::listOfReverseDNSFromString(
                  QStringLiteral("PID\tStatus\tLabel\n-\t0\tcom.apple.periodic-daily\n42\t0\tcom.example.agent")),
              (QStringList{QStringLiteral("com.apple.periodic-daily"), QStringLiteral("com.example.agent")}));

    const QDateTime last(QDate(2026, 12, 13), QTime(3, 15, 1), QTimeZone::utc());
    // The log holds two dates and the later line wins, although plain text and blank lines follow
    // it. The hour may be a single digit, as in 3:15:01.
    EXPECT_EQ(OPXAllPeriodics::dateFromLogText(QStringLiteral("Sat Dec 12 3:15:00 UTC 2026\nRemoving old temporary files:\n"
                                                              "Sun Dec 13 3:15:01 UTC 2026\nno date here\n\n  \n")),
              last);
    EXPECT_FALSE(OPXAllPeriodics::dateFromLogText(QStringLiteral("Removing old files\n\n")).isValid());
    // The period's name is put in lower case: Weekly gives weekly.out.
    EXPECT_TRUE(OPXAllPeriodics::logFilePathForPeriodicName(QStringLiteral("Weekly")).endsWith(QStringLiteral("/var/log/weekly.out")));
}

TEST_F(PeriodicPanelTest, EachCheckListsTheJobsOnceOffTheMainThread)
{
    // Written on the checking thread and read by the test, hence the atomics.
    struct Listing {
        std::atomic<int> count{0};
        std::atomic<bool> onMainThread{false};
    };
    // Shared by the test and the listers, so it stays alive whichever of them is destroyed last.
    auto listing = std::make_shared<Listing>();
    class CountingLister : public OPXLaunchdProtocol {
    public:
        explicit CountingLister(std::shared_ptr<Listing> listing) : m_listing(std::move(listing)) {}
        void listLaunchdLoadedJobs(JobsBlock block) override
        {
            ++m_listing->count;
            if (QThread::currentThread() == qApp->thread())
                m_listing->onMainThread = true;
            // Answers inside the call, and with the daily job only, so the other two rows have to
            // come out as missing.
            block(QStringList{QStringLiteral("com.apple.periodic-daily")});
        }

    private:
        std::shared_ptr<Listing> m_listing;
    };

    OPXAllPeriodics task;
    // The factory makes a new lister when asked, but they all add to the same counter; a count of
    // 1 therefore rules out a second lister as well as a second call.
    task.launchd().setConcreteWrapperClass([listing] { return std::make_unique<CountingLister>(listing); });
    waitForCheck(task, [&] { task.updatePeriodics(); });
    EXPECT_EQ(listing->count, 1) << "one listing for the three rows";
    EXPECT_FALSE(listing->onMainThread);
    EXPECT_FALSE(task.rows()[0]->daemonInErrorState());
    // The fixture does have a cron.monthly folder, so this error shows that the lister's answer
    // was used and not the machine's own jobs.
    EXPECT_TRUE(task.rows()[2]->daemonInErrorState());
}
