// The helper under attack: hostile frames, a program that swaps itself for an
// authorised client after connecting, descriptor exhaustion and a file
// swapped for a FIFO while it is copied. Each runs against the real helper
// program on a temporary root.
#include "HelperFixture.h"
#include "RawPeer.h"

#include "tests/support/TreeBuilder.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/ServiceManagement/PolkitAuthority.h"
#include "Platform/XPC/XPCConnection.h"

#include <QDBusConnection>
#include <QDBusMetaType>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace LUNHelperProtocol;
using tw::test::HelperProcessTest;
using tw::test::TreeBuilder;

// A polkit authority on a private bus that answers as told and remembers
// what it was asked.
class FakePolkitAuthority : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PolicyKit1.Authority")
public:
    struct Question {
        tw::PolkitSubject subject;
        QString actionId;
        uint flags = 0;
    };
    bool authorize = false;
    std::vector<Question> questions;

public slots:
    tw::PolkitAuthorizationResult CheckAuthorization(const tw::PolkitSubject &subject, const QString &actionId,
                                                     const QMap<QString, QString> &, uint flags, const QString &)
    {
        questions.push_back({subject, actionId, flags});
        tw::PolkitAuthorizationResult result;
        result.isAuthorized = authorize;
        result.isChallenge = !authorize;
        return result;
    }
};

namespace {

QString descriptionOf(const tw::OptionalError &error)
{
    return error ? error->localizedDescription : QString();
}

// A keyed-archive argument list whose one string holds a NUL where the
// marker character stands (the archiver cannot write one itself).
QVariantMap requestWithNul(const QString &type, const QString &selector, const QString &withMarker)
{
    QVariantMap request = requestDictionary(type, selector, {withMarker});
    QByteArray archive = request.value(kArgumentsKey).toByteArray();
    const qsizetype at = archive.indexOf(withMarker.toUtf8());
    if (at >= 0)
        archive[at + withMarker.indexOf(QLatin1Char('#'))] = '\0';
    request.insert(kArgumentsKey, archive);
    return request;
}

// An envelope whose body is one array referenced from three levels of
// shared arrays: about 400 bytes that stand for a million objects.
QByteArray sharedReferencesPayload()
{
    std::vector<QByteArray> objects;
    auto ascii = [](const char *text) { return QByteArray(1, char(0x50 | int(strlen(text)))) + text; };
    QByteArray envelope("\xD3", 1);
    envelope += QByteArray::fromHex("010203" "040506");
    objects.push_back(envelope);                 // 0: {kind, id, body}
    objects.push_back(ascii("kind"));            // 1
    objects.push_back(ascii("id"));              // 2
    objects.push_back(ascii("body"));            // 3
    objects.push_back(ascii("message"));         // 4
    objects.push_back(QByteArray::fromHex("1001")); // 5: 1
    for (int level = 0; level < 3; ++level)      // 6, 7, 8: 100 references each to the next
        objects.push_back(QByteArray::fromHex("af1064") + QByteArray(100, char(7 + level)));
    objects.push_back(ascii("x"));               // 9
    QByteArray data("bplist00");
    QByteArray offsets;
    for (const QByteArray &object : objects) {
        offsets += char((data.size() >> 8) & 0xFF);
        offsets += char(data.size() & 0xFF);
        data += object;
    }
    const quint64 tableOffset = quint64(data.size());
    data += offsets;
    QByteArray trailer(32, '\0');
    trailer[6] = 2; // offset size
    trailer[7] = 1; // reference size
    qToBigEndian<quint64>(quint64(objects.size()), trailer.data() + 8);
    qToBigEndian<quint64>(0, trailer.data() + 16);
    qToBigEndian<quint64>(tableOffset, trailer.data() + 24);
    return data + trailer;
}

QVariant nestedLists(int depth)
{
    QVariant value = QStringLiteral("bottom");
    for (int i = 0; i < depth; ++i)
        value = QVariantList{value};
    return value;
}

} // namespace

TEST_F(HelperProcessTest, HostileFramesGetAnErrorOrACloseAndNothingChanges)
{
    TreeBuilder tree(env().base() + QStringLiteral("/files"));
    const QString victim = tree.file(QStringLiteral("victim"), "keep");

    tw::xpc::Envelope deep;
    deep.identifier = 1;
    deep.body = QVariantMap{{kRequestTypeKey, kFileManagerRequestType}, {QStringLiteral("deep"), nestedLists(100)}};
    const QByteArray deepBinary = tw::xpc::encodeFrame(deep);
    const QByteArray deepXml = tw::test::rawFrame(tw::dataFromPropertyList(
        QVariantMap{{QStringLiteral("kind"), QStringLiteral("message")}, {QStringLiteral("id"), 1},
                    {QStringLiteral("body"), nestedLists(100)}},
        tw::PropertyListFormat::Xml));
    const QByteArray xmlRequest = tw::test::rawFrame(tw::dataFromPropertyList(
        QVariantMap{{QStringLiteral("kind"), QStringLiteral("message")}, {QStringLiteral("id"), 1},
                    {QStringLiteral("body"),
                     requestDictionary(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")})}},
        tw::PropertyListFormat::Xml));
    // Made by hand: the application's own requestDictionary sends no request
    // this long.
    const QByteArray oversized = tw::test::requestFrame(
        1, QVariantMap{{kRequestTypeKey, kPrivilegedTaskRequestType},
                       {kSelectorKey, kStateForTaskSelector},
                       {kArgumentsKey,
                        tw::KeyedArchiver::archivedData(QVariantList{
                            QStringLiteral("/")
                            + QString(qsizetype(tw::xpc::kMaximumRequestFrameSize) + 1024 * 1024, QLatin1Char('a'))})}});

    enum class Expect { Close, ErrorReply };
    struct Row {
        const char *name;
        QByteArray bytes;
        Expect expect;
    };
    const std::vector<Row> rows = {
        {"deep binary nesting", deepBinary, Expect::Close},
        {"deep XML nesting", deepXml, Expect::Close},
        {"XML request", xmlRequest, Expect::Close},
        {"shared references", tw::test::rawFrame(sharedReferencesPayload()), Expect::Close},
        {"request over 16 MiB", oversized, Expect::Close},
        {"NUL in a command path",
         tw::test::requestFrame(1, requestWithNul(kPrivilegedTaskRequestType, kCancelOperationSelector,
                                                  QStringLiteral("/usr/bin/tool#x"))),
         Expect::ErrorReply},
        {"NUL in a file URL",
         tw::test::requestFrame(1, requestDictionary(kFileManagerRequestType, kRemoveItemSelector,
                                                     {QUrl(QUrl::fromLocalFile(victim).toString() + QStringLiteral("%00/x"))})),
         Expect::ErrorReply},
        {"file URL with a host",
         tw::test::requestFrame(1, requestDictionary(kFileManagerRequestType, kRemoveItemSelector,
                                                     {QUrl(QStringLiteral("file://elsewhere") + victim)})),
         Expect::ErrorReply},
        {"cancel of a command nobody runs",
         tw::test::requestFrame(1, requestDictionary(kPrivilegedTaskRequestType, kCancelOperationSelector,
                                                     {QStringLiteral("/usr/bin/nothing")})),
         Expect::ErrorReply},
        {"unknown request type",
         tw::test::requestFrame(1, requestDictionary(QStringLiteral("Nothing"), kStateForTaskSelector,
                                                     {QStringLiteral("/x")})),
         Expect::ErrorReply},
    };
    const QByteArray socketPath = QFile::encodeName(m_socketPath);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.isEmpty());
        const int fd = tw::test::connectRaw(socketPath);
        ASSERT_GE(fd, 0);
        tw::test::writeAll(fd, row.bytes); // the helper may close before it has read everything
        bool closed = false;
        const auto replies = tw::test::envelopesIn(tw::test::readFrames(fd, 1, 10000, &closed));
        if (row.expect == Expect::Close) {
            EXPECT_TRUE(closed) << "the connection stayed open";
            EXPECT_TRUE(replies.empty()) << "the frame was served";
        } else {
            ASSERT_EQ(replies.size(), 1u) << "no reply";
            EXPECT_EQ(replies[0].identifier, 1u);
            EXPECT_TRUE(replies[0].body.toMap().contains(kErrorDescriptionKey));
        }
        ::close(fd);
        EXPECT_EQ(tw::test::readAll(victim), QByteArray("keep"));
    }
    EXPECT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")}).error);
}

// The helper in a mount namespace of its own, where "nobody" is an
// administrator. The race: a program run by an administrator connects,
// swaps itself (exec) for the authorised client, and a child that kept the
// socket sends the requests. The executable check passes; only an
// authorisation bound to the connection stops it.
class NamespacedHelperTest : public HelperProcessTest {
protected:
    void SetUp() override
    {
        HelperProcessTest::SetUp();
        if (!canUseMountNamespaces())
            GTEST_SKIP() << "no mount namespaces here: cannot give the helper a test administrator";
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);

        // In the helper's own mount namespace, "nobody" is an administrator.
        QFile systemGroups(QStringLiteral("/etc/group"));
        ASSERT_TRUE(systemGroups.open(QIODevice::ReadOnly));
        QByteArray groups;
        bool hasSudo = false;
        for (QByteArray line : systemGroups.readAll().split('\n')) {
            if (line.startsWith("sudo:")) {
                line += line.endsWith(':') ? "nobody" : ",nobody";
                hasSudo = true;
            }
            if (!line.isEmpty())
                groups += line + '\n';
        }
        if (!hasSudo)
            groups += "sudo:x:27:nobody\n";
        m_groupFile = QFile::encodeName(env().base() + QStringLiteral("/group"));
        QFile file(QFile::decodeName(m_groupFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(groups);
        file.close();
        ::chmod(m_groupFile.constData(), 0644);

        // The authorised client: an installed bundle owned by root.
        TreeBuilder bundle(env().base() + QStringLiteral("/Applications/Tidewell.app"));
        bundle.dir(QStringLiteral("Contents/MacOS"));
        m_client = bundle.path(QStringLiteral("Contents/MacOS/Tidewell"));
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), m_client));
        ASSERT_TRUE(tw::writePropertyListFile(bundle.path(QStringLiteral("Contents/Info.plist")),
                                              QVariantMap{{QStringLiteral("CFBundleIdentifier"),
                                                           QStringLiteral("com.zavrin.Tidewell")}},
                                              tw::PropertyListFormat::Xml));
        for (const QString &relative : {QString(), QStringLiteral("Contents"), QStringLiteral("Contents/MacOS"),
                                        QStringLiteral("Contents/MacOS/Tidewell")})
            ::chmod(QFile::encodeName(bundle.path(relative)).constData(), 0755);
        ::chmod(QFile::encodeName(bundle.path(QStringLiteral("Contents/Info.plist"))).constData(), 0644);

        // Unprivileged users may reach the socket; the helper has to decide.
        for (const QString &folder : {env().base(), env().root(), env().base() + QStringLiteral("/Applications")})
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        m_victim = TreeBuilder(env().base() + QStringLiteral("/secret")).file(QStringLiteral("root-only"), "x");
        ::chmod(QFile::encodeName(env().base() + QStringLiteral("/secret")).constData(), 0755);
        ::chmod(QFile::encodeName(m_victim).constData(), 0600);
    }

    void TearDown() override
    {
        stopHelper();
        if (m_bus.isConnected())
            QDBusConnection::disconnectFromBus(m_bus.name());
        if (m_busDaemon) {
            m_busDaemon->kill();
            m_busDaemon->waitForFinished(5000);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        HelperProcessTest::TearDown();
    }

    static bool canUseMountNamespaces()
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A private bus with a fake polkit authority, or none at all.
    void startHelperWithAuthority(bool withAuthority)
    {
        stopHelper();
        if (withAuthority) {
            const QString address = QStringLiteral("unix:path=") + env().base() + QStringLiteral("/system_bus");
            m_busDaemon = std::make_unique<QProcess>();
            m_busDaemon->start(QStringLiteral("dbus-daemon"),
                               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--address=") + address, QStringLiteral("--print-address=1")});
            ASSERT_TRUE(m_busDaemon->waitForStarted(10000));
            ASSERT_TRUE(m_busDaemon->waitForReadyRead(10000)) << "the private bus did not start";
            m_bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-polkit"));
            ASSERT_TRUE(m_bus.isConnected());
            tw::registerPolkitTypes();
            ASSERT_TRUE(m_bus.registerService(tw::kPolkitService));
            ASSERT_TRUE(m_bus.registerObject(tw::kPolkitAuthorityPath, &m_authority, QDBusConnection::ExportAllSlots));
            m_helperEnvironment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address);
        }
        const QByteArray groupFile = m_groupFile;
        m_helperChildSetup = [groupFile] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(groupFile.constData(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(97);
        };
        startHelper();
    }

    struct RaceOutcome {
        pid_t connector = -1;
        quint64 connectorStartTime = 0;
        std::vector<tw::xpc::Envelope> received;
    };

    // Runs the race: the connecting process has become the authorised client
    // before the (stopped) helper looks at it; its child sends a chmod of a
    // root-only file and a state query on the shared socket.
    RaceOutcome race()
    {
        RaceOutcome outcome;
        struct stat socketInfo {};
        EXPECT_EQ(::stat(QFile::encodeName(m_socketPath).constData(), &socketInfo), 0);
        const QByteArray frames =
            tw::test::requestFrame(1, requestDictionary(kFileManagerRequestType, kChangeModeSelector,
                                                        {0777, url(m_victim)}))
            + tw::test::requestFrame(2, requestDictionary(kPrivilegedTaskRequestType, kStateForTaskSelector,
                                                          {QStringLiteral("/x")}));
        const QByteArray socketPath = QFile::encodeName(m_socketPath);
        const QByteArray client = QFile::encodeName(m_client);
        int results[2];
        if (::pipe2(results, O_CLOEXEC) != 0)
            return outcome;

        ::kill(pid_t(m_helper->processId()), SIGSTOP);
        const pid_t connector = ::fork();
        if (connector == 0) {
            const gid_t groups[] = {socketInfo.st_gid};
            if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int fd = tw::test::connectRaw(socketPath);
            if (fd < 0)
                ::_exit(40 + errno);
            const pid_t sender = ::fork();
            if (sender == 0) {
                ::close(results[0]);
                tw::test::writeAll(fd, frames);
                const QByteArray received = tw::test::readFrames(fd, 2, 15000);
                tw::test::writeAll(results[1], received);
                ::_exit(0);
            }
            const char *const argv[] = {"Tidewell", "60", nullptr};
            ::execv(client.constData(), const_cast<char *const *>(argv));
            ::_exit(5);
        }
        ::close(results[1]);
        outcome.connector = connector;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(connector)).symLinkTarget() == m_client; }, 10000))
            << "the connecting process did not become the client (" << connectorEnd(connector) << ")";
        outcome.connectorStartTime = tw::xpc::processStartTime(connector);
        ::kill(pid_t(m_helper->processId()), SIGCONT);

        // The sender writes what it got when it is done; the event loop keeps
        // running meanwhile for the fake authority.
        ::fcntl(results[0], F_SETFL, O_NONBLOCK);
        QByteArray received;
        bool finished = false;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            char chunk[4096];
            const ssize_t got = ::read(results[0], chunk, sizeof(chunk));
            if (got > 0)
                received.append(chunk, got);
            finished = got == 0;
            return finished;
        }, 30000));
        ::close(results[0]);
        ::kill(connector, SIGKILL);
        ::waitpid(connector, nullptr, 0);
        // The sender was orphaned to this process (a subreaper).
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        outcome.received = tw::test::envelopesIn(received);
        return outcome;
    }

    static std::string connectorEnd(pid_t connector)
    {
        int status = 0;
        if (::waitpid(connector, &status, WNOHANG) != connector)
            return "still running";
        return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }

    mode_t victimMode() const
    {
        struct stat info {};
        ::stat(QFile::encodeName(m_victim).constData(), &info);
        return info.st_mode & 07777;
    }

    QByteArray m_groupFile;
    QString m_client;
    QString m_victim;
    std::unique_ptr<QProcess> m_busDaemon;
    QDBusConnection m_bus{QString()};
    FakePolkitAuthority m_authority;
};

TEST_F(NamespacedHelperTest, WithoutPolkitOnlyRootIsServedAndTheClientLearnsWhy)
{
    startHelperWithAuthority(false);
    const RaceOutcome outcome = race();
    EXPECT_EQ(victimMode(), 0600u) << "the racing program changed a root-only file";
    ASSERT_EQ(outcome.received.size(), 1u);
    EXPECT_EQ(outcome.received[0].identifier, 0u);
    EXPECT_TRUE(outcome.received[0].error.contains(QStringLiteral("polkit"))) << qPrintable(outcome.received[0].error);

    // Root is still served.
    EXPECT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")}).error);
}

TEST_F(NamespacedHelperTest, ARefusingAuthorityKeepsTheRacerOut)
{
    startHelperWithAuthority(true);
    m_authority.authorize = false;
    const RaceOutcome outcome = race();
    EXPECT_EQ(victimMode(), 0600u) << "the racing program changed a root-only file";
    ASSERT_EQ(outcome.received.size(), 1u);
    EXPECT_EQ(outcome.received[0].identifier, 0u);
    EXPECT_FALSE(outcome.received[0].error.isEmpty());

    // The authority was asked once, about the process that connected. The
    // refusal may reach the racer before the question reaches the authority
    // (another process's bytes end the connection at once), so wait for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_authority.questions.empty(); }, 10000));
    ASSERT_EQ(m_authority.questions.size(), 1u);
    const auto &question = m_authority.questions[0];
    EXPECT_EQ(question.actionId, QStringLiteral("com.zavrin.Tidewell.FileSystemHelper"));
    EXPECT_EQ(question.flags, 1u); // user interaction allowed
    EXPECT_EQ(question.subject.kind, QStringLiteral("unix-process"));
    EXPECT_EQ(question.subject.details.value(QStringLiteral("pid")).toLongLong(), qint64(outcome.connector));
    EXPECT_EQ(question.subject.details.value(QStringLiteral("start-time")).toULongLong(), outcome.connectorStartTime);
    EXPECT_NE(outcome.connectorStartTime, 0u);
    EXPECT_EQ(question.subject.details.value(QStringLiteral("uid")).toLongLong(), 65534);
}

// Even when the administrator approves the program that connected, the
// authorisation serves that process only: the child that kept the socket is
// refused and told why.
TEST_F(NamespacedHelperTest, AnAuthorisationServesNoOtherProcessOnTheSameSocket)
{
    startHelperWithAuthority(true);
    m_authority.authorize = true;
    const RaceOutcome outcome = race();
    EXPECT_EQ(victimMode(), 0600u) << "the process that kept the socket changed a root-only file";
    ASSERT_EQ(outcome.received.size(), 1u);
    EXPECT_EQ(outcome.received[0].identifier, 0u);
    EXPECT_TRUE(outcome.received[0].error.contains(QStringLiteral("another process")))
        << qPrintable(outcome.received[0].error);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_authority.questions.empty(); }, 10000));
    EXPECT_EQ(m_authority.questions.size(), 1u);

    // Root is still served.
    EXPECT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")}).error);
}

TEST_F(HelperProcessTest, TheListenerOutlivesDescriptorExhaustion)
{
    stopHelper();
    m_helperChildSetup = [] {
        const rlimit low {40, 40};
        ::setrlimit(RLIMIT_NOFILE, &low);
    };
    startHelper();
    const QByteArray socketPath = QFile::encodeName(m_socketPath);
    // A sanitizer build checks a type the first time a call meets it, with a
    // pipe: with no descriptor free it takes a sound object for a gone one.
    // So one connection is served and one ended by the helper before the
    // flood, its end seen here and a request served after it (the helper
    // ends it on its one thread, before it reads anything else), however
    // long the looks at the peers take: a connection merely closed here was
    // still being looked at when the flood came, and its end checked a type
    // for the first time with every descriptor taken. It sends a frame
    // longer than any request: a peer that sent nothing is turned away
    // before it is taken in.
    ASSERT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")}).error);
    const int ended = tw::test::connectRaw(socketPath);
    ASSERT_TRUE(tw::test::writeAll(ended, "\xff\xff\xff\xff", 4));
    bool endedByHelper = false;
    tw::test::readFrames(ended, 1, 20000, &endedByHelper);
    ::close(ended);
    ASSERT_TRUE(endedByHelper) << "the helper did not end a connection that sent too long a frame";
    ASSERT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")}).error);
    std::vector<int> peers;
    for (int i = 0; i < 150; ++i) {
        const int fd = tw::test::connectRaw(socketPath);
        if (fd >= 0)
            peers.push_back(fd);
    }
    EXPECT_GT(peers.size(), 64u);
    // Give the helper time to take them all in (or turn them away).
    const auto probe = call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")}, 5000);
    Q_UNUSED(probe);
    for (int fd : peers)
        ::close(fd);

    // A fresh client is served once the flood is gone; its request is sent
    // again while it is refused, and its first look may wait behind the
    // flood's.
    m_client = std::make_unique<LUNXPCServer>(kServiceName, false, m_socketPath);
    std::shared_ptr<tw::test::HelperReply> reply;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!reply || (reply->replied && reply->error))
            reply = send(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")});
        return reply->replied && !reply->error;
    }, 20000)) << (reply->replied ? qPrintable(descriptionOf(reply->error)) : "no reply");
}

TEST_F(HelperProcessTest, AFileSwappedForAFifoNeverBlocksOtherClients)
{
    TreeBuilder tree(env().base() + QStringLiteral("/swap"));
    tree.fileOfSize(QStringLiteral("source/f"), 4096);
    const QString spare = tree.path(QStringLiteral("spare"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(spare).constData(), 0644), 0);
    const QString removable = tree.file(QStringLiteral("removable"), "r");

    // Swaps the file and the FIFO back and forth for as long as copies run.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const QByteArray a = QFile::encodeName(tree.path(QStringLiteral("source/f")));
        const QByteArray b = QFile::encodeName(spare);
        while (!stop)
            ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
    });
    std::vector<std::shared_ptr<tw::test::HelperReply>> copies;
    for (int i = 0; i < 40; ++i)
        copies.push_back(send(kFileManagerRequestType, kCopyItemSelector,
                              {url(tree.path(QStringLiteral("source"))), url(tree.path(QStringLiteral("copy%1").arg(i)))}));

    // Another client's removal is answered whatever the copies met.
    LUNXPCServer other(kServiceName, false, m_socketPath);
    bool removed = false;
    tw::OptionalError removeError;
    other.sendMessage(requestDictionary(kFileManagerRequestType, kRemoveItemSelector, {url(removable), listing(removable)}),
                      [&](const tw::OptionalError &error, const QVariantMap &) {
                          removed = true;
                          removeError = error;
                      });
    const bool answered = QTest::qWaitFor([&] { return removed; }, 20000);
    stop = true;
    swapper.join();
    ASSERT_TRUE(answered) << "a copy that met a FIFO blocked the helper";
    EXPECT_FALSE(removeError) << qPrintable(descriptionOf(removeError));
    EXPECT_FALSE(QFileInfo::exists(removable));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(copies.begin(), copies.end(), [](const auto &c) { return c->replied; });
    }, 20000));
}

namespace {

// levels nested folders "d" below base, made and removed through
// descriptors: their paths are far too long for path-based calls.
void makeDeepTree(const QString &base, int levels)
{
    int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        ::mkdirat(fd, "d", 0755);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0)
        ::close(fd);
}

} // namespace

// Removing tens of thousands of folders from a disk takes minutes, so the
// tree lives on a memory file system mounted in the helper's own mount
// namespace: it is made through /proc/<helper>/root and goes away with the
// helper.
TEST_F(NamespacedHelperTest, ATreeThirtyThousandLevelsDeepIsRefusedWithoutACrash)
{
    TreeBuilder tree(env().base() + QStringLiteral("/deep"));
    tree.dir(QStringLiteral("."));
    const QByteArray mountPoint = QFile::encodeName(tree.base());
    stopHelper();
    m_helperChildSetup = [mountPoint] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tidewell-test", mountPoint.constData(), "tmpfs", 0, "mode=0755") != 0)
            ::_exit(97);
    };
    startHelper();
    const QString inHelper = QStringLiteral("/proc/%1/root").arg(m_helper->processId()) + tree.base();
    ASSERT_TRUE(QDir().mkpath(inHelper + QStringLiteral("/top")));
    makeDeepTree(inHelper + QStringLiteral("/top"), 30000);
    const QString top = tree.path(QStringLiteral("top"));

    const auto removal = call(kFileManagerRequestType, kRemoveItemSelector,
                              {url(top), listing(inHelper + QStringLiteral("/top"))});
    ASSERT_TRUE(removal.error);
    EXPECT_TRUE(removal.error->localizedDescription.contains(QStringLiteral("nested"))) << qPrintable(removal.error->localizedDescription);
    const auto copy = call(kFileManagerRequestType, kCopyItemSelector, {url(top), url(tree.path(QStringLiteral("copy")))});
    EXPECT_TRUE(copy.error);
    const auto secure =
        call(kSecureRemoverRequestType, kSecureRemoveSelector, {top, 0, listing(inHelper + QStringLiteral("/top"))});
    EXPECT_TRUE(secure.error);

    // Nothing half-done is left beside the tree, which is whole, and the
    // helper still serves.
    EXPECT_EQ(QDir(inHelper).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("top")});
    EXPECT_TRUE(QFileInfo(inHelper + QStringLiteral("/top/d/d/d")).isDir());
    EXPECT_FALSE(call(kPrivilegedTaskRequestType, kStateForTaskSelector, {QStringLiteral("/x")}).error);
}

TEST_F(HelperProcessTest, CopyingAFolderIntoItselfIsRefusedHoweverThePathIsSpelled)
{
    TreeBuilder tree(env().base() + QStringLiteral("/inside"));
    tree.file(QStringLiteral("folder/a.txt"), "a");
    const QString alias = tree.symlink(QStringLiteral("alias"), tree.path(QStringLiteral("folder")));
    ::chmod(QFile::encodeName(tree.base()).constData(), 0755);
    for (const QString &destination : {tree.path(QStringLiteral("folder/copy")), alias + QStringLiteral("/copy"),
                                       alias + QStringLiteral("/new/deeper/copy")}) {
        SCOPED_TRACE(qPrintable(destination));
        EXPECT_TRUE(call(kFileManagerRequestType, kCopyItemSelector, {url(tree.path(QStringLiteral("folder"))), url(destination)}).error);
        EXPECT_EQ(QDir(tree.path(QStringLiteral("folder"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("a.txt")});
    }
    // A link copied into the folder it leads to is not a folder inside itself.
    EXPECT_FALSE(call(kFileManagerRequestType, kCopyItemSelector, {url(alias), url(tree.path(QStringLiteral("folder/alias-copy")))}).error);
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("folder/alias-copy"))).isSymLink());
}

// Operations that would change nothing even if the rule failed (the mode and
// owner an item already has) or that make a new name, so the real system is
// never at risk.
TEST_F(HelperProcessTest, TheHelperRefusesProtectedItems)
{
    TreeBuilder tree(env().base() + QStringLiteral("/planted"));
    const QString planted = tree.file(QStringLiteral("profile.sh"), "evil");
    const QString target = QStringLiteral("/etc/tidewell-test-planted-%1").arg(::getpid());
    struct stat etc {};
    ASSERT_EQ(::stat("/etc", &etc), 0);
    const auto mode = call(kFileManagerRequestType, kChangeModeSelector, {int(etc.st_mode & 07777), url(QStringLiteral("/etc"))});
    const auto owner = call(kFileManagerRequestType, kChangeOwnerSelector, {QStringLiteral("root"), url(QStringLiteral("/usr"))});
    const auto copy = call(kFileManagerRequestType, kCopyItemSelector, {url(planted), url(target)});
    const auto deeper = call(kFileManagerRequestType, kCopyItemSelector, {url(planted), url(target + QStringLiteral("/x/y"))});
    const bool plantedThere = QFileInfo::exists(target);
    if (plantedThere)
        QDir(target).exists() ? QDir(target).removeRecursively() : QFile::remove(target);
    EXPECT_FALSE(plantedThere) << "a file was planted in /etc";
    for (const auto *reply : {&mode, &owner, &copy, &deeper}) {
        ASSERT_TRUE(reply->error);
        EXPECT_TRUE(reply->error->localizedDescription.contains(QStringLiteral("protects"))) << qPrintable(reply->error->localizedDescription);
    }
    // Under the temporary system root the same names are ordinary files.
    const QString shadow = TreeBuilder(env().root()).file(QStringLiteral("etc/hosts"));
    EXPECT_FALSE(call(kFileManagerRequestType, kRemoveItemSelector, {url(shadow), listing(shadow)}).error);
}

TEST_F(HelperProcessTest, APathIsExactlyTheBytesItsURLCarries)
{
    TreeBuilder tree(env().base() + QStringLiteral("/bytes"));
    tree.dir(QStringLiteral("."));
    const QByteArray folder = QFile::encodeName(tree.base());
    const QByteArray latin1Name = folder + "/caf\xe9"; // not UTF-8
    const int fd = ::open(latin1Name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QUrl url = QUrl::fromEncoded("file://" + latin1Name.toPercentEncoding("/"));
    ASSERT_TRUE(url.isValid());
    const auto removal = call(kFileManagerRequestType, kRemoveItemSelector, {url, listing(latin1Name)});
    EXPECT_FALSE(removal.error) << qPrintable(descriptionOf(removal.error));
    struct stat info {};
    EXPECT_NE(::lstat(latin1Name.constData(), &info), 0) << "the file with a non-UTF-8 name is still there";
}

#include "HelperAttackTest.moc"
