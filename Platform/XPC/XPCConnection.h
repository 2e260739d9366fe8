#pragma once
// Service connections over Unix stream sockets: the stand-in for named
// system services. A service named N listens at <root>/var/run/N (the system
// root of SearchPaths.h), or at $TIDEWELL_HELPER_SOCKET / an explicit path.
//
// Listener: accepts peers, reads their credentials (SO_PEERCRED), lets a
// filter refuse them, and hands every received message and every peer error
// to the event handler. Messages are answered through Message::sendReply,
// from any thread, at most once, on the peer they came from.
//
// Connection: the client end. Connects on first use (and again after the
// socket closed), sends messages from any thread and calls each reply
// handler once, on the thread the Connection lives on. When the socket
// closes or cannot be reached every pending handler receives the
// connection-invalid error.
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

class QLocalServer;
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
};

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
    using PeerFilter = std::function<bool(const PeerCredentials &peer)>;
    using EventHandler = std::function<void(const Event &event)>;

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
    // Applies to peers accepted from then on.
    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }

private:
    void acceptPending();

    QString m_path;
    QLocalServer *m_server = nullptr;
    PeerFilter m_filter;
    EventHandler m_handler;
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
    struct Reader;
    std::unique_ptr<Reader> m_reader;
    quint64 m_nextIdentifier = 1;
    QHash<quint64, ReplyHandler> m_pending;
};

} // namespace tw::xpc
