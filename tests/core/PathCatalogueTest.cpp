// The path catalogue under a temporary HOME and system root, and the
// browser addresses built from its formats.

#include "Common/LUNPreferredLanguages.h"
#include "core/KZPPathController.h"
#include "core/OPXServerGateway.h"
#include "Platform/Foundation/Bundle.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

using tw::test::TreeBuilder;

namespace {

// Compares the catalogue's folders, files and web addresses with values spelled out by hand. Paths
// hang from one of three bases: the temporary home, the temporary system root or the main bundle,
// and a test prepares only the base it needs. Some getters merely join text, while others look at
// the disk or create a folder, so the order of calls and of file changes matters within a test.
// The main bundle path and the language override are process-wide, so the fixture clears both
// after each test, whether it set them or not.
class PathCatalogueTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::Bundle::setMainBundlePath(QString());
        LUNSetPreferredLanguagesOverride(std::nullopt);
        TempEnvironmentTest::TearDown();
    }
};

TEST_F(PathCatalogueTest, FoldersAndFilesOfTheDomains)
{
    const QString support = env().homePath(QStringLiteral("Library/Application Support/Tidewell"));
    struct Row { QString actual, expected; };
    // The file names are written out because they cannot be worked out from the methods: the
    // battery optimization preferences, for example, are kept in accountProfile.plist.
    const Row rows[] = {
        {KZPPathController::applicationSupportDirectoryPath(), env().homePath(QStringLiteral("Library/Application Support"))},
        {KZPPathController::libraryDirectoryPath(), env().homePath(QStringLiteral("Library"))},
        {KZPPathController::preferencesDirectoryPath(), env().homePath(QStringLiteral("Library/Preferences"))},
        {KZPPathController::applicationDirectoryPath(), env().rootPath(QStringLiteral("Applications"))},
        {KZPPathController::mainAppPath(), env().rootPath(QStringLiteral("Applications/Tidewell.app"))},
        {KZPPathController::generalPreferencesPath(), support + QStringLiteral("/generalPreferences.plist")},
        {KZPPathController::filesFinderPreferencesPath(), support + QStringLiteral("/filesFinder.plist")},
        {KZPPathController::batteryOptimizationPreferencesPath(), support + QStringLiteral("/accountProfile.plist")},
        {KZPPathController::antiTheftLaunchdPath(),
         env().rootPath(QStringLiteral("Library/LaunchAgents/com.zavrin.Tidewell.AntiTheft.plist"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        EXPECT_EQ(row.actual, row.expected);
    }
    // These two answer with an empty string and not a path, so a caller has to check before using
    // them.
    EXPECT_TRUE(KZPPathController::antiTheftRegistrationPath().isEmpty());
    EXPECT_TRUE(KZPPathController::antiTheftSendURL().isEmpty());
}

TEST_F(PathCatalogueTest, SupportFolderIsCreatedOnDemandButAFileInTheWayIsLeft)
{
    // Application Support itself does not exist yet: no intermediate folders.
    const QString parent = env().homePath(QStringLiteral("Library/Application Support"));
    const QString support = parent + QStringLiteral("/Tidewell");
    // The path is returned even though the folder could not be made, so the answer alone does not
    // promise that the folder exists.
    EXPECT_EQ(KZPPathController::supportDirectoryPath(), support);
    EXPECT_FALSE(QFileInfo::exists(support));

    QDir().mkpath(parent);
    // The same call now has a side effect: with the parent in place, asking for the path creates
    // the last folder.
    EXPECT_EQ(KZPPathController::supportDirectoryPath(), support);
    EXPECT_TRUE(QFileInfo(support).isDir());

    // The folder made a moment ago must go first, because a file of the same name takes its place.
    // The getter then returns the same path and neither replaces nor deletes the file.
    QDir(support).removeRecursively();
    TreeBuilder(parent).file(QStringLiteral("Tidewell"), "not a folder");
    EXPECT_EQ(KZPPathController::supportDirectoryPath(), support);
    EXPECT_TRUE(QFileInfo(support).isFile());
}

TEST_F(PathCatalogueTest, BundlePathsFollowTheMainBundle)
{
    TreeBuilder tree(env().base());
    const QString app = tree.dir(QStringLiteral("Build/Tidewell.app"));
    // Only the uninstaller is put on disk. The login helper's address below is still expected, as
    // it is joined from the bundle path without a look at the disk, whereas the uninstaller's has
    // a value only while the bundle exists.
    tree.dir(QStringLiteral("Build/Tidewell.app/Contents/Resources/Tidewell Uninstaller.app"));
    tw::Bundle::setMainBundlePath(app);

    EXPECT_EQ(KZPPathController::bundleLoginItemsDirectoryPath(), app + QStringLiteral("/Contents/Library/LoginItems"));
    EXPECT_EQ(KZPPathController::loginHelperURL(),
              QUrl::fromLocalFile(app + QStringLiteral("/Contents/Library/LoginItems/TidewellLoginHelper.app")));
    ASSERT_TRUE(KZPPathController::uninstallerURL().has_value());
    EXPECT_EQ(KZPPathController::uninstallerURL()->toLocalFile(),
              app + QStringLiteral("/Contents/Resources/Tidewell Uninstaller.app"));

    QDir(app + QStringLiteral("/Contents/Resources/Tidewell Uninstaller.app")).removeRecursively();
    // The main bundle has not changed, so the empty answer shows that the disk is looked at again
    // on each call and no earlier result is kept.
    EXPECT_FALSE(KZPPathController::uninstallerURL().has_value());
}

TEST_F(PathCatalogueTest, PathsOfOurApplication)
{
    // With this parent in place, the supportDirectoryPath() call in the table below creates the
    // support folder too.
    QDir().mkpath(KZPPathController::applicationSupportDirectoryPath());
    const QString app = KZPPathController::mainAppPath();
    // A path counts as ours when the application's or the support folder's path occurs in it, not
    // only at its start, which is why the copy below /Volumes/Backup is accepted. An empty path is
    // not ours.
    const std::pair<QString, bool> rows[] = {
        {app + QStringLiteral("/Contents/Info.plist"), true},
        {KZPPathController::supportDirectoryPath() + QStringLiteral("/filesFinder.plist"), true},
        {QStringLiteral("/Volumes/Backup") + app, true}, // merely contains it
        {env().homePath(QStringLiteral("Documents/a.txt")), false},
        {QString(), false},
    };
    for (const auto &[path, expected] : rows) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(KZPPathController::isPathOfOurApplication(path), expected);
    }
}

TEST_F(PathCatalogueTest, WebAddresses)
{
    // The override takes the place of the user's languages, so the lang value in the address does
    // not depend on the machine running the test.
    LUNSetPreferredLanguagesOverride(QStringList{QStringLiteral("de")});
    EXPECT_TRUE(OPXServerGateway::helpURL().toString().endsWith(QStringLiteral("/tidewell/?lang=de")));
    LUNSetPreferredLanguagesOverride(QStringList{QStringLiteral("en")});
    const QUrl postInstall = OPXServerGateway::postInstallURL();
    EXPECT_EQ(postInstall.scheme(), QStringLiteral("http"));
    EXPECT_TRUE(postInstall.toString().endsWith(QStringLiteral("/instcmplt.cgi?pid=QXMT&lang=en&vid=tw34")));
    EXPECT_EQ(KZPPathController::IPMURL().path(), QStringLiteral("/ipm"));

    // The values fill the places from left to right: TW becomes the product, and fr goes into the
    // path of a second address carried in the url parameter.
    const QUrl uninstall(KZPPathController::fillURLFormat(KZPPathController::uninstallURLFormat(),
                                                          {QStringLiteral("TW"), QStringLiteral("fr")}));
    const QUrlQuery query(uninstall);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("prod")), QStringLiteral("TW"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("vid")), QStringLiteral("tw34"));
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("url")).contains(QStringLiteral("/fr/")));
    // The inner address is parsed on its own to show that it leads to the same host as the outer
    // one.
    EXPECT_EQ(QUrl(query.queryItemValue(QStringLiteral("url"))).host(), uninstall.host());

    // The formats of this version are empty: no usable address.
    EXPECT_TRUE(OPXServerGateway::feedbackURL().isEmpty());
    EXPECT_TRUE(OPXServerGateway::answersURL().isEmpty());
    EXPECT_TRUE(OPXServerGateway::shredderBlogURL().isEmpty());

    // Three places but two values: the place left over becomes empty text, so no raw placeholder
    // stays in the address.
    EXPECT_EQ(KZPPathController::fillURLFormat(QStringLiteral("a=%@&b=%@&c=%@"), {QStringLiteral("1"), QStringLiteral("2")}),
              QStringLiteral("a=1&b=2&c="));
}

} // namespace
