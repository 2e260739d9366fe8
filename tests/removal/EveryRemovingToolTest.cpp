// Every removing tool against every way what its scan listed can change
// before the removal: tools down, changes across, each cell the tool's real
// scan and its real removal (through the real root helper), with a restore
// point and without where the tool offers one. A tool is an adapter below
// (it lays out its fixture, scans, finds the listed item and removes it,
// answering the closing text its user reads); a change is a function run
// between the scan and the removal on the item the scan listed; `whyNot`
// says, in one place, which cells make no sense. So a tool or a change added
// later is one row.
//
// Each cell asserts on the disk (what the change put there stands as it
// stood: inode, size, sha256; what the scan listed and nothing changed is
// gone, or, into a restore point, the item stays whole) and on the closing
// text, which must come and must name what stayed and why.
//
// The cells on a FUSE volume and the cells held at a step of the move run
// again in a mount namespace of their own; they are skipped, saying why,
// where this machine cannot mount there.
//
// The volume column: the tool's volume made in a file and mounted for the
// cell (exFAT and FAT through their FUSE drivers, whose status-change time
// is the modification time in whole seconds; ext4 with 128-byte inodes,
// whose times are whole seconds), beside the test's own volume, on which
// the same changes must come out as they always did.

#include "tests/core/HelperRemovalTestSupport.h"
#include "tests/core/QuickCleanupTestSupport.h"
#include "tests/filesfinder/FilesFinderRun.h"
#include "tests/helper/DiskSnapshot.h"
#include "tests/quickcleanup/QuickCleanupScreensRun.h"
#include "tests/shredder/ShredderToolRun.h"
#include "tests/support/FatFileWriter.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/OpenGate.h"
#include "tests/support/ServingFuseMount.h"
#include "tests/support/TreeBuilder.h"
#include "tests/support/VolumeImage.h"

#include "Classes/Plugins/DiskUsage/ui/QVDiskUsagePlugin.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderOutlineModel.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/QuickCleanup/BinariesCutter/QVBinaryFile.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguageObject.h"
#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/Shredder/OPXShredderArrayController.h"
#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "Classes/Plugins/Uninstaller/QVUninstallerRemoval.h"
#include "Classes/Plugins/Uninstaller/ui/QVZuriZodarezerazPlugin.h"
#include "Platform/Desktop/UserNotifications.h"
#include "Platform/Foundation/Predicate.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Hardware/HostArchitecture.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Alerts/OPXAlertPresenter.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace tw::test;

namespace {

// Set in the copy of a cell that runs in a mount namespace of its own.
constexpr char kInOwnNamespace[] = "TIDEWELL_EVERY_REMOVING_TOOL_NAMESPACE";

enum class Kind {
    Folder,  // the tool lists a folder whole and takes what it listed in it
    Program, // the tool thins a program in place
};
enum class Variant { Removed, RestorePoint };
enum class Surface {
    Local, // the tool's volume is the test's own folder
    Fuse,  // a FUSE volume of the test's, which reports modification times as status-change times
    // A volume made in a file and mounted at the tool's folder (VolumeImage).
    ExFat,
    Fat,
    Ext4SmallInodes,
    Ext4, // fine times
    Tmpfs, // a tmpfs of the test's: another volume than the restore points', which a move reaches by a copy
};

// An entry as diskEntry gives it, less its inode number: its mode, owner,
// size and content.
std::string sameContent(const std::string &entry)
{
    const size_t inode = entry.find(" inode ");
    const size_t size = entry.find(" size ");
    if (inode == std::string::npos || size == std::string::npos)
        return entry;
    return entry.substr(0, inode) + entry.substr(size);
}

std::optional<VolumeKind> volumeKind(Surface surface)
{
    switch (surface) {
    case Surface::ExFat:
        return VolumeKind::ExFat;
    case Surface::Fat:
        return VolumeKind::Fat;
    case Surface::Ext4SmallInodes:
        return VolumeKind::Ext4SmallInodes;
    case Surface::Ext4:
        return VolumeKind::Ext4;
    default:
        return std::nullopt;
    }
}

// What the pieces of one cell share: the test's surroundings, where the
// tool's fixture lies, and what the change keeps between its steps.
struct Cell {
    Cell(TempEnvironment &env, tw::UserDefaults &defaults, OPXFileManager &fileManager, QVFileBackupsManager &backups,
         Variant variant)
        : env(env), defaults(defaults), fileManager(fileManager), backups(backups), variant(variant)
    {
    }

    TempEnvironment &env;
    tw::UserDefaults &defaults;
    OPXFileManager &fileManager;
    QVFileBackupsManager &backups;
    const Variant variant;

    // Filled by the tool: the folder its listed item lies in (or below),
    // where a FUSE volume is mounted; the item, and the files laid on the
    // volume, both relative to it; for a program, its executable.
    QString volume;
    QString item;
    QMap<QString, QByteArray> files;
    QString program;

    // The change's own.
    std::unique_ptr<ServingFuseMount> fuse;
    std::unique_ptr<VolumeImage> image;
    std::unique_ptr<OpenGate> gate;
    std::optional<MovedInFolder> moved;
    QString aside;        // a file of the user's, made before the scan
    ino_t listedInode = 0; // of the entry the change replaces, as listed
    ino_t listedFileInode = 0; // of a file listed inside that entry
    qint64 beforeScan = 0; // seconds since the epoch

    QString itemPath() const { return volume + QLatin1Char('/') + item; }
    QString inItem(const QString &relative) const { return itemPath() + QLatin1Char('/') + relative; }
};

// An entry that stayed, for the closing text to name: its path, and the
// texts that name it with its reason (any one will do).
struct Named {
    QString path;
    QStringList texts;
};

// What a change did, for the cell's assertions.
struct Made {
    QStringList stays;          // entries it put there (or left): each must stand as it stands now
    QList<Named> named;         // the closing text names each, as the tool words it
    QStringList taken;          // entries of the item it took away itself
    std::function<void()> check; // what else the change looks at, first
};

// How the closing texts name an entry that stayed, with the reason the
// helper gives (tw::verdictReason).
QString keptText(const QString &path, const char *reason)
{
    return QStringLiteral("“%1” (%2)").arg(path, QLatin1String(reason));
}

// A diskEntry without its inode: what a copy keeps of its source.
std::string withoutInode(const std::string &entry)
{
    static const QRegularExpression inode(QStringLiteral(" inode \\d+"));
    return QString::fromStdString(entry).remove(inode).toStdString();
}

// Whether an entry as it stood (diskEntry) now lies in a restore point; a
// copy (from another volume) by all but its inode.
bool inARestorePoint(const TempEnvironment &env, const std::string &entry, bool copied = false)
{
    const QString points = env.homePath(QStringLiteral("Library/Application Support/Tidewell/Backups"));
    for (const auto &[path, now] : diskSnapshot(points)) {
        if (now == entry || (copied && withoutInode(now) == withoutInode(entry)))
            return true;
    }
    return false;
}

QString restorePoints(const TempEnvironment &env)
{
    return env.homePath(QStringLiteral("Library/Application Support/Tidewell/Backups"));
}

ino_t inodeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// --- The tools -----------------------------------------------------------------

// One tool's run in one cell: lays out its fixture (the item's own files in
// cell.files, the rest on disk itself), scans as its user does and checks the
// item the scan listed, then removes it; answers the closing text its user
// reads, or nothing when none comes.
class ToolRun {
public:
    virtual ~ToolRun() = default;
    virtual void layOut(Cell &cell) = 0;
    virtual void scan(Cell &cell) = 0;
    virtual std::optional<QString> remove(Cell &cell) = 0;
    // Whether the closing text names an entry that stayed, with why.
    virtual bool names(const QString &closing, const Named &kept) const
    {
        return std::any_of(kept.texts.cbegin(), kept.texts.cend(),
                           [&closing](const QString &text) { return closing.contains(text); });
    }
};

struct Tool {
    const char *name;
    Kind kind;
    bool restorePoint; // it offers one
    std::function<std::unique_ptr<ToolRun>(Cell &)> start;
};

QByteArray infoPlist(const QString &identifier, const QString &executable = {})
{
    QByteArray plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    if (!executable.isEmpty())
        plist += "<key>CFBundleExecutable</key><string>" + executable.toUtf8() + "</string>";
    return plist + "<key>CFBundleIdentifier</key><string>" + identifier.toUtf8() + "</string></dict></plist>";
}

// Quick Cleanup with one cleaner enabled, through its screens: the scan from
// the home screen, the listed item checked on the results, Create Backup as
// the cell says, Clean Now, and the results' closing text.
class QuickCleanupRun : public ToolRun {
public:
    struct Cleaner {
        QString identifier;
        std::function<void(Cell &)> layOut;
        // Whether a scanned item is the one listed (by default: its path).
        std::function<bool(const OPXQuickCleanupItem::Ptr &, const Cell &)> lists;
    };

    QuickCleanupRun(Cell &cell, Cleaner cleaner) : m_cleaner(std::move(cleaner))
    {
        OPXQuickCleanupOperation::setPacingEnabled(false);
        OPXQuickCleanupPreferences::setDefaults(&cell.defaults);
        m_preferences = std::make_unique<QVPellamyPreferencesController>(cell.defaults);
        OPXQuickCleanupPlugin::setPreferencesController(m_preferences.get());
        tw::UserNotificationCenter::setDefaultCenter(&m_notifications);
        QVariantMap enabled;
        for (const QString &identifier :
             {kOPXBrokenPreferencesCleanerIdentifier, kOPXLeftoverItemsCleanerIdentifier,
              kOPXLeftoverLoginItemsCleanerIdentifier, kOPXBinariesCleanerIdentifier, kOPXLanguagesCleanerIdentifier,
              kOPXCachesCleanerIdentifier, kOPXLogsCleanerIdentifier, kOPXJunkFilesCleanerIdentifier,
              kOPXiOSPhotoCacheCleanerIdentifier})
            enabled.insert(identifier, identifier == m_cleaner.identifier ? 1 : 0);
        cell.defaults.setObject(OPXQuickCleanupManager::kEnabledCleanersKey, enabled);
    }
    ~QuickCleanupRun() override
    {
        m_screens.reset();
        tw::UserNotificationCenter::setDefaultCenter(nullptr);
        OPXQuickCleanupPlugin::setPreferencesController(nullptr);
        OPXQuickCleanupPreferences::setDefaults(nullptr);
        OPXQuickCleanupOperation::setPacingEnabled(true);
    }

    void layOut(Cell &cell) override { m_cleaner.layOut(cell); }

    void scan(Cell &cell) override
    {
        m_screens = std::make_unique<QuickCleanupScreensRun>();
        ASSERT_TRUE(m_screens->scan()) << "the scan never showed its results";
        OPXQuickCleanupPlugin *cleaner = m_screens->tool->QCManager()->pluginWithIdentifier(m_cleaner.identifier);
        ASSERT_TRUE(cleaner);
        QStringList found;
        for (const OPXQuickCleanupItem::Ptr &item : cleaner->items()) {
            found.append(item->path());
            if (m_cleaner.lists ? m_cleaner.lists(item, cell) : item->path() == cell.itemPath())
                m_listed = item;
        }
        ASSERT_TRUE(m_listed) << "not listed: " << qPrintable(cell.itemPath()) << "; listed: "
                              << qPrintable(found.join(QStringLiteral(", ")));
        m_screens->check(m_listed);
    }

    std::optional<QString> remove(Cell &cell) override
    {
        // The results' Create Backup of the cleaner (on by default there).
        m_screens->tool->QCManager()->pluginWithIdentifier(m_cleaner.identifier)
            ->setDoesBackup(cell.variant == Variant::RestorePoint);
        return m_screens->clean();
    }

private:
    Cleaner m_cleaner;
    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
    tw::FakeUserNotificationCenter m_notifications;
    std::unique_ptr<QuickCleanupScreensRun> m_screens;
    OPXQuickCleanupItem::Ptr m_listed;
};

std::function<std::unique_ptr<ToolRun>(Cell &)> quickCleanup(QuickCleanupRun::Cleaner cleaner)
{
    return [cleaner](Cell &cell) { return std::make_unique<QuickCleanupRun>(cell, cleaner); };
}

// Universal Binaries: two programs to thin, Fat.app (the item) and
// Other.app, which nothing changes and which the run must thin and report
// whatever happens to the first.
class BinariesRun : public QuickCleanupRun {
public:
    static constexpr uint32_t kX86 = 7;
    static constexpr uint32_t kX86_64 = 0x1000007;
    static constexpr uid_t kOtherUser = 65534; // a root-owned program is never offered

    explicit BinariesRun(Cell &cell)
        : QuickCleanupRun(cell, {kOPXBinariesCleanerIdentifier, [this](Cell &c) { lay(c); }, {}})
    {
        tw::setMachineNameOverride(QStringLiteral("x86_64"));
    }
    ~BinariesRun() override { tw::setMachineNameOverride(QString()); }

    std::optional<QString> remove(Cell &cell) override
    {
        const std::optional<QString> closing = QuickCleanupRun::remove(cell);
        EXPECT_EQ(readAll(m_other), m_otherThin) << "the other program of the run was not thinned";
        return closing;
    }

    // A fat program at `path` (the host's slice `hostBytes` long), as a
    // user's application holds it; answers its host slice alone.
    static QByteArray writeProgram(const QString &path, int hostBytes)
    {
        QList<QByteArray> images;
        EXPECT_TRUE(FatFileWriter::write(path, FatFileWriter::build({{kX86, 5000}, {kX86_64, hostBytes}}, nullptr, &images)));
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
        }
        return images.value(1);
    }

private:
    void lay(Cell &cell)
    {
        cell.volume = cell.env.rootPath(QStringLiteral("Applications"));
        cell.item = QStringLiteral("Fat.app");
        TreeBuilder apps(cell.volume);
        for (const QString &name : {QStringLiteral("Fat"), QStringLiteral("Other")}) {
            apps.file(name + QStringLiteral(".app/Contents/Info.plist"),
                      infoPlist(QStringLiteral("org.example.") + name, name));
            apps.dir(name + QStringLiteral(".app/Contents/MacOS"));
        }
        cell.program = apps.path(QStringLiteral("Fat.app/Contents/MacOS/Fat"));
        writeProgram(cell.program, 7000);
        m_other = apps.path(QStringLiteral("Other.app/Contents/MacOS/Other"));
        m_otherThin = writeProgram(m_other, 6000);
    }

    QString m_other;
    QByteArray m_otherThin;
};

// The Uninstaller: an installed application's support folder, checked alone
// on the Applications tab.
class UninstallerRun : public ToolRun {
public:
    explicit UninstallerRun(Cell &cell)
    {
        m_preferences = std::make_unique<QVPellamyPreferencesController>(cell.defaults);
        QVZuriZodarezerazPlugin::setPreferencesController(m_preferences.get());
        QVZuriZodarezerazPlugin::setSelectionQuery([] { return true; });
        m_client = std::make_unique<QVUninstallerRemoval::StandardClient>(&cell.backups, &cell.fileManager);
        QVUninstallerRemoval::setClient(m_client.get());
        OPXAlertPresenter::clearAnswers();
    }
    ~UninstallerRun() override
    {
        m_tool.reset();
        OPXAlertPresenter::clearAnswers();
        QVUninstallerRemoval::setClient(nullptr);
        QVZuriZodarezerazPlugin::setSelectionQuery({});
        QVZuriZodarezerazPlugin::setPreferencesController(nullptr);
    }

    void layOut(Cell &cell) override
    {
        TreeBuilder(cell.env.root()).file(QStringLiteral("Applications/Foo.app/Contents/Info.plist"),
                                          infoPlist(QStringLiteral("com.example.listed")));
        TreeBuilder(cell.env.home()).file(QStringLiteral("Library/Preferences/com.example.listed.plist"), "preferences");
        cell.volume = cell.env.homePath(QStringLiteral("Library/Application Support"));
        cell.item = QStringLiteral("com.example.listed");
        cell.files.insert(cell.item + QStringLiteral("/settings.json"), "{\"listed\": true}");
    }

    void scan(Cell &cell) override
    {
        m_tool = std::make_unique<QVZuriZodarezerazPlugin>();
        m_tool->rescanItems();
        ASSERT_TRUE(waitFor([&] { return !m_tool->isScanning(); }, 30000));
        QVFileSystemNode::Ptr node;
        const std::function<void(const QVFileSystemNode::Ptr &)> find = [&](const QVFileSystemNode::Ptr &at) {
            if (at->path() == cell.itemPath())
                node = at;
            for (const auto &child : at->childObjects())
                find(child);
        };
        find(m_tool->applicationsRootNode());
        ASSERT_TRUE(node) << "not listed: " << qPrintable(cell.itemPath());
        node->setCheckState(1);
    }

    std::optional<QString> remove(Cell &cell) override
    {
        m_preferences->setNeedToCreateBackupsForZuriZodarezerazPlugin(cell.variant == Variant::RestorePoint);
        m_tool->selectTab(QStringLiteral("Applications"));
        QSignalSpy finished(m_tool.get(), &QVZuriZodarezerazPlugin::removalFinished);
        OPXAlertPresenter::pushNextAnswer(1000);
        m_tool->removeItems();
        if (!finished.wait(60000))
            return std::nullopt;
        return m_tool->removalSummary();
    }

private:
    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
    std::unique_ptr<QVUninstallerRemoval::StandardClient> m_client;
    std::unique_ptr<QVZuriZodarezerazPlugin> m_tool;
};

// Files Finder: a bundle found by a custom search of the home folder.
class FilesFinderRun : public ToolRun {
public:
    explicit FilesFinderRun(Cell &) { OPXAlertPresenter::clearAnswers(); }
    ~FilesFinderRun() override
    {
        m_tool.reset();
        OPXAlertPresenter::clearAnswers();
    }

    void layOut(Cell &cell) override
    {
        cell.volume = cell.env.homePath(QStringLiteral("Projects"));
        cell.item = QStringLiteral("Site.bundle");
        cell.files.insert(cell.item + QStringLiteral("/index.html"), QByteArray(1000, 'h'));
    }

    void scan(Cell &cell) override
    {
        m_tool = std::make_unique<QVFilesFinderPlugin>();
        m_tool->initialize();
        m_tool->loadViewIfNeeded();
        auto *outline = m_tool->outlineModel();
        m_preset = outline->presetForIndex(outline->index(0, 0, outline->index(3, 0)));
        m_preset->setSearchPredicate(tw::Predicate::fromFormat(QStringLiteral("file_name ENDSWITH[cd] \".bundle\"")));
        // Searched where the volume lies: a search enters no other volume
        // below where it starts.
        m_preset->searchURL = QUrl::fromLocalFile(cell.volume);
        const QStringList found = searchWithPreset(*m_tool, m_preset, cell.env.home());
        ASSERT_EQ(found, QStringList{QStringLiteral("Projects/Site.bundle")});
        m_preset->files.first()->setCheckState(1);
    }

    std::optional<QString> remove(Cell &cell) override
    {
        QVPellamyPreferencesController::sharedInstance()->setNeedToCreateBackupsForFilesFinderPlugin(
            cell.variant == Variant::RestorePoint);
        OPXAlertPresenter::pushNextAnswer(1000);
        QSignalSpy removed(m_tool.get(), &QVFilesFinderPlugin::removalFinished);
        m_tool->remove();
        if (!removed.wait(60000))
            return std::nullopt;
        return m_tool->removalSummary();
    }

private:
    std::unique_ptr<QVFilesFinderPlugin> m_tool;
    QVFilesFinderModel::PresetPtr m_preset;
};

// Disk Usage: a folder of a scanned folder, checked in its tree.
class DiskUsageRun : public ToolRun {
public:
    explicit DiskUsageRun(Cell &cell)
    {
        m_preferences = std::make_unique<QVPellamyPreferencesController>(cell.defaults);
        QVDiskUsagePlugin::setPreferencesController(m_preferences.get());
        QVDiskUsagePlugin::setSelectionQuery([] { return true; });
        QVFileBackupsManager *backups = &cell.backups;
        QVDiskUsagePlugin::setBackupUnitFactory(
            [backups](const QVBackupOwner &owner) { return backups->createBackupForPlugin(owner); });
        OPXAlertPresenter::clearAnswers();
    }
    ~DiskUsageRun() override
    {
        m_tool.reset();
        OPXAlertPresenter::clearAnswers();
        QVDiskUsagePlugin::setBackupUnitFactory({});
        QVDiskUsagePlugin::setSelectionQuery({});
        QVDiskUsagePlugin::setPreferencesController(nullptr);
    }

    void layOut(Cell &cell) override
    {
        cell.volume = cell.env.base() + QStringLiteral("/scanned");
        cell.item = QStringLiteral("Projects");
        cell.files.insert(QStringLiteral("Other/kept.txt"), QByteArray(100, 'k'));
    }

    void scan(Cell &cell) override
    {
        m_tool = std::make_unique<QVDiskUsagePlugin>();
        m_tool->loadViewIfNeeded();
        m_tool->scanDirectory(cell.volume);
        ASSERT_TRUE(waitFor([&] { return m_tool->isScanning(); }));
        ASSERT_TRUE(waitFor([&] { return !m_tool->isScanning(); }, 30000));
        QVDiskUsageFileNode::Ptr node;
        for (const auto &child : m_tool->rootNode()->childObjects()) {
            if (child->name() == cell.item)
                node = child;
        }
        ASSERT_TRUE(node) << "not listed: " << qPrintable(cell.itemPath());
        node->updateCheckState(true);
    }

    std::optional<QString> remove(Cell &cell) override
    {
        m_preferences->setNeedToCreateBackupsForDiskUsagePlugin(cell.variant == Variant::RestorePoint);
        QSignalSpy finished(m_tool.get(), &QVDiskUsagePlugin::removalFinished);
        OPXAlertPresenter::pushNextAnswer(1000);
        m_tool->removeButtonPressed();
        if (!finished.wait(60000))
            return std::nullopt;
        return m_tool->removalSummary();
    }

    // Disk Usage weighs a checked folder against its own tree before it asks
    // the helper, and names by their names the folders it keeps: the entry
    // itself ("older was kept: it changed since the scan") or the folder
    // that holds it ("Projects was kept: it holds items that were not
    // listed"). What the helper kept it names as the other tools do.
    bool names(const QString &closing, const Named &kept) const override
    {
        if (ToolRun::names(closing, kept))
            return true;
        static const QRegularExpression keptSentence(
            QStringLiteral("(?:^|\\. )([^.]+) (?:was|were) kept: (?:it|they) [^.]+\\."));
        const QFileInfo entry(kept.path);
        for (auto match = keptSentence.globalMatch(closing); match.hasNext();) {
            const QStringList names = match.next().captured(1).split(QRegularExpression(QStringLiteral(", | and ")));
            if (names.contains(entry.fileName()) || names.contains(QFileInfo(entry.path()).fileName()))
                return true;
        }
        return false;
    }

private:
    std::unique_ptr<QVPellamyPreferencesController> m_preferences;
    std::unique_ptr<QVDiskUsagePlugin> m_tool;
};

// The Shredder: a folder chosen (and listed as it is then), shredded at the
// fastest level; the closing text is the folder's row and the run's line.
class ShredderRun : public ToolRun {
public:
    explicit ShredderRun(Cell &cell)
        : m_engine(LUNShredderEnginePreferences(QString()))
    {
        m_engine.setApplicationBundlePath(bundleCarryingHelper());
        EXPECT_TRUE(connectClient(m_engine).installed);
        m_run = std::make_unique<ShredderToolRun>(&m_engine, cell.env.base());
    }

    void layOut(Cell &cell) override
    {
        cell.volume = cell.env.base() + QStringLiteral("/Shred");
        cell.item = QStringLiteral("chosen");
    }

    void scan(Cell &cell) override { m_run->choose({cell.itemPath()}); }

    std::optional<QString> remove(Cell &cell) override
    {
        if (!m_run->shred(0))
            return std::nullopt;
        auto *progress = m_run->tool->progressViewController();
        const auto row = OPXShredderArrayController::shredderItem(progress->arrayController()->itemWithPath(cell.itemPath()));
        return (row ? row->reasonValue() : QString()) + QLatin1Char('\n') + progress->titleView()->info();
    }

private:
    OPXShredderEngine m_engine;
    std::unique_ptr<ShredderToolRun> m_run;
};

template <class Run>
std::function<std::unique_ptr<ToolRun>(Cell &)> run()
{
    return [](Cell &cell) { return std::make_unique<Run>(cell); };
}

const Tool kTools[] = {
    {"Junk", Kind::Folder, false,
     quickCleanup({kOPXJunkFilesCleanerIdentifier,
                   [](Cell &cell) {
                       // The user's own temporary folder.
                       cell.volume = tw::temporaryDirectory();
                       cell.item = QStringLiteral("build-cache");
                   },
                   {}})},
    {"Trash", Kind::Folder, false,
     quickCleanup({kOPXJunkFilesCleanerIdentifier,
                   [](Cell &cell) {
                       cell.volume = cell.env.homePath(QStringLiteral(".local/share/Trash/files"));
                       cell.item = QStringLiteral("old project");
                       TreeBuilder(cell.env.home())
                           .file(QStringLiteral(".local/share/Trash/info/old project.trashinfo"),
                                 "[Trash Info]\nPath=/srv/old project\nDeletionDate=2024-01-01T00:00:00\n");
                   },
                   {}})},
    {"Caches", Kind::Folder, true,
     quickCleanup({kOPXCachesCleanerIdentifier,
                   [](Cell &cell) {
                       cell.volume = cell.env.homePath(QStringLiteral("Library/Caches"));
                       cell.item = QStringLiteral("com.example.App");
                   },
                   {}})},
    {"Logs", Kind::Folder, true,
     quickCleanup({kOPXLogsCleanerIdentifier,
                   [](Cell &cell) {
                       cell.volume = cell.env.homePath(QStringLiteral("Library/Logs"));
                       cell.item = QStringLiteral("com.example.App");
                   },
                   {}})},
    {"Languages", Kind::Folder, true,
     quickCleanup({kOPXLanguagesCleanerIdentifier,
                   [](Cell &cell) {
                       cell.volume = cell.env.rootPath(QStringLiteral("Applications"));
                       cell.item = QStringLiteral("Foo.app/Contents/Resources/fr.lproj");
                       cell.files.insert(QStringLiteral("Foo.app/Contents/Info.plist"),
                                         infoPlist(QStringLiteral("com.example.foo"), QStringLiteral("Foo")));
                       cell.files.insert(QStringLiteral("Foo.app/Contents/Resources/en.lproj/Localizable.strings"),
                                         QByteArray(600, 'e'));
                       cell.files.insert(cell.item + QStringLiteral("/Localizable.strings"), QByteArray(700, 'f'));
                   },
                   [](const OPXQuickCleanupItem::Ptr &item, const Cell &cell) {
                       const auto language = std::dynamic_pointer_cast<QVLanguageObject>(item);
                       for (const auto &application : language ? language->localizedApps()
                                                               : QList<QVApplicationLocalizationFile::Ptr>()) {
                           if (application->pathsToLPROJDirectoriesOfLocalizationStringsOfApp().contains(cell.itemPath()))
                               return true;
                       }
                       return false;
                   }})},
    {"UniversalBinaries", Kind::Program, true, run<BinariesRun>()},
    {"Leftovers", Kind::Folder, true,
     quickCleanup({kOPXLeftoverItemsCleanerIdentifier,
                   [](Cell &cell) {
                       // An application removed long ago left its preferences and its container.
                       TreeBuilder(cell.env.home()).fileOfSize(QStringLiteral("Library/Preferences/com.acme.Gizmo.plist"), 10);
                       cell.volume = cell.env.homePath(QStringLiteral("Library/Containers"));
                       cell.item = QStringLiteral("com.acme.Gizmo");
                   },
                   [](const OPXQuickCleanupItem::Ptr &item, const Cell &cell) {
                       const auto leftover = std::dynamic_pointer_cast<OPXLeftoverItem>(item);
                       return leftover && leftover->items().contains(cell.itemPath());
                   }})},
    {"Uninstaller", Kind::Folder, true, run<UninstallerRun>()},
    {"FilesFinder", Kind::Folder, true, run<FilesFinderRun>()},
    {"DiskUsage", Kind::Folder, true, run<DiskUsageRun>()},
    {"Shredder", Kind::Folder, false, run<ShredderRun>()},
};

// --- The changes ---------------------------------------------------------------

struct Change {
    const char *name;
    Kind kind;
    Surface surface = Surface::Local;
    bool heldAtAStep = false;            // through an OpenGate: in a mount namespace of its own
    std::optional<Variant> only = {};    // the one variant it makes sense in
    std::function<void(Cell &)> before = {}; // before the scan
    std::function<Made(Cell &)> after = {};  // between the scan and the removal
};

// What the scan lists inside a folder item, besides the tool's own files:
// a file, and one in a folder of its own.
const QMap<QString, QByteArray> kListedInside{
    {QStringLiteral("listed.db"), QByteArray(4000, 'l')},
    {QStringLiteral("older/entry.db"), QByteArray(3000, 'e')},
};

// The volume at which the tool's folder item is mounted inside it while
// it moves.
void mountVolumeInside(const QString &folder)
{
    if (::mount("tidewell-test", QFile::encodeName(folder).constData(), "tmpfs", 0, "mode=0755") != 0)
        return;
    QFile song(folder + QStringLiteral("/song.bin"));
    if (song.open(QIODevice::WriteOnly))
        song.write(QByteArray(91000, 's'));
}

// Sets the modification time of `path` back to `time` (nanoseconds).
void setModifiedBack(const QString &path, qint64 time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {time / 1000000000, time % 1000000000}};
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

Made rewriteListedFile(Cell &cell)
{
    const QString file = cell.inItem(QStringLiteral("listed.db"));
    const std::optional<tw::EntryIdentity> listed = tw::EntryIdentity::ofPath(file);
    EXPECT_TRUE(listed);
    if (cell.image && (cell.image->kind() == VolumeKind::ExFat || cell.image->kind() == VolumeKind::Ext4)) {
        // The exFAT driver keeps a write's hundredths of a second when a
        // time is set back; where times are fine, a save within the tick
        // the file was stamped in keeps them: a save that no time shows, on
        // the device (where the file system caches its writes, once it
        // holds the file's content).
        if (const int written = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC); written >= 0) {
            EXPECT_EQ(::fsync(written), 0);
            ::close(written);
        }
        EXPECT_TRUE(cell.image->overwriteOnDevice(kListedInside.value(QStringLiteral("listed.db")), QByteArray(1500, 'w'), file));
    } else {
        QFile written(file);
        EXPECT_TRUE(written.open(QIODevice::ReadWrite));
        EXPECT_EQ(written.write(QByteArray(1500, 'w')), 1500);
        written.close();
        if (listed)
            setModifiedBack(file, listed->modified);
        // Whole-second ext4: the save falls within the second its listed
        // status-change time names, which then stays as it was.
        if (listed && cell.image && cell.image->kind() == VolumeKind::Ext4SmallInodes) {
            EXPECT_TRUE(cell.image->setChangeTime(listed->inode, listed->changed / 1000000000));
        }
    }
    if (cell.image) {
        const std::optional<tw::EntryIdentity> now = tw::EntryIdentity::ofPath(file);
        EXPECT_TRUE(listed && now && *now == *listed) << "the rewritten file does not show the listed facts";
        EXPECT_TRUE(readAll(file).startsWith(QByteArray(1500, 'w'))) << "the file was not written over";
    }
    return Made{{file}, {{file, {keptText(file, "changed since the scan")}}}, {QStringLiteral("listed.db")}, {}};
}

Made saveInListedSlot(Cell &cell)
{
    const QString file = cell.inItem(QStringLiteral("listed.db"));
    const std::optional<tw::EntryIdentity> listed = tw::EntryIdentity::ofPath(file);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(QFile::remove(file));
    TreeBuilder(cell.itemPath()).file(QStringLiteral("listed.db"), QByteArray(4000, 'n'));
    if (listed && cell.image) {
        // Within the same second of a whole-second volume: the slot's number
        // and the listed times.
        EXPECT_EQ(inodeOf(file), ino_t(listed->inode)) << "the new document did not get the listed slot";
        setModifiedBack(file, listed->modified);
        EXPECT_TRUE(cell.image->setChangeTime(listed->inode, listed->changed / 1000000000));
        const std::optional<tw::EntryIdentity> now = tw::EntryIdentity::ofPath(file);
        EXPECT_TRUE(now && now->inode == listed->inode && now->device == listed->device
                    && now->modified == listed->modified && now->changed == listed->changed)
            << "the new document does not show the listed facts";
    }
    return Made{{file},
                {{file,
                  {keptText(file, "changed since the scan"), keptText(file, "made since the scan"),
                   keptText(file, "not in the list")}}},
                {QStringLiteral("listed.db")},
                {}};
}

const Change kChanges[] = {
    // A folder of the user's with two documents written long before the
    // scan, moved into the listed folder after it: a move keeps every time
    // the files had.
    {"FolderMovedIn", Kind::Folder, Surface::Local, false, {},
     [](Cell &cell) { cell.moved.emplace(cell.env.base() + QStringLiteral("/aside/work")); },
     [](Cell &cell) {
         cell.moved->moveInto(cell.itemPath());
         return Made{{cell.moved->path()}, {{cell.moved->path(), {cell.moved->keptText()}}}, {}, {}};
     }},
    // A folder the scan listed removed and made again, and such a folder of
    // old documents moved into it. Named by what the remover finds: the new
    // folder, or, where it got the old folder's inode number (which the kernel
    // may give it or not), what was moved in; where it got the number of the
    // file that was inside, the folder, as changed.
    {"ListedFolderMadeAgain", Kind::Folder, Surface::Local, false, {},
     [](Cell &cell) {
         cell.moved.emplace(cell.env.base() + QStringLiteral("/aside/work"));
         cell.listedInode = inodeOf(cell.inItem(QStringLiteral("older")));
         cell.listedFileInode = inodeOf(cell.inItem(QStringLiteral("older/entry.db")));
     },
     [](Cell &cell) {
         const QString older = cell.inItem(QStringLiteral("older"));
         EXPECT_TRUE(QDir(older).removeRecursively());
         EXPECT_TRUE(QDir().mkdir(older));
         cell.moved->moveInto(older);
         const ino_t now = inodeOf(older);
         const Named named = now == cell.listedInode
             ? Named{cell.moved->path(), {cell.moved->keptText(), keptUnlistedText(older, true)}}
             // The listing holds that number as the file that was inside.
             : now == cell.listedFileInode ? Named{older, {keptText(older, "changed since the scan")}}
                                           : Named{older, {keptUnlistedText(older, true)}};
         return Made{{older}, {named}, {QStringLiteral("older/entry.db")}, {}};
     }},
    // A document of the user's, last changed a year ago, copied in with its
    // times kept (`cp -p`) after the scan.
    {"FileCopiedInKeepingItsTimes", Kind::Folder, Surface::Local, false, {},
     [](Cell &cell) {
         cell.aside = TreeBuilder(cell.env.base()).fileOfSize(QStringLiteral("aside/letter.doc"), 25000, 'd');
         const timespec yearAgo{QDateTime::currentSecsSinceEpoch() - 365 * 24 * 3600, 0};
         const timespec times[2] = {yearAgo, yearAgo};
         EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(cell.aside).constData(), times, 0), 0);
     },
     [](Cell &cell) {
         const QString copy = cell.inItem(QStringLiteral("letter.doc"));
         EXPECT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-p"), cell.aside, copy}), 0);
         return Made{{copy}, {{copy, {keptUnlistedText(copy, true)}}}, {}, {}};
     }},
    // On a FUSE volume that reports the modification time as the
    // status-change time (and no birth time), after the scan: a document of
    // the user's, last changed an hour before the scan, copied in with its
    // times kept (`cp -p`), and one written by a machine whose clock runs
    // behind (five seconds before the scan).
    {"FilesWrittenOnAVolumeWithoutTheKernelsTimes", Kind::Folder, Surface::Fuse, false, Variant::Removed,
     [](Cell &cell) {
         cell.beforeScan = QDateTime::currentSecsSinceEpoch();
         cell.aside = TreeBuilder(cell.env.base()).file(QStringLiteral("aside/copied.doc"), "the user's document");
         const timespec hourAgo{cell.beforeScan - 3600, 0};
         const timespec times[2] = {hourAgo, hourAgo};
         EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(cell.aside).constData(), times, 0), 0);
     },
     [](Cell &cell) {
         EXPECT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-p"), cell.aside, cell.inItem(QString())}), 0);
         cell.fuse->addFile(cell.item.toUtf8() + "/older/written.doc", "written after the scan", 0, 0644,
                            {cell.beforeScan - 5, 0});
         const QString copied = cell.inItem(QStringLiteral("copied.doc"));
         struct stat status {};
         EXPECT_EQ(::stat(QFile::encodeName(copied).constData(), &status), 0);
         EXPECT_LT(status.st_ctime, cell.beforeScan) << "the copy does not show the times it kept";
         const QString written = cell.inItem(QStringLiteral("older/written.doc"));
         return Made{{copied, written},
                     {{copied, {keptText(copied, "not in the list")}}, {written, {keptText(written, "not in the list")}}},
                     {}, {}};
     }},
    // A volume mounted inside the folder as it moves into the restore
    // point: after the helper looked through it and before its rename (the
    // helper held at the open of the folder it moves it through).
    {"VolumeMountedInsideWhileItMoves", Kind::Folder, Surface::Local, true, Variant::RestorePoint, {},
     [](Cell &cell) {
         const QString volume = cell.inItem(QStringLiteral("older"));
         const QByteArray staging = "/." + QFileInfo(cell.itemPath()).fileName().toUtf8() + ".tidewell-";
         const QByteArray points = QFile::encodeName(cell.env.homePath(
             QStringLiteral("Library/Application Support/Tidewell/Backups/")));
         cell.gate->holdAt([staging, points](const QByteArray &path) {
             return path.startsWith(points) && path.contains(staging);
         }, [volume] { mountVolumeInside(volume); });
         Made made;
         made.named = {{cell.itemPath(), {keptText(cell.itemPath(), "holds another volume")}}};
         made.check = [&cell, volume] {
             EXPECT_TRUE(cell.gate->held()) << "the move was never held after its look through the folder";
             struct statfs where {};
             EXPECT_EQ(::statfs(QFile::encodeName(volume).constData(), &where), 0);
             EXPECT_EQ(where.f_type, TMPFS_MAGIC) << "the volume no longer lies inside the folder";
             EXPECT_EQ(readAll(volume + QStringLiteral("/song.bin")), QByteArray(91000, 's'));
             ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
         };
         return made;
     }},
    // A file the scan listed inside the folder, written over in place at
    // the same size after it (a program's save), its modification time set
    // back: on the test's own volume, and where the status-change time is
    // the modification time (which then says nothing either).
    {"ListedFileRewrittenInPlace", Kind::Folder, Surface::Local, false, Variant::Removed, {}, rewriteListedFile},
    {"ListedFileRewrittenInPlaceOnExFat", Kind::Folder, Surface::ExFat, false, Variant::Removed, {}, rewriteListedFile},
    {"ListedFileRewrittenInPlaceOnFat", Kind::Folder, Surface::Fat, false, Variant::Removed, {}, rewriteListedFile},
    // On whole-second ext4, a listed file whose times are not before the
    // second the scan read it in (written in that very second, or, as here
    // where the test cannot pick the scan's second, by a clock that runs
    // ahead: its status-change time an hour on), written over in place at
    // the same size within the second its times name, which they keep: the
    // inode's generation does not change either.
    {"ListedFileRewrittenWithinItsListedSecondOnExt4SmallInodes", Kind::Folder, Surface::Ext4SmallInodes, false,
     Variant::Removed,
     [](Cell &cell) {
         const QString file = cell.inItem(QStringLiteral("listed.db"));
         const qint64 ahead = QDateTime::currentSecsSinceEpoch() + 3600;
         EXPECT_TRUE(cell.image->setChangeTime(quint64(inodeOf(file)), ahead));
     },
     rewriteListedFile},
    // A file the scan listed inside the folder deleted, and a document of the
    // same size saved in its place within the same second: on whole-second
    // ext4 it gets the same inode number and the same times.
    // Where times are fine, a listed file whose times are not before the
    // scan's reading of the coarse clock (written in that very tick, or, as
    // here where the test cannot pick the tick, set ahead: modified an hour
    // on), written over in place at the same size within the tick its times
    // name, which they keep.
    {"ListedFileRewrittenWithinItsListedTickOnExt4", Kind::Folder, Surface::Ext4, false, Variant::Removed,
     [](Cell &cell) {
         const QString file = cell.inItem(QStringLiteral("listed.db"));
         const timespec ahead[2] = {{0, UTIME_OMIT}, {QDateTime::currentSecsSinceEpoch() + 3600, 0}};
         EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), ahead, AT_SYMLINK_NOFOLLOW), 0);
     },
     rewriteListedFile},
    {"ListedFileSavedAgainInItsSlot", Kind::Folder, Surface::Local, false, Variant::Removed, {}, saveInListedSlot},
    {"ListedFileSavedAgainInItsSlotOnExt4SmallInodes", Kind::Folder, Surface::Ext4SmallInodes, false,
     Variant::Removed, {}, saveInListedSlot},
    // A program the scan listed replaced by a new version after it (another
    // file: the new version's slices must all stay).
    {"ProgramReplaced", Kind::Program, Surface::Local, false, {}, {},
     [](Cell &cell) {
         const QString next = cell.program + QStringLiteral(".new");
         BinariesRun::writeProgram(next, 9000);
         EXPECT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(cell.program).constData()), 0);
         return Made{{cell.program},
                     {{cell.program,
                       {keptText(cell.program, "changed since the scan"),
                        keptText(cell.itemPath(), "changed since the scan")}}},
                     {}, {}};
     }},
    // A program the scan listed turned into a link to a program shared by
    // others, outside its bundle.
    {"ProgramTurnedLink", Kind::Program, Surface::Local, false, {},
     [](Cell &cell) {
         cell.aside = cell.env.rootPath(QStringLiteral("usr/local/bin/shared-tool"));
         QDir().mkpath(QFileInfo(cell.aside).path());
         BinariesRun::writeProgram(cell.aside, 8000);
     },
     [](Cell &cell) {
         EXPECT_TRUE(QFile::remove(cell.program));
         EXPECT_TRUE(QFile::link(cell.aside, cell.program));
         return Made{{cell.program, cell.aside},
                     {{cell.program,
                       {keptText(cell.program, "is a link now"), keptText(cell.itemPath(), "is a link now")}}},
                     {}, {}};
     }},
    // A letter saved into the listed folder while the folder, on another
    // volume than the restore points, is copied into one (the helper held as
    // it writes the copy of a file deeper in): what the copy did not take
    // stays where it was, named.
    {"LetterWrittenWhileCopiedFromAnotherVolume", Kind::Folder, Surface::Tmpfs, true, Variant::RestorePoint, {},
     [](Cell &cell) {
         const QString letter = cell.inItem(QStringLiteral("letter.doc"));
         auto written = std::make_shared<std::string>();
         const QByteArray points = QFile::encodeName(restorePoints(cell.env));
         cell.gate->holdAt([points](const QByteArray &path) {
             return path.startsWith(points) && path.endsWith("/older/entry.db");
         }, [letter, written] { *written = diskEntry(TreeBuilder(QFileInfo(letter).path()).file(QFileInfo(letter).fileName(), QByteArray(26000, 'w'))); });
         Made made;
         made.named = {{letter, {keptText(letter, "made since the scan"), keptText(letter, "not in the list")}}};
         made.check = [&cell, letter, written] {
             EXPECT_TRUE(cell.gate->held()) << "the copy was never held";
             EXPECT_EQ(diskEntry(letter), *written);
         };
         return made;
     }},
    // Two listed folders exchanged while the folder, on another volume than
    // the restore points, is copied into one (the helper held as it writes
    // the copy of a file in the first of them): the copy goes on through the
    // folder it holds open, takes it again under the other name, and never
    // reaches the second. Every entry of that one is listed and unchanged
    // (a folder is judged by what it is, not by its times), so only what the
    // copy took tells that it must stay.
    {"FoldersExchangedWhileCopiedFromAnotherVolume", Kind::Folder, Surface::Tmpfs, true, Variant::RestorePoint,
     [](Cell &cell) { TreeBuilder(cell.itemPath()).file(QStringLiteral("other/kept.db"), QByteArray(2000, 'k')); },
     [](Cell &cell) {
         const QString older = cell.inItem(QStringLiteral("older")), other = cell.inItem(QStringLiteral("other"));
         const QStringList files{QStringLiteral("older/entry.db"), QStringLiteral("other/kept.db")};
         auto before = std::make_shared<std::map<QString, std::string>>();
         for (const QString &file : files)
             (*before)[QFileInfo(file).fileName()] = diskEntry(cell.inItem(file));
         const QByteArray points = QFile::encodeName(restorePoints(cell.env));
         cell.gate->holdAt([points](const QByteArray &path) {
             return path.startsWith(points) && (path.endsWith("/older/entry.db") || path.endsWith("/other/kept.db"));
         }, [older, other] {
             EXPECT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(older).constData(), AT_FDCWD,
                                   QFile::encodeName(other).constData(), RENAME_EXCHANGE),
                       0);
         });
         Made made;
         made.named = {{older, {keptText(older, "changed since the scan"), keptText(other, "changed since the scan")}}};
         made.taken = {QStringLiteral("older/entry.db")}; // checked here, wherever the exchange put it
         made.check = [&cell, older, other, before] {
             EXPECT_TRUE(cell.gate->held()) << "the copy was never held";
             // Each file stays, in either folder, or lies copied in the point.
             for (const auto &[name, entry] : *before) {
                 EXPECT_TRUE(diskEntry(older + QLatin1Char('/') + name) == entry
                             || diskEntry(other + QLatin1Char('/') + name) == entry
                             || inARestorePoint(cell.env, entry, true))
                     << qPrintable(name) << " is neither in the folder nor in a restore point";
             }
         };
         return made;
     }},
    // A new version of a listed file renamed over it, as an editor saves, at
    // the very moment the remover acts on its name (the FUSE volume puts it
    // there when the first request to unlink or rename that name comes).
    {"NewVersionRenamedOverAsItIsRemoved", Kind::Folder, Surface::Fuse, false, Variant::Removed, {},
     [](Cell &cell) {
         const QString listed = cell.inItem(QStringLiteral("listed.db"));
         const QByteArray version(5000, 'v');
         cell.fuse->replaceBeforeItGoes("listed.db", version);
         Made made;
         made.named = {{listed, {keptText(listed, "changed since the scan")}}};
         made.taken = {QStringLiteral("listed.db")};
         made.check = [&cell, listed, version] {
             EXPECT_TRUE(cell.fuse->replacedBeforeItWent()) << "no request ever acted on the file's name";
             EXPECT_EQ(readAll(listed), version) << "the new version is not where it was saved";
         };
         return made;
     }},
    // A letter saved into the listed folder after the helper looked through
    // it and before its rename into the restore point (the helper held at
    // the open of the folder it moves it through).
    {"LetterWrittenBeforeTheMovesRename", Kind::Folder, Surface::Local, true, Variant::RestorePoint, {},
     [](Cell &cell) {
         const QString letter = cell.inItem(QStringLiteral("letter.doc"));
         auto written = std::make_shared<std::string>();
         const QByteArray staging = "/." + QFileInfo(cell.itemPath()).fileName().toUtf8() + ".tidewell-";
         const QByteArray points = QFile::encodeName(restorePoints(cell.env));
         // Saved as an editor saves, written beside and renamed in: the
         // gate's step may open nothing the gate watches, so the file is
         // opened now and written then.
         const QString draft = TreeBuilder(cell.env.base()).file(QStringLiteral("aside/letter.draft"));
         auto file = std::make_shared<QFile>(draft);
         EXPECT_TRUE(file->open(QIODevice::WriteOnly));
         cell.gate->holdAt([staging, points](const QByteArray &path) {
             return path.startsWith(points) && path.contains(staging);
         }, [file, draft, letter, written] {
             file->write(QByteArray(27000, 'w'));
             file->close();
             struct stat status {};
             ::rename(QFile::encodeName(draft).constData(), QFile::encodeName(letter).constData());
             ::lstat(QFile::encodeName(letter).constData(), &status);
             *written = QStringLiteral("inode %1 size %2").arg(quint64(status.st_ino)).arg(qint64(status.st_size)).toStdString();
         });
         Made made;
         made.named = {{letter, {keptText(letter, "made since the scan"), keptText(letter, "not in the list")}}};
         made.check = [&cell, letter, written] {
             EXPECT_TRUE(cell.gate->held()) << "the move was never held before its rename";
             EXPECT_EQ(readAll(letter), QByteArray(27000, 'w')) << "the letter is not where it was saved";
             EXPECT_TRUE(diskEntry(letter).find(*written) != std::string::npos) << diskEntry(letter);
         };
         return made;
     }},
    // A listed file with another name outside the folder; once the remover
    // unlinked it, and before it goes down into a folder beside it, that
    // other name (the file's last) is moved into that folder (the helper held
    // at the folder's open).
    {"HardLinkedFilesLastNameMovedIn", Kind::Folder, Surface::Local, true, Variant::Removed,
     [](Cell &cell) {
         cell.aside = TreeBuilder(cell.env.base()).fileOfSize(QStringLiteral("aside/out/report.odt"), 21000, 'r');
         EXPECT_EQ(::link(QFile::encodeName(cell.aside).constData(),
                          QFile::encodeName(cell.inItem(QStringLiteral("a0"))).constData()), 0);
         EXPECT_TRUE(QDir().mkdir(cell.inItem(QStringLiteral("z0"))));
     },
     [](Cell &cell) {
         const QString moved = cell.inItem(QStringLiteral("z0/report.odt"));
         const QString unlinked = cell.inItem(QStringLiteral("a0"));
         const std::string before = diskEntry(cell.aside);
         const QByteArray folder = QFile::encodeName(cell.inItem(QStringLiteral("z0")));
         const QString from = cell.aside;
         // The folder's first open once the other name is gone (a count of
         // sizes may go through the folder before).
         const QByteArray other = QFile::encodeName(unlinked);
         cell.gate->holdAt([folder, other](const QByteArray &path) {
             struct stat status {};
             return path == folder && ::lstat(other.constData(), &status) != 0;
         }, [from, moved] { ::rename(QFile::encodeName(from).constData(), QFile::encodeName(moved).constData()); }, true);
         Made made;
         made.named = {{moved, {keptText(moved, "changed since the scan")}}};
         made.check = [&cell, moved, before] {
             EXPECT_TRUE(cell.gate->held()) << "the walk never went down into the folder once it unlinked the "
                                               "file's other name";
             EXPECT_EQ(diskEntry(moved), before) << "the file's last name is not as it was";
         };
         return made;
     }},
    // A volume mounted inside the folder while the helper looks through it
    // before moving it into a restore point (held at the open of the folder
    // the volume is mounted on): the look reads the mount table again after
    // that, so the table the helper holds when it renames the folder names
    // the volume under the folder's old path.
    {"VolumeMountedInsideAsTheMoveLooksThroughIt", Kind::Folder, Surface::Local, true, Variant::RestorePoint, {},
     [](Cell &cell) {
         const QString volume = cell.inItem(QStringLiteral("older"));
         const QByteArray folder = QFile::encodeName(volume);
         cell.gate->holdAt([folder](const QByteArray &path) { return path == folder; },
                           [volume] { mountVolumeInside(volume); }, true);
         Made made;
         made.named = {{cell.itemPath(), {keptText(cell.itemPath(), "holds another volume")}}};
         made.check = [&cell, volume] {
             EXPECT_TRUE(cell.gate->held()) << "the move never looked through the folder";
             struct statfs where {};
             EXPECT_EQ(::statfs(QFile::encodeName(volume).constData(), &where), 0);
             EXPECT_EQ(where.f_type, TMPFS_MAGIC) << "the volume no longer lies inside the folder";
             EXPECT_EQ(readAll(volume + QStringLiteral("/song.bin")), QByteArray(91000, 's'));
             ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
         };
         return made;
     }},
};

// Why a tool and a change, in a variant, make no cell; nothing when they do.
const char *whyNot(const Tool &tool, const Change &change, Variant variant)
{
    if (tool.kind != change.kind)
        return tool.kind == Kind::Program ? "thinning takes nothing inside a folder"
                                          : "the tool thins no program";
    if (variant == Variant::RestorePoint && !tool.restorePoint)
        return "the tool makes no restore point";
    if (change.only && *change.only != variant) {
        if (change.surface == Surface::Tmpfs)
            return "only a move into a restore point copies the folder across volumes";
        if (change.surface == Surface::Fuse)
            return "a restore point takes an item off another volume only by a copy, which the test's FUSE volume "
                   "cannot take";
        if (variant == Variant::Removed)
            return "only a move into a restore point moves a folder";
        return change.heldAtAStep ? "the change comes as the removal walk goes down a folder"
                                  : "the change is one a removal for good takes; a restore point keeps the item whole "
                                    "anyway";
    }
    return nullptr;
}

struct CellParameters {
    const Tool *tool;
    const Change *change;
    Variant variant;
};

void PrintTo(const CellParameters &cell, std::ostream *out)
{
    *out << cell.tool->name << " × " << cell.change->name
         << (cell.variant == Variant::RestorePoint ? " (restore point)" : " (removed)");
}

std::vector<CellParameters> everyCell()
{
    std::vector<CellParameters> cells;
    for (const Tool &tool : kTools) {
        for (const Change &change : kChanges) {
            for (const Variant variant : {Variant::Removed, Variant::RestorePoint}) {
                if (!whyNot(tool, change, variant))
                    cells.push_back({&tool, &change, variant});
            }
        }
    }
    return cells;
}

// Whether this machine can mount what the change needs in a mount namespace
// of the test's own; why not, when it cannot.
QString cannotMountFor(const Change &change, const QString &base)
{
    if (const std::optional<VolumeKind> kind = volumeKind(change.surface)) {
        if (const QString why = VolumeImage::cannotMount(*kind); !why.isEmpty())
            return QStringLiteral("%1: %2").arg(QLatin1String(VolumeImage::name(*kind)), why);
    }
    const NamespaceRun probe = runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        const QString folder = TreeBuilder(base + QStringLiteral("/probe")).dir(QStringLiteral("v"));
        if (change.surface == Surface::Fuse) {
            ServingFuseMount volume;
            if (!volume.mount(QFile::encodeName(folder)))
                return std::nullopt;
        }
        if (const std::optional<VolumeKind> kind = volumeKind(change.surface)) {
            VolumeImage volume(*kind);
            if (!volume.mount(base + QStringLiteral("/probe/volume.img"), folder))
                return std::nullopt;
        }
        if (change.surface == Surface::Tmpfs) {
            if (::mount("tidewell-probe", QFile::encodeName(folder).constData(), "tmpfs", 0, "mode=0755") != 0)
                return std::nullopt;
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        }
        if (change.heldAtAStep) {
            OpenGate gate;
            if (!gate.watch(folder))
                return std::nullopt;
        }
        return QStringList{};
    });
    if (probe.ran)
        return {};
    if (const std::optional<VolumeKind> kind = volumeKind(change.surface))
        return QStringLiteral("this machine cannot mount %1 in a mount namespace of a test's own")
            .arg(QLatin1String(VolumeImage::name(*kind)));
    if (change.surface == Surface::Tmpfs)
        return QStringLiteral("this machine cannot mount a tmpfs in a mount namespace of a test's own");
    return change.surface == Surface::Fuse
        ? QStringLiteral("this machine cannot mount a FUSE file system in a mount namespace of a test's own")
        : QStringLiteral("this machine cannot hold opens (fanotify permission events) in a mount namespace of a "
                         "test's own");
}

class EveryRemovingTool : public HelperRemovalTest, public ::testing::WithParamInterface<CellParameters> {};

} // namespace

TEST_P(EveryRemovingTool, TakesOnlyWhatItsScanListed)
{
    const Tool &tool = *GetParam().tool;
    const Change &change = *GetParam().change;
    if ((change.surface != Surface::Local || change.heldAtAStep) && !qEnvironmentVariableIsSet(kInOwnNamespace)) {
        if (const QString why = cannotMountFor(change, env().base()); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        rerunInOwnMountNamespace(kInOwnNamespace);
        return;
    }
    Cell cell(env(), *m_defaults, m_files, *m_backups, GetParam().variant);
    const std::unique_ptr<ToolRun> run = tool.start(cell);
    run->layOut(cell);
    if (tool.kind == Kind::Folder) {
        for (auto it = kListedInside.cbegin(); it != kListedInside.cend(); ++it)
            cell.files.insert(cell.item + QLatin1Char('/') + it.key(), it.value());
    }
    // The gate first: a volume mounted below its folder afterwards is seen
    // through it.
    if (change.heldAtAStep) {
        cell.gate = std::make_unique<OpenGate>();
        ASSERT_TRUE(cell.gate->watch(env().base()));
    }
    // The tool's files on its volume.
    if (change.surface == Surface::Tmpfs) {
        if (restorePoints(env()).startsWith(cell.volume + QLatin1Char('/')))
            GTEST_SKIP() << "the tool's folder holds the restore points: none lies on another volume";
        QDir().mkpath(cell.volume);
        ASSERT_EQ(::mount("tidewell-test", QFile::encodeName(cell.volume).constData(), "tmpfs", 0, "mode=0755"), 0);
    }
    const auto unmountTmpfs = qScopeGuard([&] {
        if (change.surface == Surface::Tmpfs)
            ::umount2(QFile::encodeName(cell.volume).constData(), MNT_DETACH);
    });
    if (change.surface == Surface::Fuse) {
        cell.fuse = std::make_unique<ServingFuseMount>();
        for (auto it = cell.files.cbegin(); it != cell.files.cend(); ++it)
            cell.fuse->addFile(it.key().toUtf8(), it.value(), 0, 0644);
        QDir().mkpath(cell.volume);
        ASSERT_TRUE(cell.fuse->mount(QFile::encodeName(cell.volume)));
    } else if (const std::optional<VolumeKind> kind = volumeKind(change.surface)) {
        cell.image = std::make_unique<VolumeImage>(*kind);
        ASSERT_TRUE(cell.image->mount(env().base() + QStringLiteral("/volume.img"), cell.volume));
        TreeBuilder volume(cell.volume);
        for (auto it = cell.files.cbegin(); it != cell.files.cend(); ++it)
            volume.file(it.key(), it.value());
    } else {
        TreeBuilder volume(cell.volume);
        for (auto it = cell.files.cbegin(); it != cell.files.cend(); ++it)
            volume.file(it.key(), it.value());
    }
    if (change.before)
        change.before(cell);

    run->scan(cell);
    if (HasFatalFailure())
        return;
    const Made made = change.after(cell);
    std::map<QString, std::map<std::string, std::string>> staying;
    for (const QString &path : made.stays)
        staying[path] = diskSnapshot(path);
    // What the scan listed inside a folder item and the change left, as it
    // stands before the removal.
    std::map<QString, std::string> listed;
    if (tool.kind == Kind::Folder) {
        for (auto it = kListedInside.cbegin(); it != kListedInside.cend(); ++it) {
            if (!made.taken.contains(it.key()))
                listed[it.key()] = diskEntry(cell.inItem(it.key()));
        }
    }

    const std::optional<QString> closing = run->remove(cell);

    ASSERT_TRUE(closing) << "no closing text came";
    if (made.check)
        made.check();
    for (const auto &[path, before] : staying)
        EXPECT_EQ(diskSnapshot(path), before) << qPrintable(path);
    for (const auto &[relative, before] : listed) {
        if (cell.variant == Variant::Removed) {
            const std::string now = diskEntry(cell.inItem(relative));
            // Through the FUSE drivers of FAT and exFAT a file's inode number
            // is the driver's node id, which changes once the kernel forgets
            // the file (under memory pressure, between scan and removal), so
            // an unchanged file may be kept as changed: it stays whole and is
            // named, never the other way round.
            const bool throughFuseDriver =
                change.surface == Surface::ExFat || change.surface == Surface::Fat;
            if (throughFuseDriver && now != "missing") {
                EXPECT_EQ(sameContent(now), sameContent(before)) << qPrintable(relative);
                EXPECT_TRUE(closing->contains(cell.inItem(relative))) << qPrintable(relative) << "\n" << qPrintable(*closing);
            } else {
                EXPECT_EQ(now, "missing") << qPrintable(relative) << "\n" << qPrintable(*closing);
            }
        } else {
            // Nothing of it is lost: it stays where it was, or lies in a
            // restore point (a move keeps its inode).
            EXPECT_TRUE(diskEntry(cell.inItem(relative)) == before
                        || inARestorePoint(cell.env, before, change.surface == Surface::Tmpfs))
                << qPrintable(relative) << " is neither where it was nor in a restore point";
        }
    }
    for (const Named &kept : made.named) {
        EXPECT_TRUE(run->names(*closing, kept))
            << "the closing text does not name " << qPrintable(kept.texts.join(QStringLiteral(" or ")))
            << ": " << qPrintable(*closing);
    }
    // Items are named by their real paths: no path made up only to give an
    // item its identity reaches the user.
    for (const char *word : {"stubPath", "GeneratedPath"})
        EXPECT_FALSE(closing->contains(QLatin1String(word), Qt::CaseInsensitive))
            << "a made-up path in the closing text: " << qPrintable(*closing);
}

INSTANTIATE_TEST_SUITE_P(Tools, EveryRemovingTool, ::testing::ValuesIn(everyCell()),
                         [](const ::testing::TestParamInfo<CellParameters> &info) {
                             return std::string(info.param.tool->name) + "_" + info.param.change->name
                                 + (info.param.variant == Variant::RestorePoint ? "_RestorePoint" : "_Removed");
                         });
