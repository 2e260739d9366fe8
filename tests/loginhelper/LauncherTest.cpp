/*
 * Starts the main application from the helper's side and checks which bundle is chosen, what the
 * launch carries and which notices follow. Most launcher tests write small script bundles into a
 * temporary environment and read the launches back from a fake workspace; the argument test leaves
 * that fake out, so its script really runs. The fixture also puts a fake list of running
 * applications in place, because a launcher that finds its target running activates it instead of
 * starting it. The notification tests feed such a list to an object of their own and poll it by
 * hand.
 */
#include "LoginHelper/OPXAppLauncher.h"
#include "LoginHelper/OPXMainAppLauncher.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/LaunchServices/Workspace.h"
#include "Platform/LaunchServices/WorkspaceFake.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

using tw::test::TempEnvironmentTest;
using tw::test::TreeBuilder;

// The launchers find bundles and running instances by this identifier, and the shared main
// launcher must report the same one.
const QString kMainID = QStringLiteral("com.zavrin.Tidewell");

// A bundle at <folder>/<name>.app whose program is a shell script.
QString makeBundle(const QString &folder, const QString &name, const QString &identifier,
                   const QByteArray &script = "#!/bin/sh\nexit 0\n")
{
    // The plist's executable name and the file under Contents/MacOS both come from the bundle
    // name, so the two agree. The identifier and the name go into the XML unescaped, so pass plain
    // text without markup characters.
    TreeBuilder tree(folder);
    const QString bundle = tree.dir(name + QStringLiteral(".app"));
    tree.file(name + QStringLiteral(".app/Contents/Info.plist"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>CFBundleIdentifier</key><string>%1</string>"
                             "<key>CFBundleExecutable</key><string>%2</string></dict></plist>\n")
                  .arg(identifier, name)
                  .toUtf8());
    const QString exe = tree.file(name + QStringLiteral(".app/Contents/MacOS/") + name, script);
    // This replaces the whole permission set. Without the owner's execute bit the script could not
    // be started.
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return bundle;
}

// Each test gets a new fixture object, so the running list starts empty every time.
class LauncherTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        // With the fake list in place, a copy of the application running on the test machine
        // cannot turn a launch into an activation.
        tw::RunningApplications::setShared(m_running);
    }
    void TearDown() override
    {
        // These settings are shared by the whole process and would otherwise carry over into the
        // next test.
        tw::RunningApplications::setShared(nullptr);
        tw::Workspace::setShared(nullptr);
        tw::Bundle::setMainBundlePath(QString());
        TempEnvironmentTest::TearDown();
    }
    // Installed on request rather than in SetUp, so that a test can also do without it. The
    // returned pointer is the same object the launcher uses, which lets the test read the recorded
    // launches and set their result.
    std::shared_ptr<tw::WorkspaceFake> fakeWorkspace()
    {
        auto workspace = std::make_shared<tw::WorkspaceFake>();
        tw::Workspace::setShared(workspace);
        return workspace;
    }
    std::shared_ptr<tw::RunningApplicationsFake> m_running = std::make_shared<tw::RunningApplicationsFake>();
};

// No bundle is made, so the lookup by identifier finds nothing. A launcher built without an
// identifier fails the same way.
TEST_F(LauncherTest, NotInstalledStartsNothing)
{
    auto workspace = fakeWorkspace();
    OPXAppLauncher launcher(kMainID);
    EXPECT_FALSE(launcher.launch());
    EXPECT_FALSE(launcher.launchWithArguments(QStringList{QStringLiteral("-plugin")}));
    EXPECT_TRUE(workspace->launches().isEmpty());
    EXPECT_FALSE(OPXAppLauncher().launch());
}

// launch() hands over no argument list at all, while launchWithArguments with an empty list hands
// over an empty one. The workspace must be able to tell the two apart.
TEST_F(LauncherTest, NoneAndAnEmptyListAreKeptApart)
{
    auto workspace = fakeWorkspace();
    const QString bundle = makeBundle(env().rootPath(QStringLiteral("Applications")), QStringLiteral("Tidewell"), kMainID);
    OPXAppLauncher launcher(kMainID);
    // A spy records from its construction on, so it has to exist before the first launch.
    QSignalSpy willLaunch(&tw::WorkspaceNotifications::shared(), &tw::WorkspaceNotifications::willLaunchApplication);
    EXPECT_TRUE(launcher.launch());
    EXPECT_TRUE(launcher.launchWithArguments(QStringList()));
    const auto launches = workspace->launches();
    ASSERT_EQ(launches.size(), 2);
    EXPECT_EQ(launches[0].application, bundle);
    EXPECT_FALSE(launches[0].arguments.has_value());
    ASSERT_TRUE(launches[1].arguments.has_value());
    EXPECT_TRUE(launches[1].arguments->isEmpty());
    ASSERT_EQ(willLaunch.size(), 2) << "will-launch goes out at once";
    EXPECT_EQ(willLaunch[0][0].toMap().value(tw::kApplicationBundleIdentifierKey).toString(), kMainID);

    // The bundle is still found here; launch() passes on the failure that the workspace reports.
    workspace->setLaunchResult(false);
    EXPECT_FALSE(launcher.launch());
}

TEST_F(LauncherTest, TheEnclosingBundleWinsOverAnInstalledOne)
{
    auto workspace = fakeWorkspace();
    makeBundle(env().rootPath(QStringLiteral("Applications")), QStringLiteral("Tidewell"), kMainID);
    // Both bundles carry the same identifier, so only the helper's place inside this one, at
    // Contents/Library/LoginItems, can decide between them.
    const QString enclosing = makeBundle(env().homePath(QStringLiteral("Builds")), QStringLiteral("Tidewell"), kMainID);
    const QString helper = makeBundle(enclosing + QStringLiteral("/Contents/Library/LoginItems"),
                                      QStringLiteral("TidewellLoginHelper"), QStringLiteral("com.zavrin.Tidewell.LoginHelper"));
    tw::Bundle::setMainBundlePath(helper);
    EXPECT_EQ(OPXMainAppLauncher::sharedInstance().applicationPath(), enclosing);
    EXPECT_EQ(&OPXMainAppLauncher::sharedInstance(), &OPXMainAppLauncher::sharedInstance());
    EXPECT_EQ(OPXMainAppLauncher::sharedInstance().bundleIdentifier(), kMainID);
}

TEST_F(LauncherTest, ARunningInstanceIsOnlyActivated)
{
    auto workspace = fakeWorkspace();
    makeBundle(env().rootPath(QStringLiteral("Applications")), QStringLiteral("Tidewell"), kMainID);
    // The running copy lives at another path than the installed bundle, so the match has to come
    // from the identifier.
    m_running->setApplications({{4242, QStringLiteral("/elsewhere/Tidewell.app/Contents/MacOS/Tidewell"),
                                 QStringLiteral("/elsewhere/Tidewell.app"), kMainID}});
    OPXAppLauncher launcher(kMainID);
    EXPECT_TRUE(launcher.isRunning()) << "also an instance from another copy";

    QObject owner;
    int activations = 0;
    // The request comes back through the event loop, hence the wait below. The launch call itself
    // already returns true and starts nothing, even though arguments were given.
    tw::WorkspaceNotifications::observeActivationRequests(&owner, kMainID, [&] { ++activations; });
    EXPECT_TRUE(launcher.launchWithArguments(QStringList{QStringLiteral("-plugin"), QStringLiteral("DiskUsage")}));
    EXPECT_TRUE(workspace->launches().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
}

TEST_F(LauncherTest, EachArgumentReachesTheProgramWhole)
{
    // The script writes one argument per line to a .part file and then renames it. The record
    // therefore appears complete, and waiting for its existence is enough before reading it.
    const QString record = env().homePath(QStringLiteral("arguments.txt"));
    const QByteArray script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                              record.toUtf8() + ".part\"\nmv \"" + record.toUtf8() + ".part\" \"" +
                              record.toUtf8() + "\"\n";
    makeBundle(env().rootPath(QStringLiteral("Applications")), QStringLiteral("Tidewell"), kMainID, script);
    // The path with a space would arrive as two lines if the arguments were joined and split again
    // on the way.
    const QStringList arguments{QStringLiteral("-plugin"), QStringLiteral("DiskUsage"),
                                env().homePath(QStringLiteral("My Downloads")), QStringLiteral("-NSDocumentRevisionsDebugMode")};
    EXPECT_TRUE(OPXAppLauncher(kMainID).launchWithArguments(arguments));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 10000));
    const QByteArray written = tw::test::readAll(record);
    // Skipping empty parts removes the piece after the last newline, which would otherwise count
    // as a fifth argument.
    EXPECT_EQ(QString::fromUtf8(written).split(QLatin1Char('\n'), Qt::SkipEmptyParts), arguments);
}

TEST_F(LauncherTest, LogsEnabledIsNoWhenAbsent)
{
    // A settings domain of its own, in which the key has not been written before the first check.
    tw::UserDefaults defaults(QStringLiteral("com.zavrin.Tidewell.LoginHelper.logs-test"));
    EXPECT_FALSE(isLogsEnabled(defaults));
    defaults.setBool(QStringLiteral("LogsEnabled"), true);
    EXPECT_TRUE(isLogsEnabled(defaults));
}

class WorkspaceNotificationsTest : public ::testing::Test {};

TEST_F(WorkspaceNotificationsTest, LaunchesAndEndsAreReportedOnceEach)
{
    auto running = std::make_shared<tw::RunningApplicationsFake>();
    const tw::RunningApplication other{1, QStringLiteral("/A.app/Contents/MacOS/A"), QStringLiteral("/A.app"),
                                       QStringLiteral("org.example.A")};
    const tw::RunningApplication main{2, QStringLiteral("/T.app/Contents/MacOS/T"), QStringLiteral("/T.app"), kMainID};
    // This application runs before watching begins, so it must not be reported as launched later
    // on.
    running->setApplications({other});
    tw::WorkspaceNotifications notifications(running, 60000);
    QSignalSpy will(&notifications, &tw::WorkspaceNotifications::willLaunchApplication);
    QSignalSpy did(&notifications, &tw::WorkspaceNotifications::didLaunchApplication);
    QSignalSpy ended(&notifications, &tw::WorkspaceNotifications::didTerminateApplication);
    // Polling begins once something is connected to the signals, and the event loop has to turn
    // for that, so the spies come first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.isPolling(); }, 2000)) << "observed → polling";

    running->setApplications({other, main});
    notifications.poll();
    // The second poll sees the same list and must add nothing, since events come from differences
    // between two lists.
    notifications.poll();
    ASSERT_EQ(did.size(), 1);
    EXPECT_EQ(will.size(), 1);
    EXPECT_EQ(did[0][0].toMap(), tw::WorkspaceNotifications::userInfoForIdentifier(kMainID));

    running->setApplications({other});
    notifications.poll();
    notifications.poll();
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][0].toMap(), tw::WorkspaceNotifications::userInfoForIdentifier(kMainID));

    // Announced by our launcher: will-launch at once, not again with did-launch.
    notifications.noteWillLaunch(kMainID);
    // The count goes from 1 to 2 at the announcement. The poll that then finds the application
    // raises the did-launch count to 2 and leaves this one alone.
    EXPECT_EQ(will.size(), 2);
    running->setApplications({other, main});
    notifications.poll();
    EXPECT_EQ(will.size(), 2);
    EXPECT_EQ(did.size(), 2);
}

TEST_F(WorkspaceNotificationsTest, ADeactivationPostedOnTheBusArrives)
{
    tw::WorkspaceNotifications notifications(std::make_shared<tw::RunningApplicationsFake>(), 60000);
    QSignalSpy deactivated(&notifications, &tw::WorkspaceNotifications::didDeactivateApplication);
    // The call is static and does not touch the object above; the message travels over the bus, so
    // its arrival has to be awaited.
    tw::WorkspaceNotifications::postDeactivation(kMainID);
    ASSERT_TRUE(deactivated.wait(5000));
    EXPECT_EQ(deactivated[0][0].toMap(), tw::WorkspaceNotifications::userInfoForIdentifier(kMainID));
}

} // namespace
