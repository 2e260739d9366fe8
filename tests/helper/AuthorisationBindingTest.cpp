// An authorised connection serves the process that connected, named by pid
// and start time, and no other process that gets hold of its socket.
#include "UserPeer.h"

#include <map>
#include <optional>
#include <set>

using tw::test::UserPeerListenerTest;

namespace {

constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 65533;

} // namespace

class AuthorisationBindingTest : public UserPeerListenerTest {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: its peers run as other users";
        UserPeerListenerTest::SetUp();
        m_listener->setPeerAuthorizer(
            [](const tw::xpc::PeerCredentials &, const tw::xpc::Listener::AuthorizationDone &done) { done({}); });
    }
};

// The attack: a process that holds the approved process's socket writes a
// request, then keeps its copy only in a message in flight, so that no
// descriptor table shows it when the listener reads.
TEST_F(AuthorisationBindingTest, OnlyTheAuthorisedProcessMayWriteRequests)
{
    ASSERT_TRUE(listen());
    struct Row {
        const char *name;
        std::optional<uid_t> writer; // none: the authorised process itself
    } rows[] = {
        {"the authorised process", std::nullopt},
        {"another process of its user", kUser},
        {"a process of another user", kOtherUser},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_served.clear();
        auto peer = connectAs(kUser);
        ASSERT_TRUE(peer->send(request(1)));
        ASSERT_EQ(peer->replies(1).size(), 1u);

        if (row.writer)
            ASSERT_TRUE(peer->sendFromAnotherProcess(*row.writer, request(2)));
        else
            ASSERT_TRUE(peer->send(request(2)));
        const auto replies = peer->replies(2);
        if (!row.writer) {
            ASSERT_EQ(replies.size(), 2u);
            EXPECT_EQ(replies[1].identifier, 2u);
            EXPECT_EQ(m_served, (std::vector<int>{1, 2}));
            continue;
        }
        EXPECT_EQ(m_served, std::vector<int>{1}) << "another process's request was served";
        EXPECT_TRUE(refusalIn(replies).contains(QStringLiteral("another process"))) << qPrintable(refusalIn(replies));
        EXPECT_TRUE(peer->closedWithin(10000));
    }
}

// The pid of an authorised connection later names no process, or another
// one (a later start time): its connection ends, before its next request or
// at the next check without one. Only the peer's own process is looked at.
TEST_F(AuthorisationBindingTest, AConnectionEndsWithItsProcess)
{
    std::map<pid_t, quint64> startTimes; // the pids whose process has changed
    std::set<pid_t> lookedAt;
    m_listener->setProcessStartTimeReader([&](pid_t pid) {
        lookedAt.insert(pid);
        const auto changed = startTimes.find(pid);
        return changed != startTimes.end() ? changed->second : tw::xpc::processStartTime(pid);
    });
    m_listener->setIdleTimeout(200);
    ASSERT_TRUE(listen());

    struct Row {
        const char *name;
        bool ended;        // else its pid names a process started later
        bool sendsRequest; // else the periodic check finds it
    } rows[] = {
        {"ended, then a request", true, true},
        {"pid taken by another process, then a request", false, true},
        {"pid taken by another process, no request", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_served.clear();
        lookedAt.clear();
        auto peer = connectAs(kUser);
        ASSERT_TRUE(peer->send(request(1)));
        ASSERT_EQ(peer->replies(1).size(), 1u);

        const quint64 started = tw::xpc::processStartTime(peer->pid());
        ASSERT_NE(started, 0u);
        startTimes[peer->pid()] = row.ended ? 0 : started + 1;
        if (row.sendsRequest) {
            ASSERT_TRUE(peer->send(request(2)));
        }
        EXPECT_TRUE(peer->closedWithin(10000));
        EXPECT_EQ(m_served, std::vector<int>{1}) << "a request was served for a process that is gone";
        if (row.sendsRequest) {
            EXPECT_TRUE(refusalIn(peer->replies(2)).contains(QStringLiteral("ended")));
        }
        EXPECT_EQ(lookedAt, std::set<pid_t>{peer->pid()});

        // The connection refused goes on being read until its process has
        // gone (each of its idle ticks reads its start time): the next row
        // starts once the listener has let it go.
        peer.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_listener->connectionsOf(kUser) == 0; }, 20000))
            << "the listener kept the connection of a process that has gone";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
