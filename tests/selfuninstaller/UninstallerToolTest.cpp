// The real removal tool, copied into a stand-in product bundle under a
// temporary system root and home and run there as a program.

#include "TestPaths.h"
#include "Platform/Foundation/MadeFolders.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"
#include "SelfUninstaller/Tool/KVUUninstallerTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>
#include <unistd.h>

namespace {

using tw::test::TreeBuilder;

const QString kUninstallerResources =
    QStringLiteral("Contents/Resources/Tidewell Uninstaller.app/Contents/Resources");

class UninstallerToolTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        qunsetenv("PKEXEC_UID");
        home = std::make_unique<TreeBuilder>(env().home());
        root = std::make_unique<TreeBuilder>(env().root());
        makeBundle(env().rootPath(QStringLiteral("Applications/Tidewell.app")));
        makeProductPlaces();
    }

    // The product's bundle with the tool and a configuration naming every
    // kind of entry.
    void makeBundle(const QString &path)
    {
        bundle = path;
        TreeBuilder tree(path);
        tree.file(QStringLiteral("Contents/Info.plist"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                  "<string>com.zavrin.Tidewell</string></dict></plist>");
        tree.dir(kUninstallerResources);
        tool = tree.path(kUninstallerResources + QStringLiteral("/Uninstaller"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TIDEWELL_UNINSTALLER_TOOL), tool));
        QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
        configuration = tree.path(kUninstallerResources + QStringLiteral("/Uninstaller.plist"));
        QVariantMap shipped =
            tw::readPropertyListFile(QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Uninstaller/Uninstaller.plist")).toMap();
        ASSERT_FALSE(shipped.isEmpty());
        shipped.insert(QStringLiteral("Agents"), QVariantList{QStringLiteral("com.zavrin.Tidewell.Agent")});
        writeConfiguration(shipped);
    }

    void writeConfiguration(const QVariant &plist)
    {
        ASSERT_TRUE(tw::writePropertyListFile(configuration, plist, tw::PropertyListFormat::Xml));
    }

    void makeProductPlaces()
    {
        const QString label = QStringLiteral("com.zavrin.Tidewell.FileSystemHelper");
        const QVariantMap job{{QStringLiteral("Label"), label},
                              {QStringLiteral("MachServices"), QVariantMap{{label, true}}}};
        const QString jobPlist = root->dir(QStringLiteral("Library/LaunchDaemons")) + QLatin1Char('/') + label + QStringLiteral(".plist");
        ASSERT_TRUE(tw::writePropertyListFile(jobPlist, job, tw::PropertyListFormat::Xml));
        autostart = home->file(QStringLiteral(".config/autostart/Tidewell Helper.desktop"),
                               ("[Desktop Entry]\nType=Application\nX-Tidewell-BundlePath=" + bundle.toUtf8()
                                + "/Contents/Library/LoginItems/TidewellLoginHelper.app\n"));
        product = {
            jobPlist,
            root->file(QStringLiteral("Library/PrivilegedHelperTools/") + label, "helper"),
            root->file(QStringLiteral("var/run/") + label, "socket"),
            home->file(QStringLiteral("Library/LaunchAgents/com.zavrin.Tidewell.Agent.plist"), "agent"),
            autostart,
            home->file(QStringLiteral("Library/Caches/com.zavrin.Tidewell/Cache.db"), "cache"),
            home->file(QStringLiteral("Library/Caches/com.zavrin.Tidewell.LoginHelper/x"), "cache"),
            home->file(QStringLiteral("Library/Saved Application State/com.zavrin.Tidewell.savedState/w"), "state"),
            // An entry Default Apps made.
            home->file(QStringLiteral(".local/share/applications/tidewell-com.other.app.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Other\nNoDisplay=true\n"
                       "Exec=/Applications/Other.app/Contents/MacOS/Other %F\n"
                       "X-Tidewell-BundlePath=/Applications/Other.app\nX-Tidewell-DefaultApps=true\n"),
        };
        userData = {
            home->file(QStringLiteral("Library/Preferences/com.zavrin.Tidewell.plist"), "prefs"),
            home->file(QStringLiteral("Library/Preferences/com.zavrin.Tidewell.LoginHelper.plist"), "prefs"),
            home->file(QStringLiteral("Library/Application Support/Tidewell/Backups/list"), "support"),
            // The helper's records of the restore points, which the points need.
            root->file(QStringLiteral("Library/Application Support/com.zavrin.Tidewell.FileSystemHelper/RestoreRecords/"
                                      "point/item.plist"),
                       "record"),
        };
        QFile::remove(home->path(QStringLiteral(".local/share/applications/tidewell-linked.desktop"))); // laid out again
        neighbours = {
            home->file(QStringLiteral("Library/Caches/com.other.app/keep"), "keep"),
            home->file(QStringLiteral("Library/Preferences/com.other.app.plist"), "keep"),
            home->file(QStringLiteral("Library/Application Support/Other/keep"), "keep"),
            home->file(QStringLiteral(".config/autostart/other.desktop"),
                       "[Desktop Entry]\nType=Application\nX-Tidewell-BundlePath=/Applications/Other.app\n"),
            root->file(QStringLiteral("Library/LaunchDaemons/com.other.helper.plist"), "keep"),
            root->file(QStringLiteral("Applications/Other.app/Contents/Info.plist"), "keep"),
            // The user's own launcher, one named like ours but not marked, and
            // a link to a marked entry (the link is not followed).
            home->file(QStringLiteral(".local/share/applications/com.other.app.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Other\nExec=/Applications/Other.app/Contents/MacOS/Other\n"),
            home->file(QStringLiteral(".local/share/applications/tidewell-notes.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n"),
            home->symlink(QStringLiteral(".local/share/applications/tidewell-linked.desktop"),
                          home->file(QStringLiteral("Documents/marked.desktop"),
                                     "[Desktop Entry]\nType=Application\nX-Tidewell-DefaultApps=true\n")),
            home->path(QStringLiteral("Documents/marked.desktop")),
        };
    }

    int runTool(const QStringList &arguments, QByteArray *errors = nullptr)
    {
        QProcess process;
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        if (errors)
            *errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    int runTool(bool keepUserData, QByteArray *errors = nullptr)
    {
        return runTool({QStringLiteral("-config"), configuration, QStringLiteral("-keepUserData"),
                        keepUserData ? QStringLiteral("1") : QStringLiteral("0")},
                       errors);
    }

    static QStringList existing(const QStringList &paths)
    {
        QStringList found;
        for (const QString &path : paths) {
            if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
                found << path;
        }
        return found;
    }

    std::unique_ptr<TreeBuilder> home, root;
    QString bundle, tool, configuration, autostart;
    QStringList product, userData, neighbours;
};

} // namespace

TEST_F(UninstallerToolTest, RemovesEveryProductPlaceAndLeavesNeighbours)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keeping user data" : "removing user data");
        if (!keep) {
            // The first run removed the bundle: lay it out again.
            makeBundle(bundle);
            makeProductPlaces();
        }
        QByteArray errors;
        EXPECT_EQ(runTool(keep, &errors), 0) << errors.constData();
        EXPECT_EQ(existing(product), QStringList());
        EXPECT_EQ(existing(userData), keep ? userData : QStringList());
        EXPECT_EQ(existing(neighbours), neighbours);
        EXPECT_FALSE(QFileInfo::exists(bundle));
        EXPECT_TRUE(QFileInfo::exists(env().rootPath(QStringLiteral("Applications"))));
    }
    // Nothing left to remove is done too.
    makeBundle(bundle);
    EXPECT_EQ(runTool(false), 0);
}

// The folders the helper's installations recorded making go last, each only
// when it is empty, reached one step at a time without following a link: a
// link on the way (usr/share leading to another disk) or in a folder's place
// leaves alone the empty folders it leads to, and the link itself.
TEST_F(UninstallerToolTest, MadeFoldersGoOnlyWhenEmptyAndNoLinkIsFollowed)
{
    const QString record = env().rootPath(QStringLiteral("Library/PrivilegedHelperTools/com.zavrin.Tidewell.FileSystemHelper.folders"));
    const QString elsewhere = env().base() + QStringLiteral("/elsewhere");
    const struct {
        const char *name;
        QString link;        // below the root: a link in a folder's place, to `elsewhere`/<its name>
        QString beyond;      // the empty folders made in `elsewhere`
        QStringList gone;    // below the root
        QStringList kept;    // below the root, or in `elsewhere` (absolute)
    } rows[] = {
        {"real empty folders", {}, {}, {QStringLiteral("usr")}, {}},
        {"usr/share links elsewhere", QStringLiteral("usr/share"), QStringLiteral("share/polkit-1/actions"), {},
         {QStringLiteral("usr/share"), elsewhere + QStringLiteral("/share/polkit-1/actions")}},
        {"polkit-1 links elsewhere", QStringLiteral("usr/share/polkit-1"), QStringLiteral("polkit-1/actions"), {},
         {QStringLiteral("usr/share/polkit-1"), elsewhere + QStringLiteral("/polkit-1/actions")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (!QFileInfo::exists(bundle)) {
            // The run before removed the bundle: lay it out again.
            makeBundle(bundle);
            makeProductPlaces();
        }
        QDir(env().rootPath(QStringLiteral("usr"))).removeRecursively();
        QDir(elsewhere).removeRecursively();
        if (row.link.isEmpty()) {
            root->dir(QStringLiteral("usr/share/polkit-1/actions"));
        } else {
            TreeBuilder(elsewhere).dir(row.beyond);
            root->dir(QFileInfo(row.link).path());
            ASSERT_TRUE(QFile::link(elsewhere + QLatin1Char('/') + QFileInfo(row.link).fileName(), env().rootPath(row.link)));
        }
        TreeBuilder(QFileInfo(record).path())
            .file(QFileInfo(record).fileName(), "/usr\n/usr/share\n/usr/share/polkit-1\n/usr/share/polkit-1/actions\n");

        QByteArray errors;
        const int exit = runTool(false, &errors);
        EXPECT_NE(exit, 2) << errors.constData();
        if (row.link.isEmpty()) {
            EXPECT_EQ(exit, 0) << errors.constData();
        }
        EXPECT_FALSE(QFileInfo::exists(record));
        for (const QString &path : row.gone)
            EXPECT_FALSE(QFileInfo::exists(env().rootPath(path))) << path.toStdString();
        for (const QString &path : row.kept) {
            const QFileInfo kept(QDir::isAbsolutePath(path) ? path : env().rootPath(path));
            EXPECT_TRUE(kept.exists() || kept.isSymLink()) << path.toStdString();
        }
    }
    QDir(elsewhere).removeRecursively();
}

// Wrong arguments, configurations that are not the tool's own or that name a
// place outside the product's: exit 2 and nothing touched.
TEST_F(UninstallerToolTest, RefusesAndRemovesNothing)
{
    const QString elsewhere = home->file(QStringLiteral("Uninstaller.plist"), tw::test::readAll(configuration));
    const QVariantMap shipped = tw::readPropertyListFile(configuration).toMap();
    const auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap changed = shipped;
        changed.insert(key, value);
        return QVariant(changed);
    };
    const struct {
        const char *name;
        QStringList arguments; // empty: the right four
        QVariant plist;        // invalid: unchanged
        std::function<void()> setUp;
    } rows[] = {
        {"three arguments", {QStringLiteral("-config"), configuration, QStringLiteral("-keepUserData")}, {}, {}},
        {"flag not 1 or 0", {QStringLiteral("-config"), configuration, QStringLiteral("-keepUserData"), QStringLiteral("yes")}, {}, {}},
        {"options swapped", {QStringLiteral("-keepUserData"), QStringLiteral("0"), QStringLiteral("-config"), configuration}, {}, {}},
        {"another folder's plist", {QStringLiteral("-config"), elsewhere, QStringLiteral("-keepUserData"), QStringLiteral("0")}, {}, {}},
        {"relative path", {QStringLiteral("-config"), QStringLiteral("Uninstaller.plist"), QStringLiteral("-keepUserData"), QStringLiteral("0")}, {}, {}},
        {"plist is a link", {}, {}, [&] {
             QFile::remove(configuration);
             QFile::link(elsewhere, configuration);
         }},
        {"not a dictionary", {}, QVariantList{QStringLiteral("x")}, {}},
        {"path climbs out", {}, with(QStringLiteral("Paths"), QVariantList{QStringLiteral("~/Library/Caches/com.zavrin.Tidewell/../../Preferences")}), {}},
        {"system file", {}, with(QStringLiteral("Paths"), QVariantList{QStringLiteral("/etc/passwd")}), {}},
        {"neighbour's cache", {}, with(QStringLiteral("Paths"), QVariantList{QStringLiteral("~/Library/Caches/com.other.app")}), {}},
        {"whole Caches folder", {}, with(QStringLiteral("OptionalPaths"), QVariantList{QStringLiteral("~/Library/Caches")}), {}},
        {"Preferences folder", {}, with(QStringLiteral("Paths"), QVariantList{QStringLiteral("~/Library/Preferences/Tidewell")}), {}},
        {"foreign daemon", {}, with(QStringLiteral("Daemons"), QVariantList{QStringLiteral("com.other.helper")}), {}},
        {"label with a slash", {}, with(QStringLiteral("Agents"), QVariantList{QStringLiteral("com.zavrin.Tidewell/../../x")}), {}},
        {"prefix only", {}, with(QStringLiteral("Preferences"), QVariantList{QStringLiteral("com.zavrin.TidewellOther")}), {}},
        {"another product's folder named with the identifier as a prefix", {},
         with(QStringLiteral("Paths"), QVariantList{QStringLiteral("~/Library/Caches/com.zavrin.TidewellOther")}), {}},
        {"wrongly typed key", {}, with(QStringLiteral("Preferences"), QStringLiteral("com.zavrin.Tidewell")), {}},
        {"wrongly typed entry", {}, with(QStringLiteral("Paths"), QVariantList{42}), {}},
        {"Dock label not a string", {}, with(QStringLiteral("DockIcon"), QVariantList{}), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeConfiguration(shipped);
        if (row.plist.isValid())
            writeConfiguration(row.plist);
        if (row.setUp)
            row.setUp();
        const QStringList arguments = row.arguments.isEmpty()
            ? QStringList{QStringLiteral("-config"), configuration, QStringLiteral("-keepUserData"), QStringLiteral("0")}
            : row.arguments;
        EXPECT_EQ(runTool(arguments), 2);
        EXPECT_EQ(existing(product), product);
        EXPECT_EQ(existing(userData), userData);
        EXPECT_TRUE(QFileInfo::exists(tool));
        QFile::remove(configuration);
    }
}

// A link planted at a product path goes; what it points to stays. A bundle
// outside the Applications folders is not removed.
TEST_F(UninstallerToolTest, PlantedLinkAndBundleOutsideApplications)
{
    const QString precious = home->file(QStringLiteral("Documents/precious/file"), "mine");
    QDir(home->path(QStringLiteral("Library/Caches/com.zavrin.Tidewell"))).removeRecursively();
    home->symlink(QStringLiteral("Library/Caches/com.zavrin.Tidewell"), home->path(QStringLiteral("Documents/precious")));

    const QString applications = bundle;
    makeBundle(env().rootPath(QStringLiteral("Downloads/Tidewell.app")));
    QByteArray errors;
    EXPECT_EQ(runTool(false, &errors), 0) << errors.constData();
    // The autostart entry points into the other bundle: it is not this one's.
    EXPECT_EQ(existing(product), QStringList{autostart});
    EXPECT_EQ(tw::test::readAll(precious), QByteArray("mine"));
    EXPECT_TRUE(QFileInfo::exists(tool));
    EXPECT_TRUE(QFileInfo::exists(applications));
}

// A kept restore point of the user (uid 65534) holding folders set aside
// with their owners: the topmost non-empty folders that are not the user's
// are reported, nothing the user can remove, nothing behind a link and
// nothing inside a reported folder.
TEST_F(UninstallerToolTest, KeptUserDataNamesTheFoldersOnlyAnAdministratorCanRemove)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the folders are given to another user";
    const uid_t user = 65534;
    const QString kept = home->dir(QStringLiteral("Library/Application Support/Tidewell"));
    TreeBuilder point(home->dir(QStringLiteral("Library/Application Support/Tidewell/Backups/1")));
    const QString rootsFolder = point.path(QStringLiteral("etc/app"));
    point.file(QStringLiteral("etc/app/deeper/conf"), "root's");
    point.file(QStringLiteral("mine/root-file"), "root's");
    point.dir(QStringLiteral("mine/empty-of-root"));
    const QString insideLocked = point.path(QStringLiteral("locked/of-root"));
    point.file(QStringLiteral("locked/of-root/x"), "root's");
    // Root's folder elsewhere, reached only through a planted link.
    root->file(QStringLiteral("Library/Secret/file"), "root's");
    point.symlink(QStringLiteral("link"), root->path(QStringLiteral("Library/Secret")));
    for (const QString &relative : {QStringLiteral("Library/Application Support/Tidewell"),
                                    QStringLiteral("Library/Application Support/Tidewell/Backups"),
                                    QStringLiteral("Library/Application Support/Tidewell/Backups/1"),
                                    QStringLiteral("Library/Application Support/Tidewell/Backups/1/etc"),
                                    QStringLiteral("Library/Application Support/Tidewell/Backups/1/mine"),
                                    QStringLiteral("Library/Application Support/Tidewell/Backups/1/locked")})
        ASSERT_EQ(::chown(QFile::encodeName(home->path(relative)).constData(), user, user), 0) << relative.toStdString();
    // The user's, but not writable to them: they can change that themselves.
    ASSERT_TRUE(QFile::setPermissions(point.path(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner));

    KVUUninstallerTool::Plan plan;
    plan.user = {user, env().home(), {}, {}};
    plan.keepUserData = true;
    plan.optionalPaths = {kept, env().rootPath(QStringLiteral("Library/Application Support/Tidewell"))};
    EXPECT_EQ(KVUUninstallerTool::unremovableKeptFolders(plan),
              (QByteArrayList{QFile::encodeName(rootsFolder), QFile::encodeName(insideLocked)}));

    // The kept folder itself, when it is root's.
    ASSERT_EQ(::chown(QFile::encodeName(kept).constData(), 0, 0), 0);
    EXPECT_EQ(KVUUninstallerTool::unremovableKeptFolders(plan), QByteArrayList{QFile::encodeName(kept)});
    // Nothing is kept, nothing is reported.
    plan.keepUserData = false;
    EXPECT_TRUE(KVUUninstallerTool::unremovableKeptFolders(plan).isEmpty());
}

// The user's status-menu helpers end, the one of the bundle, one whose copy
// an update replaced while it ran, one whose program was replaced in the
// bundle itself, and one of an earlier copy elsewhere that was removed since
// (each running a program that is gone); another program whose copy was
// replaced keeps running.
TEST_F(UninstallerToolTest, EndsEveryStatusMenuHelperReplacedOrNot)
{
    auto addHelper = [](const QString &app, const QString &name, const QString &identifier) {
        TreeBuilder tree(app + QStringLiteral("/Contents/Library/LoginItems/") + name + QStringLiteral(".app"));
        tree.file(QStringLiteral("Contents/Info.plist"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>"
                      + identifier.toUtf8() + "</string><key>CFBundleExecutable</key><string>" + name.toUtf8()
                      + "</string></dict></plist>");
        const QString program = tree.path(QStringLiteral("Contents/MacOS/") + name);
        QDir().mkpath(QFileInfo(program).absolutePath());
        EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        return program;
    };
    const QString identifier = QStringLiteral("com.zavrin.Tidewell.LoginHelper");
    const QString current = addHelper(bundle, QStringLiteral("TidewellLoginHelper"), identifier);
    // The copy an update moved aside (scripts/install-app) before removing it.
    const QString old = env().rootPath(QStringLiteral("Applications/.Tidewell.app.Xy12Ab.old"));
    const QString replaced = addHelper(old, QStringLiteral("TidewellLoginHelper"), identifier);
    const QString other = addHelper(old, QStringLiteral("OtherHelper"), QStringLiteral("com.example.Other"));
    // A copy the user had in their own Applications folder, removed since.
    const QString earlier = home->dir(QStringLiteral("Applications/Tidewell.app"));
    const QString earlierHelper = addHelper(earlier, QStringLiteral("TidewellLoginHelper"), identifier);
    // A second helper of the bundle, whose program is then replaced in place.
    const QString inPlace = bundle + QStringLiteral("/Contents/Library/LoginItems/TidewellLoginHelper.app/Contents/MacOS/copy");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), inPlace));

    QProcess helpers[5];
    const QString programs[] = {current, replaced, other, earlierHelper, inPlace};
    for (int i = 0; i < 5; ++i) {
        helpers[i].start(programs[i], {QStringLiteral("300")});
        ASSERT_TRUE(helpers[i].waitForStarted());
    }
    ASSERT_TRUE(QDir(old).removeRecursively());
    ASSERT_TRUE(QDir(earlier).removeRecursively());
    ASSERT_TRUE(QFile::remove(inPlace));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), inPlace));

    QByteArray errors;
    EXPECT_EQ(runTool(false, &errors), 0) << errors.constData();
    EXPECT_TRUE(helpers[0].waitForFinished(10000)) << "the bundle's helper runs on";
    EXPECT_TRUE(helpers[1].waitForFinished(10000)) << "the replaced helper runs on";
    EXPECT_TRUE(helpers[3].waitForFinished(10000)) << "the helper of an earlier copy runs on";
    EXPECT_TRUE(helpers[4].waitForFinished(10000)) << "the helper whose program was replaced runs on";
    EXPECT_EQ(helpers[2].state(), QProcess::Running) << "another program was ended";
    for (QProcess &helper : helpers) {
        helper.kill();
        helper.waitForFinished();
    }
}

// What the product made for itself goes once it is empty: the user's
// runtime folder, and the Library folders it noted making; a folder it did
// not make, or one still holding something else, stays.
TEST_F(UninstallerToolTest, TheFoldersTheProductMadeGoOnceEmpty)
{
    QFile::remove(neighbours[0]);
    QDir(env().homePath(QStringLiteral("Library/Caches/com.other.app"))).removeRecursively();
    QFile::remove(neighbours[1]);
    const QString logs = home->dir(QStringLiteral("Library/Logs"));
    const QString agents = env().homePath(QStringLiteral("Library/LaunchAgents"));
    home->file(QStringLiteral("Library/Application Support/Tidewell/Made folders"),
               "Library\nLibrary/Application Support\nLibrary/Preferences\nLibrary/Caches\nLibrary/Logs\n"
               ".config/autostart\nLibrary/LaunchAgents\n../elsewhere\n");
    QFile::remove(neighbours[3]); // the autostart folder then holds only the product's entry
    const QString elsewhere = root->dir(QStringLiteral("elsewhere"));
    const QString runtime = root->file(QStringLiteral("tmp/tidewell-%1/Tidewell-x.socket").arg(::getuid()), "x");
    const QString othersRuntime = root->file(QStringLiteral("tmp/tidewell-%1/y").arg(::getuid() + 1), "y");

    QByteArray errors;
    EXPECT_EQ(runTool(false, &errors), 0) << errors.constData();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(runtime).path())) << "the runtime folder stays";
    EXPECT_TRUE(QFileInfo::exists(othersRuntime)) << "another user's runtime folder went";
    EXPECT_FALSE(QFileInfo::exists(logs));
    EXPECT_FALSE(QFileInfo::exists(env().homePath(QStringLiteral("Library/Preferences"))));
    EXPECT_FALSE(QFileInfo::exists(env().homePath(QStringLiteral("Library/Caches"))));
    // Still holding another program's support folder.
    EXPECT_TRUE(QFileInfo::exists(neighbours[2]));
    EXPECT_TRUE(QFileInfo::exists(env().homePath(QStringLiteral("Library"))));
    EXPECT_TRUE(QFileInfo::exists(elsewhere)) << "only the listed folders are taken from the note";
    EXPECT_TRUE(QFileInfo::exists(agents)) << "a folder the product does not make stays";
    EXPECT_FALSE(QFileInfo::exists(env().homePath(QStringLiteral(".config/autostart"))));
}

TEST(MadeFoldersTest, OnlyMissingFoldersAreNotedOnceEach)
{
    tw::test::TempEnvironment environment;
    const QString home = environment.base() + QStringLiteral("/home-of-one");
    QDir().mkpath(home + QStringLiteral("/Library/Preferences"));
    ASSERT_TRUE(tw::noteMissingHomeFolders(home));
    const QStringList noted{QStringLiteral("Library/Application Support"), QStringLiteral("Library/Caches"),
                            QStringLiteral("Library/Logs"), QStringLiteral(".config/autostart")};
    EXPECT_EQ(tw::madeHomeFolders(home), noted);
    QDir().mkpath(home + QStringLiteral("/Library/Caches"));
    QDir(home + QStringLiteral("/Library/Logs")).removeRecursively();
    ASSERT_TRUE(tw::noteMissingHomeFolders(home));
    EXPECT_EQ(tw::madeHomeFolders(home), noted) << "noted once, kept once noted";
}
