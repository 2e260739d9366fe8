// One maintenance run whose root task goes through the real helper, with a
// fixture program standing in for the system's on the helper's test list.
#include "MaintenanceTestSupport.h"

#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/HelperFixture.h"

#include "Classes/Plugins/Maintenance/OPXMaintenanceTasksExecutor.h"
#include "Classes/Plugins/Maintenance/OPXSpotlightDatabaseRebuilder.h"
#include "tests/support/FakeClock.h"

#include <QTimeZone>

using namespace tw::test;

namespace {

// Sends a maintenance task through the helper process and checks both ends of the trip: the marker
// file the program leaves and the result and date seen on the application's side. SetUp writes the
// job, builds the defaults and connects the executor before handing that executor to the
// maintenance objects. The test then scripts a fixture program, points the helper at its folder,
// and runs the task twice, the second time with the program removed.
class MaintenanceHelperRunTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        // A skip raised further down returns just from the function that raised it, so SetUp has
        // to stop here itself.
        if (IsSkipped())
            return;
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("com.zavrin.Tidewell.test.maintenance.helper"));
        OPXMaintenancePreferences::setUserDefaults(m_defaults.get());
        m_executor.setApplicationBundlePath(bundleCarryingHelper());
        // A fatal failure here leaves SetUp before the executor is shared, and the test body does
        // not run; TearDown still does.
        ASSERT_TRUE(connectClient(m_executor).installed);
        OPXMaintenanceObject::setTaskExecutor(&m_executor);
    }
    void TearDown() override
    {
        // Both setters were given raw pointers, so they are cleared before m_defaults is destroyed
        // here and m_executor goes with the fixture.
        OPXMaintenanceObject::setTaskExecutor(nullptr);
        OPXMaintenancePreferences::setUserDefaults(nullptr);
        m_defaults.reset();
        HelperProcessTest::TearDown();
    }

    // The helper looks the table's programs up in the fixture folder only.
    void useFixturePrograms()
    {
        const QString folder = env().rootPath(QStringLiteral("Library/Preferences"));
        QDir().mkpath(folder);
        // The settings file is named after the helper's service, and its folder list has one
        // entry, the same usr/local/bin from which the test later removes updatedb.
        ASSERT_TRUE(tw::writePropertyListFile(
            folder + QLatin1Char('/') + LUNHelperProtocol::kServiceName + QStringLiteral(".plist"),
            QVariantMap{{QStringLiteral("ProgramFolders"), QVariantList{env().rootPath(QStringLiteral("usr/local/bin"))}}},
            tw::PropertyListFormat::Xml));
    }

    OPXPrivilegedTaskExecutor m_executor;
    std::unique_ptr<tw::UserDefaults> m_defaults;
};

} // namespace

TEST_F(MaintenanceHelperRunTest, ASpotlightRebuildRunsItsMappedProgramAsRootAndStampsTheDate)
{
    FakeClock clock(QDateTime(QDate(2026, 7, 1), QTime(8, 0), QTimeZone::utc()));
    const QString marker = env().base() + QStringLiteral("/updatedb-ran");
    // The script writes its user id to the marker, so one file shows both that the program ran and
    // as whom: root leaves "0" and a newline, which is trimmed before the comparison.
    script(QStringLiteral("updatedb"), "id -u > " + QFile::encodeName(marker));
    useFixturePrograms();

    auto task = std::make_shared<OPXSpotlightDatabaseRebuilder>();
    OPXMaintenanceTasksExecutor executor;
    executor.addTask(task);
    bool done = false;
    tw::OptionalError result;
    QList<tw::OptionalError> progress;
    executor.executeAll({}, [&](OPXMaintenanceObject *, const tw::OptionalError &error) { progress.append(error); },
                        [&](const tw::OptionalError &error) {
                            done = true;
                            result = error;
                        });
    // The answer comes from another process, so the event loop has to turn until the completion
    // sets done, for at most 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_FALSE(result) << qPrintable(result ? result->localizedDescription : QString());
    EXPECT_EQ(progress.size(), 1);
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(ran.readAll().trimmed(), QByteArray("0"));
    EXPECT_EQ(task->lastRunnedDate(), clock.now());

    // Without the program the run fails with its name, and no date is stamped.
    QFile::remove(env().rootPath(QStringLiteral("usr/local/bin/updatedb")));
    // The clock moves from 08:00:00 to 08:01:00, so a date stamped by the failing run would differ
    // from the first one.
    clock.advance(60);
    executor.addTask(task);
    done = false;
    executor.executeAll({}, {}, [&](const tw::OptionalError &error) {
        done = true;
        result = error;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->localizedDescription.contains(QStringLiteral("updatedb is not installed on this computer.")));
    EXPECT_EQ(task->lastRunnedDate(), clock.now().addSecs(-60));
}
