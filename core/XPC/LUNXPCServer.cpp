/*
 * Carries request dictionaries to a service and turns what comes back into an error and a
 * user-info map, or, as a listener, accepts peers and answers them. The constructor makes at most
 * one of the two endpoints, and the methods check for the one they need before acting. sendReply()
 * packs a result into a dictionary and decodeReply() unpacks it on the other side. Only the
 * error's description crosses, so the receiver builds a new error in its own domain.
 */
#include "core/XPC/LUNXPCServer.h"

#include "core/XPC/LUNHelperProtocol.h"
#include "Platform/XPC/XPCSocket.h"

#include <QFile>

#include <QDebug>
#include <sys/un.h>

using namespace LUNHelperProtocol;

namespace {

tw::Error xpcError(qint64 code, const QString &description)
{
    return tw::Error(kXPCErrorDomain, code, description);
}

// Shares domain and code with an error the helper reported; only the flag in the user-info tells
// the two apart.
tw::Error connectionError(const QString &description)
{
    return tw::Error(kXPCErrorDomain, kXPCErrorCode, description, {{kConnectionFailureKey, true}});
}

QString printedDescription(const QVariant &value)
{
    QString text;
    // The temporary QDebug ends with this statement, so its whole output is in text before the
    // return.
    QDebug(&text).nospace() << value;
    return text;
}

} // namespace

LUNXPCServer::LUNXPCServer(const QString &serviceName, bool listener, const QString &socketPath,
                           tw::Error *error)
    : m_isListener(listener),
      m_socketPath(socketPath.isEmpty() ? tw::xpc::servicePath(serviceName) : socketPath)
{
    // The limit counts bytes of the encoded path, so non-ASCII letters can use it up faster than
    // the character count suggests.
    if (serviceName.isEmpty() || QFile::encodeName(m_socketPath).size() > tw::xpc::kLongestSocketPath) {
        if (error)
            *error = serviceName.isEmpty() ? tw::Error::fromErrno(ENAMETOOLONG, m_socketPath)
                                           : tw::xpc::socketPathTooLong(m_socketPath);
        return;
    }
    if (listener) {
        // Kept only once listen() succeeded, because hasConnection() judges by the pointer alone.
        auto candidate = std::make_unique<tw::xpc::Listener>(m_socketPath);
        if (candidate->listen(error))
            m_listener = std::move(candidate);
    } else {
        m_client = std::make_unique<tw::xpc::Connection>(m_socketPath);
    }
}

LUNXPCServer::~LUNXPCServer() = default;

std::unique_ptr<LUNXPCServer> LUNXPCServer::create(const QString &serviceName, bool listener,
                                                   const QString &socketPath, tw::Error *error)
{
    auto server = std::make_unique<LUNXPCServer>(serviceName, listener, socketPath, error);
    if (!server->hasConnection())
        return nullptr;
    return server;
}

void LUNXPCServer::sendMessage(const QVariantMap &message, ReplyBlock reply)
{
    // The block runs inside this call, on the caller's thread, not later from the event loop.
    if (!m_client) {
        if (reply)
            reply(connectionError(kNilConnectionDescription), {});
        return;
    }
    if (!reply) {
        m_client->send(message, {});
        return;
    }
    m_client->send(message, [reply = std::move(reply)](const tw::xpc::Connection::Reply &received) {
        decodeReply(received, reply);
    });
}

void LUNXPCServer::decodeReply(const tw::xpc::Connection::Reply &reply, const ReplyBlock &block)
{
    if (!block)
        return;
    if (reply.isError) {
        block(connectionError(reply.errorDescription), {});
        return;
    }
    if (reply.body.typeId() != QMetaType::QVariantMap) {
        block(xpcError(kXPCUnexpectedReplyCode, printedDescription(reply.body)), {});
        return;
    }
    const QVariantMap dictionary = reply.body.toMap();
    tw::OptionalError error;
    // Presence decides, not content: an empty description is still an error, while an empty
    // dictionary is a success with an empty user-info.
    if (dictionary.contains(kErrorDescriptionKey))
        error = xpcError(kXPCErrorCode, dictionary.value(kErrorDescriptionKey).toString());
    block(error, dictionary.value(kUserInfoKey).toMap());
}

void LUNXPCServer::setEventHandler(EventHandler handler)
{
    // On a client, or after a failed listen(), the handler is dropped without notice.
    if (m_listener)
        m_listener->setEventHandler(std::move(handler));
}

void LUNXPCServer::setPeerFilter(tw::xpc::Listener::PeerFilter filter)
{
    if (m_listener)
        m_listener->setPeerFilter(std::move(filter));
}

void LUNXPCServer::setPeerAuthorizer(tw::xpc::Listener::PeerAuthorizer authorizer)
{
    if (m_listener)
        m_listener->setPeerAuthorizer(std::move(authorizer));
}

void LUNXPCServer::setProcessCheck(tw::xpc::Listener::ProcessCheck check)
{
    if (m_listener)
        m_listener->setProcessCheck(std::move(check));
}

bool LUNXPCServer::sendReply(const tw::xpc::Message &request, const tw::OptionalError &error,
                             const QVariantMap &userInfo)
{
    QVariantMap reply;
    if (error)
        reply.insert(kErrorDescriptionKey, error->localizedDescription);
    if (!userInfo.isEmpty())
        reply.insert(kUserInfoKey, userInfo);
    return request.sendReply(reply);
}
