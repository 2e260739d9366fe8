// Starts the real main application offscreen in a temporary home and has it
// quit through the distributed "com.orlanex.terminate" notification, first on
// a first launch, then on a later one that opens the scan reminder. The
// backup index is loaded at launch and saved at quit: a restore point made
// before the first start is still listed afterwards, and one whose copy has
// gone is dropped from the stored index.
//
// The notification goes to every process on the bus, so the test runs itself
// again on a private session bus: tests running beside it never see it.
#include "TestPaths.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/Plugins/OPXPluginInfo.h"
#include "core/OPXConstants.h"
#include "tests/support/PrivateBusRerun.h"
#include "tests/support/Processes.h"
#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUuid>

class ShellSmoke : public tw::test::TempEnvironmentTest {};

namespace {
const char kPrivateBusVariable[] = "TIDEWELL_SMOKE_ON_PRIVATE_BUS";

class CachesCleaner : public OPXPluginInfo {
public:
    QString identifier() const override { return QStringLiteral("cachesCleaner"); }
    QString name() const override { return QStringLiteral("Caches"); }
    QString iconName() const override { return QStringLiteral("Caches_24x24"); }
};

// Completed restore points of one set-aside file each, written into the
// application's own defaults domain; the second one's copy is missing.
void seedRestorePoints(const QString &originalPath, const QString &lostPath)
{
    tw::UserDefaults defaults(kOPXMainApplicationBundleIdentifier);
    QVFileBackupsStorage storage(defaults, nullptr);
    QVFileBackupsManager manager(&storage);
    const QVFilesBackupUnitPtr unit = manager.createBackupForPlugin(OPXBackupOwnerForPlugin(CachesCleaner()));
    const QVFileBackupInfoPtr info = unit->backup(originalPath, 3);
    QDir().mkpath(QFileInfo(info->temporaryFileLocationPath).absolutePath());
    QFile copy(info->temporaryFileLocationPath);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("abc");
    copy.close();
    unit->addFileBackUpInfo(info);
    unit->setCompletedUnit(true);
    const QVFilesBackupUnitPtr lost = manager.createBackupForPlugin(OPXBackupOwnerForPlugin(CachesCleaner()));
    lost->addFileBackUpInfo(lost->backup(lostPath, 5));
    lost->setCompletedUnit(true);
    ASSERT_TRUE(storage.saveBackupInfosIntoDisk());
}

QList<QVFilesBackupUnitPtr> storedRestorePoints()
{
    tw::UserDefaults defaults(kOPXMainApplicationBundleIdentifier);
    QVFileBackupsStorage storage(defaults, nullptr);
    storage.readBackupInfosFromDisk();
    return storage.backupsList();
}
} // namespace

TEST_F(ShellSmoke, MainApplicationQuitsOnTerminateNotification)
{
    const QString program = QStringLiteral(TIDEWELL_BUILD_DIR "/Tidewell.app/Contents/MacOS/Tidewell");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the main application is not built";

    if (!qEnvironmentVariableIsSet(kPrivateBusVariable)) {
        tw::test::rerunOnPrivateBus(kPrivateBusVariable);
        return;
    }

    auto &center = tw::DistributedNotificationCenter::defaultCenter();
    if (!center.isAvailable())
        GTEST_SKIP() << "no session bus";

    const QString original = env().homePath(QStringLiteral("Library/Caches/com.example/blob"));
    seedRestorePoints(original, env().homePath(QStringLiteral("Library/Logs/gone.log")));
    const auto storedIndex = [] {
        return tw::UserDefaults::persistentDomain(kOPXMainApplicationBundleIdentifier).value(QVFileBackupsStorage::kIndexKey);
    };
    const QVariant seededIndex = storedIndex();
    ASSERT_TRUE(seededIndex.isValid());
    {
        // A running scan holds the quit question open: the first launch's
        // Quick Cleanup scan runs with every cleaner turned off.
        tw::UserDefaults defaults(kOPXMainApplicationBundleIdentifier);
        QVariantMap off;
        for (const QString &cleaner :
             {kOPXBrokenPreferencesCleanerIdentifier, kOPXLeftoverItemsCleanerIdentifier,
              kOPXLeftoverLoginItemsCleanerIdentifier, kOPXBinariesCleanerIdentifier, kOPXLanguagesCleanerIdentifier,
              kOPXCachesCleanerIdentifier, kOPXLogsCleanerIdentifier, kOPXJunkFilesCleanerIdentifier,
              kOPXiOSPhotoCacheCleanerIdentifier})
            off.insert(cleaner, 0);
        defaults.setObject(QStringLiteral("FastCleanUpPlugin"), off);
        ASSERT_TRUE(defaults.synchronize());
    }

    // Every program the application starts (the status-menu helper it
    // registers, the root helper's daemon) carries this launch's token and is
    // ended by the test; after the quit nothing named after the application
    // may be left.
    const QByteArray token = "TIDEWELL_SMOKE_LAUNCH=" + QUuid::createUuid().toByteArray(QUuid::Id128);
    const auto endWhatTheLaunchStarted = [&token] {
        QStringList names;
        for (const tw::test::ProcessInfo &process : tw::test::endProcessesWithEnvironmentEntry(token))
            names.append(process.name);
        return names;
    };

    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QString::fromLatin1(token.left(token.indexOf('='))),
                           QString::fromLatin1(token.mid(token.indexOf('=') + 1)));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(program, {});
        ASSERT_TRUE(app.waitForStarted(10000));

        // The notification is lost while the application is still starting,
        // so it is posted again until the process ends.
        QElapsedTimer timer;
        timer.start();
        while (app.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
            center.postNotification(kOPXTerminateNotification);
            app.waitForFinished(250);
        }
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
            endWhatTheLaunchStarted();
            FAIL() << "the application did not quit";
        }
        const QStringList left = endWhatTheLaunchStarted();
        EXPECT_FALSE(left.contains(kOPXProductName)) << left.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
    }

    // Start-up ran: the log in the support folder and the install date exist.
    EXPECT_TRUE(QFileInfo::exists(env().homePath(QStringLiteral("Library/Application Support/Tidewell/Tidewell.log"))));
    EXPECT_TRUE(tw::UserDefaults::persistentDomain(kOPXMainApplicationBundleIdentifier).contains(kOPXInstallDateKey));
    EXPECT_NE(storedIndex(), seededIndex);
    const QList<QVFilesBackupUnitPtr> points = storedRestorePoints();
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points.first()->pluginOwnerIdentifier(), QStringLiteral("cachesCleaner"));
    EXPECT_EQ(points.first()->pluginOwnerIconName(), QStringLiteral("Caches_24x24"));
    EXPECT_TRUE(points.first()->descriptionsFilesForBackup().contains(original));
}
