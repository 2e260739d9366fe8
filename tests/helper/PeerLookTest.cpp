// A look at a peer's files that never ends (its program on a mount that
// stopped answering) holds up nothing of the listener's: the peer is refused
// once the look's bound has passed, root is served meanwhile, and the looks
// left stuck are bounded per user.
#include "UserPeer.h"

#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/XPC/XPCPeerLooks.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/ServingFuseMount.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <grp.h>
#include <map>
#include <mutex>
#include <sys/wait.h>

namespace {

constexpr uid_t kUser = 65534;
// A subordinate range of one user, as the fixtures' /etc/subuid gives it.
constexpr uid_t kRangeFirst = 300000;
const QByteArray kSubuid = "tidewell-flooder:300000:65536\n";

// The fixture's /etc for as long as it lives (HardwareRoots' etc).
class FixtureEtc {
public:
    explicit FixtureEtc(const QString &folder)
    {
        QDir().mkpath(folder);
        QFile subuid(folder + QStringLiteral("/subuid"));
        if (subuid.open(QIODevice::WriteOnly))
            subuid.write(kSubuid);
        tw::HardwareRoots roots = tw::HardwareRoots::current();
        roots.etc = folder;
        tw::HardwareRoots::setCurrent(roots);
    }
    ~FixtureEtc() { tw::HardwareRoots::reset(); }
};

// Threads of this process.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Forks a process that takes `uid`'s ids, connects `connections` times to
// the socket (kept across the exec) and runs `program`. Nothing is accepted
// until the listener's thread runs its event loop. System calls only.
pid_t forkRunning(const QByteArray &program, uid_t uid, const QByteArray &socketPath, int connections)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::close_range(3, ~0u, 0);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
        ::_exit(3);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    for (int i = 0; i < connections; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            ::_exit(4);
    }
    ::execl(program.constData(), "sleep", "1000", nullptr);
    ::_exit(5);
}

// Waits, without running the event loop, until the process runs `program`.
bool runsProgram(pid_t pid, const QByteArray &program)
{
    const QString exe = QStringLiteral("/proc/%1/exe").arg(pid);
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); ::usleep(10000)) {
        if (QFileInfo(exe).symLinkTarget() == QFile::decodeName(program))
            return true;
    }
    return false;
}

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

// Looks that wait at a gate until released, started until the wanted number
// really began and were given up. A look given up before its thread began it
// (a loaded machine starts threads late) is not stuck: its thread finds it
// given up and is free again, so a test cannot count on every look started
// with a short bound being stuck.
struct StuckLooks {
    tw::xpc::PeerLooks &looks;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    QObject context;
    std::map<uid_t, std::atomic<int>> begun; // by uid
    int started = 0, givenUp = 0, answered = 0;

    explicit StuckLooks(tw::xpc::PeerLooks &peerLooks) : looks(peerLooks) { looks.setBound(50); }
    ~StuckLooks() { gate->release(); }

    bool start(uid_t uid)
    {
        std::atomic<int> &count = begun[uid];
        ++started;
        return looks.start(
            uid, &context,
            [gate = gate, &count] {
                ++count;
                gate->wait();
                return QStringLiteral("late");
            },
            [this](const std::optional<QString> &answer) { ++(answer ? answered : givenUp); });
    }
    // Every look answered, and each uid's stuck looks exactly those that began.
    bool settled()
    {
        if (givenUp + answered != started)
            return false;
        for (const auto &[uid, count] : begun) {
            if (looks.stuckLooksOf(uid) != count.load())
                return false;
        }
        return true;
    }
    // Starts `batch` looks of `uid`, then waits until they settle.
    ::testing::AssertionResult add(uid_t uid, int batch = 1)
    {
        for (int i = 0; i < batch; ++i) {
            if (!start(uid))
                return ::testing::AssertionFailure() << "look " << started << " of uid " << uid << " not started";
        }
        if (!QTest::qWaitFor([this] { return settled(); }, 30000))
            return ::testing::AssertionFailure() << givenUp + answered << " of " << started << " looks answered";
        if (started > 8 * tw::xpc::PeerLooks::kMaximumStuckOthers)
            return ::testing::AssertionFailure() << "looks keep being given up before they begin";
        return ::testing::AssertionSuccess();
    }
    int stuck(uid_t uid) { return begun[uid].load(); }
    int stuckTotal() const
    {
        int total = 0;
        for (const auto &[uid, count] : begun)
            total += count.load();
        return total;
    }
};

} // namespace

TEST(PeerLooksTest, StuckLooksAreBoundedPerUserAndHoldUpNoOneElse)
{
    tw::xpc::PeerLooks looks;
    StuckLooks stuck(looks);
    while (stuck.stuck(kUser) < tw::xpc::PeerLooks::kMaximumThreadsPerUser)
        ASSERT_TRUE(stuck.add(kUser));
    EXPECT_EQ(stuck.answered, 0) << "a look that did not end was answered";
    EXPECT_EQ(looks.stuckLooksOf(kUser), tw::xpc::PeerLooks::kMaximumThreadsPerUser);
    QObject context;
    std::vector<std::optional<QString>> answers;
    auto record = [&](const std::optional<QString> &answer) { answers.push_back(answer); };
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
    stuck.gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return looks.stuckLooksOf(kUser) == 0; }, 20000));
    answers.clear();
    ASSERT_TRUE(looks.start(kUser, &context, [] { return QStringLiteral("again"); }, record));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 20000));
    EXPECT_EQ(answers, (std::vector<std::optional<QString>>{QStringLiteral("again")}));
}

// However many uids of its subordinate range a user asks from, its looks
// hold a few threads, one look after another, and another user's look is
// not kept waiting behind them.
TEST(PeerLooksTest, OneUsersLooksHoldAFewThreadsHoweverManyOfItsUidsAsk)
{
    QTemporaryDir etc;
    const FixtureEtc fixture(etc.path());
    auto gate = std::make_shared<Gate>();
    std::atomic<int> running {0}, peak {0};
    tw::xpc::PeerLooks looks;
    looks.setBound(600000);
    QObject context;
    std::vector<std::optional<QString>> answers;
    const int count = 40;
    for (int i = 0; i < count; ++i) {
        const bool started = looks.start(
            kRangeFirst + uid_t(i % 10), &context,
            [gate, &running, &peak] {
                const int now = ++running;
                for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
                }
                gate->wait();
                --running;
                return QStringLiteral("looked");
            },
            [&](const std::optional<QString> &answer) { answers.push_back(answer); });
        ASSERT_TRUE(started) << i;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.load() >= tw::xpc::PeerLooks::kMaximumThreadsPerUser; }, 20000));
    std::optional<QString> other;
    ASSERT_TRUE(looks.start(kUser, &context, [] { return QStringLiteral("other"); },
                            [&](const std::optional<QString> &answer) { other = answer; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.has_value(); }, 20000)) << "another user waited";
    EXPECT_EQ(*other, QStringLiteral("other"));

    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == size_t(count); }, 20000)) << answers.size();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), std::optional<QString>(QStringLiteral("looked"))), count);
    EXPECT_LE(peak.load(), tw::xpc::PeerLooks::kMaximumThreadsPerUser) << "looks of one user at once";
}

// A subordinate range holds its first and last uids, nothing beyond: the
// uids just outside it count as users of their own.
TEST(PeerLooksTest, ASubordinateRangeEndsAtItsEdges)
{
    QTemporaryDir etc;
    const FixtureEtc fixture(etc.path());
    tw::xpc::PeerLooks looks;
    StuckLooks stuck(looks);
    while (stuck.stuck(kRangeFirst) == 0)
        ASSERT_TRUE(stuck.add(kRangeFirst));
    const int held = stuck.stuck(kRangeFirst);
    const struct {
        const char *name;
        uid_t uid;
        int stuck;
    } rows[] = {
        {"its first uid", kRangeFirst, held},
        {"its last uid", kRangeFirst + 65535, held},
        {"the uid just past it", kRangeFirst + 65536, 0},
        {"the uid just before it", kRangeFirst - 1, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(looks.stuckLooksOf(row.uid), row.stuck);
    }
}

// Users other than root hold as many stuck looks together as they may: only
// a user holding one of them is refused; one with none, and root, are looked
// at.
TEST(PeerLooksTest, OthersStuckLooksRefuseNoUserWithoutOne)
{
    tw::xpc::PeerLooks looks;
    StuckLooks stuck(looks);
    const uid_t holdingOne = 400000;
    while (stuck.stuck(holdingOne) == 0)
        ASSERT_TRUE(stuck.add(holdingOne));
    std::optional<uid_t> allStuck;
    for (uid_t next = holdingOne + 1; stuck.stuckTotal() < tw::xpc::PeerLooks::kMaximumStuckOthers; ++next) {
        ASSERT_TRUE(stuck.add(next, tw::xpc::PeerLooks::kMaximumThreadsPerUser));
        if (stuck.stuck(next) == tw::xpc::PeerLooks::kMaximumThreadsPerUser)
            allStuck = next;
    }
    ASSERT_TRUE(allStuck) << "no user with every thread stuck";

    looks.setBound(600000);
    QObject context;
    const struct {
        const char *name;
        uid_t uid;
        bool lookedAt;
    } rows[] = {
        {"a user holding one stuck look", holdingOne, false},
        {"a user all of whose threads are stuck", *allStuck, false},
        {"a user with none stuck", 500000, true},
        {"root", 0, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<QString> answer;
        const bool begins = looks.start(row.uid, &context, [] { return QStringLiteral("seen"); },
                                        [&](const std::optional<QString> &given) { answer = given; });
        EXPECT_EQ(begins, row.lookedAt);
        if (begins) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
            EXPECT_EQ(*answer, QStringLiteral("seen"));
        }
    }
}

class PeerLookTest : public tw::test::TempEnvironmentTest {
protected:
    // The sleep program's bytes, for a FUSE mount at m_mountPoint (made
    // here); the listener's socket beside it.
    void SetUp() override
    {
        tw::test::TempEnvironmentTest::SetUp();
        QFile sleep(QStandardPaths::findExecutable(QStringLiteral("sleep")));
        ASSERT_TRUE(sleep.open(QIODevice::ReadOnly));
        m_program = sleep.readAll();
        ::chmod(QFile::encodeName(env().base()).constData(), 0755);
        m_mountPoint = QFile::encodeName(env().base() + QStringLiteral("/mount"));
        ASSERT_EQ(::mkdir(m_mountPoint.constData(), 0755), 0);
        m_socketPath = env().base() + QStringLiteral("/peers.socket");
    }

    QByteArray m_program;
    QByteArray m_mountPoint;
    QString m_socketPath;
};

// Connections whose peer closed before they were taken in (a flood of
// connect-and-close) cost no look at their processes.
TEST_F(PeerLookTest, APeerThatHungUpUnheardIsNotLookedAt)
{
    const QString &socketPath = m_socketPath;
    tw::xpc::Listener listener(socketPath);
    std::atomic<int> looked {0};
    listener.setPeerFilter([&looked](const tw::xpc::PeerCredentials &) {
        ++looked;
        return true;
    });
    listener.setEventHandler([](const tw::xpc::Event &event) {
        if (event.type == tw::xpc::Event::Type::Message)
            event.message.sendReply({});
    });
    ASSERT_TRUE(listener.listen());
    for (int i = 0; i < 20; ++i)
        ::close(tw::test::connectRaw(QFile::encodeName(socketPath)));

    tw::xpc::Connection root(socketPath);
    bool answered = false;
    root.send({{QStringLiteral("n"), 1}}, [&](const tw::xpc::Connection::Reply &reply) { answered = !reply.isError; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    EXPECT_EQ(looked.load(), 1);
}

// What the listener told its handler, and whether it may be told more.
struct HandlerLog {
    int messages = 0;
    int errors = 0;

    void listenTo(tw::xpc::Listener &listener)
    {
        listener.setEventHandler([this](const tw::xpc::Event &event) {
            if (event.type == tw::xpc::Event::Type::Message) {
                ++messages;
                event.message.sendReply({});
            } else {
                ++errors;
            }
        });
    }
};

// A peer leaves while its program is being looked at: it wrote a request
// and closed before the look ended. Once the look lets it in, its request is
// read and the connection ends, once (and, under the sanitizers, no call
// meets a connection already gone).
TEST_F(PeerLookTest, APeerThatLeavesWhileItsProgramIsLookedAtIsEndedOnce)
{
    auto gate = std::make_shared<Gate>();
    const auto opened = qScopeGuard([gate] { gate->release(); });
    tw::xpc::Listener listener(m_socketPath);
    std::atomic<int> looking {0};
    listener.setPeerFilter([gate, &looking](const tw::xpc::PeerCredentials &) {
        ++looking;
        gate->wait();
        return true;
    });
    HandlerLog told;
    told.listenTo(listener);
    ASSERT_TRUE(listener.listen());

    const int peer = tw::test::connectRaw(QFile::encodeName(m_socketPath));
    ASSERT_TRUE(tw::test::writeAll(peer, tw::test::requestFrame(1, {{QStringLiteral("n"), 1}})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return looking.load() == 1; }, 20000));
    ::close(peer);
    gate->release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return told.errors > 0; }, 20000)) << "the connection did not end";
    EXPECT_EQ(told.messages, 1);
    // Nothing more comes of it once the loop has run again.
    QTest::qWait(0);
    EXPECT_EQ(told.errors, 1);
    EXPECT_EQ(listener.peerCount(), 0);
}

// A peer leaves while its process is being checked before its request: the
// process has ended by the time the check answers. The connection is
// refused, once, and the request is never handed on.
TEST_F(PeerLookTest, APeerThatLeavesWhileItsProcessIsCheckedIsEndedOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    ::chmod(QFile::encodeName(env().base()).constData(), 0755);
    auto gate = std::make_shared<Gate>();
    const auto opened = qScopeGuard([gate] { gate->release(); });
    tw::xpc::Listener listener(m_socketPath);
    std::atomic<int> checking {0};
    listener.setPeerFilter([](const tw::xpc::PeerCredentials &) { return true; });
    listener.setPeerAuthorizer(
        [](const tw::xpc::PeerCredentials &, const tw::xpc::Listener::AuthorizationDone &done) { done({}); });
    listener.setProcessCheck([gate, &checking](const tw::xpc::PeerCredentials &) {
        ++checking;
        gate->wait();
        return QString();
    });
    HandlerLog told;
    told.listenTo(listener);
    ASSERT_TRUE(listener.listen());
    ASSERT_EQ(::chmod(QFile::encodeName(m_socketPath).constData(), 0666), 0);

    auto peer = std::make_unique<tw::test::UserPeer>(QFile::encodeName(m_socketPath), kUser);
    ASSERT_TRUE(peer->connected());
    ASSERT_TRUE(peer->send(tw::test::requestFrame(1, {{QStringLiteral("n"), 1}})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return checking.load() == 1; }, 20000));
    peer.reset(); // the process ends, and its end of the connection with it
    gate->release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.connectionsOf(kUser) == 0; }, 20000))
        << "the connection did not end";
    QTest::qWait(0);
    EXPECT_EQ(told.messages, 0) << "a request of a process that had ended was handed on";
    EXPECT_EQ(told.errors, 0) << "a refused connection is not reported as lost";
    EXPECT_EQ(listener.peerCount(), 0);
}

// The peer connects, then runs a program that lies on a FUSE mount; the
// mount falls silent before the listener has accepted the connection, so
// the look at the peer's program never ends.
TEST_F(PeerLookTest, APeerWhoseProgramDoesNotAnswerHoldsUpNoOne)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    const QByteArray &program = m_program, &mountPoint = m_mountPoint;
    const QString &socketPath = m_socketPath;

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

            const QByteArray executable = mountPoint + "/sleep";
            const pid_t peer = forkRunning(executable, kUser, QFile::encodeName(socketPath), 1);
            if (!runsProgram(peer, executable)) {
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

// Processes of many uids of one user's subordinate range, each holding as
// many connections as a user may, run a program from a mount that stops
// answering before they are looked at. Their looks hold a few threads; an
// approved user's next request and new connection, and root's, are served.
TEST_F(PeerLookTest, ManyUidsStuckLooksRefuseNeitherAnApprovedUserNorRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    constexpr uid_t kApproved = 4301;
    constexpr int kUids = 8;
    constexpr int kConnectionsPerUid = tw::xpc::Listener::kMaximumPeersPerUser + tw::xpc::Listener::kMaximumPendingPerUser;
    const QByteArray &program = m_program, &mountPoint = m_mountPoint;
    const QString &socketPath = m_socketPath;

    const tw::test::NamespaceRun run = tw::test::runInOwnMountNamespace([&]() -> std::optional<QStringList> {
        const FixtureEtc etc(env().base() + QStringLiteral("/etc"));
        tw::test::ServingFuseMount mount;
        mount.addFile("sleep", program, 0, 0755);
        if (!mount.mount(mountPoint))
            return std::nullopt;
        QStringList failures;
        std::vector<pid_t> flooders;
        {
            tw::xpc::Listener listener(socketPath);
            listener.setPeerFilter([](const tw::xpc::PeerCredentials &) { return true; });
            listener.setPeerAuthorizer(
                [](const tw::xpc::PeerCredentials &, const tw::xpc::Listener::AuthorizationDone &done) { done({}); });
            listener.setProcessCheck([](const tw::xpc::PeerCredentials &) { return QString(); });
            std::vector<int> served;
            tw::test::answerAndRecord(listener, served);
            if (!listener.listen() || ::chmod(QFile::encodeName(socketPath).constData(), 0666) != 0)
                return QStringList{QStringLiteral("cannot listen")};

            tw::test::UserPeer approved(QFile::encodeName(socketPath), kApproved);
            if (!approved.connected() || !approved.send(tw::test::requestFrame(1, {{QStringLiteral("n"), 1}}))
                || approved.replies(1).size() != 1 || approved.replies(1)[0].identifier != 1)
                return QStringList{QStringLiteral("the approved user was not served before the flood")};
            const int threadsBefore = threadCount();

            const QByteArray executable = mountPoint + "/sleep";
            for (uid_t uid = kRangeFirst; uid < kRangeFirst + kUids; ++uid)
                flooders.push_back(forkRunning(executable, uid, QFile::encodeName(socketPath), kConnectionsPerUid));
            bool ran = true;
            for (pid_t flooder : flooders)
                ran = runsProgram(flooder, executable) && ran;
            if (!ran)
                failures.append(QStringLiteral("the flooders did not run the program on the mount"));
            mount.fallSilent();

            const auto flooding = [&] {
                for (uid_t uid = kRangeFirst; uid < kRangeFirst + kUids; ++uid) {
                    if (listener.connectionsOf(uid) > 0)
                        return true;
                }
                return false;
            };
            if (!QTest::qWaitFor([&] { return mount.heardWhileSilent(FUSE_GETATTR) > 0; }, 20000))
                failures.append(QStringLiteral("the flooders' programs were never looked at"));
            else if (!QTest::qWaitFor([&] { return !flooding(); }, 60000))
                failures.append(QStringLiteral("the flooders' connections were not refused"));
            const int threads = threadCount() - threadsBefore;
            if (threads > 2 * tw::xpc::PeerLooks::kMaximumThreadsPerUser)
                failures.append(QStringLiteral("%1 more threads for %2 connections").arg(threads).arg(kUids * kConnectionsPerUid));

            const auto servedIn = [](const std::vector<tw::xpc::Envelope> &replies, quint64 identifier) {
                return std::any_of(replies.begin(), replies.end(), [identifier](const tw::xpc::Envelope &reply) {
                    return reply.identifier == identifier && reply.error.isEmpty();
                });
            };
            if (!approved.send(tw::test::requestFrame(2, {{QStringLiteral("n"), 2}})) || !servedIn(approved.replies(2), 2))
                failures.append(QStringLiteral("the approved user's next request was refused: %1")
                                    .arg(approved.replies(2).back().error));
            tw::test::UserPeer again(QFile::encodeName(socketPath), kApproved);
            if (!again.connected() || !again.send(tw::test::requestFrame(3, {{QStringLiteral("n"), 3}}))
                || !servedIn(again.replies(1), 3))
                failures.append(QStringLiteral("the approved user's new connection was refused"));
            tw::xpc::Connection root(socketPath);
            bool answered = false;
            root.send({{QStringLiteral("n"), 4}}, [&](const tw::xpc::Connection::Reply &reply) { answered = !reply.isError; });
            if (!QTest::qWaitFor([&] { return answered; }, 20000))
                failures.append(QStringLiteral("root's request was not answered"));
            if (served != std::vector<int>{1, 2, 3, 4})
                failures.append(QStringLiteral("%1 requests served").arg(served.size()));
            mount.abort();
        }
        for (pid_t flooder : flooders) {
            ::kill(flooder, SIGKILL);
            ::waitpid(flooder, nullptr, 0);
        }
        return failures;
    });
    if (!run.ran)
        GTEST_SKIP() << "cannot mount a FUSE file system in a mount namespace here";
    EXPECT_EQ(run.failures.toStdString(), "");
}
