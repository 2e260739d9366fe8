/*
 * Turns a question about a process into an asynchronous D-Bus call, and polkit's reply into an
 * outcome callers can act on. checkAuthorization gets its connection through isAvailable, sends
 * the call and hands the reply to answerFor; a failed connection or call becomes NoAnswer. The
 * stream operators define the wire format and must be registered before anything is marshalled,
 * which both constructors see to. A system bus connection opened here is also closed here, while
 * one handed in is never replaced or disconnected by name.
 */
#include "Platform/ServiceManagement/PolkitAuthority.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <mutex>

// The order of the fields is the wire format: it must match the reading operator and the signature
// polkit expects.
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

// The two booleans have the same D-Bus type, so swapping them would break no signature check but
// would read a challenge as an authorisation.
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
    // Authorities may be created on several threads; call_once lets one register while the others
    // wait.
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
    // Inside a{sv} each value travels with its own type, so the casts choose what polkit receives:
    // u, t and i. The start time tells the process from a later one that was given the same pid.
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
        // The name is copied first, because it is needed after the handle holding it is gone.
        const QString name = m_connection->name();
        m_connection.reset();
        QDBusConnection::disconnectFromBus(name);
    }
}

bool DBusPolkitAuthority::isAvailable(QString *reason)
{
    // Only the system bus is reconnected. A connection that was handed in and has dropped falls
    // through to the error below.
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
        // Here the callback runs before checkAuthorization returns; otherwise it runs later from
        // the event loop. Callers must cope with both.
        callback({false, unavailable, Outcome::NoAnswer});
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPolkitService, kPolkitAuthorityPath,
                                                       kPolkitAuthorityInterface, QStringLiteral("CheckAuthorization"));
    // This is the D-Bus message's own flag, separate from polkit's AllowUserInteraction in the
    // flags below.
    call.setInteractiveAuthorizationAllowed(false);
    const quint32 flags = allowUserInteraction ? 1u : 0u; // AllowUserInteraction
    call << QVariant::fromValue(unixProcessSubject(process)) << actionId
         << QVariant::fromValue(QMap<QString, QString>()) << flags << QString();
    // The explicit 300000 ms replaces D-Bus's much shorter default, which would run out while
    // someone types. The watcher is this object's child, so destroying the authority drops a
    // pending question without calling back.
    auto *watcher = new QDBusPendingCallWatcher(m_connection->asyncCall(call, kTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, allowUserInteraction, callback = std::move(callback)] {
                // Deletion is deferred because the watcher is still emitting the signal that runs
                // this code.
                watcher->deleteLater();
                const QDBusPendingReply<PolkitAuthorizationResult> reply = *watcher;
                // A timeout and a reply of another signature count as errors too.
                if (reply.isError()) {
                    callback({false, QStringLiteral("polkit did not answer: %1").arg(reply.error().message()),
                              Outcome::NoAnswer});
                    return;
                }
                callback(answerFor(reply.value(), allowUserInteraction));
            });
}

// The order of the tests matters. A result that is both dismissed and a challenge gives Cancelled;
// with the challenge tested first, it would give NoAgent when interaction was allowed.
PolkitAuthority::Answer PolkitAuthority::answerFor(const PolkitAuthorizationResult &result, bool allowUserInteraction)
{
    if (result.isAuthorized)
        return {true, {}, Outcome::Authorized};
    // A dialog the person closed comes back marked dismissed.
    if (result.details.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true"))
        return {false, QStringLiteral("the password question was cancelled"), Outcome::Cancelled};
    if (result.isChallenge) {
        // Allowed to ask, polkit answers a challenge it could put to nobody
        // (no agent is registered for the subject) as it is.
        if (allowUserInteraction)
            return {false, QStringLiteral("no polkit authentication agent runs for this process"), Outcome::NoAgent};
        return {false, QStringLiteral("polkit wants someone to authenticate first"), Outcome::Challenge};
    }
    return {false, QStringLiteral("polkit did not authorise it"), Outcome::Refused};
}

} // namespace tw
