// What one user can take from the listener: its own slots and its own share
// of unread bytes, never root's nor another user's.
#include "Flooder.h"
#include "UserPeer.h"

#include <QHash>

#include <sys/mman.h>
#include <sys/resource.h>

using tw::test::Flooder;
using tw::test::UserPeer;
using tw::test::UserPeerListenerTest;

namespace {

// Users other than root; no entry in the user database is needed.
constexpr uid_t kUsers[] = {65534, 65533, 65532, 65531, 65530};

// The descriptor limit of this process, lowered for a while so that a
// flood can reach it.
class LoweredDescriptorLimit {
public:
    explicit LoweredDescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const rlimit lowered {qMin(soft, m_saved.rlim_cur), m_saved.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved {};
};

// Forks a process of `uid` that connects, then writes without pause until
// the listener closes the connection or `limit` bytes are written. Returns
// what it wrote, running the event loop meanwhile.
qint64 writeUntilClosed(const QByteArray &socketPath, uid_t uid, qint64 limit, int sendBuffer)
{
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0)
        return -1;
    const QByteArray chunk(64 * 1024, 'w');
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(result[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        const int fd = tw::test::connectRaw(socketPath);
        qint64 written = 0;
        if (fd >= 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
            while (written < limit) {
                const ssize_t sent = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR)
                    continue;
                if (sent <= 0)
                    break;
                written += sent;
            }
        }
        const ssize_t told = ::write(result[1], &written, sizeof(written));
        ::_exit(told == sizeof(written) ? 0 : 4);
    }
    ::close(result[1]);
    ::fcntl(result[0], F_SETFL, O_NONBLOCK);
    qint64 written = -1;
    static_cast<void>(QTest::qWaitFor([&] { return ::read(result[0], &written, sizeof(written)) == sizeof(written); },
                                      60000));
    ::close(result[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return written;
}

} // namespace

class SlotsAndBudgetsTest : public UserPeerListenerTest {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: its peers run as other users";
        UserPeerListenerTest::SetUp();
    }

    // An authoriser that answers root at once and nobody else, ever: a
    // user's own authentication agent that never replies.
    void authoriseOnlyRoot()
    {
        m_listener->setPeerAuthorizer(
            [this](const tw::xpc::PeerCredentials &peer, const tw::xpc::Listener::AuthorizationDone &done) {
                if (peer.uid == 0) {
                    done({});
                    return;
                }
                ++m_waiting[peer.uid];
                m_neverAnswered.push_back(done);
            });
    }

    int waiting() const
    {
        int total = 0;
        for (int count : m_waiting)
            total += count;
        return total;
    }

    std::vector<std::unique_ptr<UserPeer>> connectMany(uid_t uid, int count)
    {
        std::vector<std::unique_ptr<UserPeer>> peers;
        for (int i = 0; i < count; ++i)
            peers.push_back(connectAs(uid));
        return peers;
    }

    QHash<uid_t, int> m_waiting;
    std::vector<tw::xpc::Listener::AuthorizationDone> m_neverAnswered;
};

// Every user's authorising slots held by a silent agent: a user gets no
// more than its own cap, and root and the next user are still taken in.
TEST_F(SlotsAndBudgetsTest, AuthorisationsThatNeverEndHoldOnlyTheirUsersSlots)
{
    authoriseOnlyRoot();
    ASSERT_TRUE(listen());
    std::vector<std::unique_ptr<UserPeer>> held;
    for (uid_t uid : {kUsers[0], kUsers[1], kUsers[2], kUsers[3]}) {
        for (auto &peer : connectMany(uid, tw::xpc::Listener::kMaximumPeersPerUser))
            held.push_back(std::move(peer));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting() == 64; }, 20000)) << waiting() << " waiting";

    auto oneMore = connectAs(kUsers[0]);
    EXPECT_TRUE(refusalIn(oneMore->replies(1)).contains(QStringLiteral("Too many connections")));
    EXPECT_TRUE(oneMore->closedWithin(10000));

    auto root = connectAs(0);
    ASSERT_TRUE(root->send(request(1)));
    const auto replies = root->replies(1);
    ASSERT_EQ(replies.size(), 1u) << "root was not served";
    EXPECT_EQ(replies[0].identifier, 1u);

    auto nextUser = connectAs(kUsers[4]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_waiting.value(kUsers[4]) == 1; }, 10000));
    EXPECT_FALSE(nextUser->isClosed());
    EXPECT_EQ(m_waiting.value(kUsers[0]), tw::xpc::Listener::kMaximumPeersPerUser);
}

// An authorisation that does not end in time is refused, and its slot is
// its user's again.
TEST_F(SlotsAndBudgetsTest, AnAuthorisationWaitsABoundedTime)
{
    authoriseOnlyRoot();
    m_listener->setAuthorizationTimeout(300);
    ASSERT_TRUE(listen());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto peers = connectMany(kUsers[0], tw::xpc::Listener::kMaximumPeersPerUser);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return std::all_of(peers.begin(), peers.end(), [](auto &peer) { return peer->isClosed(); }); },
            10000));
        for (auto &peer : peers) {
            const QString refusal = refusalIn(peer->replies(1));
            EXPECT_TRUE(refusal.contains(QStringLiteral("in time"))) << qPrintable(refusal);
        }
        EXPECT_EQ(m_waiting.value(kUsers[0]), (round + 1) * tw::xpc::Listener::kMaximumPeersPerUser);
        // The slots are free once the listener has seen these peers go.
        peers.clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_listener->connectionsOf(kUsers[0]) == 0; }, 20000));
    }
}

// The bytes of requests taken and answered are the user's again: more than
// its share in all, in whole requests, is served.
TEST_F(SlotsAndBudgetsTest, AnsweredRequestsGiveTheirBytesBack)
{
    ASSERT_TRUE(listen());
    const QVariantMap large{{QStringLiteral("pad"), QByteArray(tw::xpc::kMaximumRequestFrameSize - 4096, 'p')}};
    const int count = int(tw::xpc::Listener::kMaximumBufferedBytesPerServedUser / tw::xpc::kMaximumRequestFrameSize) + 2;
    auto peer = connectAs(kUsers[0]);
    for (int n = 1; n <= count; ++n) {
        ASSERT_TRUE(peer->send(request(n, large)));
        ASSERT_EQ(peer->replies(size_t(n)).size(), size_t(n)) << "closed after " << n - 1 << " answered requests";
    }
}

// A request longer than a peer may send before it is served (one carrying
// what a list showed of a large folder) waits, unread past its length, while
// its authorisation runs, and is read and answered once it is given.
TEST_F(SlotsAndBudgetsTest, ALongRequestWaitsForItsAuthorisationAndIsThenServed)
{
    authoriseOnlyRoot();
    ASSERT_TRUE(listen());
    auto peer = connectAs(kUsers[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_neverAnswered.size() == 1; }, 20000));
    const QVariantMap listed{{QStringLiteral("inside"), QByteArray(4 * tw::xpc::kMaximumUnservedFrameSize, 'l')}};
    ASSERT_TRUE(peer->startSending(request(3, listed))); // the kernel holds what is not read
    std::exchange(m_neverAnswered, {}).front()({});
    ASSERT_TRUE(peer->waitForAck());
    const auto replies = peer->replies(1);
    ASSERT_EQ(replies.size(), 1u) << "the long request was not served once authorised";
    EXPECT_EQ(replies[0].identifier, 3u);
}

// A refused peer that keeps writing is read for a frame's worth (and that
// much again as the connection closes), not for as long as it writes.
TEST_F(SlotsAndBudgetsTest, ARefusedPeerIsReadOnlyWithinABound)
{
    m_listener->setPeerAuthorizer(
        [](const tw::xpc::PeerCredentials &peer, const tw::xpc::Listener::AuthorizationDone &done) {
            done(peer.uid == 0 ? QString() : QStringLiteral("Not authorised: no."));
        });
    ASSERT_TRUE(listen());
    const int sendBuffer = 64 * 1024; // the kernel keeps up to twice that in flight
    const qint64 frame = qint64(tw::xpc::kMaximumUnservedFrameSize) + 4; // it is never served
    const qint64 bound = 2 * (frame + 64 * 1024) + 2 * sendBuffer;
    const qint64 written = writeUntilClosed(m_path, kUsers[0], 16 * bound, sendBuffer);
    ASSERT_GT(written, 0);
    EXPECT_LE(written, bound) << "the listener read on after the refusal";
}

// Another user opens connections without pause, some of them kept open
// after the refusal and some filtered out: root's new connections and an
// authorised client's requests are all served meanwhile, and that user holds
// no more connections than its limits allow.
TEST_F(SlotsAndBudgetsTest, AFloodOfConnectionsLeavesRootAndAuthorisedClientsServed)
{
    const LoweredDescriptorLimit limit(512);
    const uid_t refused = kUsers[0], filtered = kUsers[1], approved = kUsers[2];
    m_listener->setPeerFilter([filtered](const tw::xpc::PeerCredentials &peer) { return peer.uid != filtered; });
    m_listener->setPeerAuthorizer(
        [refused](const tw::xpc::PeerCredentials &peer, const tw::xpc::Listener::AuthorizationDone &done) {
            done(peer.uid == refused ? QStringLiteral("Not authorised: no.") : QString());
        });
    ASSERT_TRUE(listen());
    auto client = connectAs(approved);
    ASSERT_TRUE(client->send(request(1)));
    ASSERT_EQ(client->replies(1).size(), 1u);

    Flooder keeping(m_path, refused, true), closing(m_path, filtered, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keeping.connections() > 2000 && closing.connections() > 2000; }, 60000))
        << keeping.connections() << " and " << closing.connections() << " connections";
    const int allowed = tw::xpc::Listener::kMaximumPeersPerUser + tw::xpc::Listener::kMaximumPendingPerUser;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        auto root = connectAs(0);
        ASSERT_TRUE(root->send(request(100 + i)));
        ASSERT_EQ(root->replies(1, 20000).size(), 1u) << "root's request was not served";
        ASSERT_TRUE(client->send(request(200 + i)));
        ASSERT_EQ(client->replies(size_t(i) + 2, 20000).size(), size_t(i) + 2) << "the client's request was not served";
        EXPECT_LE(m_listener->connectionsOf(refused), allowed);
        EXPECT_LE(m_listener->connectionsOf(filtered), allowed);
    }
    EXPECT_GT(keeping.connections() + closing.connections(), 4000);
}

// One user's unfinished frames fill that user's share; the sender that goes
// over it is closed, and root's and another user's requests are served.
TEST_F(SlotsAndBudgetsTest, AnOversizedSenderIsClosedAndOthersAreServed)
{
    ASSERT_TRUE(listen());
    const qsizetype sent = qsizetype(tw::xpc::kMaximumRequestFrameSize) - 1000;
    QByteArray unfinished(4, Qt::Uninitialized);
    qToBigEndian<quint32>(tw::xpc::kMaximumRequestFrameSize, unfinished.data());
    unfinished += QByteArray(sent, 'u');
    const int whole = int(tw::xpc::Listener::kMaximumBufferedBytesPerServedUser / (4 + sent)); // fit in the share

    auto senders = connectMany(kUsers[0], tw::xpc::Listener::kMaximumPeersPerUser);
    for (auto &sender : senders)
        ASSERT_TRUE(sender->startSending(unfinished));
    for (auto &sender : senders)
        ASSERT_TRUE(sender->waitForAck());
    auto closed = [&] {
        return std::count_if(senders.begin(), senders.end(), [](auto &sender) { return sender->isClosed(); });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed() == tw::xpc::Listener::kMaximumPeersPerUser - whole; }, 10000))
        << closed() << " closed";

    const QVariantMap large{{QStringLiteral("pad"), QByteArray(64 * 1024, 'p')}};
    for (uid_t uid : {uid_t(0), kUsers[1]}) {
        SCOPED_TRACE(uid);
        auto other = connectAs(uid);
        ASSERT_TRUE(other->send(request(7, large)));
        const auto replies = other->replies(1);
        ASSERT_EQ(replies.size(), 1u) << "closed for another user's bytes";
        EXPECT_EQ(replies[0].identifier, 7u);
    }
    EXPECT_EQ(closed(), tw::xpc::Listener::kMaximumPeersPerUser - whole) << "a sender within the share was closed";
}

// An authorised connection stays open while idle, so its client is not asked
// again; one that needed no authorisation closes after the idle timeout.
TEST_F(SlotsAndBudgetsTest, AnAuthorisedConnectionOutlivesTheIdleTimeout)
{
    m_listener->setPeerAuthorizer(
        [](const tw::xpc::PeerCredentials &, const tw::xpc::Listener::AuthorizationDone &done) { done({}); });
    m_listener->setIdleTimeout(300);
    ASSERT_TRUE(listen());
    auto authorised = connectAs(kUsers[0]);
    ASSERT_TRUE(authorised->send(request(1)));
    ASSERT_EQ(authorised->replies(1).size(), 1u);

    // Two root connections in turn, each closed for being idle: the
    // authorised one has been idle for longer than the timeout since.
    for (int i = 0; i < 2; ++i) {
        auto root = connectAs(0);
        ASSERT_TRUE(root->send(request(10 + i)));
        ASSERT_EQ(root->replies(1).size(), 1u);
        EXPECT_TRUE(root->closedWithin(10000));
    }
    EXPECT_FALSE(authorised->isClosed());
    ASSERT_TRUE(authorised->send(request(2)));
    EXPECT_EQ(authorised->replies(2).size(), 2u);
}

// A full pool: the new peer takes an idle slot only from a user holding more
// than its own user; never root's (root takes none from the pool), and not
// that of a user holding fewer, though it is idle the longest.
TEST_F(SlotsAndBudgetsTest, ANewPeerTakesAnIdleSlotOnlyFromAUserWithMore)
{
    ASSERT_TRUE(listen());
    auto root = connectAs(0);
    auto few = connectMany(kUsers[4], 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_listener->peerCount() == 9; }, 10000));
    std::vector<std::unique_ptr<UserPeer>> many;
    for (uid_t uid : {kUsers[0], kUsers[1], kUsers[2]}) {
        for (auto &peer : connectMany(uid, 16))
            many.push_back(std::move(peer));
    }
    auto newcomers = connectMany(kUsers[3], 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_listener->peerCount() == 65; }, 20000)) << m_listener->peerCount();

    auto newcomer = connectAs(kUsers[3]);
    ASSERT_TRUE(newcomer->send(request(1)));
    ASSERT_EQ(newcomer->replies(1).size(), 1u) << "the new peer was not served";
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::count_if(many.begin(), many.end(), [](auto &peer) { return peer->isClosed(); }) == 1;
    }, 10000));
    EXPECT_FALSE(root->isClosed());
    for (auto &peer : few)
        EXPECT_FALSE(peer->isClosed());
    for (auto &peer : newcomers)
        EXPECT_FALSE(peer->isClosed());
}
