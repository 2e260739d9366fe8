// The service-connection layer on its own: framing, value conversion, reply
// decoding and the client's behaviour without a helper.
#include "Platform/Foundation/PropertyList.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCObject.h"
#include "core/XPC/LUNHelperProtocol.h"
#include "core/XPC/LUNXPCServer.h"

#include "RawPeer.h"
#include "Platform/XPC/XPCConnection.h"
#include "tests/support/TempEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>
#include <QtEndian>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace LUNHelperProtocol;

namespace {

// Builds a reply envelope and leaves its other fields at their defaults, so the frame tests vary
// only the identifier and the body.
tw::xpc::Envelope envelope(quint64 id, const QVariant &body)
{
    tw::xpc::Envelope e;
    e.kind = tw::xpc::Envelope::Kind::Reply;
    e.identifier = id;
    e.body = body;
    return e;
}

} // namespace

// Two frames are joined into one stream, which is then fed to a reader in pieces of a fixed size.
// Whatever the size, the same two envelopes must come out in order, since a socket read keeps no
// frame boundaries.
TEST(XPCFrame, FramesSurviveAnySplitOrJoin)
{
    const QByteArray first = tw::xpc::encodeFrame(envelope(1, QVariantMap{{QStringLiteral("a"), QStringLiteral("x")}}));
    // A 70000-byte body makes this frame longer than the 4096-byte chunk and gives it a length
    // that does not fit in 16 bits.
    const QByteArray second = tw::xpc::encodeFrame(envelope(2, QVariantMap{{QStringLiteral("b"), QByteArray(70000, 'y')}}));
    ASSERT_FALSE(first.isEmpty());
    // The four-byte big-endian prefix counts only what follows it: a frame of 100 bytes in all
    // would carry 96.
    ASSERT_EQ(qFromBigEndian<quint32>(first.constData()), quint32(first.size() - 4));
    const QByteArray stream = first + second;

    // Chunks of 1 and 3 bytes cut through the length prefix itself; the whole stream in one piece
    // makes a single append() deliver two frames.
    for (qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(4096), stream.size()}) {
        SCOPED_TRACE(chunk);
        tw::xpc::FrameReader reader;
        std::vector<tw::xpc::Envelope> received;
        for (qsizetype offset = 0; offset < stream.size(); offset += chunk) {
            reader.append(stream.mid(offset, chunk));
            // One append() may complete several frames or none, so the reader is drained each
            // time. An empty result can mean "more bytes needed" or "broken", which is why
            // hasError() is checked after the loop.
            while (auto next = reader.next())
                received.push_back(*next);
        }
        EXPECT_FALSE(reader.hasError());
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[0].identifier, 1u);
        EXPECT_EQ(received[0].body.toMap().value(QStringLiteral("a")).toString(), QStringLiteral("x"));
        EXPECT_EQ(received[1].identifier, 2u);
        EXPECT_EQ(received[1].body.toMap().value(QStringLiteral("b")).toByteArray().size(), 70000);
    }
}

TEST(XPCFrame, BadFramesAreProtocolErrors)
{
    // The prefix reads as 67108865, one more than 64 MiB. No payload follows, so the error must
    // come from the length alone; a reader that waited for the rest would report none.
    const QByteArray tooLong = QByteArray::fromHex("04000001");
    // A length of zero is an error too, not an empty message.
    const QByteArray empty = QByteArray::fromHex("00000000");
    // The length is right here, so the framing holds and it is the payload that cannot be parsed.
    const QByteArray notAPlist = QByteArray::fromHex("00000004") + "abcd";
    // A well-formed binary property list with a correct length, whose dictionary has only the key
    // "x". It gets through framing and parsing and must fail as an envelope.
    const QByteArray noEnvelope = [] {
        const QByteArray plist = tw::dataFromPropertyList(QVariantMap{{QStringLiteral("x"), 1}}, tw::PropertyListFormat::Binary);
        QByteArray frame(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(plist.size()), frame.data());
        return frame + plist;
    }();
    for (const QByteArray &bytes : {tooLong, empty, notAPlist, noEnvelope}) {
        tw::xpc::FrameReader reader;
        reader.append(bytes);
        // next() gives nothing for an unfinished frame as well, so hasError() is what tells a
        // broken one apart.
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.hasError()) << bytes.toHex().constData();
    }
    tw::Error error;
    // The body alone already has the maximum size, so with the envelope around it the frame must
    // exceed the limit. The encoder then returns an empty array and fills in the error.
    EXPECT_TRUE(tw::xpc::encodeFrame(envelope(1, QByteArray(tw::xpc::kMaximumFrameSize, 'z')), &error).isEmpty());
    EXPECT_FALSE(error.localizedDescription.isEmpty());
}

TEST(XPCObject, ValuesConvertByTheTransportRules)
{
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Numbers come out as double, except the 64-bit integers, which keep their type. Of the
    // booleans, true stays one while false is expected as 0.0. A URL or an invalid value has no
    // counterpart and gives an invalid result.
    struct Row {
        QVariant in;
        QVariant out; // invalid: left out
    } rows[] = {
        {true, true},
        {false, 0.0},
        {QVariant::fromValue(quint64(1) << 63), QVariant::fromValue(quint64(1) << 63)},
        {QVariant::fromValue(qint64(-5)), QVariant::fromValue(qint64(-5))},
        {42, 42.0},
        {1.5f, 1.5},
        {date, date},
        {QByteArray("d"), QByteArray("d")},
        {QStringLiteral("s"), QStringLiteral("s")},
        {QStringList{QStringLiteral("a")}, QVariantList{QStringLiteral("a")}},
        {QUrl(QStringLiteral("file:///x")), QVariant()},
        {QVariant(), QVariant()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.in.typeName() ? row.in.typeName() : "invalid");
        const QVariant converted = tw::xpc::objectFromPropertyList(row.in);
        EXPECT_EQ(converted.isValid(), row.out.isValid());
        if (row.out.isValid()) {
            // QVariant compares numbers by value across types, so an int 42 would equal the
            // expected 42.0. Only the type check shows that the conversion took place.
            EXPECT_EQ(converted.typeId(), row.out.typeId());
            EXPECT_EQ(converted, row.out);
        }
    }
    // Values that cannot be converted are left out at each level, not replaced by a null: the list
    // of 1, a URL and "t" shrinks to 1.0 and "t", and the key "drop" disappears.
    const QVariantMap nested = tw::xpc::dictionaryFromPropertyList(
        {{QStringLiteral("keep"), QVariantList{1, QUrl(), QStringLiteral("t")}},
         {QStringLiteral("drop"), QUrl(QStringLiteral("file:///y"))}});
    EXPECT_EQ(nested.keys(), QStringList{QStringLiteral("keep")});
    EXPECT_EQ(nested.value(QStringLiteral("keep")).toList(), (QVariantList{1.0, QStringLiteral("t")}));
}

TEST(LUNXPCServer, RepliesDecodeIntoErrorsAndUserInfo)
{
    struct Row {
        const char *name;
        tw::xpc::Connection::Reply reply;
        // Without a value, the reply must decode to no error at all.
        std::optional<qint64> code;
        QString description;
        QVariantMap userInfo;
    };
    const QVariantMap info{{kOutputKey, QStringLiteral("out")}};
    Row rows[] = {
        {"transport error", {true, QStringLiteral("Connection invalid"), {}}, kXPCErrorCode,
         QStringLiteral("Connection invalid"), {}},
        {"error and user-info", {false, {}, QVariantMap{{kErrorDescriptionKey, QStringLiteral("boom")}, {kUserInfoKey, info}}},
         kXPCErrorCode, QStringLiteral("boom"), info},
        {"user-info only", {false, {}, QVariantMap{{kUserInfoKey, info}}}, std::nullopt, {}, info},
        {"empty reply", {false, {}, QVariantMap{}}, std::nullopt, {}, {}},
        {"not a dictionary", {false, {}, QStringLiteral("odd")}, kXPCUnexpectedReplyCode, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Checked right after decodeReply() returns, so the block has to run exactly once and
        // before that return.
        int calls = 0;
        LUNXPCServer::decodeReply(row.reply, [&](const tw::OptionalError &error, const QVariantMap &userInfo) {
            ++calls;
            // A failed ASSERT leaves only this lambda. It also guards the lines below: once both
            // sides agree, an error being present means that row.code can be dereferenced.
            ASSERT_EQ(error.has_value(), row.code.has_value());
            if (error) {
                EXPECT_EQ(error->domain, kXPCErrorDomain);
                EXPECT_EQ(error->code, *row.code);
                // The one row with an error code but no description is "not a dictionary"; its
                // text must quote the odd reply.
                if (!row.description.isEmpty())
                    EXPECT_EQ(error->localizedDescription, row.description);
                else
                    EXPECT_TRUE(error->localizedDescription.contains(QStringLiteral("odd")));
            }
            EXPECT_EQ(userInfo, row.userInfo);
        });
        EXPECT_EQ(calls, 1);
    }
}

class LUNXPCServerClientTest : public tw::test::TempEnvironmentTest {};

TEST_F(LUNXPCServerClientTest, WithoutAConnectionRepliesFailAtOnce)
{
    // An empty service name leaves the object usable but without a connection, whereas create()
    // with the same name returns null.
    LUNXPCServer noName(QString(), false);
    EXPECT_FALSE(noName.hasConnection());
    bool called = false;
    // No event loop runs between this call and the check of `called`, so the reply has to come
    // from inside sendMessage().
    noName.sendMessage({}, [&](const tw::OptionalError &error, const QVariantMap &) {
        called = true;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, kXPCErrorCode);
        EXPECT_EQ(error->localizedDescription, kNilConnectionDescription);
    });
    EXPECT_TRUE(called) << "the nil-connection reply must come at once";
    EXPECT_EQ(LUNXPCServer::create(QString(), false), nullptr);

    // A service nobody listens on: the connection-invalid error, later.
    LUNXPCServer nobody(kServiceName, false);
    // A connection object exists even though nobody listens; the failure shows only once a message
    // is sent.
    ASSERT_TRUE(nobody.hasConnection());
    EXPECT_TRUE(nobody.socketPath().startsWith(env().root()));
    // The block stores a default error if it is called without one, so the wait ends at once and
    // the code comparison fails, instead of the test timing out.
    std::optional<tw::Error> received;
    nobody.sendMessage(requestDictionary(kSecureRemoverRequestType, kCancelAllSelector, {}),
                       [&](const tw::OptionalError &error, const QVariantMap &) { received = error.value_or(tw::Error()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.has_value(); }, 5000));
    EXPECT_EQ(received->code, kXPCErrorCode);
    EXPECT_EQ(received->localizedDescription, tw::xpc::kConnectionInvalidDescription);
}

TEST_F(LUNXPCServerClientTest, ASecondListenerDoesNotTakeOverALiveSocket)
{
    tw::Error error;
    auto first = LUNXPCServer::create(kServiceName, true, {}, &error);
    ASSERT_TRUE(first) << qPrintable(error.localizedDescription);
    // The first listener is still alive, so this attempt must give null and not take the path from
    // it.
    EXPECT_EQ(LUNXPCServer::create(kServiceName, true), nullptr);
    first.reset();
    // Once the first has gone the service can listen again.
    EXPECT_TRUE(LUNXPCServer::create(kServiceName, true));
}

// An idle connection is closed after the timeout; one whose request is still
// being carried out is kept until it has been answered and been idle again.
TEST_F(LUNXPCServerClientTest, IdleConnectionsCloseButNotWhileARequestRuns)
{
    tw::xpc::Listener listener(env().base() + QStringLiteral("/idle.socket"));
    // 300 ms is short against the 5000 ms limits of the waits below, which leaves room for a slow
    // machine.
    listener.setIdleTimeout(300);
    std::vector<tw::xpc::Message> held;
    listener.setEventHandler([&held](const tw::xpc::Event &event) {
        if (event.type == tw::xpc::Event::Type::Message)
            held.push_back(event.message); // answered later, by the test
    });
    ASSERT_TRUE(listener.listen());
    const QByteArray path = QFile::encodeName(listener.socketPath());

    const int idle = tw::test::connectRaw(path);
    const int busy = tw::test::connectRaw(path);
    ASSERT_GE(idle, 0);
    ASSERT_GE(busy, 0);
    ASSERT_TRUE(tw::test::writeAll(busy, tw::test::requestFrame(7, QVariantMap{{QStringLiteral("k"), 1}})));
    // Both conditions matter: the held message shows that the request on `busy` has started, and
    // the count of 2 that `idle` has been accepted as well. Otherwise the later count of 1 could
    // be reached without any connection having been closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1 && listener.peerCount() == 2; }, 5000));

    // Reads with the listener's event loop running, until the peer closes
    // or a frame arrives.
    auto readSoon = [](int fd, bool *closed) {
        QByteArray bytes;
        QElapsedTimer waited;
        waited.start();
        // The listener shares this thread, so a long blocking read would stop its timer and its
        // replies. Short reads therefore alternate with event processing.
        while (!*closed && bytes.isEmpty() && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            bytes = tw::test::readFrames(fd, 1, 20, closed);
        }
        return bytes;
    };
    auto closedSoon = [&readSoon](int fd) {
        bool closed = false;
        // Frames that arrive first are skipped. An empty result means closed or five seconds gone
        // by, and `closed` tells which.
        while (!readSoon(fd, &closed).isEmpty()) {
        }
        return closed;
    };
    EXPECT_TRUE(closedSoon(idle));
    EXPECT_EQ(listener.peerCount(), 1) << "the connection with a running request was closed";

    // Answering ends the running request. The reply must arrive first, and only after a new idle
    // period does the listener close this connection too.
    held.front().sendReply({});
    bool busyClosed = false;
    EXPECT_EQ(tw::test::envelopesIn(readSoon(busy, &busyClosed)).size(), 1u);
    EXPECT_TRUE(closedSoon(busy));
    EXPECT_EQ(listener.peerCount(), 0);
    ::close(idle);
    ::close(busy);
}
