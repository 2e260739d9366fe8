/*
 * Runs the uninstall flow on a temporary home, with fakes for the running applications, the
 * notifications and the privileged launcher, and checks what it asks for, in what order, and which
 * error it ends with. The fixture installs the fakes process-wide before it builds the uninstaller
 * and takes them out again afterwards. Other tests run the real launcher against small shell
 * scripts that play pkexec or the removal tool, and some feed the launcher's result back into the
 * flow to see it reach the user.
 */
#include "core/OPXConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "SelfUninstaller/KVUCloseController.h"
#include "SelfUninstaller/KVUConfiguration.h"
#include "SelfUninstaller/KVUKeptFolders.h"
#include "SelfUninstaller/KVUNotifications.h"
#include "SelfUninstaller/KVUPrivilegedLauncher.h"
#include "SelfUninstaller/LUNUninstaller.h"
#include "TestPaths.h"
#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <unistd.h>

namespace {

// Starts no process: it notes each call and answers with whatever result the test has set. The
// default result counts as success.
class FakeLauncher : public KVUPrivilegedLauncher {
public:
    KVULaunchResult run(const QString &tool, const QStringList &arguments) override
    {
        // The tool's path goes first, so a test drops it with mid(1) to compare the arguments
        // alone.
        calls.append(QStringList{tool} + arguments);
        return result;
    }
    KVULaunchResult result;
    QList<QStringList> calls;
};

// One entry of the Dock's persistent-apps list. The label sits two levels down, and it is what the
// DockIcon value of the uninstaller's plist has to match.
QVariantMap tile(const QString &label)
{
    return {{QStringLiteral("tile-data"), QVariantMap{{QStringLiteral("file-label"), label}}}};
}

class UninstallFlowTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        // The base class comes first: the paths below are taken from the environment it prepares.
        TempEnvironmentTest::SetUp();
        tw::test::TreeBuilder bundle(env().homePath(QStringLiteral("Tidewell Uninstaller.app")));
        bundle.file(QStringLiteral("Contents/Info.plist"),
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                    "<string>com.zavrin.Tidewell.Uninstaller</string></dict></plist>");
        // The fake launcher never starts this script, so its content does not matter to the flow.
        bundle.file(QStringLiteral("Contents/Resources/Uninstaller"), "#!/bin/sh\n");
        // The path is kept because one test expects it after -config and another deletes the file
        // to make the flow fail.
        m_plist = bundle.file(QStringLiteral("Contents/Resources/Uninstaller.plist"),
                              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                              "<key>Applications</key><array><string>com.zavrin.Tidewell</string></array>"
                              "<key>DockIcon</key><string>Tidewell</string>"
                              "<key>Paths</key><array><string>~/Library/Caches/com.zavrin.Tidewell/</string></array>"
                              "</dict></plist>");
        tw::Bundle::setMainBundlePath(bundle.base());
        tw::RunningApplications::setShared(m_running);
        // The name is recorded before the hook runs, so a hook already finds its own request in
        // the list. The lambda holds this, which is why TearDown() has to take it out.
        KVUNotifications::setPoster([this](const QString &name) {
            posted.append(name);
            if (name == kOPXTerminateNotification && onTerminate)
                onTerminate();
        });
        tw::UserDefaults dock(QStringLiteral("com.apple.dock"));
        // Two of the three tiles carry the same label, so removing one leaves 2 and removing every
        // match would leave 1.
        dock.setObject(QStringLiteral("persistent-apps"),
                       QVariantList{tile(QStringLiteral("Mail")), tile(QStringLiteral("Tidewell")), tile(QStringLiteral("Tidewell"))});
        // Written out here, because dockTiles() later reads the stored domain and not this object.
        ASSERT_TRUE(dock.synchronize());
        m_uninstaller = std::make_unique<LUNUninstaller>(m_launcher);
        // Short timings, so that an application that never closes ends the flow with an error well
        // within the ten seconds runFlow() waits.
        m_uninstaller->setTimings(50, 500);
    }
    void TearDown() override
    {
        // The uninstaller goes while its fakes are still in place; the shared settings are cleared
        // only after it.
        m_uninstaller.reset();
        KVUNotifications::setPoster(nullptr);
        tw::RunningApplications::setShared(nullptr);
        tw::Bundle::setMainBundlePath(QString());
        TempEnvironmentTest::TearDown();
    }
    // Runs one uninstall to its end and returns its error, or nullopt for success. A timeout gives
    // nullopt too, and then only the failed expectation marks the test. It may be called several
    // times in one test, as each call has its own spy.
    std::optional<tw::Error> runFlow()
    {
        // The spy's wait() counts only signals that arrive while it waits, so the flow has to
        // report from the event loop, after uninstall() has returned.
        QSignalSpy done(m_uninstaller.get(), &LUNUninstaller::didFinish);
        m_uninstaller->uninstall();
        EXPECT_TRUE(done.wait(10000));
        return done.isEmpty() ? std::nullopt : done[0][0].value<std::optional<tw::Error>>();
    }
    int dockTiles() { return tw::UserDefaults::persistentDomain(QStringLiteral("com.apple.dock")).value(QStringLiteral("persistent-apps")).toList().size(); }

    QString m_plist;
    QStringList posted;
    // Left empty, terminate requests are recorded but no application reacts to them.
    std::function<void()> onTerminate;
    std::shared_ptr<tw::RunningApplicationsFake> m_running = std::make_shared<tw::RunningApplicationsFake>();
    // Shared with the uninstaller, so a test can change the result between runs and read the calls
    // afterwards.
    std::shared_ptr<FakeLauncher> m_launcher = std::make_shared<FakeLauncher>();
    std::unique_ptr<LUNUninstaller> m_uninstaller;
};

TEST_F(UninstallFlowTest, NothingRunningRunsTheToolAndRemovesTheFirstTile)
{
    // Nothing runs: the close controller answers at once, with no timer.
    KVUCloseController closer(kOPXMainApplicationBundleIdentifier);
    // Stays false both when the callback is not called and when it brings an error, so the one
    // check below covers both.
    bool closed = false;
    closer.close([&](std::optional<tw::Error> error) { closed = !error; });
    EXPECT_TRUE(closed);
    EXPECT_FALSE(closer.isWaiting());

    // Shows up as the value 1 after -keepUserData in the expected arguments.
    m_uninstaller->setKeepsUserData(true);
    const auto error = runFlow();
    EXPECT_FALSE(error.has_value());
    ASSERT_EQ(m_launcher->calls.size(), 1);
    EXPECT_EQ(m_launcher->calls[0].mid(1), (QStringList{QStringLiteral("-config"), m_plist, QStringLiteral("-keepUserData"),
                                                         QStringLiteral("1")}));
    EXPECT_EQ(dockTiles(), 2) << "only the first labelled tile goes";
    // The whole list is compared, so a terminate request or a second notification would fail here.
    EXPECT_EQ(posted, QStringList{kOPXWillUninstallNotification}) << "nothing runs: no terminate request";
}

// The flow must send a request for each instance and then wait until both are gone before it
// starts the tool.
TEST_F(UninstallFlowTest, TwoInstancesAreAskedAndAwaited)
{
    int terminates = 0;
    onTerminate = [&] {
        // Nothing closes on the first request. On the second, both instances vanish 150 ms later,
        // so the flow passes only if it keeps looking after it has asked.
        if (++terminates == 2)
            QTimer::singleShot(150, [this] { m_running->setApplications({}); });
    };
    // The two differ in process number and path; the bundle identifier they share makes both count
    // as the main application.
    m_running->setApplications({{11, QStringLiteral("/a/T.app/Contents/MacOS/T"), QStringLiteral("/a/T.app"), kOPXMainApplicationBundleIdentifier},
                                {12, QStringLiteral("/b/T.app/Contents/MacOS/T"), QStringLiteral("/b/T.app"), kOPXMainApplicationBundleIdentifier}});
    const auto error = runFlow();
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(terminates, 2) << "one request per instance";
    EXPECT_EQ(posted.last(), kOPXWillUninstallNotification) << "told once the tool succeeded";
    EXPECT_EQ(m_launcher->calls.size(), 1);
}

TEST_F(UninstallFlowTest, Failures)
{
    // No hook is set, so this instance ignores the request and the flow has to give up.
    m_running->setApplications({{11, QStringLiteral("/a/T.app/Contents/MacOS/T"), QStringLiteral("/a/T.app"), kOPXMainApplicationBundleIdentifier}});
    auto error = runFlow();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, QStringLiteral("KVUErrorDomain"));
    EXPECT_EQ(error->code, 1);
    EXPECT_EQ(error->localizedDescription, QStringLiteral("Unable to close down Tidewell.app"));
    // An application that stays open stops the flow before the tool is launched.
    EXPECT_TRUE(m_launcher->calls.isEmpty());
    // Cleared so that the runs below get past the closing step and reach the launcher.
    m_running->setApplications({});

    // A launch status other than 0 becomes the error's code. With launch status 0 the tool's own
    // exit status does: {0, 3} gives 3.
    struct Row {
        KVULaunchResult result;
        qint64 code;
    } rows[] = {{{-60006, 0, {}}, -60006}, {{-60005, 0, {}}, -60005}, {{0, 3, {}}, 3}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        m_launcher->result = row.result;
        error = runFlow();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, QStringLiteral("LUNUninstaller"));
        EXPECT_EQ(error->code, row.code);
        EXPECT_EQ(dockTiles(), 3) << "the tile stays when the tool did not succeed";
        // The list keeps growing over all the runs of this test, so this also covers the runs
        // before the current row.
        EXPECT_FALSE(posted.contains(kOPXWillUninstallNotification)) << "the reminders stay";
    }

    // The launcher would still answer with exit status 3 from the last row, so the code -1 shows
    // that the missing plist ended the flow and not the tool.
    QFile::remove(m_plist);
    error = runFlow();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, -1);
}

TEST(KVUConfigurationTest, PathsAreStandardised)
{
    // With the home /home/u, a leading ~ is replaced and the closing slash dropped, "a/.." folds
    // away so that /Library/a/../b becomes /Library/b, and a bare ~ is the home itself.
    EXPECT_EQ(KVUConfiguration::standardizedPaths({QStringLiteral("~/Library/Caches/x/"), QStringLiteral("/Library/a/../b"),
                                                   QStringLiteral("~")},
                                                  QStringLiteral("/home/u")),
              (QStringList{QStringLiteral("/home/u/Library/Caches/x"), QStringLiteral("/Library/b"), QStringLiteral("/home/u")}));
    EXPECT_EQ(optionArgument(QStringLiteral("config")), QStringLiteral("-config"));
}

// The launcher must refuse such a tool by itself, before it starts pkexec.
TEST(PrivilegedLauncherTest, UnprotectedToolsNeverReachPkexec)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the tools it tries must be root's but for the one fault each has";
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder tree(env.home());
    const QString marker = env.homePath(QStringLiteral("pkexec-ran"));
    // This pkexec leaves a file behind when it runs, so the missing marker at the end proves it
    // was not started.
    const QString pkexec = tree.file(QStringLiteral("pkexec"), "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\nexit 126\n");
    QFile::setPermissions(pkexec, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A tool in a folder anybody may write is unprotected whoever runs the test.
    const QString tool = tree.file(QStringLiteral("open/Uninstaller"), "#!/bin/sh\n");
    // Mode 0777 on the folder lets anyone replace the tool in it, whatever the permissions of the
    // tool itself.
    ASSERT_TRUE(QFile::setPermissions(tree.path(QStringLiteral("open")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther));
    // Checked first, so that the refusal below is known to have this cause.
    ASSERT_FALSE(KVUPkexecLauncher::unprotectedReason(tool).isEmpty());
    // With false the tool has to go through pkexec even though the test is root; the tests that
    // pass true have root run it directly.
    KVUPkexecLauncher launcher(pkexec, false);
    const KVULaunchResult result = launcher.run(tool, {QStringLiteral("-config"), tool, QStringLiteral("-keepUserData"), QStringLiteral("0")});
    EXPECT_EQ(result.launchStatus, -60005);
    // Why, and what to run instead.
    EXPECT_TRUE(result.reason.contains(QLatin1String("writable by others"))) << result.reason.toStdString();
    EXPECT_TRUE(result.reason.contains(QLatin1String("/Applications"))) << result.reason.toStdString();
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(UninstallFlowTest, AFailureCarriesWhatTheRemovalToolSaid)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the launcher runs the tool directly only as root";
    // A removal tool that fails and says why on its standard error.
    tw::test::TreeBuilder tree(env().home());
    // The script writes one line to standard error and ends with 1; the reason below is that line
    // without its newline.
    const QString tool = tree.file(QStringLiteral("tool/Uninstaller"),
                                   "#!/bin/sh\necho 'Uninstaller: /x: Operation not permitted' >&2\nexit 1\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // This pkexec does not exist, so a result from the tool shows it was run directly.
    const KVULaunchResult result = KVUPkexecLauncher(QStringLiteral("/nonexistent/pkexec"), true).run(tool, {});
    // The launch itself worked; the tool's failure is told by the exit status alone.
    EXPECT_EQ(result.launchStatus, 0);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.reason, QStringLiteral("Uninstaller: /x: Operation not permitted"));

    // The flow hands it on with the error, and the window shows both.
    m_launcher->result = result;
    const auto error = runFlow();
    ASSERT_TRUE(error.has_value());
    // The description stays general, and the tool's own words travel separately in userInfo.
    EXPECT_EQ(error->localizedDescription, QStringLiteral("There was a problem during the uninstall."));
    EXPECT_EQ(error->userInfo.value(kFailureReasonKey).toString(), result.reason);
}

// With no authentication agent in the session, pkexec must not ask in the
// terminal itself (Debian 12's polkit cannot take that answer: "No session
// for cookie", then "Not authorized"): the alert names the agent to start.
// The stand-in pkexec answers as the real one does in a terminal, with its
// own agent or without it.
TEST_F(UninstallFlowTest, WithoutAnAgentTheAlertNamesTheAgentFromATerminalToo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the tool must be root's alone";
    // Root's alone, as the tool pkexec may start must be, and every folder
    // above it too.
    const QString parent = tw::test::folderOnlyRootMayChange();
    if (parent.isEmpty())
        GTEST_SKIP() << "no folder here that only root may change";
    QTemporaryDir folder(parent + QStringLiteral("/uninstaller-launch-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    // Qt's digits stand for owner, user, group and other, so 0x7755 is mode 0755: others may enter
    // the folder but not change it.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7755)));
    tw::test::TreeBuilder tree(folder.path());
    const QString tool = tree.file(QStringLiteral("Uninstaller"), "#!/bin/sh\nexit 0\n");
    const QString settings = tree.file(QStringLiteral("Uninstaller.plist"), "<plist/>\n");
    // Both branches end with 127, so only the text tells them apart. The option is recognised only
    // as the first argument, which is where the launcher has to put it.
    const QString pkexec = tree.file(
        QStringLiteral("pkexec"),
        "#!/bin/sh\n"
        "if [ \"$1\" = --disable-internal-agent ]; then\n"
        "  echo 'Error executing command as another user: No authentication agent found.' >&2\n"
        "else\n"
        "  echo 'polkit-agent-helper-1: error response to PolicyKit daemon: "
        "GDBus.Error:org.freedesktop.PolicyKit1.Error.Failed: No session for cookie' >&2\n"
        "  echo 'Error executing command as another user: Not authorized' >&2\n"
        "fi\n"
        "exit 127\n");
    for (const QString &file : {tool, pkexec})
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions(0x7555)));
    const KVULaunchResult result = KVUPkexecLauncher(pkexec, false).run(tool, {QStringLiteral("--settings"), settings});
    EXPECT_EQ(result.launchStatus, -60005);
    EXPECT_TRUE(result.reason.contains(QLatin1String("No polkit authentication agent is running in this session")))
        << qPrintable(result.reason);
    EXPECT_TRUE(result.reason.contains(QLatin1String("pkttyagent --process"))) << qPrintable(result.reason);
    // A refused authorization is reported with the word "cancelled"; its absence shows that the
    // missing agent was not taken for a refusal.
    EXPECT_FALSE(result.reason.contains(QLatin1String("cancelled"))) << qPrintable(result.reason);
}

TEST_F(UninstallFlowTest, KeptFoldersTheToolReportsReachTheFlowOnSuccess)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the launcher runs the tool directly only as root";
    // Names no line may break; the tool's other output is no report.
    const QStringList kept{QStringLiteral("/home/u/Library/Application Support/Tidewell/Backups/1/it's"),
                           QStringLiteral("/home/u/Library/Application Support/Tidewell/Backups/2/two\nlines")};
    // Two lines of ordinary output, a bare word and a bare path, which must not be read as kept
    // folders.
    QByteArray script = "#!/bin/sh\necho 'kept-unremovable'\necho '/not/a/report'\n";
    // Each report stands in single quotes in the script, yet the names hold an apostrophe and a
    // line break, so line() must encode them. As printf '%s' adds no newline, the end of a report
    // has to come from line() too.
    for (const QString &folder : kept)
        script += "printf '%s' '" + KVUKeptFolders::line(QFile::encodeName(folder)) + "'\n";
    tw::test::TreeBuilder tree(env().home());
    const QString tool = tree.file(QStringLiteral("tool/Uninstaller"), script);
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const KVULaunchResult result = KVUPkexecLauncher(QStringLiteral("/nonexistent/pkexec"), true).run(tool, {});
    EXPECT_EQ(result.exitStatus, 0);
    // Names come back decoded and in the order they were printed.
    EXPECT_EQ(result.keptFolders, kept);
    EXPECT_TRUE(result.reason.isEmpty());

    m_launcher->result = result;
    EXPECT_FALSE(runFlow().has_value());
    EXPECT_EQ(m_uninstaller->unremovableKeptFolders(), kept);
    // A failed run reports none.
    m_launcher->result.exitStatus = 1;
    EXPECT_TRUE(runFlow().has_value());
    EXPECT_TRUE(m_uninstaller->unremovableKeptFolders().isEmpty());
}

TEST(PrivilegedLauncherTest, PkexecStatusesMapToLaunchErrors)
{
    // A stand-in pkexec on a protected path is not available to tests; the
    // mapping is checked with the tool already known to be protected: "/bin/sh".
    tw::test::TempEnvironment env;
    tw::test::TreeBuilder tree(env.home());
    // What pkexec says and how it ends; the status and the reason the window shows.
    struct Row {
        QByteArray said;
        int status;
        int expected;
        QStringList reason;
        QStringList never;
    };
    // Status 126 with a dismissed request gives -60006, and the 127 rows all give -60005. Those
    // differ only in what pkexec said, which decides whether the user is told to try again or to
    // start an agent.
    const Row rows[] = {
        {"Error executing command as another user: Request dismissed", 126, -60006,
         {QStringLiteral("The uninstall was cancelled, and nothing was removed."), QStringLiteral("choose Uninstall again")},
         {QStringLiteral("incident")}},
        {"Error executing command as another user: Not authorized\n\nThis incident has been reported.", 127, -60005,
         {QStringLiteral("nothing was removed"), QStringLiteral("cancelled"), QStringLiteral("Choose Uninstall again"),
          QStringLiteral("com.zavrin.Tidewell.uninstall")},
         {QStringLiteral("incident")}},
        {"Error executing command as another user: No authentication agent found.", 127, -60005,
         {QStringLiteral("nothing was removed"), QStringLiteral("pkttyagent --process")},
         {QStringLiteral("administrator"), QStringLiteral("incident")}},
        // Without a terminal pkexec cannot ask there either.
        {"Error creating textual authentication agent: Error opening current controlling terminal for the process "
         "(`/dev/tty'): No such device or address", 127, -60005,
         {QStringLiteral("nothing was removed"), QStringLiteral("pkttyagent --process")},
         {QStringLiteral("administrator")}},
        {"", 0, 0, {}, {}},
    };
    for (const Row &row : rows) {
        // Status and text length make the file name, so the three 127 rows get separate scripts.
        // The apostrophe in the /dev/tty message would end the shell's quoting, hence the
        // replacement.
        const QString pkexec = tree.file(QStringLiteral("pkexec-%1-%2").arg(row.status).arg(row.said.size()),
                                         "#!/bin/sh\nprintf '%s\\n' '" + QByteArray(row.said).replace("'", "'\\''")
                                             + "' >&2\nexit "
                                             + QByteArray::number(row.status) + "\n");
        QFile::setPermissions(pkexec, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An unprotected tool would be refused before pkexec is started, and the rows would then
        // test nothing.
        if (!KVUPkexecLauncher::unprotectedReason(QStringLiteral("/bin/sh")).isEmpty())
            GTEST_SKIP() << "/bin/sh is not root-owned here";
        KVUPkexecLauncher launcher(pkexec, false);
        const KVULaunchResult result = launcher.run(QStringLiteral("/bin/sh"),
                                                    {QStringLiteral("-config"), QStringLiteral("/bin/sh"),
                                                     QStringLiteral("-keepUserData"), QStringLiteral("0")});
        EXPECT_EQ(result.launchStatus, row.expected) << row.status;
        for (const QString &words : row.reason)
            EXPECT_TRUE(result.reason.contains(words)) << qPrintable(result.reason) << " lacks: " << qPrintable(words);
        for (const QString &words : row.never)
            EXPECT_FALSE(result.reason.contains(words)) << qPrintable(result.reason) << " has: " << qPrintable(words);
    }
}

} // namespace
