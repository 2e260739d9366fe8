#include "Platform/ServiceManagement/PolkitAuthority.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <mutex>

QDBusArgument &operator<<(QDBusArgument &argument, const tw::PolkitSubject &subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, tw::PolkitSubject &subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const tw::PolkitAuthorizationResult &result)
{
    argument.beginStructure();
    argument << result.isAuthorized << result.isChallenge << result.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, tw::PolkitAuthorizationResult &result)
{
    argument.beginStructure();
    argument >> result.isAuthorized >> result.isChallenge >> result.details;
    argument.endStructure();
    return argument;
}

namespace tw {

void registerPolkitTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<PolkitSubject>();
        qDBusRegisterMetaType<PolkitAuthorizationResult>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
    });
}

PolkitSubject unixProcessSubject(const PolkitProcess &process)
{
    PolkitSubject subject;
    subject.kind = QStringLiteral("unix-process");
    subject.details.insert(QStringLiteral("pid"), QVariant::fromValue(quint32(process.pid)));
    subject.details.insert(QStringLiteral("start-time"), QVariant::fromValue(quint64(process.startTime)));
    subject.details.insert(QStringLiteral("uid"), QVariant::fromValue(qint32(process.uid)));
    return subject;
}

DBusPolkitAuthority::DBusPolkitAuthority(QObject *parent) : QObject(parent), m_systemBus(true)
{
    registerPolkitTypes();
}

DBusPolkitAuthority::DBusPolkitAuthority(const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_connection(std::make_unique<QDBusConnection>(connection))
{
    registerPolkitTypes();
}

DBusPolkitAuthority::~DBusPolkitAuthority()
{
    if (m_systemBus && m_connection) {
        const QString name = m_connection->name();
        m_connection.reset();
        QDBusConnection::disconnectFromBus(name);
    }
}

bool DBusPolkitAuthority::isAvailable(QString *reason)
{
    if (m_systemBus && (!m_connection || !m_connection->isConnected())) {
        if (m_connection) {
            const QString name = m_connection->name();
            m_connection.reset();
            QDBusConnection::disconnectFromBus(name);
        }
        // A fresh name each time: Qt keeps a failed connection under its name.
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SystemBus, QStringLiteral("tidewell-polkit-%1").arg(++m_attempt)));
    }
    if (!m_connection->isConnected()) {
        if (reason)
            *reason = QStringLiteral("polkit cannot be asked (no system bus: %1)")
                          .arg(m_connection->lastError().message());
        return false;
    }
    return true;
}

void DBusPolkitAuthority::checkAuthorization(const PolkitProcess &process, const QString &actionId,
                                             bool allowUserInteraction, Callback callback)
{
    QString unavailable;
    if (!isAvailable(&unavailable)) {
        callback({false, unavailable});
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPolkitService, kPolkitAuthorityPath,
                                                       kPolkitAuthorityInterface, QStringLiteral("CheckAuthorization"));
    call.setInteractiveAuthorizationAllowed(false);
    const quint32 flags = allowUserInteraction ? 1u : 0u; // AllowUserInteraction
    call << QVariant::fromValue(unixProcessSubject(process)) << actionId
         << QVariant::fromValue(QMap<QString, QString>()) << flags << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_connection->asyncCall(call, kTimeoutMs), this);
    const qint64 pid = process.pid;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, pid, allowUserInteraction, callback = std::move(callback)] {
                watcher->deleteLater();
                const QDBusPendingReply<PolkitAuthorizationResult> reply = *watcher;
                if (reply.isError()) {
                    callback({false, QStringLiteral("polkit did not answer: %1").arg(reply.error().message())});
                    return;
                }
                const PolkitAuthorizationResult result = reply.value();
                if (result.isAuthorized) {
                    callback({true, {}});
                    return;
                }
                // polkit answers a challenge it could put to nobody (no
                // agent is registered for the subject's session) as it is;
                // a dialog the person closed comes back marked dismissed.
                if (result.isChallenge && allowUserInteraction) {
                    callback({false, QStringLiteral("No polkit authentication agent is running in the session of "
                                                    "process %1 to ask for an administrator's password; start "
                                                    "your desktop's polkit agent, or run \"pkttyagent --process "
                                                    "%1\" in a terminal, then try again")
                                         .arg(pid)});
                    return;
                }
                if (result.details.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true")) {
                    callback({false, QStringLiteral("the administrator's authentication was cancelled")});
                    return;
                }
                callback({false, result.isChallenge
                                     ? QStringLiteral("polkit wants an administrator to authenticate, and nobody did")
                                     : QStringLiteral("polkit did not authorise the connection")});
            });
}

} // namespace tw
