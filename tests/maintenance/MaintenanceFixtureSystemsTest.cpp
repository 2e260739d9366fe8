// The root maintenance tasks against fixture systems: the real helper runs
// them with fixture programs standing in for the machine's (or with none),
// and each task ends done, skipped or failed as what happened warrants.
#include "MaintenanceTestSupport.h"

#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/HelperFixture.h"

#include "Classes/Plugins/Maintenance/OPXAllPeriodics.h"
#include "Classes/Plugins/Maintenance/OPXFlushDNSCache.h"
#include "Classes/Plugins/Maintenance/OPXLaunchServiceRebuilder.h"
#include "Classes/Plugins/Maintenance/OPXPeriodicUIObject.h"
#include "Classes/Plugins/Maintenance/ui/OPXFixNowButtonCell.h"
#include "Classes/Plugins/Maintenance/OPXTaskUIObject.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceAdditionalView.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceResultCell.h"
#include "Classes/Plugins/Maintenance/ui/OPXPeriodicsTableModel.h"
#include "Platform/Foundation/BaseDirectories.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TreeBuilder.h"

#include <QTableView>
#include <QTimeZone>

using namespace tw::test;

namespace {

// Each test runs a task in this process while its privileged commands go through m_executor to the
// helper process. The helper finds its programs in one fixture folder, where small shell scripts
// append what they were called with to a marker file. A test therefore judges a task three ways:
// by its completion, by the marker's lines and by the last-run date in the defaults.
class MaintenanceFixtureSystemsTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        // A skip raised in the base SetUp returns from that function alone, so it has to be asked
        // for here before the rest goes on to use the helper.
        if (IsSkipped())
            return;
        // A defaults domain of its own keeps the last-run dates written by these tests apart from
        // other settings.
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("com.zavrin.Tidewell.test.maintenance.fixtures"));
        OPXMaintenancePreferences::setUserDefaults(m_defaults.get());
        m_executor.setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(m_executor).installed);
        OPXMaintenanceObject::setTaskExecutor(&m_executor);
        // The helper looks the table's programs up in the fixture folder only.
        const QString folder = env().rootPath(QStringLiteral("Library/Preferences"));
        QDir().mkpath(folder);
        QDir().mkpath(programs());
        // The list is named after the helper's service and sits in the preferences folder under
        // the fixture root. Its ProgramFolders entry holds the single folder programs(), so a
        // program the machine really has does not count as installed, and an empty folder means
        // that nothing is.
        ASSERT_TRUE(tw::writePropertyListFile(
            folder + QLatin1Char('/') + LUNHelperProtocol::kServiceName + QStringLiteral(".plist"),
            QVariantMap{{QStringLiteral("ProgramFolders"), QVariantList{programs()}}}, tw::PropertyListFormat::Xml));
    }
    // Runs after a skipped SetUp too, so each step has to work when nothing was set. The task
    // executor and the user defaults are held elsewhere as plain pointers to this fixture's
    // members; they are set to null before m_defaults is destroyed and before m_executor goes with
    // the fixture.
    void TearDown() override
    {
        OPXAlertPresenter::clearAnswers();
        OPXAlertPresenter::setObserver({});
        tw::HardwareRoots::reset();
        OPXLaunchServiceRebuilder::setUserProgramFolders({});
        OPXMaintenanceObject::setTaskExecutor(nullptr);
        OPXMaintenancePreferences::setUserDefaults(nullptr);
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    QString programs() { return env().rootPath(QStringLiteral("usr/local/bin")); }
    QString marker() { return env().base() + QStringLiteral("/ran"); }
    // A fixture program that appends its name and arguments to the marker.
    void recordingProgram(const QString &name, const QByteArray &more = {})
    {
        // The name and arguments are recorded before the extra lines run, so a program that is
        // told to fail still leaves its line. With no arguments "$*" is empty and the line ends in
        // a space, which is why expected lines such as "update-desktop-database " carry one.
        script(name, "echo \"" + name.toUtf8() + " $*\" >> " + QFile::encodeName(marker()) + "\n" + more);
    }
    // The machine's /etc with a script in the cron folder of each period
    // named; the other periods have no folder.
    QString cronFolders(const QStringList &withScripts)
    {
        const QString etc = env().base() + QStringLiteral("/etc");
        // Starts from nothing, so a period set up by an earlier call does not linger as a folder
        // in this one.
        QDir(etc).removeRecursively();
        TreeBuilder tree(etc);
        // Creates the etc folder itself, which has to exist even when no period is named.
        tree.dir(QString());
        for (const QString &period : withScripts) {
            const QString script = tree.file(QStringLiteral("cron.") + period + QStringLiteral("/logrotate"), "#!/bin/sh\n");
            // Without the execute bit the script would count as one run-parts leaves alone, and
            // the period would be skipped as empty.
            QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
        }
        tw::HardwareRoots roots;
        roots.etc = etc;
        // This redirects what the task sees in this process when it looks for scripts. The command
        // sent to the helper still names the real path, so the marker shows /etc/cron.daily and
        // not the fixture folder.
        tw::HardwareRoots::setCurrent(roots);
        return etc;
    }
    QStringList ran()
    {
        QFile file(marker());
        // No marker file means that no fixture program ran, which is an empty list and not an
        // error.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Runs the task once and answers its one completion.
    tw::OptionalError runTask(OPXMaintenanceObject &task)
    {
        // A flag of its own is needed because an empty error is also a valid completion, so the
        // result cannot tell "not finished yet" from "finished well".
        bool done = false;
        tw::OptionalError result;
        task.run({}, [&](const tw::OptionalError &error) {
            done = true;
            result = error;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return result;
    }

    OPXPrivilegedTaskExecutor m_executor;
    std::unique_ptr<tw::UserDefaults> m_defaults;
};

enum class Outcome { Done, Skipped, Failed };

// Maps a completion to the three ways a task can end; the description is read just to make a
// failed expectation readable.
void expectOutcome(const tw::OptionalError &result, Outcome outcome)
{
    const QString text = result ? result->localizedDescription : QString();
    switch (outcome) {
    case Outcome::Done:
        // Done does not mean that there is no error object: a task that left out some parts
        // completes with code 0 and a description naming them, as the periodic scripts do when one
        // folder is missing.
        EXPECT_TRUE(!result || result->code == 0) << qPrintable(text);
        break;
    case Outcome::Skipped:
        EXPECT_TRUE(OPXMaintenanceObject::isSkipped(result)) << qPrintable(text);
        break;
    case Outcome::Failed:
        EXPECT_TRUE(OPXMaintenanceObject::isFailure(result)) << qPrintable(text);
        break;
    }
}

} // namespace

// The first row installs both programs and expects resolvectl alone to run, which pins the
// preference between them; nscd gets its turn when resolvectl is absent.
TEST_F(MaintenanceFixtureSystemsTest, DNSFlushUsesTheResolverThatRunsHereOrIsSkipped)
{
    FakeClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 0), QTimeZone::utc()));
    const struct {
        const char *name;
        QStringList installed;
        QStringList ran;
        Outcome outcome;
        QString reason;
    } rows[] = {
        {"systemd-resolved", {QStringLiteral("resolvectl"), QStringLiteral("nscd")},
         {QStringLiteral("resolvectl flush-caches")}, Outcome::Done, {}},
        {"nscd", {QStringLiteral("nscd")}, {QStringLiteral("nscd --invalidate=hosts")}, Outcome::Done, {}},
        {"neither", {}, {}, Outcome::Skipped, QStringLiteral("This system keeps no DNS cache")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Programs, marker and stored date all go back to nothing for each row. A leftover
        // resolvectl would be picked in the "nscd" row, and a leftover date would make the skipped
        // row look as if it had been stamped.
        QDir(programs()).removeRecursively();
        QDir().mkpath(programs());
        QFile::remove(marker());
        m_defaults->removeObject(QStringLiteral("DNSLastFlushed"));
        for (const QString &program : row.installed)
            recordingProgram(program);

        OPXFlushDNSCache task;
        const tw::OptionalError result = runTask(task);
        expectOutcome(result, row.outcome);
        EXPECT_EQ(ran(), row.ran);
        if (!row.reason.isEmpty()) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->localizedDescription, row.reason);
        }
        EXPECT_EQ(task.lastRunnedDate().isValid(), row.outcome == Outcome::Done) << "only work done is stamped";
    }

    // A resolver that fails is a failure with its own words, never done.
    recordingProgram(QStringLiteral("resolvectl"), "echo 'Failed to flush caches' >&2; exit 1");
    // The last row of the table installed nothing and stamped nothing, so the failing resolvectl
    // is the one program present and the date checked below starts out invalid.
    OPXFlushDNSCache task;
    const tw::OptionalError result = runTask(task);
    expectOutcome(result, Outcome::Failed);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->localizedDescription.contains(QStringLiteral("Failed to flush caches")));
    EXPECT_FALSE(task.lastRunnedDate().isValid());
}

// One task object goes through three runs here, so its selection and its last-run date carry over
// from each run to the next.
TEST_F(MaintenanceFixtureSystemsTest, PeriodicScriptsRunEachSelectedPeriodAndReportEachResult)
{
    FakeClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 0), QTimeZone::utc()));
    cronFolders({QStringLiteral("daily"), QStringLiteral("weekly"), QStringLiteral("monthly")});
    OPXAllPeriodics task;
    // The rows stand in the order daily, weekly, monthly; index 1 below is therefore the weekly
    // one.
    ASSERT_EQ(task.rows().size(), 3);

    // Nothing to run the scripts with: skipped, saying why.
    task.rows()[1]->setSelectionState(0);
    // SetUp left the program folder empty, so run-parts cannot be found although all three cron
    // folders hold a script.
    tw::OptionalError result = runTask(task);
    expectOutcome(result, Outcome::Skipped);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->localizedDescription.contains(QStringLiteral("run-parts is not installed on this computer.")))
        << qPrintable(result->localizedDescription);
    EXPECT_FALSE(task.lastRunnedDate().isValid());

    // Daily and monthly selected: run-parts once for each, in order.
    recordingProgram(QStringLiteral("run-parts"));
    // Weekly is still deselected from the run before, which leaves two commands.
    result = runTask(task);
    expectOutcome(result, Outcome::Done);
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("run-parts --report /etc/cron.daily"),
                                  QStringLiteral("run-parts --report /etc/cron.monthly")}));
    EXPECT_EQ(task.lastRunnedDate(), clock.now());

    // One period failing: the others still run, and the result names each.
    QFile::remove(marker());
    // Moves the clock from 08:00 to 08:01, so that a stamp written by the failing run would differ
    // from the one left by the good run.
    clock.advance(60);
    // The recorded call is "run-parts --report /etc/cron.weekly", so "$2" is the folder. The case
    // fails for weekly alone, and its stderr text becomes that period's part of the result.
    recordingProgram(QStringLiteral("run-parts"),
                     "case \"$2\" in */cron.weekly) echo 'weekly script broke' >&2; exit 1;; esac");
    // Selects weekly again, which is what brings the count of commands to three.
    task.turnOnAllSubtasks();
    result = runTask(task);
    expectOutcome(result, Outcome::Failed);
    EXPECT_EQ(ran().size(), 3);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->localizedDescription,
              QStringLiteral("Daily: done; Weekly: weekly script broke; Monthly: done"));
    // The clock now reads 08:01 and the date is still 08:00, the time of the successful run.
    EXPECT_EQ(task.lastRunnedDate(), clock.now().addSecs(-60)) << "a failed run stamps nothing";
}

// A period whose scripts folder is missing, or holds nothing run-parts would
// run, is skipped with its reason and never sent; the task is done, and
// dated, when every period that had scripts ran.
TEST_F(MaintenanceFixtureSystemsTest, PeriodsWithoutScriptsAreSkippedWithTheirReason)
{
    FakeClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 0), QTimeZone::utc()));
    recordingProgram(QStringLiteral("run-parts"));
    // Each row names the periods that get a script, the commands expected from them and pieces of
    // the result's text. Pieces are compared because the full text contains the path of the
    // fixture folder.
    const struct {
        const char *name;
        QStringList withScripts;
        QStringList ran;
        Outcome outcome;
        QStringList saying;
    } rows[] = {
        {"no cron.monthly", {QStringLiteral("daily"), QStringLiteral("weekly")},
         {QStringLiteral("run-parts --report /etc/cron.daily"), QStringLiteral("run-parts --report /etc/cron.weekly")},
         Outcome::Done, {QStringLiteral("Monthly skipped: "), QStringLiteral("/cron.monthly does not exist")}},
        {"an empty cron.weekly", {QStringLiteral("daily"), QStringLiteral("monthly")},
         {QStringLiteral("run-parts --report /etc/cron.daily"), QStringLiteral("run-parts --report /etc/cron.monthly")},
         Outcome::Done, {QStringLiteral("Weekly skipped: "), QStringLiteral("/cron.weekly holds no scripts")}},
        {"no scripts at all", {}, {}, Outcome::Skipped,
         {QStringLiteral("Daily: "), QStringLiteral("/cron.daily does not exist"), QStringLiteral("Monthly: ")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString etc = cronFolders(row.withScripts);
        // What run-parts leaves alone: hidden names, names with a dot, files
        // that are not executable.
        TreeBuilder weekly(etc + QStringLiteral("/cron.weekly"));
        weekly.file(QStringLiteral(".placeholder"), "# keep\n");
        weekly.file(QStringLiteral("README"), "not a script\n");
        // The file is executable on purpose, so the dot in its name is the one thing that rules it
        // out; README is the reverse case, a fitting name without the execute bit.
        QFile::setPermissions(weekly.file(QStringLiteral("backup.sh"), "#!/bin/sh\n"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::remove(marker());
        // A date stored by the previous row would make the last one, where all periods are
        // skipped, appear to have run.
        m_defaults->removeObject(QStringLiteral("PeriodicsLastRunned"));

        OPXAllPeriodics task;
        const tw::OptionalError result = runTask(task);
        expectOutcome(result, row.outcome);
        EXPECT_EQ(ran(), row.ran);
        // Holds for the Done rows as well: their result is a code 0 error that carries the reason
        // for the period left out.
        ASSERT_TRUE(result) << "the skipped period is named";
        for (const QString &text : row.saying)
            EXPECT_TRUE(result->localizedDescription.contains(text)) << qPrintable(result->localizedDescription);
        EXPECT_EQ(task.lastRunnedDate().isValid(), row.outcome == Outcome::Done);
    }
}

// The database task runs whichever of its programs is installed, and is
// skipped only when neither is; its closing text names what it rebuilt.
TEST_F(MaintenanceFixtureSystemsTest, ApplicationDatabaseRebuildRunsWhicheverProgramIsInstalled)
{
    FakeClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 0), QTimeZone::utc()));
    // With the user's applications folder present and no program in the user's own program folder,
    // the expected texts also show that this missing program does not change the outcome or the
    // wording.
    QDir().mkpath(tw::xdgDataHome() + QStringLiteral("/applications"));
    const QString userPrograms = env().base() + QStringLiteral("/user-bin");
    QDir().mkpath(userPrograms);
    OPXLaunchServiceRebuilder::setUserProgramFolders({userPrograms}); // none for the user's step
    // One installed program is enough for Done, and the closing text then names the missing one;
    // it takes both missing to be skipped. The "Skipped: " in front of the last text is added by
    // the result cell, not by the task.
    const struct {
        const char *name;
        QStringList installed;
        QStringList ran;
        Outcome outcome;
        QString closing; // the run screen's text for the task
    } rows[] = {
        {"both", {QStringLiteral("update-desktop-database"), QStringLiteral("update-mime-database")},
         {QStringLiteral("update-desktop-database "), QStringLiteral("update-mime-database /usr/share/mime")}, Outcome::Done,
         QStringLiteral("Application databases rebuilt")},
        {"only the MIME database", {QStringLiteral("update-mime-database")},
         {QStringLiteral("update-mime-database /usr/share/mime")}, Outcome::Done,
         QStringLiteral("Application databases rebuilt (only the MIME database: update-desktop-database is not "
                        "installed on this computer)")},
        {"only the application database", {QStringLiteral("update-desktop-database")},
         {QStringLiteral("update-desktop-database ")}, Outcome::Done,
         QStringLiteral("Application databases rebuilt (only the application database: update-mime-database is not "
                        "installed on this computer)")},
        {"neither", {}, {}, Outcome::Skipped,
         QStringLiteral("Skipped: Neither update-desktop-database nor update-mime-database is installed on this computer.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(programs()).removeRecursively();
        QDir().mkpath(programs());
        QFile::remove(marker());
        m_defaults->removeObject(QStringLiteral("LaunchServiceLastRebuilded"));
        for (const QString &program : row.installed)
            recordingProgram(program);

        // Held by a shared pointer because the run screen's row made from it below is given the
        // task in that form.
        auto task = std::make_shared<OPXLaunchServiceRebuilder>();
        const tw::OptionalError result = runTask(*task);
        expectOutcome(result, row.outcome);
        EXPECT_EQ(ran(), row.ran);
        EXPECT_EQ(task->lastRunnedDate().isValid(), row.outcome == Outcome::Done);
        // The run screen's row, in the product's own words.
        tw::Bundle::setMainBundlePath(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle"));
        OPXTaskUIObject shown = OPXTaskUIObject::uiObjectWithTask(task);
        shown.progressState = OPXTaskUIObject::Finished;
        shown.completitionError = result;
        // Compared as standard strings so that a mismatch prints readable text.
        EXPECT_EQ(OPXMaintenanceResultCell::statusText(shown).toStdString(), row.closing.toStdString());
        tw::Bundle::setMainBundlePath(QString());
    }
}

// "Fix now" that cannot turn the scheduler on says why, as the other
// failures do; one that can switches its row on and says nothing.
TEST_F(MaintenanceFixtureSystemsTest, AFixNowThatCannotTurnTheSchedulerOnSaysWhy)
{
    // A machine without systemd or cron: every periodic job is missing.
    TreeBuilder machine(env().base() + QStringLiteral("/machine"));
    // Process 1 is "init" and not systemd, and the one other process is a shell, so neither
    // scheduler is found running; the empty etc folder holds no cron folders either.
    machine.file(QStringLiteral("proc/1/comm"), "init\n");
    machine.file(QStringLiteral("proc/2/comm"), "sh\n");
    tw::HardwareRoots roots;
    roots.proc = machine.path(QStringLiteral("proc"));
    roots.etc = machine.dir(QStringLiteral("etc"));
    tw::HardwareRoots::setCurrent(roots);
    QList<QPair<QString, QString>> alerts;
    // Keeps title and text of each alert in the order shown. It refers to a local list, so the
    // observer has to be gone by the next test; TearDown sees to that.
    OPXAlertPresenter::setObserver([&](OPXAlert *alert) { alerts.append({alert->messageText(), alert->informativeText()}); });

    const struct {
        const char *name;
        const char *systemctl; // its script; none: not installed
        QString saying;
    } rows[] = {
        {"no systemctl", nullptr, QStringLiteral("systemctl is not installed on this computer.")},
        {"systemd not running",
         "echo 'System has not been booted with systemd as init system (PID 1). Can'\\''t operate.' >&2; exit 1",
         QStringLiteral("System has not been booted with systemd as init system (PID 1).")},
        {"turned on", "exit 0", QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the script of the row before; a null entry in the table then leaves systemctl
        // not installed.
        QFile::remove(programs() + QStringLiteral("/systemctl"));
        if (row.systemctl)
            script(QStringLiteral("systemctl"), row.systemctl);
        alerts.clear();
        OPXAllPeriodics task;
        // Declared after the task, so it is destroyed first and the view does not outlive the task
        // it shows.
        std::unique_ptr<QWidget> view(createAdditionalView(&task));
        auto *panel = qobject_cast<OPXAllPeriodicsView *>(view.get());
        ASSERT_TRUE(panel);
        auto *cell = qobject_cast<OPXFixNowButtonCell *>(
            panel->tableView()->itemDelegateForColumn(OPXPeriodicsTableModel::FixNowColumn));
        ASSERT_TRUE(cell);
        // The job's state arrives some time after the view is made, so the click waits until the
        // monthly row is known to be in error.
        ASSERT_TRUE(QTest::qWaitFor([&] { return task.rows()[2]->daemonInErrorState(); }, 5000));
        OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn); // "Fix now"
        // Queued in advance because the second alert follows from the helper's reply. In the
        // "turned on" row no second alert comes and this answer stays in the queue; that row is
        // the last, and TearDown empties the queue.
        OPXAlertPresenter::pushNextAnswer(OPXAlertFirstButtonReturn); // "OK" to what follows
        emit cell->fixNowClicked(2);
        if (row.saying.isEmpty()) {
            // The row becoming selected is the sign of success; there is no alert to wait for, and
            // the one recorded is the confirmation.
            ASSERT_TRUE(QTest::qWaitFor([&] { return task.rows()[2]->selectionState() == 1; }, 30000));
            EXPECT_EQ(alerts.size(), 1) << "only the question";
            continue;
        }
        // The first alert is the confirmation and the second, at index 1, is the report of the
        // failure.
        ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.size() == 2; }, 30000));
        EXPECT_EQ(alerts[1].first, QStringLiteral("The scheduler of the maintenance scripts could not be turned on"));
        EXPECT_TRUE(alerts[1].second.contains(row.saying)) << qPrintable(alerts[1].second);
        // A failed attempt leaves the row as it was: still deselected and still in error.
        EXPECT_EQ(task.rows()[2]->selectionState(), 0);
        EXPECT_TRUE(task.rows()[2]->daemonInErrorState());
    }
}

// The rebuild has two parts, the system's databases through the helper and the user's folder in
// this process. Two markers keep them apart: marker() for the helper's programs and userMarker for
// the user's.
TEST_F(MaintenanceFixtureSystemsTest, ApplicationDatabaseRebuildAlsoRefreshesTheUsersOwnFolder)
{
    FakeClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 0), QTimeZone::utc()));
    // The user's step runs in this process from its own program folder.
    const QString userPrograms = env().base() + QStringLiteral("/user-bin");
    QDir().mkpath(userPrograms);
    const QString userMarker = env().base() + QStringLiteral("/user-ran");
    {
        // Written by hand because recordingProgram serves the helper's programs and its marker.
        // The block closes the file before it is run, and the script records its arguments alone,
        // without a name.
        QFile program(userPrograms + QStringLiteral("/update-desktop-database"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\necho \"$*\" >> " + QFile::encodeName(userMarker) + "\n");
        program.close();
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    }
    OPXLaunchServiceRebuilder::setUserProgramFolders({userPrograms});
    recordingProgram(QStringLiteral("update-desktop-database"));
    recordingProgram(QStringLiteral("update-mime-database"));

    OPXLaunchServiceRebuilder task;
    // No applications folder of the user's own: the system's database alone.
    expectOutcome(runTask(task), Outcome::Done);
    // The user's program is installed, so a missing marker shows that the absent folder is what
    // kept the step from running.
    EXPECT_FALSE(QFile::exists(userMarker));

    const QString applications = tw::xdgDataHome() + QStringLiteral("/applications");
    QDir().mkpath(applications);
    // Clears the lines of the first run, so that the list below holds those of the second alone.
    QFile::remove(marker());
    expectOutcome(runTask(task), Outcome::Done);
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("update-desktop-database "),
                                  QStringLiteral("update-mime-database /usr/share/mime")}));
    QFile user(userMarker);
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    // The whole file equals one path, so the user's program ran once with the applications folder
    // as its argument; trimming removes the newline that echo adds.
    EXPECT_EQ(user.readAll().trimmed(), applications.toUtf8());
    EXPECT_EQ(task.lastRunnedDate(), clock.now());
}
