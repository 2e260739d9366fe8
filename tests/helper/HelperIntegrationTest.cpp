// End-to-end tests: the real helper program on a socket under a temporary
// root, driven through LUNXPCServer.
#include "HelperFixture.h"

#include "tests/support/Processes.h"
#include "tests/support/TestRun.h"
#include "tests/support/TreeBuilder.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/ListedEntry.h"
#include "Platform/XPC/XPCFrame.h"

#include <algorithm>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace LUNHelperProtocol;
using tw::test::HelperProcessTest;
using tw::test::TreeBuilder;

namespace {

// Gives an empty string when there is no error, so an assertion can stream the text without first
// testing the optional.
QString descriptionOf(const tw::OptionalError &error)
{
    return error ? error->localizedDescription : QString();
}

} // namespace

// The steps share one tree and depend on their order: the folder must be copied before it is
// removed, and the owner change and the last failing request reuse the mode.txt whose mode was
// changed before. Each result is read back from the disk as well as from the reply, so a request
// that is answered but not carried out still fails the test.
TEST_F(HelperProcessTest, FileOperationsSucceedAndReportErrors)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it has the helper give a file to another user";
    TreeBuilder tree(env().base() + QStringLiteral("/files"));
    tree.file(QStringLiteral("source.txt"), "new");
    tree.file(QStringLiteral("target.txt"), "old");
    tree.file(QStringLiteral("folder/a/b.txt"), "b");
    tree.file(QStringLiteral("mode.txt"), "m");

    // Move onto an existing file replaces it.
    auto reply = call(kFileManagerRequestType, kMoveItemSelector,
                      {url(tree.path(QStringLiteral("source.txt"))), url(tree.path(QStringLiteral("target.txt"))),
                       listing(tree.path(QStringLiteral("source.txt")))});
    EXPECT_FALSE(reply.error) << qPrintable(descriptionOf(reply.error));
    // It says what went, as every move with a listing does.
    const auto outcome = tw::RemovalOutcome::fromReply(reply.userInfo);
    // This has to be an ASSERT, because the next line dereferences the outcome.
    ASSERT_TRUE(outcome);
    // A refusal is carried in the outcome inside userInfo, not in the error, so a missing error
    // alone would not show that the item was moved.
    EXPECT_FALSE(outcome->refused);
    EXPECT_EQ(tw::test::readAll(tree.path(QStringLiteral("target.txt"))), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("source.txt"))));

    // Copy into folders that do not exist yet.
    reply = call(kFileManagerRequestType, kCopyItemSelector,
                 {url(tree.path(QStringLiteral("folder"))), url(tree.path(QStringLiteral("x/y/copy")))});
    EXPECT_FALSE(reply.error) << qPrintable(descriptionOf(reply.error));
    // Reading a file two levels down shows both that x and x/y were created and that the copy went
    // into the subfolders.
    EXPECT_EQ(tw::test::readAll(tree.path(QStringLiteral("x/y/copy/a/b.txt"))), QByteArray("b"));

    // The mode travels as a decimal number: 493 = 7*64 + 5*8 + 5, which is octal 0755, the value
    // checked below.
    reply = call(kFileManagerRequestType, kChangeModeSelector, {493, url(tree.path(QStringLiteral("mode.txt")))});
    EXPECT_FALSE(reply.error);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(tree.path(QStringLiteral("mode.txt"))).constData(), &info), 0);
    // st_mode also holds the file type. The mask 07777 keeps the permission bits and the setuid,
    // setgid and sticky bits, so an unexpected special bit would fail here too.
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // The owner is given as "user:group" by name and resolved by the helper. The checks below
    // expect nobody to be user 65534 and root to be group 0 on the machine that runs the test.
    reply = call(kFileManagerRequestType, kChangeOwnerSelector,
                 {QStringLiteral("nobody:root"), url(tree.path(QStringLiteral("mode.txt")))});
    EXPECT_FALSE(reply.error) << qPrintable(descriptionOf(reply.error));
    ASSERT_EQ(::lstat(QFile::encodeName(tree.path(QStringLiteral("mode.txt"))).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 0u);

    // The listing is built while the arguments are evaluated, before the request leaves, so it
    // describes the folder and what it holds as they are just before the removal.
    reply = call(kFileManagerRequestType, kRemoveItemSelector,
                 {url(tree.path(QStringLiteral("folder"))), listing(tree.path(QStringLiteral("folder")))});
    EXPECT_FALSE(reply.error);
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("folder"))));

    // Errors travel as -123456 with the helper's description.
    reply = call(kFileManagerRequestType, kRemoveItemSelector,
                 {url(tree.path(QStringLiteral("missing"))), listing(tree.path(QStringLiteral("missing")))});
    // For a missing path the fixture's listing() still returns an entry, of regular file type, so
    // the request is complete and the error comes from the missing item rather than from a missing
    // argument.
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->domain, kXPCErrorDomain);
    EXPECT_EQ(reply.error->code, kXPCErrorCode);
    EXPECT_TRUE(reply.error->localizedDescription.contains(QStringLiteral("No such file")));

    reply = call(kFileManagerRequestType, kChangeOwnerSelector,
                 {QStringLiteral("no-such-user:root"), url(tree.path(QStringLiteral("mode.txt")))});
    EXPECT_TRUE(reply.error);
}

// An existing destination must survive when the source is missing. An implementation that cleared
// the destination before looking at the source would lose keep.txt here. The second round reuses
// the file, so it also relies on the first having left it alone.
TEST_F(HelperProcessTest, MoveOfAMissingSourceKeepsTheDestination)
{
    TreeBuilder tree(env().base() + QStringLiteral("/files"));
    tree.file(QStringLiteral("keep.txt"), "keep");
    for (const QString &selector : {kMoveItemSelector, kCopyItemSelector}) {
        SCOPED_TRACE(selector.toStdString());
        const auto reply = call(kFileManagerRequestType, selector,
                                {url(tree.path(QStringLiteral("missing"))), url(tree.path(QStringLiteral("keep.txt"))),
                                 listing(tree.path(QStringLiteral("missing")))});
        ASSERT_TRUE(reply.error);
        EXPECT_TRUE(reply.error->localizedDescription.contains(QStringLiteral("No such file")));
        EXPECT_EQ(tw::test::readAll(tree.path(QStringLiteral("keep.txt"))), QByteArray("keep"));
    }
}

// The link points to a folder with a file in it, so following the link in any of the three
// requests could reach data outside the item that was named.
TEST_F(HelperProcessTest, RemovingAndChangingASymlinkNeverTouchesItsTarget)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it has the helper give a link to another user";
    TreeBuilder tree(env().base() + QStringLiteral("/files"));
    tree.file(QStringLiteral("target/inside.txt"), "precious");
    tree.symlink(QStringLiteral("link"), tree.path(QStringLiteral("target")));
    const QString inside = tree.path(QStringLiteral("target/inside.txt"));
    const auto modeBefore = QFileInfo(inside).permissions();

    // 511 = 7*64 + 7*8 + 7, octal 0777. A mode change asked for on a link must end in an error,
    // while the owner change and the removal further down succeed, acting on the link itself.
    auto reply = call(kFileManagerRequestType, kChangeModeSelector, {511, url(tree.path(QStringLiteral("link")))});
    EXPECT_TRUE(reply.error);
    EXPECT_EQ(QFileInfo(inside).permissions(), modeBefore);

    reply = call(kFileManagerRequestType, kChangeOwnerSelector,
                 {QStringLiteral("nobody:root"), url(tree.path(QStringLiteral("link")))});
    EXPECT_FALSE(reply.error);
    struct stat info {};
    // The tree was made by root, so the target starts with owner 0. Had the owner change followed
    // the link, this would read 65534.
    ASSERT_EQ(::stat(QFile::encodeName(tree.path(QStringLiteral("target"))).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "chown followed the link";

    // listing() uses lstat, so what it describes here is the link and not the folder behind it.
    reply = call(kFileManagerRequestType, kRemoveItemSelector,
                 {url(tree.path(QStringLiteral("link"))), listing(tree.path(QStringLiteral("link")))});
    EXPECT_FALSE(reply.error);
    // isSymLink() looks at the link itself, whereas QFileInfo::exists() follows it and would also
    // say false for a link that is present but dangling.
    EXPECT_FALSE(QFileInfo(tree.path(QStringLiteral("link"))).isSymLink());
    EXPECT_EQ(tw::test::readAll(inside), QByteArray("precious"));
}

// Sends requests that cannot be understood, then good ones on the same client, to show that each
// bad one gets its own error and that the connection survives. The later calls cover requests that
// are well formed but have an unknown selector or wrong arguments.
TEST_F(HelperProcessTest, UnparsableRequestsGetAnErrorAndDoNotStopTheConnection)
{
    // A readable archive whose top object is a dictionary, where the request needs an array of
    // arguments. It tests the type check apart from the decoding.
    const QByteArray dictionaryArchive =
        tw::KeyedArchiver::archivedData(QVariantMap{{QStringLiteral("a"), QStringLiteral("b")}});
    const QByteArray emptyArray = tw::KeyedArchiver::archivedData(QVariantList{});
    const QVariantList stateArgs{QStringLiteral("/bin/true")};
    // Each message has one defect: an unknown type, a type in the wrong spelling, an empty
    // selector, arguments that are a dictionary, arguments that are no archive, and no arguments
    // at all. The last three are built by hand because requestDictionary() takes a proper argument
    // list.
    const std::vector<QVariantMap> unparsable = {
        requestDictionary(QStringLiteral("Nothing"), kStateForTaskSelector, stateArgs),
        requestDictionary(QStringLiteral("filemanager"), kRemoveItemSelector, {url(QStringLiteral("/x"))}),
        requestDictionary(kPrivilegedTaskRequestType, QString(), stateArgs),
        {{kRequestTypeKey, kPrivilegedTaskRequestType}, {kSelectorKey, kStateForTaskSelector},
         {kArgumentsKey, dictionaryArchive}},
        {{kRequestTypeKey, kPrivilegedTaskRequestType}, {kSelectorKey, kStateForTaskSelector},
         {kArgumentsKey, QByteArray("not an archive")}},
        {{kRequestTypeKey, kPrivilegedTaskRequestType}, {kSelectorKey, kStateForTaskSelector}},
    };
    // sendMessage() returns without waiting, so all these requests are under way before the first
    // answer is looked at. The shared pointers keep the replies alive for the blocks that fill
    // them in.
    std::vector<std::shared_ptr<tw::test::HelperReply>> refused;
    for (const QVariantMap &message : unparsable)
        refused.push_back(sendMessage(message));

    // Answered at once by the dispatcher, so every earlier request on this
    // connection has been handled by the time its reply arrives.
    const auto reply = call(kPrivilegedTaskRequestType, kStateForTaskSelector, stateArgs);
    EXPECT_FALSE(reply.error);
    EXPECT_EQ(reply.userInfo.value(kStateKey).toDouble(), 0.0);
    EXPECT_FALSE(reply.userInfo.value(kStateKey).toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(refused.begin(), refused.end(), [](const auto &r) { return r->replied; });
    }, 10000)) << "an unparsable request got no reply";
    // EXPECT with the index, rather than ASSERT, lets one run report every message that was
    // wrongly accepted.
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_TRUE(refused[i]->error) << "unparsable request " << i << " was not refused";

    // Known type, unknown selector or wrong arguments: an error, and the tool
    // keeps serving.
    EXPECT_TRUE(call(kFileManagerRequestType, QStringLiteral("removeEverything:"), {}).error);
    EXPECT_TRUE(call(kFileManagerRequestType, kRemoveItemSelector, {}).error);
    // The path comes as a plain relative string where the other removals pass a URL.
    EXPECT_TRUE(call(kFileManagerRequestType, kRemoveItemSelector, {QStringLiteral("relative/path")}).error);
    // The level is the string "1" here; the accepted request in SecureRemovalRequestsAreServed
    // passes a number.
    EXPECT_TRUE(call(kSecureRemoverRequestType, kSecureRemoveSelector, {QStringLiteral("/x"), QStringLiteral("1")}).error);
    // A valid request that takes no arguments must still succeed after all the refusals, which
    // shows that an empty list is not an error in itself.
    EXPECT_FALSE(call(kSecureRemoverRequestType, kCancelAllSelector, {}).error);
}

// Sends 24 removals of files that do not exist, each with a different name. The helper puts the
// path in the error, so a reply handed to the wrong block shows up as the wrong name.
TEST_F(HelperProcessTest, ConcurrentRepliesReachTheirOwnBlocks)
{
    const QString base = env().base() + QStringLiteral("/missing-");
    constexpr int kCount = 24;
    std::vector<std::shared_ptr<tw::test::HelperReply>> replies(kCount);
    // Half are sent from other threads, which the client must accept.
    std::vector<std::thread> senders;
    for (int i = 0; i < kCount; ++i) {
        // The path ends in the loop's number, which is matched against the reply with the same
        // index at the end.
        const QVariantMap message = requestDictionary(kFileManagerRequestType, kRemoveItemSelector,
                                                      {url(base + QString::number(i))});
        replies[size_t(i)] = std::make_shared<tw::test::HelperReply>();
        auto reply = replies[size_t(i)];
        // The message and the reply pointer are captured by value because a thread may run this
        // after the loop has moved on. The captured this stays valid since the threads are joined
        // before the test ends.
        auto sendIt = [this, message, reply] {
            m_client->sendMessage(message, [reply](const tw::OptionalError &error, const QVariantMap &userInfo) {
                reply->replied = true;
                reply->error = error;
                reply->userInfo = userInfo;
            });
        };
        // Odd numbers go out from their own threads and even ones from the test's thread, so the
        // two kinds overlap on one client.
        if (i % 2)
            senders.emplace_back(sendIt);
        else
            sendIt();
    }
    // The join must come before the first ASSERT that can return early: destroying a std::thread
    // that is still joinable ends the whole program.
    for (auto &sender : senders)
        sender.join();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(replies.begin(), replies.end(), [](const auto &r) { return r->replied; }); },
        30000));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(replies[size_t(i)]->error);
        // The colon closes the number. Without it, a reply about "missing-12" would also pass as
        // the reply about "missing-1".
        EXPECT_TRUE(replies[size_t(i)]->error->localizedDescription.startsWith(base + QString::number(i) + QLatin1Char(':')))
            << qPrintable(replies[size_t(i)]->error->localizedDescription);
    }
}

// Covers each way a command can end: large output, failure with a message, success with no output,
// refusal by the list, and a program that cannot be started.
TEST_F(HelperProcessTest, CommandsRunFromTheAllowListOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper runs only commands that a list only root can change allows";
    // Writes 5,000,000 bytes to standard output and then 3,000,000 to standard error, far more
    // than a pipe holds by default. A helper that did not read both streams while the command runs
    // would leave it blocked on a write, and the call would time out.
    const QString big = script(QStringLiteral("big"),
                               "head -c 5000000 /dev/zero | tr '\\000' a\n"
                               "head -c 3000000 /dev/zero | tr '\\000' b >&2\n"
                               "exit 0");
    // printf adds no newline, so the error text can be compared with exactly "x".
    const QString failing = script(QStringLiteral("failing"), "printf x >&2; exit 1");
    const QString silent = script(QStringLiteral("silent"), "exit 0");
    const QString broken = script(QStringLiteral("broken"), "");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // script() has already set the execute bits, and rewriting the file keeps them. The file
        // therefore looks executable, but starting it fails because its interpreter does not
        // exist.
        file.write("#!/no/such/interpreter\n");
    }
    const QString unlisted = script(QStringLiteral("unlisted"), "echo ran");
    // SetUp() has already started the helper, so these tests need it to take up a settings file
    // written while it runs. The unlisted script is left out on purpose.
    allowCommands({big, failing, silent, broken});

    auto reply = call(kPrivilegedTaskRequestType, kExecuteScriptSelector, {big, QVariantList{}}, 60000);
    EXPECT_FALSE(reply.error) << qPrintable(descriptionOf(reply.error));
    const QString output = reply.userInfo.value(kOutputKey).toString();
    // Size and count are both 5,000,000, so every character is an 'a': nothing was cut off and no
    // 'b' from standard error was mixed in.
    EXPECT_EQ(output.size(), 5000000);
    EXPECT_EQ(output.count(QLatin1Char('a')), 5000000);

    reply = call(kPrivilegedTaskRequestType, kExecuteScriptSelector, {failing, QVariantList{}});
    ASSERT_TRUE(reply.error);
    // For a failed command the error text is what it wrote to standard error, and no output key is
    // sent.
    EXPECT_EQ(reply.error->localizedDescription, QStringLiteral("x"));
    EXPECT_FALSE(reply.userInfo.contains(kOutputKey));

    reply = call(kPrivilegedTaskRequestType, kExecuteScriptSelector, {silent, QVariantList{}});
    EXPECT_FALSE(reply.error);
    // A command that prints nothing gets an empty map, not an output key with an empty string.
    EXPECT_TRUE(reply.userInfo.isEmpty());

    // The unlisted script exists and is executable, so only its absence from the list can be the
    // reason for its refusal.
    for (const QString &refused : {unlisted, QStringLiteral("/bin/sh"), QStringLiteral("/usr/sbin/periodic")}) {
        SCOPED_TRACE(refused.toStdString());
        reply = call(kPrivilegedTaskRequestType, kExecuteScriptSelector, {refused, QVariantList{}});
        ASSERT_TRUE(reply.error);
        EXPECT_TRUE(reply.error->localizedDescription.contains(QStringLiteral("not allowed")));
    }

    reply = call(kPrivilegedTaskRequestType, kExecuteScriptSelector, {broken, QVariantList{}});
    EXPECT_TRUE(reply.error) << "a program that cannot be launched must end in an error";
}

// Follows two commands, one running and one waiting behind it, through their cancellation. Every
// cancel request is itself answered with an error, even when it works, so the tests look at the
// text and at the command's own reply.
TEST_F(HelperProcessTest, CancellingARunningCommandTerminatesIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper runs only commands that a list only root can change allows";
    // exec makes the shell become sleep, so stopping the process the helper started stops the
    // sleep too and leaves no child behind.
    const QString sleeper = script(QStringLiteral("sleeper"), "exec sleep 60");
    allowCommands({sleeper});

    // send() is used because the reply comes only when the command ends. Waiting for the state to
    // turn true then makes sure that the cancel further down meets a running command.
    auto running = send(kPrivilegedTaskRequestType, kExecuteScriptSelector, {sleeper, QVariantList{}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return call(kPrivilegedTaskRequestType, kStateForTaskSelector, {sleeper}).userInfo.value(kStateKey).toBool(); },
        20000));

    // A second run of the same path while it runs is refused, not ignored.
    auto second = call(kPrivilegedTaskRequestType, kExecuteScriptSelector, {sleeper, QVariantList{}});
    EXPECT_TRUE(second.error);

    // A command waiting behind it is not running yet, and cancelling it keeps
    // it from ever starting.
    const QString marker = env().base() + QStringLiteral("/waiter-ran");
    const QString waiter = script(QStringLiteral("waiter"), "touch " + QFile::encodeName(marker));
    // allowCommands() writes the whole file anew, so the sleeper has to be named again to stay on
    // the list.
    allowCommands({sleeper, waiter});
    auto waiting = send(kPrivilegedTaskRequestType, kExecuteScriptSelector, {waiter, QVariantList{}});
    // The waiting command reports false because the state tells whether it runs, not whether it
    // was requested.
    EXPECT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {waiter}).userInfo.value(kStateKey).toBool());
    EXPECT_TRUE(call(kPrivilegedTaskRequestType, kCancelOperationSelector, {waiter}).error);

    auto cancel = call(kPrivilegedTaskRequestType, kCancelOperationSelector, {sleeper});
    ASSERT_TRUE(cancel.error);
    EXPECT_TRUE(cancel.error->localizedDescription.contains(QStringLiteral("LUNFileSystemHelperErrorDomain error 3072")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return running->replied; }, 20000));
    ASSERT_TRUE(running->error);
    // The two commands end differently: the one that was running reports error 15, and the one
    // that never started reports error 3072 below.
    EXPECT_TRUE(running->error->localizedDescription.contains(QStringLiteral("error 15")));
    EXPECT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {sleeper}).userInfo.value(kStateKey).toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting->replied; }, 20000));
    ASSERT_TRUE(waiting->error);
    EXPECT_TRUE(waiting->error->localizedDescription.contains(QStringLiteral("error 3072")));
    // Checked only after the waiting request has been answered and the sleeper has ended, when the
    // waiter has had its chance to start.
    EXPECT_FALSE(QFileInfo::exists(marker));

    // Cancelling an unknown path is answered with an error that says so.
    const auto unknown = call(kPrivilegedTaskRequestType, kCancelOperationSelector, {QStringLiteral("/no/such/command")});
    ASSERT_TRUE(unknown.error);
    EXPECT_TRUE(unknown.error->localizedDescription.contains(QStringLiteral("No command")));
}

TEST_F(HelperProcessTest, SecureRemovalRequestsAreServed)
{
    TreeBuilder tree(env().base() + QStringLiteral("/files"));
    const QString file = tree.file(QStringLiteral("secret.txt"), QByteArray(4096, 's'));

    // Asking for the progress of a path that is not being removed is no error; it gives 0.
    auto reply = call(kSecureRemoverRequestType, kProgressForPathSelector, {file});
    EXPECT_FALSE(reply.error);
    EXPECT_EQ(reply.userInfo.value(kProgressKey).toDouble(), 0.0);

    // What the list showed may follow the level, once.
    const QVariantMap shown = tw::ListedEntry::observe(file, tw::scanStartNow())->toMap();
    // Three wrong tails after the level: a string, an empty map, and a good listing given twice.
    // Each must be refused before anything is touched, which the check that the file still exists
    // confirms.
    for (const QVariantList &arguments : {QVariantList{file, 0, QStringLiteral("x")}, QVariantList{file, 0, QVariantMap()},
                                          QVariantList{file, 0, shown, shown}}) {
        SCOPED_TRACE(arguments.size());
        EXPECT_TRUE(call(kSecureRemoverRequestType, kSecureRemoveSelector, arguments).error);
    }
    EXPECT_TRUE(QFileInfo::exists(file));

    reply = call(kSecureRemoverRequestType, kSecureRemoveSelector, {file, 0, shown}, 60000);
    EXPECT_FALSE(reply.error) << qPrintable(descriptionOf(reply.error));
    EXPECT_FALSE(QFileInfo::exists(file));

    // Cancelling a path whose removal is already over succeeds with an empty reply, unlike
    // cancelling an unknown command, which is an error.
    reply = call(kSecureRemoverRequestType, kCancelItemSelector, {file});
    EXPECT_FALSE(reply.error);
    EXPECT_TRUE(reply.userInfo.isEmpty());
}

// Kills the helper while a command runs, then checks both sides: the command must not outlive the
// helper, and the client must answer the open request itself, since no helper is left to do so.
TEST_F(HelperProcessTest, PendingRepliesFailWhenTheHelperGoesAway)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper runs only commands that a list only root can change allows";
    const QString sleeper = script(QStringLiteral("sleeper"), "exec sleep 60");
    allowCommands({sleeper});
    auto pending = send(kPrivilegedTaskRequestType, kExecuteScriptSelector, {sleeper, QVariantList{}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return call(kPrivilegedTaskRequestType, kStateForTaskSelector, {sleeper}).userInfo.value(kStateKey).toBool(); },
        20000));
    // The command this test started, found by the test's name in its environment.
    const QByteArray thisTest = QByteArray(tw::test::kTestCaseVariable) + '=' + qgetenv(tw::test::kTestCaseVariable);
    // The entry passes from the test to the helper, whose environment is a copy of this one, and
    // on to the command. Filtering by it keeps the sleeps of other tests, which may run at the
    // same time, out of the count.
    const auto sleepers = [&] {
        int count = 0;
        for (const tw::test::ProcessInfo &process : tw::test::processesWithEnvironmentEntry(thisTest))
            count += process.name == QLatin1String("sleep") ? 1 : 0;
        return count;
    };
    // Running once the script has replaced itself with its sleep.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleepers() == 1; }, 10000));

    // stopHelper() uses QProcess::kill(), which sends SIGKILL on Unix, so the helper gets no
    // chance to end its command by code of its own. The client object is kept, because its pending
    // request is what is tested next.
    stopHelper();
    // The command ends with the helper that ran it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sleepers() == 0; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending->replied; }, 10000));
    ASSERT_TRUE(pending->error);
    EXPECT_EQ(pending->error->code, kXPCErrorCode);
    EXPECT_EQ(pending->error->localizedDescription, tw::xpc::kConnectionInvalidDescription);

    // Nothing listens any more: the next request fails the same way.
    const auto next = call(kPrivilegedTaskRequestType, kStateForTaskSelector, {sleeper});
    ASSERT_TRUE(next.error);
    EXPECT_EQ(next.error->localizedDescription, tw::xpc::kConnectionInvalidDescription);

    // The same client object reaches a helper that starts again.
    startHelper();
    // startHelper() listens on the same path, so m_client has to connect anew without being
    // recreated.
    EXPECT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {sleeper}).error);
}

// The bad bytes go over sockets of their own, while m_client keeps its connection, so the last
// call shows that the damage stays with the connection that caused it.
TEST_F(HelperProcessTest, OversizedOrMalformedFramesCloseOnlyTheirConnection)
{
    // Goes round LUNXPCServer, which would send only proper frames. The caller owns the returned
    // descriptor. The path fits in sun_path because startHelper() has already checked its length,
    // and the zeroed address provides the ending null byte.
    auto rawConnection = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_socketPath);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        return fd;
    };
    const QByteArray oversized = QByteArray::fromHex("ffffffff") + QByteArray(64, 'x');
    // "garbage!" is 8 bytes long, matching the leading 00000008, so here it is the content that is
    // wrong and not the amount of data.
    const QByteArray malformed = QByteArray::fromHex("00000008") + QByteArray("garbage!");
    for (const QByteArray &bytes : {oversized, malformed}) {
        const int fd = rawConnection();
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        char buffer[16];
        // The read blocks until the helper sends something or closes the connection; 0 means end
        // of file.
        EXPECT_EQ(::read(fd, buffer, sizeof(buffer)), 0) << "the helper kept a connection with a bad frame";
        ::close(fd);
    }
    EXPECT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/bin/true")}).error);
}

// A child process drops to user 65534 and sends a valid request. Its exit status tells the parent
// what happened: 0 for disconnected without a reply, 1 for a reply, 3 when the privileges could
// not be dropped, and 4 when it could not connect.
TEST_F(HelperProcessTest, AnUnauthorisedPeerIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: its peer runs as another user";
    // Let an unprivileged user reach the socket, so that the helper's own
    // check (not the file system) has to turn it away.
    ::chmod(QFile::encodeName(env().base()).constData(), 0755);
    ::chmod(QFile::encodeName(env().root()).constData(), 0755);
    // The group lets the child join those who may open the socket, and the mode later decides
    // whether a failed connect is acceptable.
    struct stat socketInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(m_socketPath).constData(), &socketInfo), 0);

    // The frame and the path are prepared before the fork, so the child needs only system calls
    // and a memory copy, with no Qt code running in the forked process.
    tw::xpc::Envelope envelope;
    envelope.identifier = 1;
    envelope.body = requestDictionary(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/bin/true")});
    const QByteArray frame = tw::xpc::encodeFrame(envelope);
    ASSERT_FALSE(frame.isEmpty());
    const QByteArray path = QFile::encodeName(m_socketPath);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {socketInfo.st_gid};
        // The groups must be set before the user: after setuid() the process no longer has the
        // right to change them. Keeping the socket's group lets the peer past a socket that is
        // open to its group.
        if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            ::_exit(4); // refused by the socket's mode
        if (::write(fd, frame.constData(), size_t(frame.size())) != frame.size())
            ::_exit(0); // already disconnected
        // Only received bytes count as a reply; end of file and a read error both give 0. The
        // child leaves through _exit() so that it never returns into the test framework or runs
        // the parent's cleanup.
        char buffer[64];
        ::_exit(::read(fd, buffer, sizeof(buffer)) > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only for a process that exited normally, so this comes first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "an unauthorised peer got a reply";
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
    // Connecting to a Unix socket on Linux needs write permission. If the group has it, the child
    // must get through and be turned away by the helper, so 4 is no longer accepted; otherwise
    // both 0 and 4 pass.
    if (socketInfo.st_mode & S_IWGRP) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the peer should have been disconnected by the helper";
    }

    // Root is still served.
    EXPECT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/bin/true")}).error);
}

// A table row of two programs runs them in order under the requested path:
// the first failure ends it with its standard error, and a cancel by the
// requested path stops the running one and keeps the next from starting.
TEST_F(HelperProcessTest, MappedCommandsRunTheirProgramsInOrderUnderTheRequestedPath)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the helper runs only commands that a list only root can change allows";
    // This path serves as a key: requests, state and cancel all use it, while the programs that
    // run have other names and need no file at this place.
    const QString lsregister = QStringLiteral(
        "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister");
    const QVariantList arguments = {QStringLiteral("-kill"), QStringLiteral("-r"), QStringLiteral("-domain"),
                                    QStringLiteral("local"), QStringLiteral("-domain"), QStringLiteral("system"),
                                    QStringLiteral("-domain"), QStringLiteral("user")};
    const QString log = env().base() + QStringLiteral("/ran");
    const QByteArray logPath = QFile::encodeName(log);
    // This writes the same settings file as allowCommands() and replaces it whole, so no
    // AllowedCommands list exists in this test. It points the helper at the folder where script()
    // puts its programs.
    const auto useFixturePrograms = [&] {
        const QString folder = env().rootPath(QStringLiteral("Library/Preferences"));
        QDir().mkpath(folder);
        ASSERT_TRUE(tw::writePropertyListFile(
            folder + QLatin1Char('/') + LUNHelperProtocol::kServiceName + QStringLiteral(".plist"),
            QVariantMap{{QStringLiteral("ProgramFolders"), QVariantList{env().rootPath(QStringLiteral("usr/local/bin"))}}},
            tw::PropertyListFormat::Xml));
    };
    // A missing log gives an empty list, the same as an empty log, so "nothing ran" needs no
    // special case.
    const auto ran = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              : QStringList{};
    };

    // Without the programs on the machine: "not installed", nothing runs.
    useFixturePrograms();
    auto reply = call(kPrivilegedTaskRequestType, kExecuteScriptSelector, {lsregister, arguments});
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->localizedDescription,
              QStringLiteral("Neither update-desktop-database nor update-mime-database is installed on this computer."));

    script(QStringLiteral("update-desktop-database"), "echo desktop \"$@\" >> " + logPath);
    script(QStringLiteral("update-mime-database"), "echo mime \"$@\" >> " + logPath);
    reply = call(kPrivilegedTaskRequestType, kExecuteScriptSelector, {lsregister, arguments});
    EXPECT_FALSE(reply.error) << qPrintable(descriptionOf(reply.error));
    // The request's own arguments, such as -kill, do not reach the programs: the first is run with
    // none and the second with the folder alone.
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("desktop"), QStringLiteral("mime /usr/share/mime")}));

    // Periodic names outside the row are refused by the table.
    reply = call(kPrivilegedTaskRequestType, kExecuteScriptSelector,
                 {QStringLiteral("/usr/sbin/periodic"), QVariantList{QStringLiteral("monthly"), QStringLiteral("daily")}});
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(reply.error->localizedDescription.contains(QStringLiteral("not allowed")));

    // The scripts append, so lines from the successful run would otherwise make the later checks
    // for an empty log fail.
    QFile::remove(log);
    script(QStringLiteral("update-desktop-database"), "echo broken >&2; exit 3");
    reply = call(kPrivilegedTaskRequestType, kExecuteScriptSelector, {lsregister, arguments});
    ASSERT_TRUE(reply.error);
    // echo ends its text with a newline, hence the trim.
    EXPECT_EQ(reply.error->localizedDescription.trimmed(), QStringLiteral("broken"));
    EXPECT_TRUE(ran().isEmpty()) << "the second program ran after the first failed";

    script(QStringLiteral("update-desktop-database"), "exec sleep 60");
    auto running = send(kPrivilegedTaskRequestType, kExecuteScriptSelector, {lsregister, arguments});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return call(kPrivilegedTaskRequestType, kStateForTaskSelector, {lsregister}).userInfo.value(kStateKey).toBool(); },
        20000));
    // The cancel names the requested path, not the program that is running, and is answered with
    // an error although it works.
    EXPECT_TRUE(call(kPrivilegedTaskRequestType, kCancelOperationSelector, {lsregister}).error);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->replied; }, 20000));
    ASSERT_TRUE(running->error);
    // Read after the request has been answered, so the second program can no longer be about to
    // start.
    EXPECT_TRUE(ran().isEmpty()) << "the second program ran after a cancel";
}
