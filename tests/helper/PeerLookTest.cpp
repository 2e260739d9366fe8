// A look at a peer's files that never ends (its program on a mount that
// stopped answering) holds up nothing of the listener's: the peer is refused
// once the look's bound has passed, root is served meanwhile, and the looks
// left stuck are bounded per user.
#include "UserPeer.h"

#include "Platform/XPC/XPCPeerLooks.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/ServingFuseMount.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

#include <condition_variable>
#include <grp.h>
#include <mutex>
#include <sys/wait.h>

namespace {

constexpr uid_t kUser = 65534;

// Looks that wait until the gate opens.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void wait()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

} // namespace

TEST(PeerLooksTest, StuckLooksAreBoundedPerUserAndHoldUpNoOneElse)
{
    auto gate = std::make_shared<Gate>();
    tw::xpc::PeerLooks looks;
    QObject context;
    std::vector<std::optional<QString>> answers;
    auto record = [&](const std::optional<QString> &answer) { answers.push_back(answer); };

    looks.setBound(50);
    for (int i = 0; i < tw::xpc::PeerLooks::kMaximumStuckPerUser; ++i) {
        ASSERT_TRUE(looks.start(kUser, &context, [gate] { gate->wait(); return QStringLiteral("late"); }, record));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == size_t(tw::xpc::PeerLooks::kMaximumStuckPerUser); }, 20000));
    for (const auto &answer : answers)
        EXPECT_FALSE(answer) << "a look that did not end was answered";
    EXPECT_EQ(looks.stuckLooksOf(kUser), tw::xpc::PeerLooks::kMaximumStuckPerUser);
    EXPECT_FALSE(looks.start(kUser, &context, [] { return QString(); }, record)) << "a further look of a stuck user";

    // Other users and root go on being looked at.
    looks.setBound(600000);
    answers.clear();
    ASSERT_TRUE(looks.start(kUser - 1, &context, [] { return QStringLiteral("other"); }, record));
    ASSERT_TRUE(looks.start(0, &context, [] { return QStringLiteral("root"); }, record));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 20000));
    std::sort(answers.begin(), answers.end()); // in whichever order they ended
    EXPECT_EQ(answers, (std::vector<std::optional<QString>>{QStringLiteral("other"), QStringLiteral("root")}));

    // Once the stuck looks end (their answers dropped), the user is looked at again.
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return looks.stuckLooksOf(kUser) == 0; }, 20000));
    answers.clear();
    ASSERT_TRUE(looks.start(kUser, &context, [] { return QStringLiteral("again"); }, record));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 20000));
    EXPECT_EQ(answers, (std::vector<std::optional<QString>>{QStringLiteral("again")}));
}

class PeerLookTest : public tw::test::TempEnvironmentTest {};

// The peer connects, then runs a program that lies on a FUSE mount; the
// mount falls silent before the listener has accepted the connection, so
// the look at the peer's program never ends.
TEST_F(PeerLookTest, APeerWhoseProgramDoesNotAnswerHoldsUpNoOne)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    QFile sleep(QStandardPaths::findExecutable(QStringLiteral("sleep")));
    ASSERT_TRUE(sleep.open(QIODevice::ReadOnly));
    const QByteArray program = sleep.readAll();
    ::chmod(QFile::encodeName(env().base()).constData(), 0755);
    const QByteArray mountPoint = QFile::encodeName(env().base() + QStringLiteral("/mount"));
    ASSERT_EQ(::mkdir(mountPoint.constData(), 0755), 0);
    const QString socketPath = env().base() + QStringLiteral("/peers.socket");

    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        tw::test::ServingFuseMount mount;
        mount.addFile("sleep", program, 0, 0755);
        if (!mount.mount(mountPoint))
            return std::nullopt;
        QStringList failures;
        {
            tw::xpc::Listener listener(socketPath);
            listener.setPeerFilter([](const tw::xpc::PeerCredentials &) { return true; });
            listener.setEventHandler([](const tw::xpc::Event &event) {
                if (event.type == tw::xpc::Event::Type::Message)
                    event.message.sendReply({});
            });
            if (!listener.listen() || ::chmod(QFile::encodeName(socketPath).constData(), 0666) != 0)
                return QStringList{QStringLiteral("cannot listen")};

            // Nothing is accepted until this thread runs its event loop.
            const QByteArray executable = mountPoint + "/sleep";
            const QByteArray encodedSocket = QFile::encodeName(socketPath);
            const pid_t peer = ::fork();
            if (peer == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0
                    || ::setresuid(kUser, kUser, kUser) != 0)
                    ::_exit(3);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, encodedSocket.constData(), size_t(encodedSocket.size()));
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0); // kept across the exec
                if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
                    ::_exit(4);
                ::execl(executable.constData(), "sleep", "1000", nullptr);
                ::_exit(5);
            }
            // Waits without running the event loop.
            const QString exeLink = QStringLiteral("/proc/%1/exe").arg(peer);
            bool ran = false;
            for (QDeadlineTimer deadline(20000); !ran && !deadline.hasExpired(); ::usleep(10000))
                ran = QFileInfo(exeLink).symLinkTarget() == QFile::decodeName(executable);
            if (!ran) {
                failures.append(QStringLiteral("the peer did not run the program on the mount"));
            } else {
                mount.fallSilent();
                if (!QTest::qWaitFor([&] { return mount.heardWhileSilent(FUSE_GETATTR) > 0; }, 20000))
                    failures.append(QStringLiteral("the peer's program was never looked at"));

                tw::xpc::Connection root(socketPath);
                bool answered = false;
                root.send({{QStringLiteral("n"), 1}},
                          [&](const tw::xpc::Connection::Reply &reply) { answered = !reply.isError; });
                if (!QTest::qWaitFor([&] { return answered; }, 20000))
                    failures.append(QStringLiteral("root's request was not answered"));
                else if (!mount.isSilent())
                    failures.append(QStringLiteral("root's request was answered only once the mount answered again"));

                if (!QTest::qWaitFor([&] { return listener.connectionsOf(kUser) == 0; }, 30000))
                    failures.append(QStringLiteral("the peer was not refused"));
                else if (!mount.isSilent())
                    failures.append(QStringLiteral("the peer was refused only once the mount answered again"));
            }
            mount.abort();
            ::kill(peer, SIGKILL);
            ::waitpid(peer, nullptr, 0);
        }
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}
