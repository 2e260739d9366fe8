#pragma once
// Service connections over Unix stream sockets: the stand-in for named
// system services. A service named N listens at <root>/var/run/N (the system
// root of SearchPaths.h), or at $TIDEWELL_HELPER_SOCKET / an explicit path.
//
// Listener: accepts peers, reads their credentials (SO_PEERCRED), lets a
// filter refuse them at once and an authoriser decide on each connection
// (possibly taking its time, as asking the user does), and hands every
// received message and every peer error to the event handler. Messages are
// answered through Message::sendReply, from any thread, at most once, on the
// peer they came from. It reads frames of at most kMaximumRequestFrameSize
// bytes, holds a bounded number of bytes per peer and in all, and keeps
// listening when accepting fails (no descriptors left, say).
//
// Slots: it serves at most kMaximumPeers authorised peers at once, and at
// most kMaximumPeersPerUser of one user other than root; connections still
// being authorised have slots of their own (kMaximumAuthorising) and do not
// count. A connection with no request for the idle timeout (60 s) is closed;
// one whose request is still being carried out is not. When every slot is
// taken, a new authorised peer takes the slot of the connection idle the
// longest (its client reconnects when it next sends); when none is idle, the
// new peer is refused and told why.
//
// One process per authorised connection: a peer that needed authorisation
// (any peer but root and the listener's own user, when an authoriser is set)
// is served only while its end of the socket is held by the peer process
// alone. That is checked when the authorisation ends and again before each
// request is handed on; a socket another process also holds (passed on, or
// inherited across fork) is refused, so an authorisation given to one
// process serves no other.
//
// Connection: the client end. Connects on first use (and again after the
// socket closed), sends messages from any thread and calls each reply
// handler once, on the thread the Connection lives on. When the socket
// closes or cannot be reached every pending handler receives the
// connection-invalid error, or with the reason the service gave when it
// refused the connection.
//
// Both objects live on one thread with an event loop (the main thread in
// practice) and must be destroyed there.

#include "Platform/Foundation/Error.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;
class QLocalSocket;

namespace tw::xpc {

inline const QString kConnectionInvalidDescription = QStringLiteral("Connection invalid");
// The key under which a reply carries an operation's error description.
inline const QString kErrorDescriptionKey = QStringLiteral("XPCErrorDescription");

// The socket path of a service: $TIDEWELL_HELPER_SOCKET when set, else
// rootPath("/var/run/<serviceName>").
QString servicePath(const QString &serviceName);

struct PeerCredentials {
    pid_t pid = -1;
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    // The process's start time in clock ticks since boot (field 22 of
    // /proc/<pid>/stat), read when the connection was accepted; 0 when
    // unknown. With the pid it names one process for good.
    quint64 startTime = 0;
};

// Whether the other end of the connected Unix socket fd is held by the
// process pid and no other (from the kernel's socket diagnostics and every
// process's descriptor table). False when it cannot be told. procRoot as
// below.
bool socketHeldOnlyBy(int fd, pid_t pid, const QString &procRoot = QStringLiteral("/proc"));

// The start time of a process as PeerCredentials::startTime counts it, or 0.
// procRoot: where /proc is (tests point it at a fixture).
quint64 processStartTime(pid_t pid, const QString &procRoot = QStringLiteral("/proc"));

class PeerConnection;
struct ReplyChannel;

// A received message. Copies share one reply: whichever copy answers first
// sends it, later answers are dropped. Dropping every copy without answering
// leaves the request unanswered.
class Message {
public:
    Message() = default;
    QVariantMap dictionary() const { return m_dictionary; }
    PeerCredentials peer() const;
    // Thread-safe. False when already answered or when the peer has gone.
    bool sendReply(const QVariantMap &reply) const;
    bool isValid() const { return bool(m_state); }

private:
    friend class PeerConnection;
    struct State;
    QVariantMap m_dictionary;
    std::shared_ptr<State> m_state;
};

struct Event {
    enum class Type { Message, Error };
    Type type = Type::Error;
    Message message;          // Type::Message
    QString errorDescription; // Type::Error
};

class Listener : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaximumPeers = 64;
    static constexpr int kMaximumPeersPerUser = 16;
    static constexpr int kMaximumAuthorising = 64;
    static constexpr int kDefaultIdleTimeoutMs = 60 * 1000;
    // What all peers together may have sent that is not yet a whole frame.
    static constexpr qint64 kMaximumBufferedBytes = 16ll * 1024 * 1024;
    // Replies a peer leaves unread beyond this close its connection.
    static constexpr qint64 kMaximumUnsentBytes = 256ll * 1024 * 1024;

    using PeerFilter = std::function<bool(const PeerCredentials &peer)>;
    using EventHandler = std::function<void(const Event &event)>;
    // Called once per connection that passed the filter. Calls done once, on
    // the listener's thread (now or later), with an empty refusal to serve the connection or
    // with the reason it is refused; the reason is sent to the peer before
    // its connection is closed. Nothing the peer sends is read before then.
    using AuthorizationDone = std::function<void(const QString &refusal)>;
    using PeerAuthorizer = std::function<void(const PeerCredentials &peer, AuthorizationDone done)>;

    explicit Listener(QString socketPath, QObject *parent = nullptr);
    ~Listener() override;

    // Creates the socket (its folder too, mode 0755, when missing). Refuses
    // to take over a socket another process still listens on. The socket is
    // open to its owner and, when the group exists, the administrators'
    // group (sudo, wheel or admin): mode 0660.
    bool listen(Error *error = nullptr);
    QString socketPath() const { return m_path; }

    // A refused peer is disconnected before any of its messages is read.
    void setPeerFilter(PeerFilter filter) { m_filter = std::move(filter); }
    // Applies to peers accepted from then on; without one, every peer the
    // filter lets through is served.
    void setPeerAuthorizer(PeerAuthorizer authorizer) { m_authorizer = std::move(authorizer); }
    // Authorised peers being served.
    int peerCount() const;
    // Applies to peers accepted from then on.
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    // Applies to peers accepted from then on.
    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }

    struct Shared;

private:
    void acceptPending();
    void adopt(int fd);
    void acceptAndDrop();

    QString m_path;
    int m_fd = -1;
    int m_reserveFd = -1; // given up to accept (and close) a peer when descriptors run out
    QSocketNotifier *m_notifier = nullptr;
    PeerFilter m_filter;
    PeerAuthorizer m_authorizer;
    EventHandler m_handler;
    int m_idleTimeoutMs = kDefaultIdleTimeoutMs;
    std::shared_ptr<Shared> m_shared;
};

class Connection : public QObject {
    Q_OBJECT
public:
    struct Reply {
        bool isError = false;
        QString errorDescription; // isError
        QVariant body;            // otherwise: the reply value as received
    };
    using ReplyHandler = std::function<void(const Reply &reply)>;

    explicit Connection(QString socketPath, QObject *parent = nullptr);
    ~Connection() override;

    QString socketPath() const { return m_path; }

    // Any thread. The handler (may be empty) runs on this object's thread.
    void send(const QVariantMap &message, ReplyHandler handler);

private:
    void sendOnOwnThread(const QVariantMap &message, ReplyHandler handler);
    bool ensureConnected();
    void readAvailable();
    void failAll(const QString &description);

    QString m_path;
    QLocalSocket *m_socket = nullptr;
    QString m_refusal; // why the service closed the connection, when it said
    struct Reader;
    std::unique_ptr<Reader> m_reader;
    quint64 m_nextIdentifier = 1;
    QHash<quint64, ReplyHandler> m_pending;
};

} // namespace tw::xpc
