/*
 * Runs the update controller against an HTTP server on the loopback interface and a made-up main
 * application of version 100. A test picks the feed's status and body, starts a check and watches
 * the controller's signals: updateFound for a newer version, message for what the user is told,
 * checkFinished for the end. SetUp passes the server's address to the controller in an environment
 * variable, which has to be set before a check begins. Holding requests back on the server keeps a
 * check running for as long as a test needs it.
 */
#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXUpdatesNotificationController.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/loginhelper/HelperTestSupport.h"
#include "tests/support/TreeBuilder.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <utility>

namespace {

// A loopback HTTP server answering every request with one fixed response.
class FeedServer : public QObject {
public:
    FeedServer()
    {
        // Connections and requests are handled in the test's own event loop, so nothing is
        // answered unless the test waits. Each readyRead counts as one request, which relies on a
        // short request arriving in one piece.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    ++requests;
                    if (held) {
                        m_held.append(socket);
                        return;
                    }
                    answer(socket);
                });
            }
        });
        // Port 0 lets the system choose a free port, so url() has the right number only after this
        // call.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/utils/tw/TidewellCast.xml").arg(m_server.serverPort()); }
    // Answers the requests held so far, and the later ones at once.
    void release()
    {
        held = false;
        // The exchange empties m_held before the answering begins, so a later release() does not
        // answer the same sockets again.
        for (QTcpSocket *socket : std::exchange(m_held, {}))
            answer(socket);
    }
    QByteArray status = "200 OK";
    QByteArray body;
    int requests = 0;
    bool held = false; // requests wait for release()

private:
    void answer(QTcpSocket *socket)
    {
        // The status and body are taken as they stand now, so a held request gets what was set
        // last before release(). disconnectFromHost() still sends the buffered bytes before it
        // closes.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/xml\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
    QList<QTcpSocket *> m_held;
};

// Two items, the older first: 90 is below the installed 100, and the second carries the version
// asked for. An offer of 2.0 therefore shows that the controller does not simply take the first
// item.
QByteArray feedWith(const QString &version)
{
    return QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:tw=\"http://orlanex.io/xml-namespaces/update\">"
                          "<channel><item><title>Tidewell 1.0 &lt;b&gt;</title>"
                          "<enclosure url=\"https://example.invalid/a.zip\" tw:version=\"90\" tw:shortVersionString=\"0.9\"/></item>"
                          "<item><title>Tidewell 2.0</title>"
                          "<enclosure url=\"https://example.invalid/b.zip\" tw:version=\"%1\" tw:shortVersionString=\"2.0\"/></item>"
                          "</channel></rss>")
        .arg(version)
        .toUtf8();
}

class UpdatesTest : public tw::test::HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        // A background check does not offer the same version twice, so what an earlier test left
        // in the defaults has to go.
        tw::UserDefaults::standard().removeObject(QStringLiteral("UpdaterLastOfferedVersion"));
        tw::UserDefaults::standard().removeObject(kOPXDefaultUpdaterCheckIntervalKey);
        makeMainApp(QStringLiteral("Applications/Tidewell.app"), kOPXMainApplicationBundleIdentifier);
        qputenv("TIDEWELL_UPDATE_FEED_URL", m_server.url().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("TIDEWELL_UPDATE_FEED_URL");
        HelperTest::TearDown();
    }
    void makeMainApp(const QString &relative, const QString &identifier)
    {
        tw::test::TreeBuilder tree(env().rootPath(relative));
        tree.file(QStringLiteral("Contents/Info.plist"),
                  QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                                 "<string>%1</string><key>CFBundleVersion</key><string>100</string></dict></plist>")
                      .arg(identifier)
                      .toUtf8());
    }
    // Runs one check and waits for its end.
    void check(OPXUpdatesNotificationController &controller, bool inBackground)
    {
        // wait() needs a signal that arrives while it runs, so the check has to finish from the
        // event loop and not inside checkForUpdates(). A failed ASSERT_TRUE here leaves just this
        // helper; the calling test goes on.
        QSignalSpy done(&controller, &OPXUpdatesNotificationController::checkFinished);
        controller.checkForUpdates(inBackground);
        ASSERT_TRUE(done.wait(10000));
    }
    FeedServer m_server;
};

TEST_F(UpdatesTest, FeedsOfEveryKind)
{
    OPXUpdatesNotificationController controller;
    QSignalSpy found(&controller, &OPXUpdatesNotificationController::updateFound);
    QSignalSpy messages(&controller, &OPXUpdatesNotificationController::message);

    m_server.body = feedWith(QStringLiteral("120"));
    check(controller, false);
    ASSERT_EQ(found.size(), 1);
    const auto item = found[0][0].value<OPXUpdateFeedItem>();
    EXPECT_EQ(item.shortVersion, QStringLiteral("2.0"));
    EXPECT_EQ(item.title, QStringLiteral("Tidewell 2.0"));
    EXPECT_TRUE(found[0][1].toBool());

    // The same version in the background: offered once only.
    check(controller, true);
    check(controller, true);
    EXPECT_EQ(found.size(), 1);

    // 100 equals the installed version and 90 is below it, so there is nothing to offer, and a
    // check the user asked for says so.
    m_server.body = feedWith(QStringLiteral("100"));
    check(controller, false);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("You're up to date."));

    // Each row is checked twice: in the background it must stay silent, and in the foreground it
    // gives one message whose second argument marks a failure. The oversized body has 1048586
    // bytes, 10 more than 1 MiB.
    struct Row {
        const char *what;
        QByteArray status, body;
    } failures[] = {{"malformed", "200 OK", "<rss><channel><item>"},
                    {"no version", "200 OK", "<rss><channel><item><title>x</title></item></channel></rss>"},
                    {"404", "404 Not Found", "gone"},
                    {"oversized", "200 OK", QByteArray(1024 * 1024 + 10, 'x')}};
    for (const Row &row : failures) {
        SCOPED_TRACE(row.what);
        m_server.status = row.status;
        m_server.body = row.body;
        messages.clear();
        check(controller, true);
        EXPECT_TRUE(messages.isEmpty()) << "background failures are only logged";
        check(controller, false);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0][0].toString().startsWith(QStringLiteral("Could not check for updates")));
        EXPECT_TRUE(messages[0][1].toBool());
    }
    EXPECT_EQ(found.size(), 1);
}

TEST_F(UpdatesTest, RequestsAndSchedule)
{
    tw::UserDefaults::standard().setObject(kOPXDefaultUpdaterCheckIntervalKey, 3600);
    m_server.body = feedWith(QStringLiteral("100"));
    OPXUpdatesNotificationController controller;
    QSignalSpy done(&controller, &OPXUpdatesNotificationController::checkFinished);
    QSignalSpy messages(&controller, &OPXUpdatesNotificationController::message);
    // Holding the requests keeps the check begun by start() unfinished, so the next call is sure
    // to meet a running one.
    m_server.held = true;
    controller.start();
    EXPECT_EQ(controller.automaticCheckInterval(), 3600);
    EXPECT_TRUE(controller.isChecking()) << "a background check at start";
    controller.checkForUpdates(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests == 1; }, 10000));
    m_server.release();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(m_server.requests, 1) << "a request while one runs starts no second one";
    EXPECT_TRUE(messages.isEmpty()) << "a background check says nothing";

    // The user asks while the start-up check still waits for the server: that
    // check answers the user.
    m_server.held = true;
    controller.checkForUpdates(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests == 2; }, 10000));
    // The running background check becomes one that reports to the user, so the request count
    // stays at 2 and yet a message comes. Its second argument is false, which tells being up to
    // date from a failure.
    controller.checkForUpdates(false);
    m_server.release();
    ASSERT_TRUE(messages.wait(10000));
    EXPECT_EQ(m_server.requests, 2);
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("You're up to date."));
    EXPECT_FALSE(messages[0][1].toBool());

    // release() left held false, so requests 3 and 4 are answered at once.
    tw::DistributedNotificationCenter::defaultCenter().postNotification(kOPXCheckForUpdatesNotification);
    ASSERT_TRUE(messages.wait(10000)) << "without user info: interactive";
    tw::DistributedNotificationCenter::defaultCenter().postNotification(kOPXCheckForUpdatesNotification,
                                                                        {{kOPXCheckInBackgroundKey, true}});
    // The server counts a request before the controller has read the reply, so isChecking() is
    // part of the condition; without it the messages could be counted too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests == 4 && !controller.isChecking(); }, 10000));
    EXPECT_EQ(messages.size(), 2);

    controller.setOfferOpen(true);
    controller.checkForUpdates(false);
    EXPECT_FALSE(controller.isChecking()) << "dropped while the offer is open";
}

TEST_F(UpdatesTest, AnUnreachableServerIsNamedSo)
{
    // A loopback port that nothing listens on: the connection is refused,
    // as it is, more slowly, without a network.
    quint16 port = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        // The server closes at the end of this block and frees the port, so the number has to be
        // copied out before that.
        port = closed.serverPort();
    }
    qputenv("TIDEWELL_UPDATE_FEED_URL",
            QStringLiteral("http://127.0.0.1:%1/utils/tw/TidewellCast.xml").arg(port).toUtf8());
    OPXUpdatesNotificationController controller;
    QSignalSpy messages(&controller, &OPXUpdatesNotificationController::message);
    check(controller, true);
    EXPECT_TRUE(messages.isEmpty()) << "background failures are only logged";
    check(controller, false);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0][0].toString().startsWith(QStringLiteral("Could not reach the update server")))
        << messages[0][0].toString().toStdString();
    EXPECT_TRUE(messages[0][1].toBool()) << "a failure";
}

TEST_F(UpdatesTest, MainApplicationCandidates)
{
    EXPECT_EQ(OPXUpdatesNotificationController::mainAppBundlePath(), env().rootPath(QStringLiteral("Applications/Tidewell.app")));
    // Rewriting Info.plist with another identifier disqualifies the bundle: the path alone does
    // not make it the main application. The copy under Volumes is then found although the wrong
    // bundle still stands in Applications, so the search goes on past a mismatch.
    makeMainApp(QStringLiteral("Applications/Tidewell.app"), QStringLiteral("org.example.Other"));
    EXPECT_TRUE(OPXUpdatesNotificationController::mainAppBundlePath().isEmpty());
    makeMainApp(QStringLiteral("Volumes/Tidewell/Tidewell.app"), kOPXMainApplicationBundleIdentifier);
    EXPECT_EQ(OPXUpdatesNotificationController::mainAppBundlePath(),
              env().rootPath(QStringLiteral("Volumes/Tidewell/Tidewell.app")));
}

} // namespace
