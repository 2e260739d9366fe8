#include "Classes/AppDelegate/OPXSingleInstance.h"

#include "Platform/Foundation/SearchPaths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QScopeGuard>
#include <QThread>
#include <QtEndian>

#include <memory>
#include <optional>

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint32 kMaximumMessage = 256 * 1024;
constexpr int kServeTimeoutMs = 5000;

QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<qint32>(qint32(payload.size()), bytes.data());
    return bytes + payload;
}

// Reads one framed message within the deadline; nullopt on a bad or short one.
std::optional<QByteArray> readFrame(QLocalSocket &socket, const QDeadlineTimer &deadline)
{
    auto fill = [&](qint64 size) {
        while (socket.bytesAvailable() < size) {
            if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return socket.bytesAvailable() >= size;
        }
        return true;
    };
    if (!fill(4))
        return std::nullopt;
    const QByteArray header = socket.read(4);
    const qint32 length = qFromBigEndian<qint32>(header.constData());
    if (length < 0 || length > kMaximumMessage || !fill(length))
        return std::nullopt;
    return socket.read(length);
}

bool isSameUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == geteuid();
}

} // namespace

OPXSingleInstance::OPXSingleInstance(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    // The socket is bound at its name directly (the access options would
    // rename a socket over one that lives) and made 0600 at once; its folder
    // is the user's own.
    connect(m_server, &QLocalServer::newConnection, this, &OPXSingleInstance::serve);
}

OPXSingleInstance::~OPXSingleInstance()
{
    // Closing removes the socket file.
    m_server->close();
}

QString OPXSingleInstance::socketPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = tw::temporaryDirectory();
    const QString root = tw::systemRoot().isEmpty() ? QStringLiteral("/") : QDir::cleanPath(tw::systemRoot());
    const QByteArray key = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/Tidewell-") + QString::fromLatin1(key) + QStringLiteral(".socket");
}

bool OPXSingleInstance::handOver(const QStringList &arguments, QString *reply, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Only an instance of this user gets the arguments.
    if (!isSameUser(socket))
        return false;
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_4);
        stream << arguments;
    }
    socket.write(frame(payload));
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    const std::optional<QByteArray> answer = readFrame(socket, deadline);
    if (!answer)
        return false;
    if (reply)
        *reply = QString::fromUtf8(*answer);
    return true;
}

bool OPXSingleInstance::listen()
{
    const QString path = socketPath();
    const QByteArray native = QFile::encodeName(path);
    // Starts that race each other take turns on the folder's lock, so the
    // check for a live socket and the claim are one step. A lock that is not
    // had within two seconds is done without.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QDeadlineTimer lockDeadline(2000);
    while (folder >= 0 && ::flock(folder, LOCK_EX | LOCK_NB) != 0 && !lockDeadline.hasExpired())
        QThread::msleep(10);
    const auto unlock = qScopeGuard([folder] {
        if (folder >= 0)
            ::close(folder);
    });

    struct stat existing {};
    if (::lstat(native.constData(), &existing) == 0) {
        // Another instance's, or one nothing answers any more (left by a run
        // that crashed), which is taken over.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000))
            return false;
        if (probe.error() != QLocalSocket::ConnectionRefusedError && probe.error() != QLocalSocket::ServerNotFoundError)
            return false;
        spdlog::info("Taking over the stale socket {}", path.toStdString());
        QLocalServer::removeServer(path);
    }
    if (!m_server->listen(path)) {
        spdlog::warn("Cannot listen on {}: {}", path.toStdString(), m_server->errorString().toStdString());
        return false;
    }
    ::chmod(native.constData(), 0600);
    return true;
}

bool OPXSingleInstance::isListening() const
{
    return m_server->isListening();
}

void OPXSingleInstance::serve()
{
    while (QLocalSocket *connection = m_server->nextPendingConnection()) {
        connection->setParent(this);
        if (!isSameUser(*connection)) {
            spdlog::warn("A launch request from another user was refused");
            connection->abort();
            connection->deleteLater();
            continue;
        }
        // The request is read where it arrives, without blocking the loop.
        QPointer<QLocalSocket> guard(connection);
        auto buffer = std::make_shared<QByteArray>();
        auto answer = [this, guard, buffer] {
            if (!guard)
                return;
            buffer->append(guard->readAll());
            if (buffer->size() < 4)
                return;
            const qint32 length = qFromBigEndian<qint32>(buffer->constData());
            if (length < 0 || length > kMaximumMessage) {
                guard->abort();
                return;
            }
            if (buffer->size() < 4 + length)
                return;
            QStringList arguments;
            QDataStream stream(buffer->mid(4, length));
            stream.setVersion(QDataStream::Qt_6_4);
            stream >> arguments;
            buffer->clear();
            if (stream.status() != QDataStream::Ok) {
                guard->abort();
                return;
            }
            const QString reply = m_handler ? m_handler(arguments) : QString();
            if (guard) {
                guard->write(frame(reply.toUtf8()));
                guard->disconnectFromServer();
            }
        };
        connect(connection, &QLocalSocket::readyRead, this, answer);
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        // A peer that never finishes its request is dropped.
        QTimer::singleShot(kServeTimeoutMs, connection, [guard] {
            if (guard)
                guard->abort();
        });
        answer();
    }
}
