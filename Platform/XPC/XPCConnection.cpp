#include "Platform/XPC/XPCConnection.h"

#include "Platform/Foundation/SearchPaths.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCObject.h"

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
#include <grp.h>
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

struct Listener::Shared {
    int peers = 0;
    qint64 bufferedBytes = 0;
};

struct ReplyChannel {
    std::mutex mutex;
    PeerConnection *peer = nullptr; // cleared when the peer goes away
    PeerCredentials credentials;
};

struct Message::State {
    std::shared_ptr<ReplyChannel> channel;
    quint64 identifier = 0;
    std::atomic<bool> answered{false};
};

class PeerConnection : public QObject {
public:
    PeerConnection(QLocalSocket *socket, PeerCredentials credentials, Listener::EventHandler handler,
                   std::shared_ptr<Listener::Shared> shared, QObject *parent)
        : QObject(parent), m_socket(socket), m_handler(std::move(handler)),
          m_channel(std::make_shared<ReplyChannel>()), m_shared(std::move(shared)),
          m_reader(kMaximumRequestFrameSize)
    {
        ++m_shared->peers;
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
        --m_shared->peers;
        m_shared->bufferedBytes -= m_reader.bufferedBytes();
    }

    void write(const QByteArray &frame)
    {
        if (m_socket->state() != QLocalSocket::ConnectedState)
            return;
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
        if (!authorizer) {
            authorised();
            return;
        }
        m_authorising = true;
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

    void authorisationEnded(const QString &refusal)
    {
        if (!m_authorising || m_closed)
            return;
        m_authorising = false;
        if (refusal.isEmpty()) {
            authorised();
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
    bool m_authorising = false;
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
    if (m_shared->peers >= kMaximumPeers) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            qWarning("Service connection: %d peers connected; closing further peers", kMaximumPeers);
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
    auto *connection = new PeerConnection(socket, credentials, m_handler, m_shared, this);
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
