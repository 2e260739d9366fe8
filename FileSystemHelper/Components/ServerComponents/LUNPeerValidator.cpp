/*
 * Decides whether a connecting process may be served, and later whether it still may.
 * isAuthorized() takes the credentials recorded for the peer and tests its user, program, bundle,
 * file identity and identifier in turn, stopping at the first failure. processRefusal() repeats
 * neither the user nor the bundle test; it compares the running program with the recorded one and
 * then looks for foreign code.
 */
#include "LUNPeerValidator.h"

#include "Platform/ServiceManagement/ServedClients.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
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

QString LUNPeerValidator::processRefusal(const tw::xpc::PeerCredentials &peer)
{
    dev_t device = 0;
    ino_t inode = 0;
    // Device and inode are compared together because an inode number is unique only within one
    // file system. A recorded inode of 0 leaves nothing to compare with, so it is refused.
    if (!tw::xpc::processExecutable(peer.pid, &device, &inode) || peer.executableInode == 0
        || device != peer.executableDevice || inode != peer.executableInode) {
        return QStringLiteral("Not authorised: this process runs another program than the one that connected; "
                              "connect again.");
    }
    const QString foreign = tw::sm::foreignCodeIn(peer.pid);
    if (!foreign.isEmpty())
        return QStringLiteral("Not authorised: %1. The helper serves only processes that run root's code alone "
                              "(check LD_PRELOAD and the copy's libraries).")
            .arg(foreign);
    return {};
}

bool LUNPeerValidator::isAuthorized(const tw::xpc::PeerCredentials &peer, QString *reason) const
{
    // These users are accepted before any program is looked at, so the bundle rule and the
    // identifier list do not apply to them.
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
    // The file checked is the program the process ran when it was accepted.
    struct stat info {};
    // The path was read from /proc only now, so its file must match the device and inode recorded
    // for the peer; otherwise the bundle check above would have judged a different program.
    if (peer.executableInode == 0 || ::stat(QFile::encodeName(executable).constData(), &info) != 0
        || info.st_dev != peer.executableDevice || info.st_ino != peer.executableInode) {
        if (reason)
            *reason = QStringLiteral("pid %1 changed its program while connecting").arg(peer.pid);
        return false;
    }
    if (!m_identifiers.contains(identifier)) {
        if (reason)
            *reason = QStringLiteral("%1 is not an authorised client").arg(identifier);
        return false;
    }
    return true;
}
