// What a Quick Cleanup removal takes, through the real root helper and the
// results screen: only what the cleaner's scan listed. Each row lets one
// cleaner scan a small fixture, changes the disk between the scan and the
// removal, then cleans up; what the scan never saw stays as it was (inode,
// size, contents) and the closing text names it. Universal Binaries thins a
// program only while it is the file its scan listed.

#include "tests/core/HelperRemovalTestSupport.h"
#include "tests/core/QuickCleanupTestSupport.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupHomeViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupResultsViewController.h"
#include "Platform/Desktop/UserNotifications.h"
#include "Platform/Hardware/HostArchitecture.h"
#include "core/Backups/QVFileBackupInfo.h"
#include "core/Backups/QVFilesBackupUnit.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "tests/helper/DiskSnapshot.h"
#include "tests/support/FatFileWriter.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QPushButton>

#include <gtest/gtest.h>
#include <cstdio>
#include <unistd.h>

namespace {

using tw::test::diskEntry;
using tw::test::diskSnapshot;
using tw::test::FatFileWriter;
using tw::test::TreeBuilder;

// What changes on disk between the scan and the removal.
enum class Change {
    FolderMovedIn, // a folder with two old files, made before the scan, moved into the listed folder
    FileWrittenIn, // a new file written into the listed folder
    FolderReplaced, // the listed folder moved away, and another made in its place
};

// What a cleaner's scan lists: a folder, and one file in it that was there;
// the name of the item that holds them when the cleaner may find others
// (the test's own settings file is a leftover too).
struct Listed {
    QString folder;
    QString file;
    QString item;
    QString untouched = {}; // another path of the item, or another item, that nothing changes: it goes
};

struct Row {
    const char *name;
    QString cleaner;
    bool backup; // the cleaner's Create Backup switch at the removal
    Change change;
    std::function<Listed(TreeBuilder &home, TreeBuilder &root)> make;
    // As the closing text counts them: of an item left in part, its entries
    // that went (files and folders).
    int removedItems = 0;
};

QByteArray infoPlist(const QString &identifier, const QString &executable)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>"
        + executable.toUtf8() + "</string><key>CFBundleIdentifier</key><string>" + identifier.toUtf8()
        + "</string></dict></plist>";
}

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

const Row kRows[] = {
    {"Trash", kOPXJunkFilesCleanerIdentifier, false, Change::FolderMovedIn,
     [](TreeBuilder &home, TreeBuilder &) {
         home.file(QStringLiteral(".local/share/Trash/info/old project.trashinfo"),
                   "[Trash Info]\nPath=/tmp/old project\nDeletionDate=2024-01-01T00:00:00\n");
         return Listed{home.path(QStringLiteral(".local/share/Trash/files/old project")),
                       home.file(QStringLiteral(".local/share/Trash/files/old project/notes.txt"), "old notes")};
     },
     1},
    {"TemporaryFiles", kOPXJunkFilesCleanerIdentifier, false, Change::FolderMovedIn,
     [](TreeBuilder &, TreeBuilder &) {
         TreeBuilder temporary(QDir::cleanPath(qEnvironmentVariable("TMPDIR")));
         return Listed{temporary.path(QStringLiteral("build-1234")),
                       temporary.file(QStringLiteral("build-1234/object.o"), "object code")};
     },
     1},
    {"Caches", kOPXCachesCleanerIdentifier, true, Change::FolderMovedIn,
     [](TreeBuilder &home, TreeBuilder &) {
         return Listed{home.path(QStringLiteral("Library/Caches/com.example.editor")),
                       home.file(QStringLiteral("Library/Caches/com.example.editor/Cache.db"), "cache-db")};
     }},
    {"Logs", kOPXLogsCleanerIdentifier, false, Change::FolderMovedIn,
     [](TreeBuilder &home, TreeBuilder &) {
         return Listed{home.path(QStringLiteral("Library/Logs/com.example.editor")),
                       home.file(QStringLiteral("Library/Logs/com.example.editor/old.log"), "old log")};
     },
     1},
    {"PhotoCache", kOPXiOSPhotoCacheCleanerIdentifier, true, Change::FolderMovedIn,
     [](TreeBuilder &home, TreeBuilder &) {
         return Listed{home.path(QStringLiteral("Pictures/Photos Library/iPod Photo Cache")),
                       home.file(QStringLiteral("Pictures/Photos Library/iPod Photo Cache/F00/1.ithmb"), "thumbs")};
     }},
    {"Leftovers", kOPXLeftoverItemsCleanerIdentifier, false, Change::FolderMovedIn,
     [](TreeBuilder &home, TreeBuilder &) {
         home.file(QStringLiteral("Library/Preferences/com.example.gone.plist"),
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
         return Listed{home.path(QStringLiteral("Library/Application Support/com.example.gone")),
                       home.file(QStringLiteral("Library/Application Support/com.example.gone/state.db"), "state"),
                       QStringLiteral("com.example.gone")};
     },
     2},
    {"Languages", kOPXLanguagesCleanerIdentifier, false, Change::FolderMovedIn,
     [](TreeBuilder &, TreeBuilder &root) {
         root.file(QStringLiteral("Applications/Editor.app/Contents/Info.plist"),
                   infoPlist(QStringLiteral("org.example.Editor"), QStringLiteral("Editor")));
         return Listed{root.path(QStringLiteral("Applications/Editor.app/Contents/Resources/nl.lproj")),
                       root.file(QStringLiteral("Applications/Editor.app/Contents/Resources/nl.lproj/Localizable.strings"),
                                 "\"OK\" = \"Goed\";")};
     },
     1},
    // One path of the item replaced, the other gone: the item went in part.
    {"LeftoversFolderReplaced", kOPXLeftoverItemsCleanerIdentifier, false, Change::FolderReplaced,
     [](TreeBuilder &home, TreeBuilder &) {
         const QString preferences = home.file(QStringLiteral("Library/Preferences/com.example.gone.plist"),
                                               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
         return Listed{home.path(QStringLiteral("Library/Application Support/com.example.gone")),
                       home.file(QStringLiteral("Library/Application Support/com.example.gone/state.db"), "state"),
                       QStringLiteral("com.example.gone"), preferences};
     },
     1},
    {"CachesBesideOneNothingChanges", kOPXCachesCleanerIdentifier, false, Change::FileWrittenIn,
     [](TreeBuilder &home, TreeBuilder &) {
         const QString other = home.path(QStringLiteral("Library/Caches/com.example.viewer"));
         home.file(QStringLiteral("Library/Caches/com.example.viewer/Cache.db"), "viewer cache");
         return Listed{home.path(QStringLiteral("Library/Caches/com.example.editor")),
                       home.file(QStringLiteral("Library/Caches/com.example.editor/Cache.db"), "cache-db"), {}, other};
     },
     2},
    {"LanguagesFileWritten", kOPXLanguagesCleanerIdentifier, false, Change::FileWrittenIn,
     [](TreeBuilder &, TreeBuilder &root) {
         root.file(QStringLiteral("Applications/Editor.app/Contents/Info.plist"),
                   infoPlist(QStringLiteral("org.example.Editor"), QStringLiteral("Editor")));
         return Listed{root.path(QStringLiteral("Applications/Editor.app/Contents/Resources/nl.lproj")),
                       root.file(QStringLiteral("Applications/Editor.app/Contents/Resources/nl.lproj/Localizable.strings"),
                                 "\"OK\" = \"Goed\";")};
     },
     1},
};

class QuickCleanupListedRemoval : public tw::test::HelperRemovalTest {
protected:
    void SetUp() override
    {
        HelperRemovalTest::SetUp();
        OPXQuickCleanupOperation::setPacingEnabled(false);
        OPXQuickCleanupPreferences::setDefaults(m_defaults.get());
        m_preferences = std::make_unique<QVPellamyPreferencesController>(*m_defaults);
        OPXQuickCleanupPlugin::setPreferencesController(m_preferences.get());
        tw::UserNotificationCenter::setDefaultCenter(&m_notifications);
    }
    void TearDown() override
    {
        m_tool.reset();
        tw::UserNotificationCenter::setDefaultCenter(nullptr);
        OPXQuickCleanupPlugin::setPreferencesController(nullptr);
        OPXQuickCleanupPreferences::setDefaults(nullptr);
        m_preferences.reset();
        OPXQuickCleanupOperation::setPacingEnabled(true);
        HelperRemovalTest::TearDown();
    }

    // Quick Cleanup with this one cleaner, scanned to its results; the items
    // it found are marked (those named `item`, when given, alone), and its
    // Create Backup switch set (the results screen turns every switch on as
    // it loads).
    OPXQuickCleanupResultsViewController *scanToResults(const QString &cleaner, bool backup, const QString &item = {})
    {
        m_defaults->setObject(OPXQuickCleanupManager::kEnabledCleanersKey, QVariantMap{{cleaner, 1}});
        m_tool = std::make_unique<OPXQuickCleanupPluginViewController>();
        m_tool->loadViewIfNeeded();
        qobject_cast<OPXQuickCleanupHomeViewController *>(m_tool->currentScreen())->scanButton()->click();
        if (!tw::test::waitFor([this] { return results() != nullptr; }))
            return nullptr;
        OPXQuickCleanupPlugin *plugin = m_tool->QCManager()->pluginWithIdentifier(cleaner);
        plugin->setDoesBackup(backup);
        for (const OPXQuickCleanupItem::Ptr &found : plugin->items())
            found->setCheckState(item.isEmpty() || found->name() == item ? OPXQuickCleanupItem::Checked
                                                                          : OPXQuickCleanupItem::Unchecked);
        results()->update();
        return results();
    }
    // "Clean Now", to the closing text.
    QString cleanUp(OPXQuickCleanupResultsViewController *screen)
    {
        screen->removeButtonBottom()->click();
        EXPECT_TRUE(tw::test::waitFor([screen] { return screen->isRemoving(); }));
        EXPECT_TRUE(tw::test::waitFor([screen] { return !screen->isRemoving(); }));
        return screen->resultText();
    }
    OPXQuickCleanupResultsViewController *results() const
    {
        return qobject_cast<OPXQuickCleanupResultsViewController *>(m_tool->currentScreen());
    }

    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
    tw::FakeUserNotificationCenter m_notifications;
    std::unique_ptr<OPXQuickCleanupPluginViewController> m_tool;
};

class ListedRemovalByCleaner : public QuickCleanupListedRemoval, public ::testing::WithParamInterface<Row> {};

TEST_P(ListedRemovalByCleaner, WhatTheScanDidNotListStaysAndIsNamed)
{
    const Row &row = GetParam();
    TreeBuilder home(env().home());
    TreeBuilder root(env().root());
    // Two old files in a folder of the user's, made before the scan.
    TreeBuilder elsewhere(env().base() + QStringLiteral("/elsewhere"));
    elsewhere.file(QStringLiteral("report/draft.txt"), "the user's draft");
    elsewhere.file(QStringLiteral("report/figures.csv"), "1,2,3");
    const Listed listed = row.make(home, root);
    const std::string listedFileBefore = diskEntry(listed.file);

    OPXQuickCleanupResultsViewController *screen = scanToResults(row.cleaner, row.backup, listed.item);
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(m_tool->QCManager()->pluginWithIdentifier(row.cleaner)->items().isEmpty());
    OPXQuickCleanupItem::Ptr item;
    for (const OPXQuickCleanupItem::Ptr &found : m_tool->QCManager()->pluginWithIdentifier(row.cleaner)->items()) {
        if (listed.item.isEmpty() ? found->path() == listed.folder : found->name() == listed.item)
            item = found;
    }

    QString kept;
    if (row.change == Change::FolderMovedIn) {
        kept = listed.folder + QStringLiteral("/report");
        ASSERT_TRUE(QDir().rename(elsewhere.path(QStringLiteral("report")), kept));
    } else if (row.change == Change::FolderReplaced) {
        kept = listed.folder;
        ASSERT_TRUE(QDir().rename(listed.folder, elsewhere.path(QStringLiteral("listed"))));
        TreeBuilder(kept).file(QStringLiteral("new.txt"), "written after the scan");
    } else {
        kept = TreeBuilder(listed.folder).file(QStringLiteral("new.txt"), "written after the scan");
    }
    const auto keptBefore = diskSnapshot(kept);

    const QString text = cleanUp(screen);
    EXPECT_EQ(diskSnapshot(kept), keptBefore);
    // The listed file went with a removal, and stayed with its folder, whole,
    // where a move into a restore point would have taken what was not listed.
    EXPECT_EQ(diskEntry(listed.file), row.backup ? listedFileBefore : "missing");
    // Named with why: itself, or within its folder left whole for it.
    EXPECT_TRUE(text.contains(QStringLiteral("Stayed: ")) && text.contains(QStringLiteral("“%1” (").arg(kept)))
        << qPrintable(text);
    if (row.change == Change::FolderReplaced) {
        EXPECT_TRUE(text.contains(QStringLiteral("“%1” (changed since the scan)").arg(kept))) << qPrintable(text);
    }
    // What went is counted (an item whole, else its entries that went), and
    // nothing that stayed, whole or in part, among what a restore point holds.
    EXPECT_TRUE(text.startsWith(row.removedItems == 1 ? QStringLiteral("1 item removed.")
                                                      : QStringLiteral("%1 items removed.").arg(row.removedItems)))
        << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("Items in a restore point"))) << qPrintable(text);
    if (!listed.untouched.isEmpty()) {
        EXPECT_EQ(diskEntry(listed.untouched), "missing");
    }
    // Left whole only where nothing of it went: into a restore point, which
    // takes a folder whole or not at all.
    if (item) {
        EXPECT_EQ(item->removalRefused(), row.backup);
    } else {
        EXPECT_NE(row.change, Change::FolderReplaced) << "the listed item was not found";
    }
}

INSTANTIATE_TEST_SUITE_P(QuickCleanup, ListedRemovalByCleaner, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// Universal Binaries with Create Backup on: a program replaced by a new
// version after the scan, and one turned into a link to a program outside its
// bundle, are left and named; the third is copied into the restore point and
// thinned; the run ends with its closing text, and the restore point holds
// nothing from outside the bundles.
TEST_F(QuickCleanupListedRemoval, UniversalBinariesThinOnlyTheProgramsTheScanListed)
{
    constexpr uint32_t kX86 = 7;
    constexpr uint32_t kX86_64 = 0x1000007;
    constexpr uid_t kOtherUser = 65534; // root's own programs are never offered
    tw::setMachineNameOverride(QStringLiteral("x86_64"));
    TreeBuilder apps(env().rootPath(QStringLiteral("Applications")));
    QList<QByteArray> slices;
    const QByteArray fat = FatFileWriter::build({{kX86, 5000}, {kX86_64, 7000}}, nullptr, &slices);
    const auto program = [&](const QString &name) {
        apps.file(name + QStringLiteral(".app/Contents/Info.plist"),
                  infoPlist(QStringLiteral("org.example.") + name, name));
        const QString path = apps.dir(name + QStringLiteral(".app/Contents/MacOS")) + QLatin1Char('/') + name;
        EXPECT_TRUE(FatFileWriter::write(path, fat));
        if (geteuid() == 0) {
            EXPECT_EQ(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
        }
        return path;
    };
    const QString thinned = program(QStringLiteral("Thinned"));
    const QString replaced = program(QStringLiteral("Replaced"));
    const QString linked = program(QStringLiteral("Linked"));
    const QString shared = apps.path(QStringLiteral("shared-tool"));
    ASSERT_TRUE(FatFileWriter::write(shared, FatFileWriter::build({{kX86, 300}, {kX86_64, 400}})));

    OPXQuickCleanupResultsViewController *screen = scanToResults(kOPXBinariesCleanerIdentifier, true);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(m_tool->QCManager()->pluginWithIdentifier(kOPXBinariesCleanerIdentifier)->items().size(), 3);

    // A new version takes the program's place; the other program becomes a
    // link to a program the bundle does not hold.
    ASSERT_TRUE(FatFileWriter::write(replaced + QStringLiteral(".new"), FatFileWriter::build({{kX86, 900}, {kX86_64, 800}})));
    ASSERT_EQ(::rename(QFile::encodeName(replaced + QStringLiteral(".new")).constData(), QFile::encodeName(replaced).constData()), 0);
    ASSERT_TRUE(QFile::remove(linked));
    ASSERT_TRUE(QFile::link(shared, linked));
    const auto replacedBefore = diskEntry(replaced), linkedBefore = diskEntry(linked), sharedBefore = diskEntry(shared);

    const QString text = cleanUp(screen);
    tw::setMachineNameOverride(QString());
    EXPECT_EQ(tw::test::readAll(thinned), slices.at(1));
    EXPECT_EQ(diskEntry(replaced), replacedBefore);
    EXPECT_EQ(diskEntry(linked), linkedBefore);
    EXPECT_EQ(diskEntry(shared), sharedBefore);
    EXPECT_TRUE(text.startsWith(QStringLiteral("1 item removed."))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("“%1” (changed since the scan)").arg(replaced))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("“%1” (is a link now)").arg(linked))) << qPrintable(text);

    // The restore point holds the one program copied, from inside its bundle.
    QStringList saved;
    for (const QVFilesBackupUnitPtr &unit : m_storage->backupsList()) {
        for (const QVFileBackupInfoPtr &record : unit->descriptionsFilesForBackup())
            saved.append(record->originalFileLocationPath);
    }
    EXPECT_EQ(saved.join(QLatin1Char('\n')).toStdString(), thinned.toStdString());
}

} // namespace
