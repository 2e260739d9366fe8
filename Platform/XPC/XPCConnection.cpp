#include "Platform/XPC/XPCConnection.h"

#include "Platform/Foundation/SearchPaths.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCObject.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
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
                   QObject *parent)
        : QObject(parent), m_socket(socket), m_handler(std::move(handler)),
          m_channel(std::make_shared<ReplyChannel>())
    {
        m_channel->peer = this;
        m_channel->credentials = credentials;
        m_socket->setParent(this);
        connect(m_socket, &QLocalSocket::readyRead, this, &PeerConnection::readAvailable);
        connect(m_socket, &QLocalSocket::disconnected, this, &PeerConnection::closed);
    }

    ~PeerConnection() override { detach(); }

    void write(const QByteArray &frame)
    {
        if (m_socket->state() == QLocalSocket::ConnectedState)
            m_socket->write(frame);
    }

    void start()
    {
        if (m_socket->bytesAvailable() > 0)
            readAvailable();
        if (m_socket->state() != QLocalSocket::ConnectedState)
            closed();
    }

private:
    void detach()
    {
        std::lock_guard lock(m_channel->mutex);
        m_channel->peer = nullptr;
    }

    void readAvailable()
    {
        m_reader.append(m_socket->readAll());
        while (auto envelope = m_reader.next()) {
            if (envelope->kind != Envelope::Kind::Message) {
                m_socket->abort();
                return;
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
                return;
        }
        if (m_reader.hasError()) {
            qWarning("Service connection: %s; closing the connection", qPrintable(m_reader.errorString()));
            m_socket->abort();
        }
    }

    void closed()
    {
        if (m_closed)
            return;
        m_closed = true;
        detach();
        if (m_handler) {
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
    FrameReader m_reader;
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

Listener::Listener(QString socketPath, QObject *parent) : QObject(parent), m_path(std::move(socketPath))
{
    ignoreBrokenPipes();
}

Listener::~Listener()
{
    if (m_server && m_server->isListening()) {
        m_server->close();
        ::unlink(QFile::encodeName(m_path).constData());
    }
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

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        const QString reason = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        if (error)
            *error = Error(kPOSIXErrorDomain, EADDRNOTAVAIL, m_path + QStringLiteral(": ") + reason);
        return false;
    }
    const gid_t admins = administratorsGroup();
    if (::geteuid() == 0 && admins != gid_t(-1) && ::chown(encoded.constData(), 0, admins) == 0)
        ::chmod(encoded.constData(), 0660);
    else
        ::chmod(encoded.constData(), 0600);

    connect(m_server, &QLocalServer::newConnection, this, &Listener::acceptPending);
    return true;
}

void Listener::acceptPending()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        PeerCredentials credentials;
        ucred peer {};
        socklen_t length = sizeof(peer);
        const bool known = ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                                        &length) == 0;
        if (known) {
            credentials.pid = peer.pid;
            credentials.uid = peer.uid;
            credentials.gid = peer.gid;
        }
        if (!known || (m_filter && !m_filter(credentials))) {
            qWarning("Service connection: refused peer pid %d uid %d", int(credentials.pid),
                     int(credentials.uid));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new PeerConnection(socket, credentials, m_handler, this);
        connection->start();
    }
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
    m_reader = std::make_unique<Reader>();
    connect(socket, &QLocalSocket::readyRead, this, &Connection::readAvailable);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (m_socket == socket) {
            m_socket = nullptr;
            failAll(kConnectionInvalidDescription);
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
