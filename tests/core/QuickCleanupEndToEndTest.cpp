// A whole Quick Cleanup run against the real root helper on a temporary
// root: the driver scans caches, logs and junk files, the marked items go
// into restore points (junk files are removed outright), and restoring the
// points puts every file back; what was made or changed since the scan stays,
// named with its reason.

#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/core/QuickCleanupTestSupport.h"
#include "tests/helper/HelperFixture.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXStandardRemovalRequests.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/Extensions/OPXRemovalSummary.h"
#include "core/OPXConstants.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "tests/helper/DiskSnapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

using namespace tw::test;

class QuickCleanupEndToEnd : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        if (IsSkipped())
            return;
        // The application makes the shared current progress at start-up; until
        // then the first progress made would take its place.
        LUNProgress::currentProgress();
        OPXQuickCleanupOperation::setPacingEnabled(false);
        m_defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.quickcleanup.e2e.") +
                                                        QUuid::createUuid().toString(QUuid::Id128));
        OPXQuickCleanupPreferences::setDefaults(m_defaults.get());
        m_preferences = std::make_unique<QVPellamyPreferencesController>(*m_defaults);
        OPXQuickCleanupPlugin::setPreferencesController(m_preferences.get());

        m_files.setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(m_files).installed);
        m_storage = std::make_unique<QVFileBackupsStorage>(*m_defaults, &m_files);
        m_backups = std::make_unique<QVFileBackupsManager>(m_storage.get());
        m_requests = std::make_unique<OPXStandardRemovalRequests>(m_backups.get(), &m_files);
        OPXRemovalRequests::setCurrent(m_requests.get());
    }

    void TearDown() override
    {
        QCoreApplication::processEvents();
        OPXRemovalRequests::setCurrent(nullptr);
        OPXQuickCleanupPlugin::setPreferencesController(nullptr);
        OPXQuickCleanupPreferences::setDefaults(nullptr);
        m_requests.reset();
        m_backups.reset();
        m_storage.reset();
        m_preferences.reset();
        m_defaults.reset();
        OPXQuickCleanupOperation::setPacingEnabled(true);
        HelperProcessTest::TearDown();
    }

    std::unique_ptr<tw::UserDefaults> m_defaults;
    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
    OPXFileManager m_files;
    std::unique_ptr<QVFileBackupsStorage> m_storage;
    std::unique_ptr<QVFileBackupsManager> m_backups;
    std::unique_ptr<OPXStandardRemovalRequests> m_requests;
};

namespace {

// Starts every enabled cleaner's removal; whether all of them ended within 30 s.
bool removeWithEveryCleaner(OPXQuickCleanupManager &manager)
{
    for (OPXQuickCleanupPlugin *cleaner : manager.enabledPlugins())
        cleaner->remove();
    return waitFor([&] {
        const QList<OPXQuickCleanupPlugin *> cleaners = manager.enabledPlugins();
        return std::none_of(cleaners.cbegin(), cleaners.cend(), [](auto *cleaner) { return cleaner->isRemoving(); });
    }, 30000);
}

} // namespace

TEST_F(QuickCleanupEndToEnd, RemovedItemsComeBackFromTheirRestorePoints)
{
    TreeBuilder home(env().home());
    TreeBuilder root(env().root());
    const QMap<QString, QByteArray> kept{
        {home.file(QStringLiteral("Library/Caches/com.example.editor/Cache.db"), "cache-db"), "cache-db"},
        {home.file(QStringLiteral("Library/Caches/com.example.editor/fsCachedData/a b"), "blob"), "blob"},
        {home.file(QStringLiteral("Library/Logs/editor.log"), "user log"), "user log"},
        {root.file(QStringLiteral("Library/Logs/install.log"), "system log"), "system log"},
    };
    const QString ignored = home.file(QStringLiteral("Library/Caches/com.spotify.client/offline"), "music");
    const QString trashed = home.file(QStringLiteral(".Trash/old draft.txt"), "draft");

    OPXQuickCleanupManager manager(QStringList{QStringLiteral("55xx00xx55"), QStringLiteral("66xx00xx66"),
                                               QStringLiteral("1515xx00xx1515")});
    manager.setDoesBackup(true);
    NotificationRecorder recorder;
    manager.scan();
    ASSERT_TRUE(waitFor([&] { return recorder.count(QStringLiteral("PluginDidStop")) == 3; }));
    EXPECT_EQ(manager.pluginWithIdentifier(QStringLiteral("55xx00xx55"))->itemsCount(), 1u);
    EXPECT_EQ(manager.pluginWithIdentifier(QStringLiteral("66xx00xx66"))->itemsCount(), 2u);
    EXPECT_EQ(manager.itemsSize(), quint64(8 + 4 + 8 + 10 + 5));

    ASSERT_TRUE(removeWithEveryCleaner(manager));

    EXPECT_EQ(recorder.count(QStringLiteral("PluginQuickCleanupDidRemoveItem")), 4);
    for (const auto &entry : recorder.entries)
        EXPECT_FALSE(entry.userInfo.contains(QStringLiteral("OPXErrorDomain")));
    EXPECT_EQ(manager.reclaimedSize(), quint64(8 + 4 + 8 + 10 + 5));
    EXPECT_FALSE(manager.containsItems());
    for (const QString &path : kept.keys())
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(trashed));
    EXPECT_TRUE(QFileInfo::exists(ignored));

    // One complete restore point per cleaner that backs up; none for junk.
    const QList<QVFilesBackupUnitPtr> units = m_storage->backupsList();
    ASSERT_EQ(units.size(), 2);
    QStringList owners;
    for (const QVFilesBackupUnitPtr &unit : units) {
        owners.append(unit->pluginOwnerIdentifier());
        EXPECT_EQ(unit->isCompletedUnit(), std::optional<bool>(true));
    }
    owners.sort();
    EXPECT_EQ(owners, (QStringList{QStringLiteral("55xx00xx55"), QStringLiteral("66xx00xx66")}));

    for (const QVFilesBackupUnitPtr &unit : units) {
        std::optional<QList<tw::Error>> errors;
        m_backups->restoreBackUpUnit(unit, [&](const QList<tw::Error> &result) { errors = result; });
        ASSERT_TRUE(waitFor([&] { return errors.has_value(); }, 30000));
        EXPECT_TRUE(errors->isEmpty());
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        EXPECT_EQ(readAll(it.key()), it.value()) << it.key().toStdString();
}

// Junk lists a folder in the Trash, and a preference file half written at the
// scan is broken; after the scan a file is written into the folder and the
// preference file is completed. Neither goes (Junk and broken preferences make
// no restore point here), and what the removal says stayed names both.
TEST_F(QuickCleanupEndToEnd, WhatWasMadeOrChangedSinceTheScanStays)
{
    TreeBuilder home(env().home());
    const QString listedFile = home.file(QStringLiteral(".Trash/old project/notes.txt"), "old notes");
    const QString preference = home.file(QStringLiteral("Library/Preferences/com.example.half.plist"),
                                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>");
    QThread::msleep(30); // the fixture's times before the scan's start

    OPXQuickCleanupManager manager(QStringList{QStringLiteral("1515xx00xx1515"), kOPXBrokenPreferencesCleanerIdentifier});
    manager.setDoesBackup(false);
    NotificationRecorder recorder;
    manager.scan();
    ASSERT_TRUE(waitFor([&] { return recorder.count(QStringLiteral("PluginDidStop")) == 2; }));
    ASSERT_EQ(manager.pluginWithIdentifier(QStringLiteral("1515xx00xx1515"))->itemsCount(), 1u);
    ASSERT_EQ(manager.pluginWithIdentifier(kOPXBrokenPreferencesCleanerIdentifier)->itemsCount(), 1u);

    const QString made = home.file(QStringLiteral(".Trash/old project/draft.txt"), "written after the scan");
    {
        QFile complete(preference);
        ASSERT_TRUE(complete.open(QIODevice::WriteOnly | QIODevice::Truncate));
        complete.write(tw::dataFromPropertyList(QVariantMap{{QStringLiteral("a"), QStringLiteral("now valid")}},
                                            tw::PropertyListFormat::Xml));
    }
    const std::string madeBefore = diskEntry(made), preferenceBefore = diskEntry(preference);

    ASSERT_TRUE(removeWithEveryCleaner(manager));

    EXPECT_EQ(diskEntry(listedFile), "missing");
    EXPECT_EQ(diskEntry(made), madeBefore);
    EXPECT_EQ(diskEntry(preference), preferenceBefore);
    OPXRemovalKept kept;
    for (const auto &entry : recorder.entries) {
        if (entry.name != QStringLiteral("PluginQuickCleanupDidRemoveItem"))
            continue;
        const auto item = OPXQuickCleanupItem::fromVariant(entry.userInfo.value(OPXQuickCleanupPlugin::kItemKey));
        ASSERT_TRUE(item);
        if (const auto outcome = item->removalOutcome())
            kept.add(item->path(), *outcome);
    }
    const QString sentence = kept.sentence();
    EXPECT_TRUE(sentence.contains(QStringLiteral("“%1” (made since the scan)").arg(made))) << qPrintable(sentence);
    EXPECT_TRUE(sentence.contains(QStringLiteral("“%1” (changed since the scan)").arg(preference))) << qPrintable(sentence);
    // The preference file stayed whole: it is still listed, unchecked.
    EXPECT_EQ(manager.pluginWithIdentifier(kOPXBrokenPreferencesCleanerIdentifier)->itemsCount(), 1u);
}

// A cache folder of which twenty files changed after the scan: moved into a
// restore point, it stays whole with every file (a move takes a folder whole
// or not at all), and the closing text names the folder, then what in it kept
// it; removed outright, its other files go and the closing text names what
// stayed. Either way the first of the twenty the helper names are named, and
// the text ends "and 4 more": none of them is dropped unsaid.
TEST_F(QuickCleanupEndToEnd, AFolderLeftWholeOrInPartIsNamedWithEverythingThatStayed)
{
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "into a restore point" : "removed outright");
        TreeBuilder home(env().home());
        const QString name = backup ? QStringLiteral("com.example.Mail") : QStringLiteral("com.example.News");
        QStringList files;
        for (int i = 1; i <= 24; ++i)
            files << home.file(QStringLiteral("Library/Caches/%1/part%2.db").arg(name).arg(i, 2, 10, QLatin1Char('0')),
                               "cached");
        const QString folder = home.path(QStringLiteral("Library/Caches/") + name);
        QThread::msleep(30); // the fixture's times before the scan's start

        OPXQuickCleanupManager manager(QStringList{QStringLiteral("55xx00xx55")});
        manager.setDoesBackup(backup);
        NotificationRecorder recorder;
        manager.scan();
        ASSERT_TRUE(waitFor([&] { return recorder.count(QStringLiteral("PluginDidStop")) == 1; }));
        ASSERT_EQ(manager.pluginWithIdentifier(QStringLiteral("55xx00xx55"))->itemsCount(), 1u);
        for (const QString &file : files.mid(0, 20)) {
            QFile changed(file);
            ASSERT_TRUE(changed.open(QIODevice::Append));
            changed.write(" and more");
        }

        for (OPXQuickCleanupPlugin *cleaner : manager.enabledPlugins())
            cleaner->remove();
        ASSERT_TRUE(
            waitFor([&] { return !manager.pluginWithIdentifier(QStringLiteral("55xx00xx55"))->isRemoving(); }, 30000));

        for (const QString &file : files)
            EXPECT_EQ(QFileInfo::exists(file), backup || files.indexOf(file) < 20) << file.toStdString();
        OPXRemovalKept kept;
        for (const auto &entry : recorder.entries) {
            if (entry.name != QStringLiteral("PluginQuickCleanupDidRemoveItem"))
                continue;
            const auto item = OPXQuickCleanupItem::fromVariant(entry.userInfo.value(OPXQuickCleanupPlugin::kItemKey));
            ASSERT_TRUE(item);
            if (const auto outcome = item->removalOutcome())
                kept.add(item->path(), *outcome);
        }
        const QString sentence = kept.sentence();
        const QString start = backup ? QStringLiteral("Stayed: “%1” (whole, for what it holds: “%1/part").arg(folder)
                                     : QStringLiteral("Stayed: “%1/part").arg(folder);
        EXPECT_TRUE(sentence.startsWith(start)) << qPrintable(sentence);
        EXPECT_TRUE(sentence.endsWith(backup ? QStringLiteral(" and 4 more).") : QStringLiteral(" and 4 more.")))
            << qPrintable(sentence);
        EXPECT_EQ(sentence.count(QStringLiteral("(changed since the scan)")), tw::RemovalOutcome::kMaxNamed)
            << qPrintable(sentence);
        for (const QString &file : files.mid(20))
            EXPECT_FALSE(sentence.contains(file)) << "a file that did not change is named";
        QDir(folder).removeRecursively(); // the next row's scan finds only its own
    }
}

// A broken preference file that is also what a removed application left:
// both cleaners take it into restore points of their own, and only one can.
// The point of the other holds nothing and is not left behind (it used to
// stay, "Broken Preferences — 0 bytes").
TEST_F(QuickCleanupEndToEnd, ARestorePointNothingWentIntoIsNotKept)
{
    TreeBuilder home(env().home());
    const QString preference = home.file(QStringLiteral("Library/Preferences/com.example.Broken.plist"),
                                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>");
    QThread::msleep(30); // the fixture's times before the scan's start
    OPXQuickCleanupManager manager(QStringList{kOPXBrokenPreferencesCleanerIdentifier, kOPXLeftoverItemsCleanerIdentifier});
    manager.setDoesBackup(true);
    NotificationRecorder recorder;
    manager.scan();
    ASSERT_TRUE(waitFor([&] { return recorder.count(QStringLiteral("PluginDidStop")) == 2; }));
    int checked = 0;
    for (OPXQuickCleanupPlugin *cleaner : manager.enabledPlugins()) {
        for (const OPXQuickCleanupItem::Ptr &item : cleaner->items()) {
            const bool ours = item->name().startsWith(QStringLiteral("com.example.Broken"));
            item->setCheckState(ours ? OPXQuickCleanupItem::Checked : OPXQuickCleanupItem::Unchecked);
            checked += ours ? 1 : 0;
        }
    }
    ASSERT_EQ(checked, 2) << "both cleaners list the file";
    ASSERT_TRUE(removeWithEveryCleaner(manager));

    EXPECT_FALSE(QFileInfo::exists(preference));
    const QList<QVFilesBackupUnitPtr> units = m_storage->backupsList();
    ASSERT_EQ(units.size(), 1) << "a restore point that holds nothing was kept";
    EXPECT_EQ(units.first()->descriptionsFilesForBackup().keys(), QStringList{preference});
    EXPECT_EQ(units.first()->isCompletedUnit(), std::optional<bool>(true));
    // Nor is it in the saved index.
    QVFileBackupsStorage reread(*m_defaults, &m_files);
    ASSERT_TRUE(reread.readBackupInfosFromDisk());
    EXPECT_EQ(reread.backupsList().size(), 1);
}
