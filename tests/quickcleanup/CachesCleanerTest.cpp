// The caches cleaner over a home with the platform's caches folder and a
// Mac-shaped one beside it.
#include "tests/core/QuickCleanupTestSupport.h"

#include "Classes/Plugins/QuickCleanup/Operations/OPXCacheCleanupOperation.h"
#include "Platform/Foundation/BaseDirectories.h"
#include "tests/support/TreeBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tw::test;

namespace {

// Keeps only the local path of each item found, which is all these tests compare.
class Collector : public QObject, public OPXQuickCleanupOperationDelegate {
public:
    void quickCleanupOperationDidFindItem(OPXQuickCleanupOperation *, const OPXQuickCleanupItem::Ptr &item) override
    {
        paths.append(item->URL().toLocalFile());
    }
    QStringList paths;
};

class CachesCleanerTest : public QuickCleanupTest {
protected:
    // Runs one cleaner over the temporary home and system root and returns the paths found. A
    // caller that wants the counts passes its own progress; otherwise each call gets a new one.
    QStringList scan(LUNProgress::Ptr progress = LUNProgress::progress())
    {
        Collector collector;
        auto operation = std::make_shared<OPXCacheCleanupOperation>();
        operation->setDelegate(&collector);
        operation->setProgress(progress);
        operation->start();
        // Lets queued events arrive while the collector still exists and before its paths are
        // sorted.
        QCoreApplication::processEvents();
        // Sorted so that the tests don't depend on the order in which folders are listed; the
        // expected lists have to be written in the same order.
        collector.paths.sort();
        return collector.paths;
    }
};

} // namespace

TEST_F(CachesCleanerTest, OffersTheEntriesOfEveryUserCachesFolderButNeverOurOwn)
{
    TreeBuilder home(env().home());
    // The file lies a level down, but what is offered is the direct entry of the caches folder,
    // here mesa_shader_cache as a whole. The same goes for thumbnails, whose file is two levels
    // down.
    home.fileOfSize(QStringLiteral(".cache/mesa_shader_cache/index"), 100);
    home.fileOfSize(QStringLiteral(".cache/thumbnails/large/a.png"), 50);
    // The product's own caches, under its names and identifiers.
    home.fileOfSize(QStringLiteral(".cache/Tidewell/qmlcache/x"), 10);
    home.fileOfSize(QStringLiteral(".cache/com.zavrin.Tidewell/data"), 10);
    home.fileOfSize(QStringLiteral("Library/Caches/com.example.editor/data"), 20);
    home.fileOfSize(QStringLiteral("Library/Caches/com.zavrin.Tidewell.LoginHelper/data"), 20);
    // Goes under the temporary system root instead of the home, and is a plain file: entries of
    // the shared caches folder are offered as well, and they needn't be folders.
    TreeBuilder(env().root()).fileOfSize(QStringLiteral("Library/Caches/com.example.shared"), 4);

    auto progress = LUNProgress::progress();
    EXPECT_EQ(scan(progress), (QStringList{home.path(QStringLiteral(".cache/mesa_shader_cache")),
                                           home.path(QStringLiteral(".cache/thumbnails")),
                                           home.path(QStringLiteral("Library/Caches/com.example.editor")),
                                           env().rootPath(QStringLiteral("Library/Caches/com.example.shared"))}));
    // Seven entries exist in the three folders. Three are the product's own, matched by its name,
    // its identifier and a helper's longer identifier, which leaves four.
    EXPECT_EQ(progress->completedUnitCount(), 4) << "our own entries are not counted as done";
}

TEST_F(CachesCleanerTest, UserCachesFoldersFollowTheBaseDirectoriesAndTheMacShapedHome)
{
    // No ~/Library/Caches: only the platform's folder (not created by asking).
    QDir(env().homePath(QStringLiteral("Library"))).removeRecursively();
    // The platform's folder is listed even though it doesn't exist yet, while the Mac-shaped one
    // is listed only when it is there.
    EXPECT_EQ(tw::userCachesDirectories(), QStringList{env().homePath(QStringLiteral(".cache"))});
    EXPECT_FALSE(QFileInfo::exists(env().homePath(QStringLiteral(".cache"))));

    QDir().mkpath(env().homePath(QStringLiteral("Library/Caches")));
    const QString elsewhere = env().base() + QStringLiteral("/xdg-cache");
    // An absolute value takes the place of ~/.cache, even though that folder was never created.
    // The Mac-shaped folder now exists and follows it in second place.
    qputenv("XDG_CACHE_HOME", elsewhere.toLocal8Bit());
    EXPECT_EQ(tw::userCachesDirectories(),
              (QStringList{elsewhere, env().homePath(QStringLiteral("Library/Caches"))}));
    // A relative value is not a base directory: the default stands.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(tw::userCachesDirectories().constFirst(), env().homePath(QStringLiteral(".cache")));

    // The local domain stays the system root's Library, never /var/cache.
    const QList<QUrl> folders = OPXCacheCleanupOperation::cachesFolders();
    // constLast() needs a list that isn't empty, so the test stops here if there are no folders.
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_EQ(folders.constLast().toLocalFile(), env().rootPath(QStringLiteral("Library/Caches")));
    for (const QUrl &folder : folders)
        EXPECT_FALSE(folder.toLocalFile().startsWith(QLatin1String("/var/"))) << qPrintable(folder.toLocalFile());
}
