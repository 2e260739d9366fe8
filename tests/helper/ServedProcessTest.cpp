// An authorised process is served only while it runs the program it
// connected with and only code that is root's alone: a library of its user's
// loaded into it (a preload, say), or an exec into another program after it
// was accepted, ends its connection before the next request.
#include "UserPeer.h"

#include "FileSystemHelper/Components/ServerComponents/LUNPeerValidator.h"

#include <sys/stat.h>
#include <unistd.h>

using tw::test::UserPeerListenerTest;

namespace {

constexpr uid_t kUser = 65534;

} // namespace

class ServedProcessTest : public UserPeerListenerTest {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: its peers run as other users";
        UserPeerListenerTest::SetUp();
        m_listener->setPeerAuthorizer(
            [](const tw::xpc::PeerCredentials &, const tw::xpc::Listener::AuthorizationDone &done) { done({}); });
        m_listener->setProcessCheck(&LUNPeerValidator::processRefusal);
    }

    // A page of bytes at a path the peer's user can read.
    QString file(const QString &name, uid_t owner, gid_t group, mode_t mode)
    {
        const QString path = env().base() + QLatin1Char('/') + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(4096, '\xc3'));
        out.close();
        const QByteArray encoded = QFile::encodeName(path);
        EXPECT_EQ(::chown(encoded.constData(), owner, group), 0);
        EXPECT_EQ(::chmod(encoded.constData(), mode), 0);
        return path;
    }
};

TEST_F(ServedProcessTest, OnlyRootsCodeIsServed)
{
    ASSERT_TRUE(listen());
    struct Row {
        const char *name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool executable;
        bool served;
    } rows[] = {
        {"a data file of its user's", kUser, kUser, 0644, false, true},
        {"a library of root's", 0, 0, 0644, true, true},
        {"a library of its user's, as a preload loads it", kUser, kUser, 0755, true, false},
        {"a library of root's that others may change", 0, 0, 0666, true, false},
        {"a library of root's that another group may change", 0, kUser, 0664, true, false},
        {"a program of root's that another group may change", 0, kUser, 0775, true, false},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_served.clear();
        auto peer = connectAs(kUser);
        ASSERT_TRUE(peer->send(request(1)));
        ASSERT_EQ(peer->replies(1).size(), 1u);

        ASSERT_TRUE(peer->mapFile(file(QStringLiteral("code%1").arg(++n), row.owner, row.group, row.mode), row.executable));
        ASSERT_TRUE(peer->send(request(2)));
        const auto replies = peer->replies(2);
        if (row.served) {
            ASSERT_EQ(replies.size(), 2u);
            EXPECT_EQ(m_served, (std::vector<int>{1, 2}));
            continue;
        }
        EXPECT_EQ(m_served, std::vector<int>{1}) << "served while running code that is not root's alone";
        EXPECT_TRUE(refusalIn(replies).contains(QStringLiteral("not root's alone"))) << qPrintable(refusalIn(replies));
        EXPECT_TRUE(peer->closedWithin(10000));
    }
}

// The same process (pid, start time, user) writes its next request after it
// has executed another program of root's: that program was never checked.
TEST_F(ServedProcessTest, AnExecAfterAcceptIsNotServed)
{
    ASSERT_TRUE(listen());
    auto peer = connectAs(kUser);
    ASSERT_TRUE(peer->send(request(1)));
    ASSERT_EQ(peer->replies(1).size(), 1u);

    ASSERT_TRUE(peer->execWriting(request(2)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::find(m_served.begin(), m_served.end(), 2) != m_served.end()
                || m_listener->connectionsOf(kUser) == 0;
        },
        20000));
    EXPECT_EQ(m_served, std::vector<int>{1}) << "the request of another program was served";
}
