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
#include "Platform/Foundation/BaseDirectories.h"
#include "tests/support/FakeClock.h"

#include <QTimeZone>

using namespace tw::test;

namespace {

class MaintenanceFixtureSystemsTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("com.zavrin.Tidewell.test.maintenance.fixtures"));
        OPXMaintenancePreferences::setUserDefaults(m_defaults.get());
        m_executor.setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(m_executor).installed);
        OPXMaintenanceObject::setTaskExecutor(&m_executor);
        // The helper looks the table's programs up in the fixture folder only.
        const QString folder = env().rootPath(QStringLiteral("Library/Preferences"));
        QDir().mkpath(folder);
        QDir().mkpath(programs());
        ASSERT_TRUE(tw::writePropertyListFile(
            folder + QLatin1Char('/') + LUNHelperProtocol::kServiceName + QStringLiteral(".plist"),
            QVariantMap{{QStringLiteral("ProgramFolders"), QVariantList{programs()}}}, tw::PropertyListFormat::Xml));
    }
    void TearDown() override
    {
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
        script(name, "echo \"" + name.toUtf8() + " $*\" >> " + QFile::encodeName(marker()) + "\n" + more);
    }
    QStringList ran()
    {
        QFile file(marker());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Runs the task once and answers its one completion.
    tw::OptionalError runTask(OPXMaintenanceObject &task)
    {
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

void expectOutcome(const tw::OptionalError &result, Outcome outcome)
{
    const QString text = result ? result->localizedDescription : QString();
    switch (outcome) {
    case Outcome::Done:
        EXPECT_FALSE(result) << qPrintable(text);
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
    OPXFlushDNSCache task;
    const tw::OptionalError result = runTask(task);
    expectOutcome(result, Outcome::Failed);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->localizedDescription.contains(QStringLiteral("Failed to flush caches")));
    EXPECT_FALSE(task.lastRunnedDate().isValid());
}

TEST_F(MaintenanceFixtureSystemsTest, PeriodicScriptsRunEachSelectedPeriodAndReportEachResult)
{
    FakeClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 0), QTimeZone::utc()));
    OPXAllPeriodics task;
    ASSERT_EQ(task.rows().size(), 3);

    // Nothing to run the scripts with: skipped, saying why.
    task.rows()[1]->setSelectionState(0);
    tw::OptionalError result = runTask(task);
    expectOutcome(result, Outcome::Skipped);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->localizedDescription.contains(QStringLiteral("run-parts is not installed on this computer.")))
        << qPrintable(result->localizedDescription);
    EXPECT_FALSE(task.lastRunnedDate().isValid());

    // Daily and monthly selected: run-parts once for each, in order.
    recordingProgram(QStringLiteral("run-parts"));
    result = runTask(task);
    expectOutcome(result, Outcome::Done);
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("run-parts --report /etc/cron.daily"),
                                  QStringLiteral("run-parts --report /etc/cron.monthly")}));
    EXPECT_EQ(task.lastRunnedDate(), clock.now());

    // One period failing: the others still run, and the result names each.
    QFile::remove(marker());
    clock.advance(60);
    recordingProgram(QStringLiteral("run-parts"),
                     "case \"$2\" in */cron.weekly) echo 'weekly script broke' >&2; exit 1;; esac");
    task.turnOnAllSubtasks();
    result = runTask(task);
    expectOutcome(result, Outcome::Failed);
    EXPECT_EQ(ran().size(), 3);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->localizedDescription,
              QStringLiteral("Daily: done; Weekly: weekly script broke; Monthly: done"));
    EXPECT_EQ(task.lastRunnedDate(), clock.now().addSecs(-60)) << "a failed run stamps nothing";
}

TEST_F(MaintenanceFixtureSystemsTest, ApplicationDatabaseRebuildAlsoRefreshesTheUsersOwnFolder)
{
    FakeClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 0), QTimeZone::utc()));
    // The user's step runs in this process from its own program folder.
    const QString userPrograms = env().base() + QStringLiteral("/user-bin");
    QDir().mkpath(userPrograms);
    const QString userMarker = env().base() + QStringLiteral("/user-ran");
    {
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
    EXPECT_FALSE(QFile::exists(userMarker));

    const QString applications = tw::xdgDataHome() + QStringLiteral("/applications");
    QDir().mkpath(applications);
    QFile::remove(marker());
    expectOutcome(runTask(task), Outcome::Done);
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("update-desktop-database "),
                                  QStringLiteral("update-mime-database /usr/share/mime")}));
    QFile user(userMarker);
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_EQ(user.readAll().trimmed(), applications.toUtf8());
    EXPECT_EQ(task.lastRunnedDate(), clock.now());
}
