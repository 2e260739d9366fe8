#pragma once
// Asking polkit whether a process may perform an action: the authority's
// CheckAuthorization method (org.freedesktop.PolicyKit1 on the system bus,
// object /org/freedesktop/PolicyKit1/Authority) for the subject
// "unix-process" named by pid, start time and uid. With user interaction
// allowed, polkit asks the session's authentication agent, which may take
// as long as the person takes; the answer comes back asynchronously.
//
// PolkitAuthority is the interface the root helper uses; DBusPolkitAuthority
// answers it over a D-Bus connection (the system bus unless one is given, so
// tests can point it at a fake authority on a private bus). The marshalled
// types are public so that such a fake can speak the same signature.
//
// Lives on, and calls back on, the thread it was created on (one with an
// event loop).

#include <QDBusArgument>
#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace tw {

inline const QString kPolkitService = QStringLiteral("org.freedesktop.PolicyKit1");
inline const QString kPolkitAuthorityPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
inline const QString kPolkitAuthorityInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");

// (sa{sv}): kind and details.
struct PolkitSubject {
    QString kind;
    QVariantMap details;
};

// (bba{ss}): is_authorized, is_challenge, details.
struct PolkitAuthorizationResult {
    bool isAuthorized = false;
    bool isChallenge = false;
    QMap<QString, QString> details;
};

struct PolkitProcess {
    pid_t pid = -1;
    quint64 startTime = 0;
    uid_t uid = uid_t(-1);
};

// The subject "unix-process" for a process: pid (uint32), start-time
// (uint64), uid (int32).
PolkitSubject unixProcessSubject(const PolkitProcess &process);

class PolkitAuthority {
public:
    // How a question ended. Challenge: polkit would want someone to
    // authenticate, and was not allowed to ask (a question without user
    // interaction). NoAgent: it was allowed to ask, but no authentication
    // agent serves the subject. Cancelled: the agent's dialog was dismissed.
    // Refused: polkit said no (a rule, or a password that was not given
    // correctly). NoAnswer: polkit could not be asked or did not answer.
    enum class Outcome { Authorized, Challenge, NoAgent, Cancelled, Refused, NoAnswer };
    struct Answer {
        bool authorized = false;
        QString reason; // why not, when not authorised
        Outcome outcome = Outcome::NoAnswer;
    };
    using Callback = std::function<void(const Answer &answer)>;

    virtual ~PolkitAuthority() = default;
    // Whether an authority can be asked at all (false: no system bus, say);
    // *reason says why not.
    virtual bool isAvailable(QString *reason = nullptr) = 0;
    // Calls back once, on this object's thread.
    virtual void checkAuthorization(const PolkitProcess &process, const QString &actionId,
                                    bool allowUserInteraction, Callback callback) = 0;

    // The answer polkit's result stands for.
    static Answer answerFor(const PolkitAuthorizationResult &result, bool allowUserInteraction);
};

class DBusPolkitAuthority : public QObject, public PolkitAuthority {
    Q_OBJECT
public:
    // Without a connection: the system bus, connected on first use and again
    // whenever it is not connected.
    explicit DBusPolkitAuthority(QObject *parent = nullptr);
    DBusPolkitAuthority(const QDBusConnection &connection, QObject *parent = nullptr);
    ~DBusPolkitAuthority() override;

    bool isAvailable(QString *reason = nullptr) override;
    void checkAuthorization(const PolkitProcess &process, const QString &actionId, bool allowUserInteraction,
                            Callback callback) override;

    // How long an answer may take (a person typing a password).
    static constexpr int kTimeoutMs = 5 * 60 * 1000;

private:
    std::unique_ptr<QDBusConnection> m_connection;
    bool m_systemBus = false;
    int m_attempt = 0;
};

// Registers the marshalled types with Qt's meta-type system and D-Bus.
void registerPolkitTypes();

} // namespace tw

Q_DECLARE_METATYPE(tw::PolkitSubject)
Q_DECLARE_METATYPE(tw::PolkitAuthorizationResult)

QDBusArgument &operator<<(QDBusArgument &argument, const tw::PolkitSubject &subject);
const QDBusArgument &operator>>(const QDBusArgument &argument, tw::PolkitSubject &subject);
QDBusArgument &operator<<(QDBusArgument &argument, const tw::PolkitAuthorizationResult &result);
const QDBusArgument &operator>>(const QDBusArgument &argument, tw::PolkitAuthorizationResult &result);
