/*
 * Posts requests to an HTTP server inside the test process and checks both directions: what the
 * client sent, and what its callback gets for good and bad replies. LoopbackServer gathers a
 * request until it is whole, stores it and sends a fixed reply; ask() makes one request and runs
 * the event loop until the callback has come. The server lives on the test's own thread, so it
 * reads and answers only while that loop runs. An empty request list on the server shows that the
 * client gave its answer without sending anything.
 */
#include "Classes/IPM/OPXIPMClient.h"
#include "Common/LUNPlatform.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/Hardware/PlatformIdentity.h"
#include "tests/support/TreeBuilder.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A one-reply-per-connection HTTP server on 127.0.0.1 that records what it got.
class LoopbackServer : public QObject {
public:
    // The path is the request target as sent, so a query would show up in it. The head holds the
    // request line and the headers, without the blank line that ends them.
    struct Request {
        QByteArray method, path, head, body;
    };

    explicit LoopbackServer(QByteArray replyBody, int status = 200)
        : m_body(std::move(replyBody)), m_status(status)
    {
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
        // No port is given, so the system picks a free one and servers of different tests cannot
        // collide. It listens from construction on, which url() needs to name the port.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    QList<Request> requests;

private:
    void read(QTcpSocket *socket)
    {
        // A request may arrive in several pieces. Each connection gathers its own bytes here, and
        // read() returns early until headers and body are complete.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            // Header names may come in any case. The 15 is the length of the name with its colon:
            // "Content-Length: 42" leaves " 42" and the carriage return that the split kept, and
            // trimming makes that 42. Without the header the length stays 0.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line after the headers: a head of 100 bytes with a length of 42 needs
        // 146 bytes before the request counts as whole.
        if (buffer.size() < end + 4 + length)
            return;
        const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
        // A malformed request line gives empty fields here, because value() answers an empty array
        // for an index that is not there.
        requests.append({first.value(0), first.value(1), head, buffer.mid(end + 4, length)});
        // The length is sent even for an empty body, as 0, so the client can tell a complete empty
        // reply from one that was cut off.
        socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
        // Closes only after the pending bytes are written, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_body;
    int m_status;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Keeps the number of calls, not just the fact of one, because the tests require exactly one
// answer per request.
struct Outcome {
    bool called = false;
    int calls = 0;
    std::optional<OPXIPM> message;
};

Outcome ask(OPXIPMClient &client, const QString &language = QStringLiteral("en"),
            const QString &uid = QStringLiteral("UUID-1"))
{
    Outcome outcome;
    client.getIPM(QStringLiteral("TW"), QStringLiteral("1.2"), uid, QStringLiteral("b42"), language, 17,
                  [&](std::optional<OPXIPM> message) {
                      outcome.called = true;
                      ++outcome.calls;
                      outcome.message = message;
                  });
    // A timeout is recorded as a failure but does not stop the test: the outcome then comes back
    // with no calls and no message.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.called; }, 10000)) << "no answer";
    QTest::qWait(20); // a second call would arrive here
    return outcome;
}

TEST(IPMClientTest, PostsTheApplicationFactsAsJSONAndReadsAValidReply)
{
    // The extra key must not spoil the reply, and the height of 480.5 shows that fractions are
    // kept.
    LoopbackServer server(R"({"ipm": {"title": "News", "link": "http://example.invalid/page", "width": 640, "height": 480.5}, "extra": 1})");
    // The query is there to be dropped: the path checked below is the bare /api/ipm.
    OPXIPMClient client(server.url(QStringLiteral("/api/ipm?ignored=1")));
    const Outcome outcome = ask(client);

    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.message.has_value());
    EXPECT_EQ(outcome.message->title(), QStringLiteral("News"));
    EXPECT_EQ(outcome.message->URL(), QUrl(QStringLiteral("http://example.invalid/page")));
    EXPECT_EQ(outcome.message->contentSize(), QSizeF(640, 480.5));

    // Stops the test here if nothing arrived, since taking the first element of an empty list is
    // not allowed.
    ASSERT_EQ(server.requests.size(), 1);
    const auto &request = server.requests.constFirst();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/ipm");
    EXPECT_TRUE(request.head.toLower().contains("accept: application/json"));
    EXPECT_TRUE(request.head.toLower().contains("content-type: application/json"));
    // Compared as parsed JSON, so spacing and the order of keys do not matter.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body, OPXIPMClient::requestBody(QStringLiteral("TW"), QStringLiteral("1.2"), QStringLiteral("UUID-1"),
                                              QStringLiteral("b42"), QStringLiteral("en"), 17));
    // The comparison above uses the client's own builder and would follow a renamed key. These
    // checks spell the keys out, so a rename or an additional key fails.
    const QJsonObject application = body.value(QStringLiteral("application")).toObject();
    // The keys come sorted by name, hence the alphabetical order of the expected list.
    EXPECT_EQ(application.keys(), (QStringList{QStringLiteral("buildId"), QStringLiteral("dsi"), QStringLiteral("language"),
                                               QStringLiteral("prodCode"), QStringLiteral("uid"), QStringLiteral("version")}));
    EXPECT_EQ(application.value(QStringLiteral("dsi")).toInt(), 17);
    EXPECT_EQ(application.value(QStringLiteral("prodCode")).toString(), QStringLiteral("TW"));
}

// The request carries the identifier the application sends (LUNPlatform),
// derived from the machine's identity: neither the firmware's UUID nor the
// machine ID, in any case, with or without dashes. A machine with neither
// sends no request.
TEST(IPMClientTest, TheRequestCarriesTheDerivedIdentifierNeverTheMachines)
{
    QTemporaryDir machine;
    ASSERT_TRUE(machine.isValid());
    tw::test::TreeBuilder tree(machine.path());
    tw::HardwareRoots roots;
    roots.sys = tree.dir(QStringLiteral("sys"));
    roots.etc = tree.dir(QStringLiteral("etc"));
    // From here on the identity is read from the temporary tree and not from the machine that runs
    // the test.
    tw::HardwareRoots::setCurrent(roots);
    const QByteArray machineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    const QByteArray firmware = "4C4C4544-0042-3510-8052-B4C04F384D32";
    const struct {
        const char *name;
        QByteArray machineId, firmware;
    } rows[] = {
        {"machine ID only", machineId, {}},
        {"firmware UUID and machine ID", machineId, firmware.toLower()},
        {"neither", {}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Both files are written for every row. A value the row lacks leaves a file with nothing
        // but a line break, which must count as no identity.
        tree.file(QStringLiteral("etc/machine-id"), row.machineId + "\n");
        tree.file(QStringLiteral("sys/class/dmi/id/product_uuid"), row.firmware + "\n");
        LoopbackServer server("{}");
        OPXIPMClient client(server.url(QStringLiteral("/ipm")));
        // As the application asks.
        const Outcome outcome = ask(client, QStringLiteral("en"), LUNPlatform::UUID().value_or(QString()));
        EXPECT_EQ(outcome.calls, 1);
        // In the row with neither source the identifier is empty: the callback still comes once,
        // but the server must have received nothing.
        if (row.machineId.isEmpty()) {
            EXPECT_TRUE(server.requests.isEmpty());
            continue;
        }
        ASSERT_EQ(server.requests.size(), 1);
        const auto &request = server.requests.constFirst();
        const QJsonObject application = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("application")).toObject();
        // The fallback text makes a missing identifier fail. With an empty fallback, a request
        // without a uid would compare equal to it.
        EXPECT_EQ(application.value(QStringLiteral("uid")).toString(),
                  tw::platformIdentifier(LUNPlatform::identifierKey()).value_or(QStringLiteral("none")));
        // Compared without dashes and in one case: no spelling of a source.
        const QByteArray sent = (request.head + request.body).toLower().replace('-', "");
        // Both sources are looked for in headers and body alike, whichever of them the row put in
        // the tree.
        for (const QByteArray &source : {machineId, firmware})
            EXPECT_FALSE(sent.contains(source.toLower().replace('-', ""))) << request.body.constData();
    }
    tw::HardwareRoots::reset();
}

TEST(IPMClientTest, RepliesWithoutAUsableMessageGiveNone)
{
    // Each row spoils one thing. The last has a usable message, so its status of 500 alone must
    // refuse it. 1e300 is beyond the largest float, about 3.4e38; 3e9 fits a float but exceeds
    // 2,147,483,647, the largest 32-bit integer.
    const struct {
        const char *what;
        QByteArray body;
        int status;
    } rows[] = {
        {"empty", "", 200},
        {"malformed", "{\"ipm\": {\"title\": ", 200},
        {"not an object", "[1, 2]", 200},
        {"no ipm", "{}", 200},
        {"zero size", R"({"ipm": {"title": "T", "link": "http://x.invalid/", "width": 0, "height": 0}})", 200},
        {"no link", R"({"ipm": {"title": "T", "width": 10, "height": 10}})", 200},
        // Sizes no window can take: they must not reach the window as a size.
        {"size beyond single precision", R"({"ipm": {"title": "T", "link": "http://x.invalid/", "width": 1e300, "height": 10}})", 200},
        {"size beyond any screen", R"({"ipm": {"title": "T", "link": "http://x.invalid/", "width": 640, "height": 3e9}})", 200},
        {"negative size", R"({"ipm": {"title": "T", "link": "http://x.invalid/", "width": -640, "height": 480}})", 200},
        {"server error", R"({"ipm": {"title": "T", "link": "http://x.invalid/", "width": 1, "height": 1}})", 500},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        LoopbackServer server(row.body, row.status);
        OPXIPMClient client(server.url(QStringLiteral("/ipm")));
        const Outcome outcome = ask(client);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.message.has_value());
        // The request did go out, so the missing message is due to the reply and not to a refused
        // parameter.
        EXPECT_EQ(server.requests.size(), 1);
    }
}

TEST(IPMClientTest, MissingParameterOrNoServerAnswersNoneOnce)
{
    LoopbackServer server("{}");
    OPXIPMClient client(server.url(QStringLiteral("/ipm")));
    // A null language is enough for the client to answer none without contacting the server.
    const Outcome missing = ask(client, QString());
    EXPECT_EQ(missing.calls, 1);
    EXPECT_FALSE(missing.message.has_value());
    EXPECT_TRUE(server.requests.isEmpty());

    // A port nobody listens on.
    QTcpServer probe;
    // Listening for a moment finds a port that is free; once closed, a connection to it is
    // refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    OPXIPMClient refused(QUrl(QStringLiteral("http://127.0.0.1:%1/ipm").arg(port)));
    const Outcome outcome = ask(refused);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.message.has_value());
}

TEST(IPMClientTest, MessageValue)
{
    // Title, address and size are each left out in turn, the other two being valid.
    EXPECT_FALSE(OPXIPM::create(QString(), QUrl(QStringLiteral("http://a/")), QSizeF(1, 1)));
    EXPECT_FALSE(OPXIPM::create(QStringLiteral("t"), QUrl(), QSizeF(1, 1)));
    EXPECT_FALSE(OPXIPM::create(QStringLiteral("t"), QUrl(QStringLiteral("http://a/")), QSizeF(0, 0)));
    // One side of 0 is accepted; the size refused above has both sides 0.
    const auto message = OPXIPM::create(QStringLiteral("t"), QUrl(QStringLiteral("http://a/")), QSizeF(0, 5));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->description().contains(QStringLiteral("title = t; URL = http://a/; contentSize = {0, 5}>")));
}

} // namespace
