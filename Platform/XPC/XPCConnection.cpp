#include "Platform/XPC/XPCConnection.h"

#include "Platform/Foundation/SearchPaths.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCObject.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QLocalSocket>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <mutex>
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

namespace {

// The inode of the other end of a connected Unix socket, from the kernel's
// socket diagnostics; 0 when it cannot be read.
ino_t peerSocketInode(int fd)
{
    struct stat own {};
    if (::fstat(fd, &own) < 0)
        return 0;
    const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0)
        return 0;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } query {};
    query.header.nlmsg_len = sizeof(query);
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_UNIX;
    query.request.udiag_states = ~0u;
    query.request.udiag_ino = quint32(own.st_ino);
    query.request.udiag_show = UDIAG_SHOW_PEER;
    query.request.udiag_cookie[0] = query.request.udiag_cookie[1] = ~0u;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    ino_t peer = 0;
    if (::sendto(link, &query, sizeof(query), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof(kernel)) == ssize_t(sizeof(query))) {
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t length = ::recv(link, buffer, sizeof(buffer), 0);
        int remaining = int(length);
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); length > 0 && NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
                break;
            auto *message = static_cast<unix_diag_msg *>(NLMSG_DATA(header));
            if (message->udiag_ino != quint32(own.st_ino))
                continue;
            int attributesLength = int(header->nlmsg_len - NLMSG_LENGTH(sizeof(*message)));
            for (auto *attribute = reinterpret_cast<rtattr *>(message + 1); RTA_OK(attribute, attributesLength);
                 attribute = RTA_NEXT(attribute, attributesLength)) {
                if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(quint32))
                    peer = *static_cast<quint32 *>(RTA_DATA(attribute));
            }
        }
    }
    ::close(link);
    return peer;
}

} // namespace

bool socketHeldOnlyBy(int fd, pid_t pid, const QString &procRoot)
{
    const ino_t peer = peerSocketInode(fd);
    if (peer == 0 || pid <= 0)
        return false;
    const QByteArray wanted = "socket:[" + QByteArray::number(quint64(peer)) + "]";
    bool heldByPeer = false;
    const QStringList processes = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &process : processes) {
        bool numeric = false;
        const pid_t other = pid_t(process.toInt(&numeric));
        if (!numeric)
            continue;
        const QByteArray fdFolder = QFile::encodeName(procRoot + QLatin1Char('/') + process + QStringLiteral("/fd"));
        DIR *dir = ::opendir(fdFolder.constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            char target[64];
            const ssize_t length = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof(target));
            if (length <= 0 || QByteArray(target, length) != wanted)
                continue;
            if (other != pid) {
                ::closedir(dir);
                return false;
            }
            heldByPeer = true;
        }
        ::closedir(dir);
    }
    return heldByPeer;
}

struct Listener::Shared {
    int peers = 0;       // authorised peers being served
    int authorising = 0; // connections waiting for their authorisation
    QHash<uid_t, int> peersByUser;
    QList<PeerConnection *> served;
    qint64 bufferedBytes = 0;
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

class PeerConnection : public QObject {
public:
    PeerConnection(QLocalSocket *socket, PeerCredentials credentials, Listener::EventHandler handler,
                   std::shared_ptr<Listener::Shared> shared, int idleTimeoutMs, QObject *parent)
        : QObject(parent), m_socket(socket), m_handler(std::move(handler)),
          m_channel(std::make_shared<ReplyChannel>()), m_shared(std::move(shared)),
          m_reader(kMaximumRequestFrameSize), m_idleTimeoutMs(idleTimeoutMs)
    {
        m_channel->peer = this;
        m_channel->credentials = credentials;
        m_socket->setParent(this);
        // Qt reads ahead from the socket at most this much; the rest waits in
        // the kernel until a frame is taken.
        m_socket->setReadBufferSize(kMaximumRequestFrameSize + 4);
        connect(m_socket, &QLocalSocket::readyRead, this, &PeerConnection::readAvailable);
        connect(m_socket, &QLocalSocket::disconnected, this, &PeerConnection::closed);
    }

    ~PeerConnection() override
    {
        // The socket, a child, says it disconnected while it is destroyed.
        disconnect(m_socket, nullptr, this, nullptr);
        detach();
        releaseSlot();
        m_shared->bufferedBytes -= m_reader.bufferedBytes();
    }

    // Idle: served, and no request of it is being carried out.
    bool isIdle() const { return m_served && !m_closed && m_channel->outstanding.load() == 0; }
    qint64 idleFor() const { return m_lastActivity.elapsed(); }

    // Gives its slot to a new peer: the client reconnects when it next sends.
    void evict()
    {
        qInfo("Service connection: closing idle pid %d to serve a new peer", int(m_channel->credentials.pid));
        releaseSlot();
        m_socket->abort();
        closed();
    }

    void write(const QByteArray &frame)
    {
        if (m_socket->state() != QLocalSocket::ConnectedState)
            return;
        m_lastActivity.restart();
        if (m_socket->bytesToWrite() + frame.size() > Listener::kMaximumUnsentBytes) {
            qWarning("Service connection: pid %d leaves its replies unread; closing the connection",
                     int(m_channel->credentials.pid));
            m_socket->abort();
            return;
        }
        m_socket->write(frame);
    }

    // Serves the peer at once, or once the authoriser has said so.
    void start(const Listener::PeerAuthorizer &authorizer)
    {
        m_lastActivity.start();
        if (!authorizer) {
            takeSlot();
            return;
        }
        const uid_t uid = m_channel->credentials.uid;
        m_mustHoldAlone = uid != 0 && uid != ::geteuid();
        m_authorising = true;
        ++m_shared->authorising;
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
        if (m_authorising) {
            m_authorising = false;
            --m_shared->authorising;
        }
        if (m_served) {
            m_served = false;
            --m_shared->peers;
            if (--m_shared->peersByUser[m_channel->credentials.uid] <= 0)
                m_shared->peersByUser.remove(m_channel->credentials.uid);
            m_shared->served.removeOne(this);
        }
    }

    // Whether its end of the socket is its own process's alone, when that
    // matters; refuses the connection when it is not.
    bool heldAlone()
    {
        if (!m_mustHoldAlone || socketHeldOnlyBy(int(m_socket->socketDescriptor()), m_channel->credentials.pid))
            return true;
        qWarning("Service connection: refused pid %d uid %d: another process holds its socket",
                 int(m_channel->credentials.pid), int(m_channel->credentials.uid));
        refuse(QStringLiteral("Not authorised: another process than the one authorised holds this connection."));
        return false;
    }

    // Takes a served slot (or the slot of the connection idle the longest)
    // and serves the peer, or refuses it when none can be had.
    void takeSlot()
    {
        const uid_t uid = m_channel->credentials.uid;
        if (uid != 0 && m_shared->peersByUser.value(uid) >= Listener::kMaximumPeersPerUser) {
            qWarning("Service connection: refused pid %d: user %d has %d connections", int(m_channel->credentials.pid),
                     int(uid), Listener::kMaximumPeersPerUser);
            refuse(QStringLiteral("Too many connections of this user; close some and try again."));
            return;
        }
        if (m_shared->peers >= Listener::kMaximumPeers) {
            PeerConnection *longest = nullptr;
            for (PeerConnection *peer : std::as_const(m_shared->served)) {
                if (peer->isIdle() && (!longest || peer->idleFor() > longest->idleFor()))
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
        ++m_shared->peersByUser[uid];
        m_shared->served.append(this);
        m_lastActivity.restart();
        if (m_idleTimeoutMs > 0) {
            auto *timer = new QTimer(this);
            timer->setInterval(m_idleTimeoutMs);
            connect(timer, &QTimer::timeout, this, &PeerConnection::checkIdle);
            timer->start();
        }
        authorised();
    }

    void checkIdle()
    {
        if (!isIdle() || idleFor() < m_idleTimeoutMs)
            return;
        qInfo("Service connection: closing pid %d after %d s without a request", int(m_channel->credentials.pid),
              m_idleTimeoutMs / 1000);
        releaseSlot();
        m_socket->abort();
        closed();
    }

    void authorisationEnded(const QString &refusal)
    {
        if (!m_authorising || m_closed)
            return;
        m_authorising = false;
        --m_shared->authorising;
        if (refusal.isEmpty()) {
            if (heldAlone())
                takeSlot();
            return;
        }
        qWarning("Service connection: refused pid %d uid %d: %s", int(m_channel->credentials.pid),
                 int(m_channel->credentials.uid), qPrintable(refusal));
        refuse(refusal);
    }

    void authorised()
    {
        if (m_socket->bytesAvailable() > 0)
            readAvailable();
        if (m_socket->state() != QLocalSocket::ConnectedState)
            closed();
    }

    // Tells the peer why (as an error for request 0, which no client uses)
    // and closes once that is sent.
    void refuse(const QString &reason)
    {
        m_refused = true;
        Envelope envelope;
        envelope.kind = Envelope::Kind::Reply;
        envelope.identifier = 0;
        envelope.error = reason;
        write(encodeFrame(envelope));
        m_socket->disconnectFromServer();
        if (m_socket->state() == QLocalSocket::UnconnectedState)
            closed();
    }

    void readAvailable()
    {
        if (m_authorising || m_refused || m_closed)
            return;
        while (m_socket->bytesAvailable() > 0) {
            const qsizetype wanted = m_reader.bytesWanted();
            if (wanted <= 0)
                break;
            if (m_shared->bufferedBytes + wanted > Listener::kMaximumBufferedBytes
                && m_reader.bufferedBytes() + wanted > 4) {
                qWarning("Service connection: too many bytes waiting from all peers; closing pid %d",
                         int(m_channel->credentials.pid));
                m_socket->abort();
                return;
            }
            const QByteArray bytes = m_socket->read(wanted);
            if (bytes.isEmpty())
                break;
            const qsizetype before = m_reader.bufferedBytes();
            m_reader.append(bytes);
            m_shared->bufferedBytes += m_reader.bufferedBytes() - before;
            if (!dispatchFrames())
                return;
        }
    }

    // False when the connection is gone or being closed.
    bool dispatchFrames()
    {
        for (;;) {
            const qsizetype before = m_reader.bufferedBytes();
            std::optional<Envelope> envelope = m_reader.next();
            m_shared->bufferedBytes += m_reader.bufferedBytes() - before;
            if (!envelope)
                break;
            if (envelope->kind != Envelope::Kind::Message) {
                m_socket->abort();
                return false;
            }
            if (!heldAlone())
                return false;
            m_lastActivity.restart();
            m_channel->outstanding.fetch_add(1);
            Event event;
            event.type = Event::Type::Message;
            event.message.m_dictionary = envelope->body.toMap();
            event.message.m_state = std::make_shared<Message::State>();
            event.message.m_state->channel = m_channel;
            event.message.m_state->identifier = envelope->identifier;
            if (m_handler)
                m_handler(event);
            if (m_socket->state() != QLocalSocket::ConnectedState)
                return false;
        }
        if (m_reader.hasError()) {
            qWarning("Service connection: %s; closing the connection", qPrintable(m_reader.errorString()));
            m_socket->abort();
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
        if (m_handler && !m_authorising && !m_refused) {
            Event event;
            event.type = Event::Type::Error;
            event.errorDescription = kConnectionInvalidDescription;
            m_handler(event);
        }
        deleteLater();
    }

    QLocalSocket *m_socket;
    Listener::EventHandler m_handler;
    std::shared_ptr<ReplyChannel> m_channel;
    std::shared_ptr<Listener::Shared> m_shared;
    FrameReader m_reader;
    int m_idleTimeoutMs;
    QElapsedTimer m_lastActivity;
    bool m_authorising = false;
    bool m_mustHoldAlone = false;
    bool m_served = false;
    bool m_refused = false;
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
    : QObject(parent), m_path(std::move(socketPath)), m_shared(std::make_shared<Shared>())
{
    ignoreBrokenPipes();
}

Listener::~Listener()
{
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
    if (::listen(fd, 128) < 0) {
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

void Listener::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            adopt(fd);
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

void Listener::adopt(int fd)
{
    if (m_shared->authorising >= kMaximumAuthorising) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            qWarning("Service connection: %d connections waiting for authorisation; closing further peers",
                     kMaximumAuthorising);
        ::close(fd);
        return;
    }
    PeerCredentials credentials;
    ucred peer {};
    socklen_t length = sizeof(peer);
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
    if (known) {
        credentials.pid = peer.pid;
        credentials.uid = peer.uid;
        credentials.gid = peer.gid;
        credentials.startTime = processStartTime(peer.pid);
    }
    if (!known || (m_filter && !m_filter(credentials))) {
        qWarning("Service connection: refused peer pid %d uid %d", int(credentials.pid), int(credentials.uid));
        ::close(fd);
        return;
    }
    auto *socket = new QLocalSocket;
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return;
    }
    auto *connection = new PeerConnection(socket, credentials, m_handler, m_shared, m_idleTimeoutMs, this);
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
