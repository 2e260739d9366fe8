// The helper clients against the real helper tool on a temporary root: the
// installation check, file operations and root commands.

#include "TestPaths.h"
#include "tests/core/HelperClientTestSupport.h"
#include "tests/helper/HelperFixture.h"
#include "tests/support/TreeBuilder.h"

#include "Platform/ServiceManagement/Authorization.h"
#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverLoginItemsOperation.h"
#include "Platform/ServiceManagement/EmbeddedPlist.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"

#include <QFile>
#include <QElapsedTimer>
#include <atomic>
#include <sys/stat.h>

using namespace tw::test;

namespace {

// Drives the file and command clients through a helper on a temporary root, in two settings: one
// where a client has to install and start the helper itself, and one where a matching helper is
// already in place. A client is given its bundle path, then connected, and after that it can send
// requests. Replies arrive through callbacks that fill locals such as this struct, while the test
// runs the event loop until they are set. A process-wide authorisation override counts the
// requests, which shows whether connecting led to an installation.
struct FileReply {
    QUrl url;
    tw::OptionalError error;
    QVariantMap userInfo;
};

// Counts authorisation requests and answers them with `decision`.
class AuthorizationSpy {
public:
    // The override is static, so one spy at a time can be in force. It holds its own share of the
    // counter and no pointer to the spy.
    explicit AuthorizationSpy(tw::sm::OSStatus decision = tw::sm::errAuthorizationSuccess)
    {
        auto calls = m_calls;
        tw::sm::Authorization::setOverride([calls, decision](const QStringList &rights, quint32 flags) {
            // Checked on every call, so a request for any other right fails the test even where
            // the count is right.
            EXPECT_EQ(rights, QStringList{tw::sm::kSMRightBlessPrivilegedHelper});
            EXPECT_EQ(flags, 0x13u);
            ++*calls;
            return decision;
        });
    }
    // Clears the override, so that one test's decision does not reach the next.
    ~AuthorizationSpy() { tw::sm::Authorization::setOverride({}); }
    int calls() const { return *m_calls; }

private:
    std::shared_ptr<std::atomic<int>> m_calls = std::make_shared<std::atomic<int>>(0);
};

// The built helper's bundle version ("23+<digest>").
QString builtHelperVersion()
{
    // An unreadable version becomes an empty string, which then fails the check for the "23+"
    // prefix.
    return OPXPrivilegedHelperCommunicator::versionForBundlePath(QStringLiteral(TIDEWELL_HELPER_PATH)).value_or(QString());
}

// A copy of the built helper whose embedded bundle version starts with
// `start` instead of the built one's start.
QString helperCopyWithVersion(const QString &folder, const QString &start)
{
    QFile built(QStringLiteral(TIDEWELL_HELPER_PATH));
    EXPECT_TRUE(built.open(QIODevice::ReadOnly));
    QByteArray bytes = built.readAll();
    const QByteArray key = "<key>CFBundleVersion</key>";
    // Finds the first string element after the version key; the 8 is the length of "<string>", so
    // the position is that of the version's first character.
    const qsizetype at = bytes.indexOf("<string>", bytes.indexOf(key)) + 8;
    // Overwrites as many bytes as it inserts, so "23+abc" becomes "21+abc" and nothing behind it
    // in the binary moves. This holds for plain ASCII text no longer than the version itself.
    bytes.replace(at, start.size(), start.toUtf8());
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + helperLabel();
    QFile copy(path);
    EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(bytes);
    copy.close();
    // A newly written file has no execute permission, and the copy stands in for an installed
    // program.
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// --- Installation ---------------------------------------------------------

class HelperInstallTest : public TempEnvironmentTest {
protected:
    // Skipping here prevents the test body from running, but TearDown still runs, so stopping the
    // job has to succeed where none was started.
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: it installs the helper as root";
    }
    void TearDown() override
    {
        // The blessed helper runs as a detached daemon under the temporary root.
        EXPECT_TRUE(tw::sm::stopJob(helperLabel()));
        // Comes after the daemon is stopped, because the daemon runs under the root that this
        // fixture's base provides.
        TempEnvironmentTest::TearDown();
    }
};

TEST_F(HelperInstallTest, BundleVersionIsReadFromTheEmbeddedInfoPlist)
{
    const QString notElf = env().base() + QStringLiteral("/script");
    QFile file(notElf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();

    EXPECT_TRUE(builtHelperVersion().startsWith(QStringLiteral("23+"))) << qPrintable(builtHelperVersion());
    // Everything after the first two characters must match the built version: "23+<digest>" is
    // expected back as "21+<digest>".
    EXPECT_EQ(OPXPrivilegedHelperCommunicator::versionForBundlePath(helperCopyWithVersion(env().base(), QStringLiteral("21"))),
              QStringLiteral("21") + builtHelperVersion().mid(2));
    // A file that is no ELF binary, a missing file and an empty path all give no version, not an
    // empty one.
    EXPECT_FALSE(OPXPrivilegedHelperCommunicator::versionForBundlePath(notElf));
    EXPECT_FALSE(OPXPrivilegedHelperCommunicator::versionForBundlePath(env().base() + QStringLiteral("/missing")));
    EXPECT_FALSE(OPXPrivilegedHelperCommunicator::versionForBundlePath(QString()));
}

TEST_F(HelperInstallTest, AMissingOrOlderHelperIsBlessedStartedAndConnected)
{
    // The missing helper goes first; the second round then places an older one.
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older version installed" : "no job installed");
        // Removes what the previous round installed, otherwise the helper would already be
        // current.
        QDir(env().rootPath(QStringLiteral("Library"))).removeRecursively();
        // Puts the old copy outside the folder for privileged helpers, so the update also has to
        // change the path the job names.
        if (older)
            writeInstalledJob(helperCopyWithVersion(env().rootPath(QStringLiteral("old")), QStringLiteral("21")));

        AuthorizationSpy authorization;
        OPXFileManager client;
        client.setApplicationBundlePath(bundleCarryingHelper());
        // A precondition: if the helper counted as current here, the authorisation count and file
        // checks that follow would prove nothing about installing.
        ASSERT_FALSE(client.isLatestVersionInstalled());

        const ConnectionOutcome outcome = connectClient(client);
        ASSERT_TRUE(outcome.installed) << qPrintable(outcome.error ? outcome.error->localizedDescription : QString());
        // One question covers the whole installation, with a new spy and thus a new count for each
        // round.
        EXPECT_EQ(authorization.calls(), 1);
        EXPECT_TRUE(client.hasConnection());

        const QString installed = tw::sm::privilegedHelperPath(helperLabel());
        EXPECT_EQ(client.installedServicePath(), installed);
        EXPECT_EQ(client.installedVersion(), builtHelperVersion());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(installed).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        // The mask keeps the permission and set-id bits and drops the file type. 0544 means that
        // nobody, not even the owner, has write permission and that no set-id bit is set.
        EXPECT_EQ(info.st_mode & 07777, 0544u);
        // The job names the program as the system sees it, once under the root.
        const QVariantMap job = tw::sm::jobDictionary(tw::sm::Domain::System, helperLabel());
        EXPECT_EQ(job.value(QStringLiteral("ProgramArguments")).toList().value(0).toString(),
                  QStringLiteral("/Library/PrivilegedHelperTools/") + helperLabel());
        // The job's path carries no temporary root; resolving it must lead back to the file that
        // was just examined.
        EXPECT_EQ(tw::sm::jobProgramPath(job), installed);
        EXPECT_TRUE(OPXLeftoverLoginItemsOperation::checkProgramArgumentsValue(job.value(QStringLiteral("ProgramArguments"))));
        // Its supervisor is the installed supervisor program, root's own copy,
        // never the program that blessed the helper.
        QFile pidFile(tw::sm::daemonPidFilePath(helperLabel()));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        // The supervisor's process id is the first space-separated field of the pid file; trimming
        // covers a line break when it is the last one.
        const QByteArray supervisor = pidFile.readAll().split(' ').value(0).trimmed();
        // The link under /proc names the program the process is really running, whatever the job
        // or its files claim.
        const QString supervisorExe =
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(supervisor))).symLinkTarget();
        EXPECT_EQ(supervisorExe, tw::sm::privilegedSupervisorPath(helperLabel()));
        EXPECT_NE(supervisorExe, QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
        ASSERT_EQ(::stat(QFile::encodeName(supervisorExe).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_mode & 07777, 0544u);

        // The daemon answers through the new connection.
        const QString victim = env().home() + QStringLiteral("/victim");
        // Opening for writing creates an empty file, and the temporary object closes it at the end
        // of the statement.
        QFile(victim).open(QIODevice::WriteOnly);
        // Empty until the callback runs, so it serves both as the wait condition and as the
        // result. The callback refers to this local, which is why the wait must succeed before the
        // round goes on.
        std::optional<FileReply> reply;
        client.removeFile(
            QUrl::fromLocalFile(victim),
            [&](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) { reply = FileReply{url, error, {}}; },
            {}, listedNow(victim));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 20000));
        EXPECT_FALSE(reply->error);
        EXPECT_FALSE(QFileInfo::exists(victim));

        // A second check finds the versions equal and asks nothing.
        OPXFileManager second;
        second.setApplicationBundlePath(bundleCarryingHelper());
        EXPECT_TRUE(connectClient(second).installed);
        // Still 1 from the first client, so the second connected without another installation.
        EXPECT_EQ(authorization.calls(), 1);

        // Stops this round's daemon before the next round clears the folder it was installed in.
        // TearDown stops the job once more, which must also succeed.
        ASSERT_TRUE(tw::sm::stopJob(helperLabel()));
    }
}

// Without systemd: a supervisor that has gone leaves a current helper that
// nobody runs; the next check installs it again, which starts it.
TEST_F(HelperInstallTest, ACurrentHelperWhoseDaemonHasGoneIsStartedAgainByTheNextCheck)
{
    AuthorizationSpy authorization;
    OPXFileManager first;
    first.setApplicationBundlePath(bundleCarryingHelper());
    ASSERT_TRUE(connectClient(first).installed);
    ASSERT_EQ(authorization.calls(), 1);
    ASSERT_TRUE(tw::sm::stopJob(helperLabel()));
    // The version check alone would call this helper current, so the next client has to notice by
    // other means that nothing is running.
    ASSERT_TRUE(first.isLatestVersionInstalled()) << "its files stay";

    OPXFileManager next;
    next.setApplicationBundlePath(bundleCarryingHelper());
    const ConnectionOutcome outcome = connectClient(next);
    ASSERT_TRUE(outcome.installed) << qPrintable(outcome.error ? outcome.error->localizedDescription : QString());
    // The count goes from 1 to 2, since installing again means asking again.
    EXPECT_EQ(authorization.calls(), 2);
    const QString victim = env().home() + QStringLiteral("/victim");
    QFile(victim).open(QIODevice::WriteOnly);
    std::optional<FileReply> reply;
    next.removeFile(
        QUrl::fromLocalFile(victim),
        [&](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) { reply = FileReply{url, error, {}}; },
        {}, listedNow(victim));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 20000));
    // The message is built when the expectation fails, which is exactly when there is an error to
    // dereference.
    EXPECT_FALSE(reply->error) << qPrintable(reply->error->localizedDescription);
    EXPECT_FALSE(QFileInfo::exists(victim));
}

// The helper is installed after what is installed beside it: an
// installation cut short before its supervisor or its policy is in place
// leaves no helper that looks current, so the next check installs again.
// So does an update cut short: an older helper and its job, in place, still
// name the path where the new helper goes.
TEST_F(HelperInstallTest, AnInstallationCutShortNeverLeavesTheHelperLookingCurrent)
{
    // Each row names one destination to block, and the flag says whether an older helper is in
    // place first. Both destinations are tried with and without it.
    const struct {
        const char *name;
        QString path;
        bool update;
    } rows[] = {
        {"the supervisor", tw::sm::privilegedSupervisorPath(helperLabel()), false},
        {"the polkit policy", tw::sm::polkitPolicyPath(), false},
        {"the supervisor, over an older helper", tw::sm::privilegedSupervisorPath(helperLabel()), true},
        {"the polkit policy, over an older helper", tw::sm::polkitPolicyPath(), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(env().rootPath(QStringLiteral("Library"))).removeRecursively();
        // Authorisation is granted, so the failure has to come from the blocked destination and
        // not from a refusal.
        AuthorizationSpy authorization;
        OPXFileManager client;
        client.setApplicationBundlePath(bundleCarryingHelper());
        if (row.update) {
            const QString installed = tw::sm::privilegedHelperPath(helperLabel());
            // The old copy sits exactly where the new helper will go. A new helper put there too
            // early would be picked up through the old job and look current.
            writeInstalledJob(helperCopyWithVersion(QFileInfo(installed).absolutePath(), QStringLiteral("21")));
            // Confirms the starting point: the job leads to the destination path, and the version
            // found there is the old one.
            ASSERT_EQ(client.installedServicePath(), installed);
            ASSERT_EQ(client.installedVersion(), QStringLiteral("21") + builtHelperVersion().mid(2));
        }
        // A folder that is not empty where the file goes: nothing is renamed over it.
        TreeBuilder(row.path).file(QStringLiteral("in-the-way"), "x");
        const ConnectionOutcome outcome = connectClient(client);
        EXPECT_FALSE(outcome.installed);
        // The point of the order of installation: failing is acceptable, but the next check must
        // still see something to install.
        EXPECT_FALSE(client.isLatestVersionInstalled()) << "the helper looks current";
        // Takes the obstacle away here, as clearing the Library folder in the next round need not
        // reach it.
        QDir(row.path).removeRecursively();
    }
}

TEST_F(HelperInstallTest, RefusedAuthorisationLeavesTheClientAnsweringNilConnection)
{
    // The same answer the system gives when a user dismisses the prompt.
    AuthorizationSpy authorization(tw::sm::errAuthorizationCanceled);
    OPXFileManager client;
    client.setApplicationBundlePath(bundleCarryingHelper());

    const ConnectionOutcome outcome = connectClient(client);
    EXPECT_FALSE(outcome.installed);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, QStringLiteral("NSOSStatusErrorDomain"));
    EXPECT_EQ(outcome.error->code, tw::sm::errAuthorizationCanceled);
    EXPECT_EQ(outcome.error->userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString(),
              QStringLiteral("Failed to get authorisation"));
    EXPECT_FALSE(client.hasConnection());
    // Refusal comes before anything is written: the helper's destination stays empty.
    EXPECT_FALSE(QFileInfo::exists(tw::sm::privilegedHelperPath(helperLabel())));

    const QString kept = env().home() + QStringLiteral("/kept");
    QFile(kept).open(QIODevice::WriteOnly);
    std::optional<FileReply> reply;
    // Sent without a connection. The callback must still run, with an error and the caller's own
    // map, so that no caller waits for ever.
    client.removeFile(
        QUrl::fromLocalFile(kept),
        [&](const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo) {
            reply = FileReply{url, error, userInfo};
        },
        {{QStringLiteral("tag"), 7}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 5000));
    ASSERT_TRUE(reply->error);
    EXPECT_EQ(reply->error->domain, LUNHelperProtocol::kXPCErrorDomain);
    EXPECT_EQ(reply->error->code, LUNHelperProtocol::kXPCErrorCode);
    EXPECT_EQ(reply->error->localizedDescription, QStringLiteral("nil connection"));
    EXPECT_EQ(reply->userInfo.value(QStringLiteral("tag")).toInt(), 7);
    EXPECT_TRUE(QFileInfo::exists(kept));
    // Still 1: the failed request did not prompt the user a second time.
    EXPECT_EQ(authorization.calls(), 1);
}

// --- Requests against a running helper ------------------------------------

class HelperClientTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        // The job names the built helper itself, so its version equals that of the one in the
        // bundle and connecting needs no installation.
        writeInstalledJob(QStringLiteral(TIDEWELL_HELPER_PATH));
        if (IsSkipped())
            return;
    }

    // A template because the file manager and the task executor are both connected this way. A
    // failed ASSERT returns from this helper while the calling test carries on.
    template <class Client>
    void connect(Client &client)
    {
        client.setApplicationBundlePath(bundleCarryingHelper());
        ASSERT_TRUE(connectClient(client).installed);
    }
};

TEST_F(HelperClientTest, EqualVersionsConnectWithoutAskingOrInstalling)
{
    AuthorizationSpy authorization;
    OPXFileManager client;
    connect(client);
    EXPECT_EQ(authorization.calls(), 0);
    // Nothing at the installation path either, which shows that the client uses the program the
    // job names.
    EXPECT_FALSE(QFileInfo::exists(tw::sm::privilegedHelperPath(helperLabel())));
    EXPECT_TRUE(client.hasConnection());
}

TEST_F(HelperClientTest, PluralMovesAnswerOncePerPairWithTheCallersUserInfo)
{
    OPXFileManager client;
    connect(client);
    const QString a = env().home() + QStringLiteral("/a"), b = env().home() + QStringLiteral("/b");
    QFile(a).open(QIODevice::WriteOnly);
    QFile(b).open(QIODevice::WriteOnly);
    // The test does not create this folder, so the moves have to.
    const QString target = env().home() + QStringLiteral("/moved");
    const QVariantMap userInfo{{QStringLiteral("item"), QStringLiteral("mine")}};

    std::vector<FileReply> replies;
    auto record = [&](const QUrl &url, const tw::OptionalError &error, const QVariantMap &info) {
        replies.push_back({url, error, info});
    };
    // Empty lists must not call back. The total shows it: 0 from here, 2 from the pair and 1 from
    // the missing file make 3.
    client.moveItems({}, {}, record, userInfo); // nothing to send
    client.moveItems({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)},
                     {QUrl::fromLocalFile(target + QStringLiteral("/a")), QUrl::fromLocalFile(target + QStringLiteral("/b"))},
                     record, userInfo, {listedNow(a), listedNow(b)});
    const QString missing = env().home() + QStringLiteral("/missing");
    client.moveItem(QUrl::fromLocalFile(missing), QUrl::fromLocalFile(target + QStringLiteral("/c")), record, userInfo,
                    listedNow(missing));

    ASSERT_TRUE(QTest::qWaitFor([&] { return replies.size() == 3; }, 20000));
    // Leaves time for a surplus reply to arrive before the exact count is checked.
    QTest::qWait(50);
    ASSERT_EQ(replies.size(), 3u);
    QStringList succeeded;
    for (const FileReply &reply : replies) {
        // The caller's own, beside what the helper says of what went.
        EXPECT_EQ(reply.userInfo.value(QStringLiteral("item")), userInfo.value(QStringLiteral("item")));
        if (!reply.error)
            succeeded << reply.url.toLocalFile();
        else
            EXPECT_EQ(reply.url.toLocalFile(), env().home() + QStringLiteral("/missing"));
    }
    // Replies may come in any order, so the paths are sorted before they are compared. They are
    // the source paths, not the destinations.
    succeeded.sort();
    EXPECT_EQ(succeeded, (QStringList{a, b}));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/a")));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/b")));
}

TEST_F(HelperClientTest, CommandsReportOutputFailureAndRunningState)
{
    const QString hello = script(QStringLiteral("hello"), "printf hello");
    const QString silent = script(QStringLiteral("silent"), "exit 0");
    const QString failing = script(QStringLiteral("failing"), "printf x >&2; exit 1");
    const QString slow = script(QStringLiteral("slow"), "sleep 1.4");
    // All four scripts are registered before the executor connects and asks for any of them.
    allowCommands({hello, silent, failing, slow});

    OPXPrivilegedTaskExecutor executor;
    connect(executor);

    // An absent value differs from an empty one: a command that prints nothing must report no
    // output at all, not an empty string.
    struct Row {
        QString path;
        std::optional<QString> output;
        std::optional<QString> error;
    };
    const Row rows[] = {
        {hello, QStringLiteral("hello"), std::nullopt},
        {silent, std::nullopt, std::nullopt},
        {failing, std::nullopt, QStringLiteral("x")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.path));
        bool done = false;
        std::optional<QString> output;
        tw::OptionalError error;
        // The callback writes to locals of this round, so the wait that follows must see it finish
        // before the round ends.
        executor.executeScript(row.path, {}, {}, [&](const std::optional<QString> &text, const tw::OptionalError &e) {
            done = true;
            output = text;
            error = e;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        EXPECT_EQ(output, row.output);
        // Has to stop the test on a mismatch, because the expected text is dereferenced below
        // whenever an error is present.
        ASSERT_EQ(error.has_value(), row.error.has_value());
        if (error) {
            EXPECT_EQ(error->code, LUNHelperProtocol::kXPCErrorCode);
            EXPECT_EQ(error->localizedDescription.trimmed(), *row.error);
        }
    }

    // The start block runs on every poll that finds the command running, from
    // the first one on, and not after the completion.
    int started = 0;
    bool done = false;
    executor.executeScript(slow, {}, [&] { ++started; }, [&](const std::optional<QString> &, const tw::OptionalError &e) {
        EXPECT_FALSE(e);
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    // The script sleeps 1.4 seconds so that more than one poll finds it running; a block called
    // just once at the start would give 1.
    EXPECT_GE(started, 2);
    const int atCompletion = started;
    // Long enough for a poll left running after the completion to show up as a higher count.
    QTest::qWait(1200);
    EXPECT_EQ(started, atCompletion);
}

TEST_F(HelperClientTest, RepeatedRequestFiresAtOnceThenEveryHalfSecondUntilCancelled)
{
    OPXPrivilegedTaskExecutor executor;
    connect(executor);
    int replies = 0;
    QElapsedTimer clock;
    clock.start();
    // Asks for the state of a path no command was started for: the answer is "not running",
    // without an error, so each tick gives a plain reply to count.
    auto timer = executor.sendRepeatedRequest(LUNHelperProtocol::kStateForTaskSelector, {QStringLiteral("/nothing")},
                                              [&](const tw::OptionalError &error, const QVariantMap &userInfo) {
                                                  EXPECT_FALSE(error);
                                                  EXPECT_FALSE(userInfo.value(QStringLiteral("state")).toBool());
                                                  ++replies;
                                              });
    ASSERT_TRUE(QTest::qWaitFor([&] { return replies >= 1; }, 5000));
    // Below the half-second interval, so the first request cannot have waited for the first tick.
    EXPECT_LT(clock.elapsed(), 450);
    ASSERT_TRUE(QTest::qWaitFor([&] { return replies >= 3; }, 5000));
    // With requests at 0, 500 and 1000 ms, the third reply cannot arrive before a full second has
    // passed.
    EXPECT_GE(clock.elapsed(), 1000);
    timer->cancel();
    const int atCancel = replies;
    // Spans more than one interval, so a timer still running would add at least one reply.
    QTest::qWait(800);
    EXPECT_EQ(replies, atCancel);
}
