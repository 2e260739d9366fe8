/*
 * Turns messages into frames on a local socket and matches each reply to its handler by
 * identifier. send() moves to the object's thread, where sendOnOwnThread() encodes, connects if
 * needed, stores the handler and writes. readAvailable() then decodes replies and runs handlers,
 * while a disconnect fails those still waiting. Connection state is used on that one thread, so it
 * has no lock.
 */
#include "Platform/XPC/XPCClient.h"

#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCObject.h"

#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace tw::xpc {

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
    // Reports through the event loop, so a handler never runs inside the send() call that failed.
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
    // Encoding comes before connecting, so a message that cannot be encoded opens no socket and
    // leaves no pending entry.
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
    // A partial frame left from the previous socket must not be joined to the new stream.
    m_reader = std::make_unique<Reader>();
    connect(socket, &QLocalSocket::readyRead, this, &Connection::readAvailable);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        // A late signal from a replaced socket must not fail requests sent on its successor.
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
        // Requests are numbered from 1, so 0 matches none; the reason is kept for the disconnect
        // handler to pass to failAll().
        if (envelope->identifier == 0 && !envelope->error.isEmpty()) {
            m_refusal = envelope->error; // the service is about to close the connection
            continue;
        }
        // Removed before it is called, so a second reply with the same identifier finds nothing.
        // With 5 and 6 pending, a reply to 6 leaves 5 waiting.
        ReplyHandler handler = m_pending.take(envelope->identifier);
        if (!handler)
            continue;
        Reply reply;
        reply.isError = !envelope->error.isEmpty();
        reply.errorDescription = envelope->error;
        reply.body = envelope->body;
        handler(reply);
        // The handler may have closed or replaced the socket, and m_reader may now belong to
        // another connection.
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
    // Emptied first, so a handler that sends again adds to the new hash and not to the one being
    // iterated.
    const QHash<quint64, ReplyHandler> pending = std::exchange(m_pending, {});
    Reply reply;
    reply.isError = true;
    reply.errorDescription = description;
    for (const ReplyHandler &handler : pending)
        handler(reply);
}

} // namespace tw::xpc
