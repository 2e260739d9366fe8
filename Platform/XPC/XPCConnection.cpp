#include "Platform/XPC/XPCConnection.h"

#include "Platform/Foundation/SearchPaths.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCObject.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QLocalSocket>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw::xpc {
namespace {

void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

bool fillAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address.sun_path))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// A connected socket descriptor, or -1 with errno set.
int connectTo(const QString &path)
{
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Creates the missing folders of a path with mode 0755; existing ones are
// left as they are.
bool makeFolders(const QByteArray &path)
{
    if (path.isEmpty())
        return true;
    struct stat info {};
    if (::stat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolders(path.left(slash)))
        return false;
    if (::mkdir(path.constData(), 0755) < 0 && errno != EEXIST)
        return false;
    ::chmod(path.constData(), 0755);
    return true;
}

gid_t administratorsGroup()
{
    for (const char *name : {"sudo", "wheel", "admin"}) {
        if (const group *entry = ::getgrnam(name))
            return entry->gr_gid;
    }
    return gid_t(-1);
}

} // namespace

QString servicePath(const QString &serviceName)
{
    const QString override = qEnvironmentVariable("TIDEWELL_HELPER_SOCKET");
    if (!override.isEmpty())
        return override;
    return rootPath(QStringLiteral("/var/run/") + serviceName);
}

// ---------------------------------------------------------------------------
// Listener side

quint64 processStartTime(pid_t pid, const QString &procRoot)
{
    if (pid <= 0)
        return 0;
    QFile file(procRoot + QStringLiteral("/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.read(4096);
    // "pid (name) state ppid ...": the name may hold anything, ")" included.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state); the start time is field 22.
    bool ok = false;
    const quint64 value = fields.value(19).toULongLong(&ok);
    return ok ? value : 0;
}

bool processExecutable(pid_t pid, dev_t *device, ino_t *inode)
{
    struct stat info {};
    if (pid <= 0 || ::stat(QStringLiteral("/proc/%1/exe").arg(pid).toLatin1().constData(), &info) != 0)
        return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

struct Listener::Shared {
    int peers = 0;  // peers being served, root's included
    int pooled = 0; // of which not root's: the slots of kMaximumPeers
    QList<PeerConnection *> pool;
    // Users other than root: connections authorising or served, and bytes
    // received that are not yet a whole frame.
    QHash<uid_t, int> slotsByUser;
    QHash<uid_t, qint64> bufferedByUser;
    // Users other than root: descriptors of their connections still open,
    // each user's and all together.
    QHash<uid_t, int> descriptorsByUser;
    int othersDescriptors = 0;
    // Users other than root: new connections they may still open now.
    struct Allowance {
        double connections = Listener::kConnectionBurstPerUser;
        qint64 at = 0;         // ms of `clock` when last topped up
        qint64 warnedAt = -1;  // when its refusals were last logged
    };
    QHash<uid_t, Allowance> allowances;
    QElapsedTimer clock;

    // What all users but root may hold together: the descriptor limit less a
    // reserve for root's connections and the helper's own work.
    static int othersDescriptorLimit()
    {
        rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return 1 << 20;
        const qint64 soft = qint64(qMin<rlim_t>(limit.rlim_cur, rlim_t(1) << 30));
        return int(soft - qBound(qint64(16), soft / 4, qint64(256)));
    }

    // Whether a new connection of `uid` (not root) may be taken in; counts
    // it against the user's allowance when so.
    bool admits(uid_t uid)
    {
        if (!clock.isValid())
            clock.start();
        const qint64 now = clock.elapsed();
        if (allowances.size() > 4096) {
            // Users back at their full burst need no entry.
            for (auto it = allowances.begin(); it != allowances.end();) {
                if (now - it->at >= 1000ll * kConnectionBurstPerUser / kConnectionsPerUserPerSecond)
                    it = allowances.erase(it);
                else
                    ++it;
            }
        }
        Allowance &allowance = allowances[uid];
        if (allowance.at == 0 && allowance.connections == kConnectionBurstPerUser)
            allowance.at = now;
        allowance.connections = qMin<double>(kConnectionBurstPerUser,
                                             allowance.connections
                                                 + double(now - allowance.at) * kConnectionsPerUserPerSecond / 1000.0);
        allowance.at = now;
        const char *over = nullptr;
        if (allowance.connections < 1)
            over = "opens connections faster than it may";
        else if (descriptorsByUser.value(uid) >= kMaximumPeersPerUser + kMaximumPendingPerUser)
            over = "holds as many connections as it may";
        else if (othersDescriptors >= othersDescriptorLimit())
            over = "would take descriptors kept for root";
        if (over) {
            // Once in a while: a flood must not flood the log too.
            if (allowance.warnedAt < 0 || now - allowance.warnedAt >= 10000) {
                allowance.warnedAt = now;
                qWarning("Service connection: user %d %s; closing its new connections for now", int(uid), over);
            }
            return false;
        }
        allowance.connections -= 1;
        ++descriptorsByUser[uid];
        ++othersDescriptors;
        return true;
    }

    void released(uid_t uid)
    {
        --othersDescriptors;
        if (--descriptorsByUser[uid] <= 0)
            descriptorsByUser.remove(uid);
    }
};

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

namespace {

struct PeerSettings {
    Listener::EventHandler handler;
    int idleTimeoutMs = 0;
    int authorizationTimeoutMs = 0;
    Listener::ProcessStartTimeReader startTimeOf;
    Listener::ProcessCheck processCheck;
};

// What one activation of a peer's socket reads at most, so that a peer that
// keeps sending does not keep the others waiting.
constexpr qsizetype kReadPerActivation = qsizetype(kMaximumRequestFrameSize) + 4;
constexpr qsizetype kReadChunk = 64 * 1024;
// How long a refused connection waits for its peer to close.
constexpr int kLingerMs = 5000;

} // namespace

// One accepted peer, on the listener's thread. Reads with recvmsg so that
// each read carries the credentials of the process that wrote the bytes;
// writes through its own queue.
class PeerConnection : public QObject {
public:
    PeerConnection(int fd, PeerCredentials credentials, PeerSettings settings,
                   std::shared_ptr<Listener::Shared> shared, QObject *parent)
        : QObject(parent), m_fd(fd), m_settings(std::move(settings)), m_channel(std::make_shared<ReplyChannel>()),
          m_shared(std::move(shared)), m_reader(kMaximumRequestFrameSize)
    {
        m_channel->peer = this;
        m_channel->credentials = credentials;
        m_readNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &PeerConnection::readAvailable);
        m_writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &PeerConnection::flush);
    }

    ~PeerConnection() override
    {
        detach();
        releaseSlot();
        releaseBufferedBytes();
        closeDescriptor();
    }

    // Idle: served, and no request of it is being carried out.
    bool isIdle() const { return m_served && !m_closed && m_channel->outstanding.load() == 0; }
    qint64 idleFor() const { return m_lastActivity.elapsed(); }
    uid_t uid() const { return m_channel->credentials.uid; }

    // Gives its slot to a new peer: the client reconnects when it next sends.
    void evict()
    {
        qInfo("Service connection: closing idle pid %d to serve a new peer", int(m_channel->credentials.pid));
        releaseSlot();
        abort();
    }

    void write(const QByteArray &frame)
    {
        if (m_fd < 0)
            return;
        m_lastActivity.restart();
        if (m_outgoing.size() - m_sent + frame.size() > Listener::kMaximumUnsentBytes) {
            qWarning("Service connection: pid %d leaves its replies unread; closing the connection",
                     int(m_channel->credentials.pid));
            abort();
            return;
        }
        m_outgoing.append(frame);
        flush();
    }

    // Serves the peer at once, or once the authoriser has said so.
    void start(const Listener::PeerAuthorizer &authorizer)
    {
        m_lastActivity.start();
        const uid_t uid = this->uid();
        if (uid != 0) {
            if (m_shared->slotsByUser.value(uid) >= Listener::kMaximumPeersPerUser) {
                qWarning("Service connection: refused pid %d: user %d has %d connections",
                         int(m_channel->credentials.pid), int(uid), Listener::kMaximumPeersPerUser);
                refuse(QStringLiteral("Too many connections of this user; close some and try again."));
                return;
            }
            ++m_shared->slotsByUser[uid];
            m_holdsUserSlot = true;
        }
        if (!authorizer) {
            takeSlot();
            return;
        }
        m_bound = uid != 0 && uid != ::geteuid();
        m_authorising = true;
        if (m_settings.authorizationTimeoutMs > 0) {
            QTimer::singleShot(m_settings.authorizationTimeoutMs, this, [this] {
                authorisationEnded(QStringLiteral("Not authorised: no answer came in time; try again."));
            });
        }
        QPointer<PeerConnection> self(this);
        authorizer(m_channel->credentials, [self](const QString &refusal) {
            if (self)
                self->authorisationEnded(refusal);
        });
    }

private:
    void detach()
    {
        std::lock_guard lock(m_channel->mutex);
        m_channel->peer = nullptr;
    }

    void releaseSlot()
    {
        m_authorising = false;
        if (m_served) {
            m_served = false;
            --m_shared->peers;
            if (uid() != 0) {
                --m_shared->pooled;
                m_shared->pool.removeOne(this);
            }
        }
        if (m_holdsUserSlot) {
            m_holdsUserSlot = false;
            if (--m_shared->slotsByUser[uid()] <= 0)
                m_shared->slotsByUser.remove(uid());
        }
    }

    // Counts bytes received (or, negative, taken as frames) against the
    // user's share; root has none.
    void account(qint64 bytes)
    {
        if (uid() == 0 || bytes == 0)
            return;
        qint64 &buffered = m_shared->bufferedByUser[uid()];
        buffered += bytes;
        if (buffered <= 0)
            m_shared->bufferedByUser.remove(uid());
    }

    void releaseBufferedBytes()
    {
        account(-m_reader.bufferedBytes());
        m_reader = FrameReader(kMaximumRequestFrameSize);
    }

    void closeDescriptor()
    {
        if (m_fd < 0)
            return;
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        // What the peer sent and nobody will read goes first (up to a frame's
        // worth), so that it sees the connection end rather than reset.
        QByteArray scratch(kReadChunk, Qt::Uninitialized);
        for (qsizetype drained = 0; drained < kReadPerActivation;) {
            const ssize_t got = ::recv(m_fd, scratch.data(), size_t(scratch.size()), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            drained += got;
        }
        ::close(m_fd);
        m_fd = -1;
        if (uid() != 0)
            m_shared->released(uid());
    }

    void abort()
    {
        if (m_fd < 0)
            return;
        closeDescriptor();
        closed();
    }

    void flush()
    {
        while (m_fd >= 0 && m_sent < m_outgoing.size()) {
            const ssize_t sent = ::send(m_fd, m_outgoing.constData() + m_sent, size_t(m_outgoing.size() - m_sent),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                m_sent += sent;
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (m_sent >= kReadChunk * 16) {
                    m_outgoing.remove(0, m_sent);
                    m_sent = 0;
                }
                m_writeNotifier->setEnabled(true);
                return;
            }
            abort();
            return;
        }
        if (m_fd < 0)
            return;
        m_outgoing.clear();
        m_sent = 0;
        m_writeNotifier->setEnabled(false);
        if (m_closeWhenSent)
            linger();
    }

    // After a refusal is sent: the peer may still be writing the request it
    // sent before it read the refusal, and a socket closed under its writes
    // makes its next write fail and its unread refusal go with it. So our
    // side of the stream ends and what the peer still sends is read and
    // dropped until it closes, for a few seconds and a frame's worth at most.
    void linger()
    {
        if (m_lingering || m_fd < 0)
            return;
        m_lingering = true;
        ::shutdown(m_fd, SHUT_WR);
        m_readNotifier->setEnabled(true);
        QTimer::singleShot(kLingerMs, this, [this] { abort(); });
    }

    void dropWhileLingering()
    {
        QByteArray scratch(kReadChunk, Qt::Uninitialized);
        for (;;) {
            const ssize_t got = ::recv(m_fd, scratch.data(), size_t(scratch.size()), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            m_dropped += qMax<ssize_t>(got, 0);
            if (got <= 0 || m_dropped > kReadPerActivation) {
                abort();
                return;
            }
        }
    }

    // Whether the process the connection was authorised for still runs:
    // its pid names a process with the start time it had when it connected.
    // Refuses the connection when not. Looks at that one process only.
    bool boundProcessLives()
    {
        if (!m_bound)
            return true;
        const PeerCredentials &peer = m_channel->credentials;
        const quint64 startTime = m_settings.startTimeOf(peer.pid);
        if (startTime != 0 && startTime == peer.startTime)
            return true;
        qWarning("Service connection: refused pid %d uid %d: its process has ended or its pid names another process",
                 int(peer.pid), int(peer.uid));
        refuse(QStringLiteral("Not authorised: the process this connection was authorised for has ended."));
        return false;
    }

    // Whether the process the connection was authorised for may still be
    // served: it runs, and the process check finds nothing against what it
    // runs now. Refuses the connection when not.
    bool boundProcessServed()
    {
        if (!m_bound)
            return true;
        const QString refusal = m_settings.processCheck ? m_settings.processCheck(m_channel->credentials) : QString();
        // Read after the check, so that the process checked was this one.
        if (!boundProcessLives())
            return false;
        if (refusal.isEmpty())
            return true;
        qWarning("Service connection: refused pid %d uid %d: %s", int(m_channel->credentials.pid),
                 int(m_channel->credentials.uid), qPrintable(refusal));
        refuse(refusal);
        return false;
    }

    // Takes a slot of the pool (or the slot of an idle connection) and serves
    // the peer, or refuses it when none can be had. Root takes none.
    void takeSlot()
    {
        const uid_t uid = this->uid();
        if (uid != 0 && m_shared->pooled >= Listener::kMaximumPeers) {
            // Only a connection of this user, or of a user holding more slots,
            // gives its slot up.
            const int own = m_shared->slotsByUser.value(uid);
            PeerConnection *longest = nullptr;
            for (PeerConnection *peer : std::as_const(m_shared->pool)) {
                if (!peer->isIdle() || (peer->uid() != uid && m_shared->slotsByUser.value(peer->uid()) <= own))
                    continue;
                if (!longest || peer->idleFor() > longest->idleFor())
                    longest = peer;
            }
            if (!longest) {
                static std::atomic<bool> warned{false};
                if (!warned.exchange(true))
                    qWarning("Service connection: %d peers busy; refusing further peers", Listener::kMaximumPeers);
                refuse(QStringLiteral("The helper is serving too many connections; try again later."));
                return;
            }
            longest->evict();
        }
        m_served = true;
        ++m_shared->peers;
        if (uid != 0) {
            ++m_shared->pooled;
            m_shared->pool.append(this);
        }
        m_lastActivity.restart();
        if (m_settings.idleTimeoutMs > 0) {
            auto *timer = new QTimer(this);
            timer->setInterval(m_settings.idleTimeoutMs);
            connect(timer, &QTimer::timeout, this, &PeerConnection::checkIdle);
            timer->start();
        }
        m_readNotifier->setEnabled(true);
        readAvailable();
    }

    // An authorised connection stays open while its process runs; any other
    // closes once idle for the timeout.
    void checkIdle()
    {
        if (m_bound) {
            boundProcessLives();
            return;
        }
        if (!isIdle() || idleFor() < m_settings.idleTimeoutMs)
            return;
        qInfo("Service connection: closing pid %d after %d s without a request", int(m_channel->credentials.pid),
              m_settings.idleTimeoutMs / 1000);
        releaseSlot();
        abort();
    }

    void authorisationEnded(const QString &refusal)
    {
        if (!m_authorising || m_closed)
            return;
        m_authorising = false;
        if (refusal.isEmpty()) {
            if (boundProcessLives())
                takeSlot();
            return;
        }
        qWarning("Service connection: refused pid %d uid %d: %s", int(m_channel->credentials.pid),
                 int(m_channel->credentials.uid), qPrintable(refusal));
        refuse(refusal);
    }

    // Tells the peer why (as an error for request 0, which no client uses)
    // and closes once that is sent.
    void refuse(const QString &reason)
    {
        if (m_refused || m_fd < 0)
            return;
        m_refused = true;
        m_authorising = false;
        m_readNotifier->setEnabled(false);
        Envelope envelope;
        envelope.kind = Envelope::Kind::Reply;
        envelope.identifier = 0;
        envelope.error = reason;
        m_closeWhenSent = true;
        write(encodeFrame(envelope));
    }

    void readAvailable()
    {
        if (m_lingering) {
            dropWhileLingering();
            return;
        }
        qsizetype budget = kReadPerActivation;
        while (m_fd >= 0 && !m_refused && budget > 0) {
            if (!dispatchFrames())
                return;
            const qsizetype wanted = m_reader.bytesWanted();
            if (wanted <= 0) {
                // A whole frame waits for the authorisation to end; the rest
                // waits in the kernel.
                m_readNotifier->setEnabled(false);
                return;
            }
            const qsizetype got = receive(qMin(wanted, kReadChunk));
            if (got <= 0)
                return;
            budget -= got;
        }
        if (m_fd >= 0 && !m_refused)
            dispatchFrames();
    }

    // Reads at most `wanted` bytes written by one process. Returns how many,
    // or 0 when nothing waits or the connection is closed or refused.
    qsizetype receive(qsizetype wanted)
    {
        QByteArray bytes(wanted, Qt::Uninitialized);
        iovec io {bytes.data(), size_t(wanted)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t got;
        do {
            got = ::recvmsg(m_fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        } while (got < 0 && errno == EINTR);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        const std::optional<ucred> writer = writerOf(message);
        if (got <= 0) {
            abort();
            return 0;
        }
        if (!writtenByPeer(writer))
            return 0;
        bytes.truncate(got);
        const qsizetype before = m_reader.bufferedBytes();
        m_reader.append(bytes);
        account(m_reader.bufferedBytes() - before);
        if (uid() != 0 && m_shared->bufferedByUser.value(uid()) > Listener::kMaximumBufferedBytesPerUser) {
            qWarning("Service connection: user %d has sent more than its share without completing its requests; "
                     "closing pid %d",
                     int(uid()), int(m_channel->credentials.pid));
            abort();
            return 0;
        }
        return got;
    }

    // The credentials the kernel attached to a read; descriptors a peer
    // passed are closed, never used.
    static std::optional<ucred> writerOf(msghdr &message)
    {
        std::optional<ucred> writer;
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET)
                continue;
            if (header->cmsg_type == SCM_CREDENTIALS && header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred credentials {};
                std::memcpy(&credentials, CMSG_DATA(header), sizeof(credentials));
                writer = credentials;
            } else if (header->cmsg_type == SCM_RIGHTS) {
                const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < count; ++i) {
                    int passed;
                    std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                    ::close(passed);
                }
            }
        }
        return writer;
    }

    // Whether bytes of an authorised connection were written by the process
    // it was authorised for; refuses the connection when not.
    bool writtenByPeer(const std::optional<ucred> &writer)
    {
        const PeerCredentials &peer = m_channel->credentials;
        if (!m_bound || (writer && writer->pid == peer.pid && writer->uid == peer.uid))
            return true;
        qWarning("Service connection: refused pid %d uid %d: pid %d uid %d wrote on its connection", int(peer.pid),
                 int(peer.uid), writer ? int(writer->pid) : 0, writer ? int(writer->uid) : -1);
        refuse(QStringLiteral("Not authorised: another process than the one authorised wrote on this connection."));
        return false;
    }

    // Hands on the whole frames received, once served. False when the
    // connection is gone or being closed.
    bool dispatchFrames()
    {
        if (!m_served)
            return true;
        for (;;) {
            const qsizetype before = m_reader.bufferedBytes();
            std::optional<Envelope> envelope = m_reader.next();
            account(m_reader.bufferedBytes() - before);
            if (!envelope)
                break;
            if (envelope->kind != Envelope::Kind::Message) {
                abort();
                return false;
            }
            if (!boundProcessServed())
                return false;
            m_lastActivity.restart();
            m_channel->outstanding.fetch_add(1);
            Event event;
            event.type = Event::Type::Message;
            event.message.m_dictionary = envelope->body.toMap();
            event.message.m_state = std::make_shared<Message::State>();
            event.message.m_state->channel = m_channel;
            event.message.m_state->identifier = envelope->identifier;
            if (m_settings.handler)
                m_settings.handler(event);
            if (m_fd < 0 || m_refused)
                return false;
        }
        if (m_reader.hasError()) {
            qWarning("Service connection: %s; closing the connection", qPrintable(m_reader.errorString()));
            abort();
            return false;
        }
        return true;
    }

    void closed()
    {
        if (m_closed)
            return;
        m_closed = true;
        detach();
        releaseSlot();
        releaseBufferedBytes();
        if (m_settings.handler && !m_refused) {
            Event event;
            event.type = Event::Type::Error;
            event.errorDescription = kConnectionInvalidDescription;
            m_settings.handler(event);
        }
        deleteLater();
    }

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
    bool m_holdsUserSlot = false;
    bool m_authorising = false;
    bool m_served = false;
    bool m_refused = false;
    bool m_closeWhenSent = false;
    bool m_lingering = false; // refused: the peer's last bytes are read and dropped
    qsizetype m_dropped = 0;
    bool m_closed = false;
};

PeerCredentials Message::peer() const
{
    return m_state ? m_state->channel->credentials : PeerCredentials{};
}

bool Message::sendReply(const QVariantMap &reply) const
{
    if (!m_state || m_state->answered.exchange(true))
        return false;
    m_state->channel->outstanding.fetch_sub(1);
    Envelope envelope;
    envelope.kind = Envelope::Kind::Reply;
    envelope.identifier = m_state->identifier;
    envelope.body = dictionaryFromPropertyList(reply);
    Error error;
    QByteArray frame = encodeFrame(envelope, &error);
    if (frame.isEmpty()) {
        // The client still learns that its request ended.
        envelope.body = QVariant();
        envelope.error = error.localizedDescription;
        frame = encodeFrame(envelope);
    }
    std::lock_guard lock(m_state->channel->mutex);
    PeerConnection *peer = m_state->channel->peer;
    if (!peer)
        return false;
    QMetaObject::invokeMethod(peer, [peer, frame] { peer->write(frame); }, Qt::QueuedConnection);
    return true;
}

Listener::Listener(QString socketPath, QObject *parent)
    : QObject(parent), m_path(std::move(socketPath)), m_filterThread(std::make_unique<QThreadPool>()),
      m_startTimeReader([](pid_t pid) { return processStartTime(pid); }), m_shared(std::make_shared<Shared>())
{
    ignoreBrokenPipes();
    m_filterThread->setMaxThreadCount(1);
}

Listener::~Listener()
{
    // Answers still on their way are dropped with this object; their peers
    // are closed here.
    m_filterThread->waitForDone();
    for (int fd : std::as_const(m_filtering))
        ::close(fd);
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    if (m_reserveFd >= 0)
        ::close(m_reserveFd);
}

int Listener::peerCount() const
{
    return m_shared->peers;
}

int Listener::connectionsOf(uid_t uid) const
{
    return m_shared->descriptorsByUser.value(uid);
}

bool Listener::listen(Error *error)
{
    auto fail = [&](int code, const QString &context) {
        if (error)
            *error = Error::fromErrno(code, context);
        return false;
    };
    sockaddr_un address;
    if (!fillAddress(m_path, address))
        return fail(ENAMETOOLONG, m_path);

    const QByteArray encoded = QFile::encodeName(m_path);
    const qsizetype slash = encoded.lastIndexOf('/');
    if (slash > 0 && !makeFolders(encoded.left(slash)))
        return fail(errno ? errno : ENOTDIR, QString::fromUtf8(encoded.left(slash)));

    struct stat info {};
    if (::lstat(encoded.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return fail(EEXIST, m_path);
        const int probe = connectTo(m_path);
        if (probe >= 0) {
            ::close(probe);
            return fail(EADDRINUSE, m_path);
        }
        ::unlink(encoded.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(errno, m_path);
    // Bytes a peer sends before it is accepted carry their writer's
    // credentials too.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
    // Nobody else may connect before the mode below is set.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    const int bindError = errno;
    ::umask(previous);
    if (bound < 0) {
        ::close(fd);
        return fail(bindError, m_path);
    }
    // Owner and mode are final before the first peer can connect.
    const gid_t admins = administratorsGroup();
    if (::geteuid() == 0 && admins != gid_t(-1) && ::chown(encoded.constData(), 0, admins) == 0)
        ::chmod(encoded.constData(), 0660);
    else
        ::chmod(encoded.constData(), 0600);
    if (::listen(fd, SOMAXCONN) < 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(encoded.constData());
        return fail(code, m_path);
    }

    m_fd = fd;
    m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    m_notifier->setEnabled(true);
    connect(m_notifier, &QSocketNotifier::activated, this, &Listener::acceptPending);
    return true;
}

// Takes in a bounded number of peers; the notifier calls again for the
// rest once the peers already taken have been read.
void Listener::acceptPending()
{
    for (int taken = 0; taken < kAcceptsPerActivation;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            admit(fd);
            ++taken;
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            acceptAndDrop();
            return;
        default: // EAGAIN: nothing more waits
            return;
        }
    }
}

// Out of descriptors: the waiting peer is taken with the reserve descriptor
// and closed, so it learns at once and the listener does not spin on it.
// Without a reserve, the listener pauses briefly and tries again.
void Listener::acceptAndDrop()
{
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        qWarning("Service connection: out of descriptors; closing new peers until some are free");
    if (m_reserveFd >= 0) {
        ::close(m_reserveFd);
        m_reserveFd = -1;
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && m_reserveFd >= 0) {
            QMetaObject::invokeMethod(this, &Listener::acceptPending, Qt::QueuedConnection);
            return;
        }
    }
    m_notifier->setEnabled(false);
    QTimer::singleShot(100, this, [this] {
        m_notifier->setEnabled(true);
        acceptPending();
    });
}

// A peer beyond its user's limits is closed before anything is read about
// its process; any other is filtered, root's here, others' on the filter's
// thread.
void Listener::admit(int fd)
{
    PeerCredentials credentials;
    ucred peer {};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        qWarning("Service connection: refused a peer whose credentials cannot be read");
        ::close(fd);
        return;
    }
    credentials.pid = peer.pid;
    credentials.uid = peer.uid;
    credentials.gid = peer.gid;
    if (peer.uid != 0 && !m_shared->admits(peer.uid)) {
        ::close(fd);
        return;
    }
    credentials.startTime = m_startTimeReader(peer.pid);
    if (!processExecutable(peer.pid, &credentials.executableDevice, &credentials.executableInode)) {
        credentials.executableDevice = 0;
        credentials.executableInode = 0;
    }
    if (!m_filter) {
        adopt(fd, credentials);
        return;
    }
    if (peer.uid == 0) {
        filtered(fd, credentials, m_filter(credentials));
        return;
    }
    m_filtering.insert(fd);
    m_filterThread->start([this, filter = m_filter, fd, credentials] {
        const bool passed = filter(credentials);
        QMetaObject::invokeMethod(
            this, [this, fd, credentials, passed] { filtered(fd, credentials, passed); }, Qt::QueuedConnection);
    });
}

void Listener::filtered(int fd, const PeerCredentials &credentials, bool passed)
{
    m_filtering.remove(fd);
    if (passed) {
        adopt(fd, credentials);
        return;
    }
    qWarning("Service connection: refused peer pid %d uid %d", int(credentials.pid), int(credentials.uid));
    ::close(fd);
    if (credentials.uid != 0)
        m_shared->released(credentials.uid);
}

void Listener::adopt(int fd, const PeerCredentials &credentials)
{
    // Every read then says which process wrote the bytes (the listening
    // socket passes this on to what it accepts; set again to be sure).
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
    PeerSettings settings {m_handler, m_idleTimeoutMs, m_authorizationTimeoutMs, m_startTimeReader, m_processCheck};
    auto *connection = new PeerConnection(fd, credentials, std::move(settings), m_shared, this);
    connection->start(m_authorizer);
}

// ---------------------------------------------------------------------------
// Client side

struct Connection::Reader {
    FrameReader frames;
};

Connection::Connection(QString socketPath, QObject *parent)
    : QObject(parent), m_path(std::move(socketPath)), m_reader(std::make_unique<Reader>())
{
    ignoreBrokenPipes();
}

Connection::~Connection() = default;

void Connection::send(const QVariantMap &message, ReplyHandler handler)
{
    if (QThread::currentThread() == thread()) {
        sendOnOwnThread(message, std::move(handler));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, message, handler = std::move(handler)]() mutable { sendOnOwnThread(message, std::move(handler)); },
        Qt::QueuedConnection);
}

void Connection::sendOnOwnThread(const QVariantMap &message, ReplyHandler handler)
{
    auto failLater = [this](ReplyHandler handler, QString description) {
        if (!handler)
            return;
        QMetaObject::invokeMethod(
            this,
            [handler = std::move(handler), description] {
                Reply reply;
                reply.isError = true;
                reply.errorDescription = description;
                handler(reply);
            },
            Qt::QueuedConnection);
    };

    Envelope envelope;
    envelope.kind = Envelope::Kind::Message;
    envelope.identifier = m_nextIdentifier++;
    envelope.body = dictionaryFromPropertyList(message);
    Error error;
    const QByteArray frame = encodeFrame(envelope, &error);
    if (frame.isEmpty()) {
        failLater(std::move(handler), error.localizedDescription);
        return;
    }
    if (!ensureConnected()) {
        failLater(std::move(handler), kConnectionInvalidDescription);
        return;
    }
    if (handler)
        m_pending.insert(envelope.identifier, std::move(handler));
    m_socket->write(frame);
}

bool Connection::ensureConnected()
{
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        return true;
    const int fd = connectTo(m_path);
    if (fd < 0)
        return false;
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return false;
    }
    m_socket = socket;
    m_refusal.clear();
    m_reader = std::make_unique<Reader>();
    connect(socket, &QLocalSocket::readyRead, this, &Connection::readAvailable);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (m_socket == socket) {
            m_socket = nullptr;
            failAll(m_refusal.isEmpty() ? kConnectionInvalidDescription : m_refusal);
        }
        socket->deleteLater();
    });
    return true;
}

void Connection::readAvailable()
{
    QLocalSocket *socket = m_socket;
    if (!socket)
        return;
    m_reader->frames.append(socket->readAll());
    while (auto envelope = m_reader->frames.next()) {
        if (envelope->kind != Envelope::Kind::Reply) {
            m_reader->frames = FrameReader();
            socket->abort();
            return;
        }
        if (envelope->identifier == 0 && !envelope->error.isEmpty()) {
            m_refusal = envelope->error; // the service is about to close the connection
            continue;
        }
        ReplyHandler handler = m_pending.take(envelope->identifier);
        if (!handler)
            continue;
        Reply reply;
        reply.isError = !envelope->error.isEmpty();
        reply.errorDescription = envelope->error;
        reply.body = envelope->body;
        handler(reply);
        if (m_socket != socket)
            return;
    }
    if (m_reader->frames.hasError()) {
        qWarning("Service connection: %s; closing the connection", qPrintable(m_reader->frames.errorString()));
        socket->abort();
    }
}

void Connection::failAll(const QString &description)
{
    const QHash<quint64, ReplyHandler> pending = std::exchange(m_pending, {});
    Reply reply;
    reply.isError = true;
    reply.errorDescription = description;
    for (const ReplyHandler &handler : pending)
        handler(reply);
}

} // namespace tw::xpc
