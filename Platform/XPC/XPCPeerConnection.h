#pragma once
// One accepted peer of a Listener, and the channel its messages are answered
// through. Used by the listener only.

#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCListener.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>

class QSocketNotifier;

namespace tw::xpc {

struct ReplyChannel {
    std::mutex mutex;
    PeerConnection *peer = nullptr; // cleared when the peer goes away
    PeerCredentials credentials;
    std::atomic<int> outstanding{0}; // requests handed on and not yet answered
};

struct Message::State {
    std::shared_ptr<ReplyChannel> channel;
    quint64 identifier = 0;
    std::atomic<bool> answered{false};
};

struct PeerSettings {
    Listener::EventHandler handler;
    int idleTimeoutMs = 0;
    int authorizationTimeoutMs = 0;
    Listener::ProcessStartTimeReader startTimeOf;
    Listener::ProcessCheck processCheck;
    PeerLooks *looks = nullptr; // where the process check runs
};

// One accepted peer, on the listener's thread. Reads with recvmsg so that
// each read carries the credentials of the process that wrote the bytes;
// writes through its own queue.
class PeerConnection : public QObject {
public:
    PeerConnection(int fd, PeerCredentials credentials, PeerSettings settings,
                   std::shared_ptr<Listener::Shared> shared, QObject *parent);

    ~PeerConnection() override;

    // Idle: served, and no request of it is being carried out.
    bool isIdle() const { return m_served && !m_closed && !m_checking && m_channel->outstanding.load() == 0; }
    qint64 idleFor() const { return m_lastActivity.elapsed(); }
    uid_t uid() const { return m_channel->credentials.uid; }

    // Gives its slot to a new peer: the client reconnects when it next sends.
    void evict();

    void write(const QByteArray &frame);

    // Serves the peer at once, or once the authoriser has said so.
    void start(const Listener::PeerAuthorizer &authorizer);

private:
    void detach();

    void releaseSlot();

    // Counts bytes received (or, negative, taken as frames) against the
    // user's share; root has none.
    void account(qint64 bytes);

    void releaseBufferedBytes();

    void closeDescriptor();

    void abort();

    void flush();

    // After a refusal is sent: the peer may still be writing the request it
    // sent before it read the refusal, and a socket closed under its writes
    // makes its next write fail and its unread refusal go with it. So our
    // side of the stream ends and what the peer still sends is read and
    // dropped until it closes, for a few seconds and a frame's worth at most.
    void linger();

    void dropWhileLingering();

    // Whether the process the connection was authorised for still runs:
    // its pid names a process with the start time it had when it connected.
    // Refuses the connection when not. Looks at that one process only.
    bool boundProcessLives();

    // Before a request of the process the connection was authorised for is
    // handed on: whether it may be served now (it runs, and there is no
    // process check). Otherwise false, and the check is started on a thread
    // of its own (the request waits for processChecked), or the connection
    // is refused.
    bool checkBoundProcess();
    // The process check's answer (nullopt: none in time): the request that
    // waited is handed on, or the connection refused.
    void processChecked(const std::optional<QString> &refusal);

    // Takes a slot of the pool (or the slot of an idle connection) and serves
    // the peer, or refuses it when none can be had. Root takes none.
    void takeSlot();

    // An authorised connection stays open while its process runs; any other
    // closes once idle for the timeout.
    void checkIdle();

    void authorisationEnded(const QString &refusal);

    // Tells the peer why (as an error for request 0, which no client uses)
    // and closes once that is sent.
    void refuse(const QString &reason);

    void readAvailable();

    // Reads at most `wanted` bytes written by one process. Returns how many,
    // or 0 when nothing waits or the connection is closed or refused.
    qsizetype receive(qsizetype wanted);

    // The credentials the kernel attached to a read; descriptors a peer
    // passed are closed, never used.
    static std::optional<ucred> writerOf(msghdr &message);

    // Whether bytes of an authorised connection were written by the process
    // it was authorised for; refuses the connection when not.
    bool writtenByPeer(const std::optional<ucred> &writer);

    // Hands on the whole frames received, once served, each of an
    // authorised connection once its process has been checked. False when
    // the connection is gone or being closed.
    bool dispatchFrames();

    void closed();

    int m_fd;
    PeerSettings m_settings;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_outgoing;
    qsizetype m_sent = 0; // bytes of m_outgoing already sent
    std::shared_ptr<ReplyChannel> m_channel;
    std::shared_ptr<Listener::Shared> m_shared;
    FrameReader m_reader;
    QElapsedTimer m_lastActivity;
    bool m_bound = false; // served only while its process, and no other, uses it
    bool m_checking = false; // the process check runs; the next request waits for it
    bool m_checked = false;  // the process check passed for the next request
    bool m_holdsUserSlot = false;
    bool m_authorising = false;
    bool m_served = false;
    bool m_refused = false;
    bool m_closeWhenSent = false;
    bool m_lingering = false; // refused: the peer's last bytes are read and dropped
    qsizetype m_dropped = 0;
    bool m_closed = false;
};

} // namespace tw::xpc
