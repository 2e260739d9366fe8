// No cleaner offers the product's own files: its preferences, support folder
// (settings, log, restore points), caches and its helper's launch job, on a
// home and system root that also hold what the cleaners should find.

#include "QuickCleanupTestSupport.h"

#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/QuickCleanup/OPXProductFiles.h"
#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Platform/Foundation/PropertyList.h"
#include "core/OPXConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace tw::test;

namespace {

// Every path a cleaner offers: an item's own, or each of a leftover's.
QStringList offeredPaths(const OPXQuickCleanupManager &manager)
{
    QStringList paths;
    for (OPXQuickCleanupPlugin *cleaner : manager.plugins()) {
        for (const OPXQuickCleanupItem::Ptr &item : cleaner->items()) {
            if (const auto leftover = std::dynamic_pointer_cast<OPXLeftoverItem>(item))
                paths << leftover->items().values();
            else
                paths << item->path();
        }
    }
    return paths;
}

void writeJob(const QString &path, const QString &label, const QString &program)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(tw::writePropertyListFile(
        path,
        QVariantMap{{QStringLiteral("Label"), label},
                    {QStringLiteral("ProgramArguments"), QVariantList{program}}},
        tw::PropertyListFormat::Xml));
}

class QuickCleanupOwnFiles : public QuickCleanupTest {};

} // namespace

TEST_F(QuickCleanupOwnFiles, NoCleanerOffersTheProductsOwnFiles)
{
    TreeBuilder home(env().home());
    TreeBuilder root(env().root());
    const QString support = QStringLiteral("Library/Application Support/Tidewell/");
    const QString helperJob = QStringLiteral("Library/LaunchDaemons/") + kOPXFileSystemHelperLabel + QStringLiteral(".plist");

    // The product's own files, after a clean-up with a restore point.
    QStringList own;
    for (const QString &identifier : OPXProductBundleIdentifiers())
        own << home.file(QStringLiteral("Library/Preferences/") + identifier + QStringLiteral(".plist"), "not a plist");
    own << home.file(support + QStringLiteral("generalPreferences.plist"), "x")
        << home.file(support + QStringLiteral("Tidewell.log"), "log")
        << home.fileOfSize(support + QStringLiteral("Backups/2024-05-06 07.08.09/blob"), 400)
        << home.fileOfSize(QStringLiteral("Library/Caches/com.zavrin.Tidewell/cache.db"), 100)
        << home.fileOfSize(QStringLiteral("Library/Logs/com.zavrin.Tidewell.LoginHelper.log"), 10)
        << root.fileOfSize(QStringLiteral("Library/PrivilegedHelperTools/") + kOPXFileSystemHelperLabel, 10);
    writeJob(root.path(helperJob), kOPXFileSystemHelperLabel,
             QStringLiteral("/Library/PrivilegedHelperTools/") + kOPXFileSystemHelperLabel);
    // Our label under another file name, its program gone: still ours.
    writeJob(root.path(QStringLiteral("Library/LaunchAgents/helper-copy.plist")), kOPXLoginHelperBundleIdentifier,
             QStringLiteral("/Applications/Tidewell.app/Contents/Library/LoginItems/gone"));
    own << root.path(helperJob);
    const QString ownLabelJob = root.path(QStringLiteral("Library/LaunchAgents/helper-copy.plist"));

    // What the cleaners are for: a removed application whose name is close
    // to the support folder's, a broken job, a cache, a log, the Trash.
    const QString gone = home.file(QStringLiteral("Library/Preferences/com.example.Tidewel.plist"), "x");
    const QString goneState = home.dir(QStringLiteral("Library/Saved Application State/com.example.Tidewel.savedState"));
    const QString brokenJob = root.path(QStringLiteral("Library/LaunchAgents/com.example.agent.plist"));
    writeJob(brokenJob, QStringLiteral("com.example.agent"), QStringLiteral("/Applications/Gone.app/agent"));
    const QString cache = home.fileOfSize(QStringLiteral("Library/Caches/com.example.Browser/Cache.db"), 100);
    const QString log = home.fileOfSize(QStringLiteral("Library/Logs/install.log"), 10);
    const QString trashed = home.fileOfSize(QStringLiteral(".Trash/old.zip"), 10);

    OPXQuickCleanupManager manager(QStringList{kOPXBrokenPreferencesCleanerIdentifier, kOPXLeftoverItemsCleanerIdentifier,
                                               kOPXLeftoverLoginItemsCleanerIdentifier, kOPXCachesCleanerIdentifier,
                                               kOPXLogsCleanerIdentifier, kOPXJunkFilesCleanerIdentifier});
    NotificationRecorder recorder;
    manager.scan();
    ASSERT_TRUE(waitFor([&] { return recorder.count(QStringLiteral("PluginDidStop")) == 6; }, 30000));
    QCoreApplication::processEvents();

    const QStringList offered = offeredPaths(manager);
    for (const QString &path : std::as_const(own)) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(OPXIsProductPath(path));
        for (const QString &candidate : offered)
            EXPECT_FALSE(candidate == path || candidate.startsWith(path + QLatin1Char('/')) ||
                         path.startsWith(candidate + QLatin1Char('/')))
                << candidate.toStdString();
    }
    EXPECT_FALSE(offered.contains(ownLabelJob));
    for (const QString &expected : {gone, goneState, brokenJob, cache.section(QLatin1Char('/'), 0, -2), log, trashed})
        EXPECT_TRUE(offered.contains(expected)) << expected.toStdString() << " not in " << offered.join(QLatin1Char('\n')).toStdString();
    // The near-named removed application does not take the support folder.
    EXPECT_FALSE(offered.contains(env().homePath(support.chopped(1))));
}

// A folder that holds the product's files counts as the product's: removing
// it would take them too. Its neighbours do not.
TEST_F(QuickCleanupOwnFiles, FoldersHoldingTheSupportFolderAreTheProducts)
{
    TreeBuilder home(env().home());
    home.file(QStringLiteral("Library/Application Support/Tidewell/generalPreferences.plist"), "x");
    home.file(QStringLiteral("Library/Application Support/Editor/state"), "x");
    const struct {
        const char *path;
        bool own;
    } cases[] = {
        {"Library/Application Support/Tidewell/generalPreferences.plist", true},
        {"Library/Application Support/Tidewell", true},
        {"Library/Application Support", true},
        {"Library", true},
        {"", true}, // the home itself
        {"Library/Application Support/Editor", false},
        {"Library/Application Support/Editor/state", false},
        {"Library/Application Support/Tidewell Extra", false},
    };
    for (const auto &row : cases) {
        const QString path = QDir::cleanPath(env().homePath(QString::fromUtf8(row.path)));
        EXPECT_EQ(OPXIsProductPath(path), row.own) << path.toStdString();
    }
}
