#pragma once
// The service end of service connections over Unix stream sockets: the
// stand-in for named system services. A service named N listens at
// <root>/var/run/N (the system root of SearchPaths.h), or at
// $TIDEWELL_HELPER_SOCKET / an explicit path.
//
// Listener: accepts peers, reads their credentials (SO_PEERCRED), lets a
// filter refuse them at once and an authoriser decide on each connection
// (possibly taking its time, as asking the user does), and hands every
// received message and every peer error to the event handler. Messages are
// answered through Message::sendReply, from any thread, at most once, on the
// peer they came from. It reads frames of at most kMaximumRequestFrameSize
// bytes, holds a bounded number of bytes per peer and per user, and keeps
// listening when accepting fails (no descriptors left, say).
//
// Slots: root's connections are never refused for others' load, never give
// up their slot and take none from the pool. Every other user holds at most
// kMaximumPeersPerUser connections, those still being authorised included
// (an authorisation waits at most the authorisation timeout, 120 s), and at
// most kMaximumPeers of such users' connections are served.
// When the pool is full, a new peer takes the slot of the connection idle
// the longest among its own user's and those of users holding more slots
// than its user (that client reconnects when it next sends); when none is
// idle, the new peer is refused and told why.
//
// Idle: a connection served without needing authorisation (root's, the
// listener's own user's, or any when no authoriser is set) closes after the
// idle timeout (60 s) without a request, never while one of its requests is
// being carried out. An authorised connection stays open while its process
// runs, so its client is not asked to authorise again.
//
// Budgets: what a user other than root has sent that is not yet a whole
// frame counts against that user's share as it is received
// (kMaximumBufferedBytesPerUser; kMaximumBufferedBytesPerServedUser once the
// connection is served); the connection whose bytes go over it is closed.
// Before a peer is served, a frame longer than kMaximumUnservedFrameSize is
// read no further than its length until it is.
//
// One process per authorised connection: a peer that needed authorisation
// (any peer but root and the listener's own user, when an authoriser is set)
// is the process named by its pid and start time when it connected. Each
// read carries the credentials of the process that wrote the bytes
// (SCM_CREDENTIALS); bytes another process wrote on the connection are
// refused. Before each request is handed on (and at each idle-timeout tick)
// the pid must still name the process with that start time; a connection
// whose process has ended or whose pid now names another process is closed.
// Before each request the process check (when set) looks at the same
// process too: what it runs now, against what it ran when it connected.
// None of these checks looks at any other process.
//
// Looks at a peer's files: the program a peer runs (/proc/<pid>/exe) and
// the filter are looked at when it is accepted, the process check before
// each of its requests, on threads of their own (PeerLooks), never on
// the listener's: a file on a mount that does not answer holds up nothing
// else. A look that has not answered within PeerLooks::kDefaultBoundMs
// refuses its peer (closed, or told why once served); a user all of whose
// looks' threads are stuck (PeerLooks::kMaximumThreadsPerUser, the uids of
// a subordinate range counted as one user) has its new peers and requests
// refused until one ends. Nothing else waits for them: root and other users
// are served meanwhile.
//
// Floods: the listener takes at most kAcceptsPerActivation connections per
// wake-up, so its peers are read in between. A user other than root keeps at
// most kMaximumPendingPerUser connections beyond its slots (being checked by
// the filter, or refused and being told so) and opens at most
// kConnectionsPerUserPerSecond per second after a burst of
// kConnectionBurstPerUser; its connections beyond those, and any beyond what
// all such users may hold together (the descriptor limit less a reserve kept
// for root), are closed as soon as accepted, before any look at the process,
// and so is any peer that hung up before it was accepted.
//
// The listener lives on one thread with an event loop (the main thread in
// practice) and must be destroyed there.

#include "Platform/Foundation/Error.h"
#include "Platform/XPC/XPCProcess.h"
#include "Platform/XPC/XPCSocket.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

namespace tw::xpc {

class PeerConnection;
class PeerLooks;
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
    // Served connections of users other than root.
    static constexpr int kMaximumPeers = 64;
    // Connections of one user other than root, authorising or served.
    static constexpr int kMaximumPeersPerUser = 16;
    static constexpr int kDefaultIdleTimeoutMs = 60 * 1000;
    static constexpr int kDefaultAuthorizationTimeoutMs = 120 * 1000;
    // What one user other than root may have sent, on all its connections,
    // that is not yet a whole frame.
    static constexpr qint64 kMaximumBufferedBytesPerUser = 4ll * 1024 * 1024;
    // The same, counted when the connection the bytes came on is served:
    // two requests of the longest kind.
    static constexpr qint64 kMaximumBufferedBytesPerServedUser = 32ll * 1024 * 1024;
    // Replies a peer leaves unread beyond this close its connection.
    static constexpr qint64 kMaximumUnsentBytes = 256ll * 1024 * 1024;
    // Connections of one user other than root held beyond its slots: being
    // checked by the filter, or refused and being told so.
    static constexpr int kMaximumPendingPerUser = 16;
    // New connections of one user other than root: a burst, then a rate.
    static constexpr int kConnectionBurstPerUser = 64;
    static constexpr int kConnectionsPerUserPerSecond = 32;
    // Connections taken in per wake-up of the listening socket.
    static constexpr int kAcceptsPerActivation = 64;

    using PeerFilter = std::function<bool(const PeerCredentials &peer)>;
    using EventHandler = std::function<void(const Event &event)>;
    // Called once per connection that passed the filter. Calls done once, on
    // the listener's thread (now or later), with an empty refusal to serve
    // the connection or with the reason it is refused; the reason is sent to
    // the peer before its connection is closed. Nothing the peer sends is
    // handed on before then (one frame of it may be read and held). A done
    // that comes after the authorisation timeout is ignored.
    using AuthorizationDone = std::function<void(const QString &refusal)>;
    using PeerAuthorizer = std::function<void(const PeerCredentials &peer, AuthorizationDone done)>;
    // The start time of a process (as processStartTime counts it), or 0 when
    // it has none (ended).
    using ProcessStartTimeReader = std::function<quint64(pid_t pid)>;

    explicit Listener(QString socketPath, QObject *parent = nullptr);
    ~Listener() override;

    // Creates the socket (its folder too, mode 0755, when missing). Refuses
    // to take over a socket another process still listens on. The socket is
    // open to its owner and, when the group exists, the administrators'
    // group (sudo, wheel or admin): mode 0660.
    bool listen(Error *error = nullptr);
    QString socketPath() const { return m_path; }

    // Why a process that needed authorisation is no longer served (its
    // program or its code changed, say), or empty to serve its request.
    // Called before each of its requests, on a thread of its own: must be
    // thread-safe. The request waits for its answer.
    using ProcessCheck = std::function<QString(const PeerCredentials &peer)>;

    // A refused peer is disconnected before any of its messages is read.
    // The filter runs on a thread of its own, after the look at the peer's
    // program (PeerCredentials::executableDevice/Inode are set), and must be
    // thread-safe.
    void setPeerFilter(PeerFilter filter) { m_filter = std::move(filter); }
    // Applies to peers accepted from then on; without one, every peer the
    // filter lets through is served.
    void setPeerAuthorizer(PeerAuthorizer authorizer) { m_authorizer = std::move(authorizer); }
    // Applies to peers accepted from then on.
    void setProcessCheck(ProcessCheck check) { m_processCheck = std::move(check); }
    // Peers being served, root's included.
    int peerCount() const;
    // Connections of a user other than root still open on the listener's
    // side, in any state (being checked, authorising, served, being refused).
    int connectionsOf(uid_t uid) const;
    // Applies to peers accepted from then on.
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    // How long an authorisation may take before the peer is refused. Applies
    // to peers accepted from then on.
    void setAuthorizationTimeout(int milliseconds) { m_authorizationTimeoutMs = milliseconds; }
    // Where peers' start times come from (processStartTime by default); the
    // only look at processes the listener takes. Applies to peers accepted
    // from then on.
    void setProcessStartTimeReader(ProcessStartTimeReader reader)
    {
        m_startTimeReader = reader ? std::move(reader) : [](pid_t pid) { return processStartTime(pid); };
    }
    // Applies to peers accepted from then on.
    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }

    struct Shared;

private:
    void acceptPending();
    void admit(int fd);
    void filtered(int fd, const PeerCredentials &credentials, bool passed);
    void adopt(int fd, const PeerCredentials &credentials);
    void acceptAndDrop();

    QString m_path;
    int m_fd = -1;
    int m_reserveFd = -1; // given up to accept (and close) a peer when descriptors run out
    QSocketNotifier *m_notifier = nullptr;
    PeerFilter m_filter;
    PeerLooks *m_looks = nullptr; // the looks at peers' programs and code
    QSet<int> m_filtering;        // descriptors of peers being looked at, until the look has answered
    ProcessCheck m_processCheck;
    PeerAuthorizer m_authorizer;
    EventHandler m_handler;
    int m_idleTimeoutMs = kDefaultIdleTimeoutMs;
    int m_authorizationTimeoutMs = kDefaultAuthorizationTimeoutMs;
    ProcessStartTimeReader m_startTimeReader;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tw::xpc
