#include "LUNPeerValidator.h"

#include "Platform/ServiceManagement/ServedClients.h"

#include <QFileInfo>

#include <unistd.h>

LUNPeerValidator::LUNPeerValidator(QStringList authorizedIdentifiers)
    : m_identifiers(std::move(authorizedIdentifiers))
{
}

QStringList LUNPeerValidator::identifiersFromRequirements(const QStringList &requirements)
{
    return tw::sm::identifiersFromRequirements(requirements);
}

bool LUNPeerValidator::isAdministrator(uid_t uid, gid_t gid)
{
    return tw::sm::isAdministrator(uid, gid);
}

QString LUNPeerValidator::bundleIdentifierOfExecutable(const QString &executable, QString *reason)
{
    return tw::sm::protectedBundleIdentifier(executable, reason);
}

bool LUNPeerValidator::isAuthorized(const tw::xpc::PeerCredentials &peer, QString *reason) const
{
    if (peer.uid == 0 || peer.uid == ::geteuid())
        return true;
    if (!isAdministrator(peer.uid, peer.gid)) {
        if (reason)
            *reason = QStringLiteral("uid %1 is not an administrator").arg(peer.uid);
        return false;
    }
    const QString executable =
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(peer.pid)).symLinkTarget();
    if (executable.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("the program of pid %1 is unknown").arg(peer.pid);
        return false;
    }
    const QString identifier = bundleIdentifierOfExecutable(executable, reason);
    if (identifier.isEmpty())
        return false;
    if (!m_identifiers.contains(identifier)) {
        if (reason)
            *reason = QStringLiteral("%1 is not an authorised client").arg(identifier);
        return false;
    }
    return true;
}
