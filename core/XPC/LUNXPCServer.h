#pragma once
// One connection to the helper tool's service, in one of two modes:
//  - privileged client (the main application, one per helper client):
//    sendMessage() sends a request dictionary and calls its reply block once,
//    on the thread this object lives on (the main thread);
//  - listener (the helper tool): accepts peers and hands each event to the
//    event handler; requests are answered with sendReply().
//
// Errors reach reply blocks in "LUNXPCErrorDomain": -123456 with the
// helper-side description, with the transport's description when the
// connection broke or could not be reached, or "nil connection" at once when
// this object has no connection; -3000 for a reply that is not a dictionary.
// Errors of the connection itself (none, refused, closed) carry
// kConnectionFailureKey in their user-info.
//
// Lives on, and must be destroyed on, a thread with an event loop.

#include "Platform/Foundation/Error.h"
#include "Platform/XPC/XPCConnection.h"

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>

class LUNXPCServer {
public:
    using ReplyBlock = std::function<void(const tw::OptionalError &error, const QVariantMap &userInfo)>;
    using EventHandler = std::function<void(const tw::xpc::Event &event)>;

    // socketPath empty: tw::xpc::servicePath(serviceName). A listener whose
    // socket cannot be created, or a name that gives no usable socket path,
    // leaves the object without a connection.
    LUNXPCServer(const QString &serviceName, bool listener, const QString &socketPath = {},
                 tw::Error *error = nullptr);
    ~LUNXPCServer();
    LUNXPCServer(const LUNXPCServer &) = delete;
    LUNXPCServer &operator=(const LUNXPCServer &) = delete;

    // The object, or nullptr when it could not get a connection.
    static std::unique_ptr<LUNXPCServer> create(const QString &serviceName, bool listener,
                                                const QString &socketPath = {}, tw::Error *error = nullptr);

    bool hasConnection() const { return m_client || m_listener; }
    bool isListener() const { return m_isListener; }
    QString socketPath() const { return m_socketPath; }

    // Any thread. An empty reply block is not called.
    void sendMessage(const QVariantMap &message, ReplyBlock reply);

    // Listener mode: for peers accepted from then on.
    void setEventHandler(EventHandler handler);
    void setPeerFilter(tw::xpc::Listener::PeerFilter filter);
    void setPeerAuthorizer(tw::xpc::Listener::PeerAuthorizer authorizer);
    void setProcessCheck(tw::xpc::Listener::ProcessCheck check);

    // Answers a received request with an operation's result. Any thread; at
    // most once per request.
    static bool sendReply(const tw::xpc::Message &request, const tw::OptionalError &error,
                          const QVariantMap &userInfo);

    // Turns what came back for a request into the reply block's arguments.
    static void decodeReply(const tw::xpc::Connection::Reply &reply, const ReplyBlock &block);

private:
    bool m_isListener = false;
    QString m_socketPath;
    std::unique_ptr<tw::xpc::Connection> m_client;
    std::unique_ptr<tw::xpc::Listener> m_listener;
};
