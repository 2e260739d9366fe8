// The desktop transport against a stand-in notification service on a private
// bus of the test's own: what Notify carries, and clicks reaching the
// gateway's click path for our ids only.

#include "LoginHelper/OPXNotificationTransport.h"
#include "LoginHelper/OPXUserNotificationCenter.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "Platform/LaunchServices/Workspace.h"
#include "Platform/LaunchServices/WorkspaceFake.h"
#include "tests/loginhelper/HelperTestSupport.h"
#include "tests/support/TreeBuilder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Answers Notify with ids from 41 on and keeps each call's arguments.
class StandInService : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    // Answers by member name alone, without checking path or interface. Returning false leaves the
    // call unhandled, and Qt then answers the caller with an error.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("Notify")) {
            calls.append(message.arguments());
            // The id stays a uint so that the reply has the D-Bus type a Notify caller expects.
            // The increment comes after the read: the first reply carries 41 and leaves nextId at
            // 42.
            connection.send(message.createReply(QVariant::fromValue(nextId++)));
            return true;
        }
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QStringList{QStringLiteral("actions"), QStringLiteral("body")}));
            return true;
        }
        return false;
    }
    QList<QVariantList> calls;
    uint nextId = 41;
};

class NotificationServiceTest : public tw::test::HelperTest {
protected:
    void SetUp() override
    {
        HelperTest::SetUp();
        const QString address = QStringLiteral("unix:path=") + env().base() + QStringLiteral("/session_bus");
        // --nofork keeps the daemon as this QProcess's own child, so kill() in TearDown reaches
        // it. The printed address is what waitForReadyRead waits for, so no connection is tried
        // before the daemon has spoken.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address,
                                                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted(10000));
        ASSERT_TRUE(m_daemon.waitForReadyRead(10000)) << "the private bus did not start";
        // Service and client get separate connections, so calls and signals really cross the bus.
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs and has to cope
        // with null buses.
        m_serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("stand-in")));
        m_clientBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("client")));
        ASSERT_TRUE(m_serviceBus->isConnected() && m_clientBus->isConnected());
        // The object is in place before the name is claimed, so whoever finds the name also finds
        // something that answers.
        ASSERT_TRUE(m_serviceBus->registerVirtualObject(kPath, &m_service));
        ASSERT_TRUE(m_serviceBus->registerService(kService));

        tw::RunningApplications::setShared(m_running);
        tw::Workspace::setShared(m_workspace);
        // A minimal application bundle under the test root, so that a click has a main application
        // to start.
        tw::test::TreeBuilder tree(env().rootPath(QStringLiteral("Applications/Tidewell.app/Contents")));
        tree.file(QStringLiteral("Info.plist"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                  "<string>com.zavrin.Tidewell</string><key>CFBundleExecutable</key><string>T</string></dict></plist>");
        tree.file(QStringLiteral("MacOS/T"), "#!/bin/sh\n");

        auto transport = std::make_unique<OPXDesktopNotificationTransport>(*m_clientBus);
        // The center takes ownership on the next statement; this raw pointer stays usable only
        // until m_center is reset.
        m_transport = transport.get();
        m_center = std::make_unique<OPXUserNotificationCenter>(
            std::move(transport),
            std::make_unique<OPXNotificationScheduler>(env().base() + QStringLiteral("/Scheduled.plist"), 60000));
        m_transport->setDeliveredCallback([this](const OPXUserNotification &n) { delivered.append(n); });
    }
    void TearDown() override
    {
        // The center goes first, and the transport with it, while the bus connection and the
        // shared fakes it was given still exist.
        m_center.reset();
        tw::Workspace::setShared(nullptr);
        tw::RunningApplications::setShared(nullptr);
        m_serviceBus.reset();
        m_clientBus.reset();
        // Qt keeps connections by name for the whole process. Without this, connectToBus in the
        // next test's SetUp would hand back the old connection to a daemon that is gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        // The daemon is stopped before the base class tears down, since its socket lies under
        // env().base().
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
        HelperTest::TearDown();
    }

    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
        signal.setArguments(arguments);
        ASSERT_TRUE(m_serviceBus->send(signal));
    }

    // Lets the bus carry what is under way (a signal we expect nothing from).
    void settle()
    {
        // D-Bus keeps the order of messages from one sender, so once the reply to this ping is in,
        // the signals sent before it have reached the client too. GetCapabilities is used because
        // it adds nothing to `calls`.
        const QDBusMessage ping = QDBusMessage::createMethodCall(m_serviceBus->baseService(), kPath, kService,
                                                                 QStringLiteral("GetCapabilities"));
        const QDBusPendingCall pending = m_clientBus->asyncCall(ping);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 5000));
        // Extra turns of the event loop for handlers that are queued but have not run yet.
        QTest::qWait(100);
    }

    QProcess m_daemon;
    StandInService m_service;
    std::unique_ptr<QDBusConnection> m_serviceBus, m_clientBus;
    std::shared_ptr<tw::RunningApplicationsFake> m_running = std::make_shared<tw::RunningApplicationsFake>();
    std::shared_ptr<tw::WorkspaceFake> m_workspace = std::make_shared<tw::WorkspaceFake>();
    OPXDesktopNotificationTransport *m_transport = nullptr;
    std::unique_ptr<OPXUserNotificationCenter> m_center;
    QList<OPXUserNotification> delivered;
};

} // namespace

TEST_F(NotificationServiceTest, NotifyCarriesTextsActionsAndSound)
{
    OPXUserNotification n;
    n.title = QStringLiteral("Running low on disk space");
    n.subtitle = QStringLiteral("<b>Startup Disk</b>");
    n.informativeText = QStringLiteral("Free up space & relax");
    n.actionButtonTitle = QStringLiteral("Clean");
    n.soundName = QStringLiteral("default");
    m_transport->deliver(n);
    // Delivery completes through the event loop, so the test waits for the callback before it
    // looks at the recorded call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.isEmpty(); }, 5000));
    ASSERT_EQ(m_service.calls.size(), 1);
    const QVariantList &call = m_service.calls.first();
    ASSERT_EQ(call.size(), 8);
    EXPECT_EQ(call[0].toString(), QStringLiteral("Tidewell"));
    // Zero replaces no earlier notification, so the service shows a new one.
    EXPECT_EQ(call[1].toUInt(), 0u);
    EXPECT_EQ(call[3].toString(), n.title);
    // Subtitle and informative text share the body, one per line. Markup characters are escaped,
    // so "<b>" shows as typed instead of turning the text bold.
    EXPECT_EQ(call[4].toString(), QStringLiteral("&lt;b&gt;Startup Disk&lt;/b&gt;\nFree up space &amp; relax"));
    // Actions come in pairs of key and label: "default" is the click on the body and has no label,
    // "launch" is the button with the notification's own title.
    EXPECT_EQ(call[5].toStringList(), (QStringList{QStringLiteral("default"), QString(), QStringLiteral("launch"),
                                                   QStringLiteral("Clean")}));
    // The map arrives as a still packed QDBusArgument, which a plain toMap() would not unpack.
    const QVariantMap hints = qdbus_cast<QVariantMap>(call[6]);
    // The sound name "default" is translated to a themed sound name, not passed on as it is.
    EXPECT_EQ(hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_EQ(call[7].toInt(), -1);
    EXPECT_EQ(delivered.first(), n);
}

// A click on our notification, by its body or its button, reaches the
// gateway's click path (no action name: the main application starts); a click
// on an id we never got, or on one the service closed, does nothing.
TEST_F(NotificationServiceTest, ActionInvokedReachesTheClickPathForOurIdsOnly)
{
    OPXUserNotification n;
    n.title = QStringLiteral("Overfilled");
    m_center->deliverNotification(n);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.isEmpty(); }, 5000));
    // nextId already points past the id just given out: after one Notify it is 42, so ours is 41.
    const uint id = m_service.nextId - 1;

    emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_workspace->launches().size() == 1; }, 5000));
    EXPECT_FALSE(m_workspace->launches().first().arguments.has_value());
    // The same id works a second time, so a click alone does not make the transport forget it.
    emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("launch")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_workspace->launches().size() == 2; }, 5000));

    // Three clicks that must do nothing: id 141 was never given out, "something-else" is no action
    // we offered, and the last repeats the first working click after the id was closed. The close
    // must therefore come before it.
    emitSignal(QStringLiteral("ActionInvoked"), {id + 100, QStringLiteral("default")});
    emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("something-else")});
    emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
    emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
    // There is no event to wait for when nothing should happen, so the bus is drained before the
    // count is checked.
    settle();
    EXPECT_EQ(m_workspace->launches().size(), 2);
}
