// Anti-theft: the two requests against a loopback server, the address rule,
// the location operations, the tool over fakes and the Status box. Nothing
// leaves the machine: every server is one the test starts on 127.0.0.1.

#include "Classes/Plugins/AntiTheft/OPXAntiTheftAgent.h"
#include "Classes/Plugins/AntiTheft/OPXLocationController.h"
#include "Classes/Plugins/AntiTheft/OPXNetworkController.h"
#include "Classes/Plugins/AntiTheft/OPXReachability.h"
#include "Classes/Plugins/AntiTheft/QVAntiTheftRequests.h"
#include "Classes/Plugins/AntiTheft/ui/OPXAntiTheftStatusViewController.h"
#include "Classes/Plugins/AntiTheft/ui/QVAntiTheftPlugin.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Location/LocationSource.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/KZPPathController.h"
#include "core/ui/Controls/OPXColoredButton.h"

#include "tests/support/TempEnvironment.h"
#include "tests/support/TreeBuilder.h"

#include <QFileInfo>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// A one-request-at-a-time HTTP server on the loopback interface: records
// each request whole and answers with the next queued reply body.
class LoopbackServer : public QObject {
public:
    // Serves each connection in three steps: gather bytes until the headers are complete, wait for
    // the body they announce, then record the request and reply. The handlers run on the test's
    // event loop, so nothing is answered until the test spins it, for example in
    // QTest::qWaitFor().
    LoopbackServer()
    {
        // No port is given, so the system picks a free one; url() reads it back.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // One buffer per connection, kept alive by the lambda that captures it. TCP may
                // split a request anywhere, so the bytes of several readyRead signals have to add
                // up here.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // The blank line that ends the headers. Until it has arrived the handler just
                    // returns, and the next readyRead tries again with a longer buffer.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    qsizetype length = 0;
                    // The split at \n leaves a \r on each line, which trimmed() removes. The
                    // header name with its colon is 15 characters, so "Content-Length: 13" gives
                    // 13. Without the header the length stays 0 and the request counts as having
                    // no body.
                    for (const QByteArray &line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    // The blank-line mark takes 4 bytes after offset end. With end at 100 and a
                    // body of 13, the reply waits until 117 bytes are in.
                    if (buffer->size() < end + 4 + length)
                        return;
                    requests.append(*buffer);
                    // The content type chooses the queue, so a registration can't use up a reply
                    // meant for a check when both are under way. An empty queue gives an empty
                    // body, still sent with the current status.
                    QList<QByteArray> &queue = buffer->contains("multipart/form-data") ? registerReplies : replies;
                    const QByteArray body = queue.isEmpty() ? QByteArray() : queue.takeFirst();
                    // The buffer is not emptied after a reply, so a connection serves one request.
                    // "Connection: close" tells the client to open a new one for the next.
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    // Unlike abort(), this lets the reply bytes still waiting to be written go out
                    // before the socket closes.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    // Cuts at the first blank line. A multipart body has blank lines of its own after each part's
    // headers, and those stay in the result.
    static QByteArray bodyOf(const QByteArray &request) { return request.mid(request.indexOf("\r\n\r\n") + 4); }

    QList<QByteArray> replies;         // to form posts (checks)
    QList<QByteArray> registerReplies; // to multipart posts (registrations)
    // Whole requests in the order they were completed. Each is added before its reply is written,
    // so a test that has seen an answer can already read the request.
    QList<QByteArray> requests;
    // Sent with every reply until a test changes it.
    QByteArray status = "200 OK";

private:
    QTcpServer m_server;
};

// Logs the delegate calls as words in the order they arrive, so a test can compare both which
// callbacks came and their sequence. The tests count two entries for each finished request:
// "begin" and one result.
struct CheckRecorder : QVCurrentDeviceIsRegisteredProtocol {
    void currentDeviceIsRegisteredWillBeginRequest() override { calls.append(QStringLiteral("begin")); }
    void currentDeviceIsRegisteredRequestFinished(bool registered) override
    {
        calls.append(registered ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    void currentDeviceIsRegisteredRequestFailedWithErrorDescription(const QString &description) override
    {
        calls.append(QStringLiteral("failed: ") + description);
    }
    QStringList calls;
};

struct RegisterRecorder : QVRegisterCurrentDeviceProtocol {
    void registerCurrentDeviceWillBeginRequest() override { calls.append(QStringLiteral("begin")); }
    void registerCurrentDeviceRequestFinishedWithStatusCode(qint64 status) override
    {
        calls.append(QStringLiteral("status %1").arg(status));
    }
    void registerCurrentDeviceRequestFailedWithErrorDescription(const QString &) override
    {
        calls.append(QStringLiteral("failed"));
    }
    QStringList calls;
};

// Both parts are functions, not values. A nullopt UUID stands for a machine whose identifier is
// unknown. The name holds spaces and an ampersand, so a test can see whether a field's value
// survives its encoding.
QVAntiTheftIdentity identity(std::optional<QString> uuid)
{
    return {[uuid] { return uuid; }, [] { return QStringLiteral("Desk & Co"); }};
}

TEST(AntiTheftRequests, ReplyTables)
{
    using Check = QVCurrentDeviceIsRegisteredRequestObject;
    // The first isRegistered element decides, so 0 followed by 1 is NotRegistered. Empty data and
    // the value 2 are UnknownError, while text without the element gives None, whether or not it
    // is XML.
    const struct {
        const char *data;
        Check::Reply reply;
    } checks[] = {
        {"", Check::Reply::UnknownError},
        {"<r><isRegistered>1</isRegistered></r>", Check::Reply::Registered},
        {"<r><isRegistered>0</isRegistered><isRegistered>1</isRegistered></r>", Check::Reply::NotRegistered},
        {"<r><isRegistered>2</isRegistered></r>", Check::Reply::UnknownError},
        {"<r><other>1</other></r>", Check::Reply::None},
        {"not xml at all", Check::Reply::None},
    };
    for (const auto &row : checks) {
        // Adds the row's text to a failure message; without it, a failing row in the loop could
        // not be told from the others.
        SCOPED_TRACE(row.data);
        EXPECT_EQ(Check::replyFor(QByteArray(row.data)), row.reply);
    }
    // The first statusCode wins here too: 200 before 401 gives 200. Empty data is -1 and a reply
    // without a code is 0, which keeps "nothing came back" apart from "no code in it".
    const struct {
        const char *data;
        qint64 status;
    } registrations[] = {
        {"", -1}, {"<html", 0}, {"<r><other/></r>", 0}, {"<r><statusCode>403</statusCode></r>", 403},
        {"<r><statusCode>200</statusCode><statusCode>401</statusCode></r>", 200},
    };
    for (const auto &row : registrations) {
        SCOPED_TRACE(row.data);
        EXPECT_EQ(QVRegisterCurrentDeviceRequestObject::statusFor(QByteArray(row.data)), row.status);
    }
}

TEST(AntiTheftRequests, AddressRule)
{
    const struct {
        const char *url;
        bool allowed;
    } rows[] = {
        {"https://updates.example.com", true}, {"http://127.0.0.1:8080", true}, {"http://localhost:1", true},
        {"http://[::1]:99", true},             {"http://updates.example.com", false}, {"http://10.0.0.1", false},
        {"ftp://127.0.0.1", false},            {"", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(OPXNetworkController::isAllowedBaseURL(QUrl(QString::fromUtf8(row.url))), row.allowed);
    }
    EXPECT_EQ(OPXNetworkController::defaultBaseURL().scheme(), QStringLiteral("https"));
    // Ties the default host to the update URL, so changing one without the other fails here.
    EXPECT_EQ(OPXNetworkController::defaultBaseURL().host(), KZPPathController::updateURL().host());

    // A refused address fails at once, before anything is sent.
    OPXNetworkController client;
    client.setBaseURL(QUrl(QStringLiteral("http://updates.example.com")));
    QVCurrentDeviceIsRegisteredRequestObject check(client);
    CheckRecorder recorder;
    check.setDelegate(&recorder);
    check.setIdentity(identity(QStringLiteral("U")));
    check.currentdeviceIsRegisteredStartRequest();
    // The failure may reach the delegate after the start method has returned, so the test waits
    // for it. The two entries are "begin" and the failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.calls.size() == 2; }, 5000));
    EXPECT_TRUE(recorder.calls.at(1).startsWith(QStringLiteral("failed: "))) << recorder.calls.at(1).toStdString();
}

TEST(AntiTheftRequests, CheckAgainstALoopbackServer)
{
    LoopbackServer server;
    OPXNetworkController client;
    client.setBaseURL(server.url());
    QVCurrentDeviceIsRegisteredRequestObject check(client);
    CheckRecorder recorder;
    check.setDelegate(&recorder);

    // Replies are taken from the front: the check without a UUID gets the 1, the next one the 0.
    server.replies = {"<r><isRegistered>1</isRegistered></r>", "<r><isRegistered>0</isRegistered></r>"};
    check.setIdentity(identity(std::nullopt)); // unknown platform UUID
    check.currentdeviceIsRegisteredStartRequest();
    // The identity is replaced without waiting for the first reply. The bodies compared below show
    // that each request keeps the identity it was started with.
    check.setIdentity(identity(QStringLiteral("A&pc=XX"))); // stays one field
    check.currentdeviceIsRegisteredStartRequest();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.calls.size() == 4; }, 10000));
    // Both "begin" entries come before either answer, so starting a request does not block until
    // its reply is in.
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("begin"), QStringLiteral("begin"), QStringLiteral("yes"),
                                           QStringLiteral("no")}));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests.at(0).startsWith("POST /"));
    EXPECT_TRUE(server.requests.at(0).contains("application/x-www-form-urlencoded"));
    // An unknown UUID goes out as an empty uid field; the field is not left out.
    EXPECT_EQ(LoopbackServer::bodyOf(server.requests.at(0)), "uid=&pc=TW");
    // The & and = inside the UUID become %26 and %3D. Sent raw, they would read as a second pc
    // field with the value XX.
    EXPECT_EQ(LoopbackServer::bodyOf(server.requests.at(1)), "uid=A%26pc%3DXX&pc=TW");

    // An HTTP error status reaches the delegate as a description.
    recorder.calls.clear();
    server.status = "500 Internal Server Error";
    check.currentdeviceIsRegisteredStartRequest();
    // The recorder was emptied before this request, so a count of 2 means its own "begin" and
    // result, not entries from the checks above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.calls.size() == 2; }, 10000));
    EXPECT_TRUE(recorder.calls.at(1).startsWith(QStringLiteral("failed: ")));
}

TEST(AntiTheftRequests, RegistrationSendsEveryFieldAndThePicture)
{
    LoopbackServer server;
    OPXNetworkController client;
    client.setBaseURL(server.url());
    QVRegisterCurrentDeviceRequestObject registration(client);
    RegisterRecorder recorder;
    registration.setDelegate(&recorder);
    registration.setIdentity(identity(QStringLiteral("UUID-1")));
    // The length is given explicitly: two bytes, FF and D8, and the ten of "jpeg-bytes". FF is
    // never valid in UTF-8, so picture data passed through a text string on its way into the body
    // would come out changed and fail the comparison below.
    registration.setComputerImageData(QByteArray("\xFF\xD8jpeg-bytes", 12));

    // One reply with a code and one empty body, which statusFor() turns into -1.
    server.registerReplies = {"<r><statusCode>403</statusCode></r>", ""};
    registration.registerCurrentDeviceStartRequest(QStringLiteral("TW"), QStringLiteral("en"), -1, -1, 0);
    registration.registerCurrentDeviceStartRequest(QStringLiteral("TW"), QStringLiteral("en"), 13.5, 52.25, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.calls.size() == 4; }, 10000));
    // mid(2) steps over the two "begin" entries, which come first because both requests start
    // before either is answered.
    EXPECT_EQ(recorder.calls.mid(2), (QStringList{QStringLiteral("status 403"), QStringLiteral("status -1")}));

    const QByteArray body = LoopbackServer::bodyOf(server.requests.at(0));
    EXPECT_TRUE(server.requests.at(0).contains("multipart/form-data"));
    // The device name keeps its plain ampersand here. Parts of a multipart body are separated by a
    // boundary, so their values need no percent-encoding, unlike those of the form post in the
    // check.
    const struct {
        const char *name;
        const char *value;
    } fields[] = {{"uid", "UUID-1"}, {"pc", "TW"}, {"dname", "Desk & Co"}, {"lang", "en"},
                  {"long", "-1"},    {"lat", "-1"}, {"rad", "0"}};
    for (const auto &field : fields) {
        SCOPED_TRACE(field.name);
        // Includes the end of the part's headers and the line break after the value, so the value
        // has to match whole: "-1" would not be found in a part that holds "-1.0".
        const QByteArray part = "name=\"" + QByteArray(field.name) + "\"\r\n\r\n" + QByteArray(field.value) + "\r\n";
        EXPECT_TRUE(body.contains(part));
    }
    EXPECT_TRUE(body.contains("name=\"dimage\"; filename=\"computer.jpeg\""));
    EXPECT_TRUE(body.contains("image/jpeg"));
    EXPECT_TRUE(body.contains(QByteArray("\xFF\xD8jpeg-bytes", 12)));
    // The number is written in its short form; "13.500000" would not match.
    EXPECT_TRUE(LoopbackServer::bodyOf(server.requests.at(1)).contains("\r\n\r\n13.5\r\n"));
}

// A location source that only records what it was asked.
struct FakeSource : tw::LocationSource {
    bool isEnabled() const override { return true; }
    // Answers inside the call, so the operation has to cope with a fix that arrives before start()
    // has returned. With answer set to false neither callback is called, and the operation is left
    // waiting.
    void start(Fix fix, Failure) override
    {
        ++starts;
        if (answer)
            fix(52.5, 13.4);
    }
    void stop() override { ++stops; }
    bool answer = true;
    int starts = 0;
    int stops = 0;
};

TEST(AntiTheftLocation, PlainLiveAndCancelled)
{
    tw::OperationQueue queue;
    // This operation is given no source and finishes with both coordinates at -1, the pair that
    // stands for "no location" in a registration.
    auto plain = std::make_shared<OPXLocationController>();
    queue.addOperation(plain);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain->isFinished(); }, 5000));
    EXPECT_EQ(plain->locationCoordinates().latitude, -1);
    EXPECT_EQ(plain->locationCoordinates().longitude, -1);

    auto source = std::make_shared<FakeSource>();
    auto live = std::make_shared<OPXCoreLocationController>(source);
    queue.addOperation(live);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->isFinished(); }, 5000));
    EXPECT_EQ(live->locationCoordinates().latitude, 52.5);
    EXPECT_EQ(live->locationCoordinates().longitude, 13.4);

    // Cancelled before it starts: it ends at once, the source untouched.
    auto idle = std::make_shared<FakeSource>();
    auto cancelled = std::make_shared<OPXCoreLocationController>(idle);
    cancelled->cancel();
    queue.addOperation(cancelled);
    // A cancelled operation still has to reach the finished state, within a shorter limit than the
    // others because it has nothing to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled->isFinished(); }, 1000));
    // The finished state alone can't rule out a late start. These 20 ms let work that is already
    // queued run before the counts are compared with 0.
    QTest::qWait(20);
    EXPECT_EQ(idle->starts, 0);
    EXPECT_EQ(idle->stops, 0);
    EXPECT_FALSE(cancelled->sourceStarted());

    // Cancelled while waiting for a fix: it ends and stops the source.
    auto silent = std::make_shared<FakeSource>();
    silent->answer = false;
    auto waiting = std::make_shared<OPXCoreLocationController>(silent);
    queue.addOperation(waiting);
    // Once the source has been started the operation is waiting for its fix, so cancel() now meets
    // a running operation and not an idle one as above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent->starts == 1; }, 5000));
    waiting->cancel();
    // Both conditions are awaited together, because the source may be stopped a little after the
    // operation counts as finished. The test asks for no order between the two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting->isFinished() && silent->stops == 1; }, 5000));
    EXPECT_EQ(waiting->locationCoordinates().longitude, -1);
}

// File operations that only record what they were asked, and succeed.
struct FakeFiles : OPXAntiTheftAgentFiles {
    void removeItem(const QString &path, Completion completion) override { note(QStringLiteral("remove ") + path, completion); }
    void copyItem(const QString &from, const QString &to, Completion completion) override
    {
        // Only the source's file name is logged, since its folder lies in a temporary tree. The
        // target is logged whole, because the exact place matters.
        note(QStringLiteral("copy %1 -> %2").arg(QFileInfo(from).fileName(), to), completion);
    }
    void changeMode(quint64 mode, const QString &path, Completion completion) override
    {
        // Written in base 8, so the mode 0755, which is 493 in decimal, is logged as "mode 755".
        note(QStringLiteral("mode %1 %2").arg(mode, 0, 8).arg(path), completion);
    }
    void changeOwner(const QString &owner, const QString &path, Completion completion) override
    {
        note(QStringLiteral("owner %1 %2").arg(owner, path), completion);
    }
    // Logs the call and reports success, as nullopt for "no error", before it returns. A caller
    // that starts its next step in the completion therefore runs its whole chain inside the first
    // call, and the log shows the steps in order. An empty completion is skipped.
    void note(const QString &call, const Completion &completion)
    {
        calls.append(call);
        if (completion)
            completion(std::nullopt);
    }
    QStringList calls;
};

TEST(AntiTheftToolRules, Tables)
{
    using Tool = QVAntiTheftPlugin;
    using State = Tool::InterfaceState;
    // The three flags are the grounds for a change; if none is set the result is nullopt and the
    // interface stays as it is. For reachable, 0 is unknown, 1 is reachable and 2 is not. Unknown
    // also gives nullopt, and unreachable gives Offline even for a registered machine.
    const struct {
        bool changed, loaded, reload;
        int reachable;
        bool registered;
        std::optional<State> state;
    } states[] = {
        {false, false, false, 1, true, std::nullopt}, // nothing asks for a change
        {true, false, false, 0, true, std::nullopt},  // reachability not known yet
        {true, false, false, 2, true, State::Offline},
        {false, true, false, 1, true, State::Active},
        {false, false, true, 1, false, State::NotActive},
    };
    for (const auto &row : states)
        EXPECT_EQ(Tool::chooseState(row.changed, row.loaded, row.reload, row.reachable, row.registered), row.state);
    EXPECT_TRUE(Tool::textsFor(State::NotActive).buttonShown);
    EXPECT_FALSE(Tool::textsFor(State::Active).buttonShown);

    // Five codes have a text of their own and the other rows share 501. Among those are 0 and -1,
    // which statusFor() gives for a reply without a code and for no data, so such a registration
    // still ends in a message.
    const struct {
        qint64 status;
        const char *key;
    } alerts[] = {{200, "200"}, {401, "401"}, {402, "402"}, {403, "403"}, {408, "408"},
                  {409, "501"}, {0, "501"},   {-1, "501"},  {500, "501"}};
    for (const auto &row : alerts)
        EXPECT_EQ(Tool::alertKeyForStatus(row.status),
                  QStringLiteral("antiTheftServerResponse.informativeText.") + QString::fromLatin1(row.key));

    // A single 0 discards the pair: 52.5 with 0 becomes -1 and -1, so half a position is never
    // sent.
    EXPECT_EQ(Tool::registrationCoordinates(52.5, 0), (std::pair<double, double>{-1, -1}));
    EXPECT_EQ(Tool::registrationCoordinates(52.5, 13.4), (std::pair<double, double>{52.5, 13.4}));

    // Each occurrence of the marker becomes a link, so a translated sentence may use it more than
    // once.
    EXPECT_EQ(Tool::hyperlinkedText(QStringLiteral("Go to <m> or <m>."), QStringLiteral("<m>"), QStringLiteral("Centre"),
                                    QUrl(QStringLiteral("https://example.com/a"))),
              QStringLiteral("Go to <a href=\"https://example.com/a\">Centre</a> or "
                             "<a href=\"https://example.com/a\">Centre</a>."));
}

// Builds a real QVAntiTheftPlugin over a loopback server, fake file operations and logged alerts.
// The tool holds the client as a bare pointer. The fixture owns that client and outlives the
// locals of a test body, so the client is still there when the tool is destroyed. Tests declare
// the server before the tool for the same reason.
class AntiTheftToolTest : public tw::test::TempEnvironmentTest {
protected:
    std::unique_ptr<QVAntiTheftPlugin> makeTool(LoopbackServer &server)
    {
        client = std::make_unique<OPXNetworkController>();
        client->setBaseURL(server.url());
        files = std::make_shared<FakeFiles>();
        auto agent = std::make_unique<OPXAntiTheftAgent>(files);
        const QString bundle = env().base() + QStringLiteral("/Resources");
        // The lookup below checks the disk, so these files have to exist. The folders and files
        // inside the app also determine which owner changes the reinstall test expects.
        tw::test::TreeBuilder(bundle).file(QStringLiteral("Tidewell AntiTheft.app/Contents/Info.plist"), "<plist/>");
        tw::test::TreeBuilder(bundle).file(QStringLiteral("Tidewell AntiTheft.app/Contents/MacOS/agent"), "#!/bin/sh\n");
        tw::test::TreeBuilder(bundle).file(QStringLiteral("com.zavrin.Tidewell.AntiTheft.plist"), "<plist/>");
        // Joins name and type with a dot and returns an empty string for a file that does not
        // exist. The folder is captured by value because the lambda is used after makeTool() has
        // returned.
        agent->setResourceLookup([bundle](const QString &name, const QString &type) {
            const QString path = bundle + QLatin1Char('/') + name + QLatin1Char('.') + type;
            return QFileInfo::exists(path) ? path : QString();
        });
        QVAntiTheftPlugin::Dependencies deps;
        deps.client = client.get();
        auto reach = std::make_unique<OPXReachability>();
        // Taken before ownership moves to the tool, so a test can switch reachability by hand. The
        // pointer is good only while the tool exists.
        reachability = reach.get();
        deps.reachability = std::move(reach);
        deps.agent = std::move(agent);
        // Counts how often a position is asked for and hands out the plain controller, which ends
        // at -1 and -1.
        deps.makeLocation = [this] {
            ++locations;
            return std::make_shared<OPXLocationController>();
        };
        // Logs the alerts in place of showing them. The first string passed with a message is
        // dropped and the second is kept.
        deps.alerts = QVAntiTheftPlugin::Alerts{[this] { alerts.append(QStringLiteral("progress")); },
                                                [this] { alerts.append(QStringLiteral("end")); },
                                                [this](const QString &, const QString &text) { alerts.append(text); }};
        deps.identity = identity(QStringLiteral("U"));
        deps.computerImage = "jpeg";
        deps.userLanguage = [] { return QStringLiteral("en"); };
        // Registered before the tool is built, so that a status posted during its construction is
        // counted as well. The address of owner is the key by which TearDown() removes the
        // observer.
        tw::NotificationCenter::defaultCenter().addObserver(&owner, kOPXAntiTheftActiveStatusChangedNotification, nullptr,
                                                            [this](const tw::Notification &) { ++statusPosts; });
        return std::make_unique<QVAntiTheftPlugin>(std::move(deps));
    }
    void TearDown() override
    {
        // The callback writes to statusPosts through this, and the default center outlives the
        // fixture, so the observer has to go before the members do.
        tw::NotificationCenter::defaultCenter().removeObserver(&owner);
        TempEnvironmentTest::TearDown();
    }

    std::unique_ptr<OPXNetworkController> client;
    std::shared_ptr<FakeFiles> files;
    OPXReachability *reachability = nullptr;
    QStringList alerts;
    int locations = 0;
    int statusPosts = 0;
    QObject owner;
};

TEST_F(AntiTheftToolTest, RegisteredWithAnUnsoundAgentReinstallsItSafely)
{
    LoopbackServer server;
    server.replies = {"<r><isRegistered>1</isRegistered></r>"};
    auto tool = makeTool(server);
    // The test calls nothing on the tool before this, so the check that leads to the reinstall
    // starts by itself. Waiting for the first entry is enough for the full list below, since
    // FakeFiles completes each step inside the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files->calls.isEmpty(); }, 10000));
    EXPECT_TRUE(tool->isActive());
    const QString app = KZPPathController::antiTheftAppPath();
    const QString job = KZPPathController::antiTheftLaunchdPath();
    // Makes sure that the paths compared below lie under the temporary root and not in the
    // machine's own folders.
    EXPECT_TRUE(app.startsWith(env().root()));
    // The order is part of the rule: the old app goes before the new one is copied, and the mode
    // is set before the owner. Ownership is set item by item, a folder before its contents. The
    // job's property list comes last, when the app it belongs to is complete.
    EXPECT_EQ(files->calls, (QStringList{QStringLiteral("remove ") + app,
                                        QStringLiteral("copy Tidewell AntiTheft.app -> ") + app,
                                        QStringLiteral("mode 755 ") + app,
                                        QStringLiteral("owner root:wheel ") + app,
                                        QStringLiteral("owner root:wheel ") + app + QStringLiteral("/Contents"),
                                        QStringLiteral("owner root:wheel ") + app + QStringLiteral("/Contents/Info.plist"),
                                        QStringLiteral("owner root:wheel ") + app + QStringLiteral("/Contents/MacOS"),
                                        QStringLiteral("owner root:wheel ") + app + QStringLiteral("/Contents/MacOS/agent"),
                                        QStringLiteral("copy com.zavrin.Tidewell.AntiTheft.plist -> ") + job,
                                        QStringLiteral("mode 644 ") + job, QStringLiteral("owner root:wheel ") + job}));

    // Reachable: active at once; Activate while registered sends only the event.
    reachability->setReachable(true);
    EXPECT_EQ(tool->interfaceState(), QVAntiTheftPlugin::InterfaceState::Active);
    EXPECT_TRUE(tool->isCheckTimerActive());
    tool->install();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(locations, 0);

    reachability->setReachable(false);
    // The machine is still registered, but Offline takes precedence, as in the chooseState()
    // table.
    EXPECT_EQ(tool->interfaceState(), QVAntiTheftPlugin::InterfaceState::Offline);
    EXPECT_FALSE(tool->isCheckTimerActive());
}

TEST_F(AntiTheftToolTest, ActivateRegistersAndShowsTheServersAnswer)
{
    LoopbackServer server;
    server.replies = {"<r><isRegistered>0</isRegistered></r>"};
    server.registerReplies = {"<r><statusCode>402</statusCode></r>"};
    auto tool = makeTool(server);
    // An answer of 0 brings no change to active that the test could wait for, so the posted status
    // marks the end of the check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusPosts == 1; }, 10000));
    reachability->setReachable(true);
    // The one queued check reply is used up by now; a further check would get an empty body, which
    // replyFor() reads as UnknownError.
    tool->stopObservingCurrentDeviceIsRegistered();
    EXPECT_EQ(tool->interfaceState(), QVAntiTheftPlugin::InterfaceState::NotActive);
    EXPECT_FALSE(tool->installButton()->isHidden());

    tool->install();
    // The button is off from the click until the answer, so a second click can't start another
    // registration meanwhile.
    EXPECT_FALSE(tool->installButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.size() == 3; }, 10000));
    EXPECT_EQ(alerts.mid(0, 2), (QStringList{QStringLiteral("progress"), QStringLiteral("end")}));
    EXPECT_TRUE(tool->installButton()->isEnabled());
    EXPECT_EQ(locations, 1);
    // No location: -1 and -1, radius 0.
    QByteArray body;
    // Checks and registrations share one list, so the multipart type picks out the registration.
    for (const QByteArray &request : server.requests)
        if (request.contains("multipart/form-data"))
            body = LoopbackServer::bodyOf(request);
    EXPECT_TRUE(body.contains("name=\"long\"\r\n\r\n-1\r\n"));
    EXPECT_TRUE(body.contains("name=\"rad\"\r\n\r\n0\r\n"));
    // 402 is a refusal: the tool stays inactive and no agent file is touched.
    EXPECT_FALSE(tool->isActive());
    EXPECT_TRUE(files->calls.isEmpty());
}

TEST_F(AntiTheftToolTest, StatusBoxFollowsTheTool)
{
    LoopbackServer server;
    server.replies = {"<r><isRegistered>1</isRegistered></r>"};
    auto tool = makeTool(server);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool->isActive(); }, 10000));

    // Both boxes hear the same notifications. The one whose lookup finds no tool shows what a
    // notification does by itself.
    OPXAntiTheftStatusViewController unbound;
    unbound.setToolLookup([] { return nullptr; });
    OPXAntiTheftStatusViewController box;
    box.setToolLookup([&] { return tool.get(); });
    // The starting text is read from the box, to be compared with an untouched box at the end.
    const QString analyzing = box.antiTheftStatusLabelValue()->text();

    postStatusScreenServerNotReachable();
    // Read without waiting, so the box has to update itself while the notification is being
    // posted.
    EXPECT_EQ(box.antiTheftStatusLabelValue()->text(), QStringLiteral("Offline"));
    EXPECT_FALSE(box.antiTheftStatusLabelValue()->isEnabled());
    postStatusScreenServerReachable();
    // The notification says only that the server can be reached; the word "Active" comes from the
    // tool's own state.
    EXPECT_EQ(box.antiTheftStatusLabelValue()->text(), QStringLiteral("Active"));
    EXPECT_EQ(box.pictureName(), QStringLiteral("antitheft_active"));
    EXPECT_TRUE(box.antiTheftStatusLabelValue()->isEnabled());

    // Without a registered tool the notifications change nothing but the offline word.
    EXPECT_EQ(unbound.antiTheftStatusLabelValue()->text(), QStringLiteral("Offline"));
    postAntiTheftActiveStatusChanged();
    EXPECT_EQ(unbound.antiTheftStatusLabelValue()->text(), QStringLiteral("Offline"));
    // The unbound box already says "Offline", so it can't show whether it would have kept its
    // starting text. A new box can.
    OPXAntiTheftStatusViewController fresh;
    fresh.setToolLookup([] { return nullptr; });
    postStatusScreenServerReachable();
    postAntiTheftActiveStatusChanged();
    EXPECT_EQ(fresh.antiTheftStatusLabelValue()->text(), analyzing);
    EXPECT_TRUE(fresh.pictureName().isEmpty());
}

} // namespace
