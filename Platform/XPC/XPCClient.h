#pragma once
// The client end of a service connection (see XPCListener.h for the
// service end). Connects on first use (and again after the socket closed),
// sends messages from any thread and calls each reply handler once, on the
// thread the Connection lives on. When the socket closes or cannot be
// reached every pending handler receives the connection-invalid error, or
// with the reason the service gave when it refused the connection.
//
// The object lives on one thread with an event loop (the main thread in
// practice) and must be destroyed there.

#include "Platform/XPC/XPCSocket.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

class QLocalSocket;

namespace tw::xpc {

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
