#include "LUNPeerValidator.h"

#include "LUNCommandAllowList.h"

#include "Platform/Foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

LUNPeerValidator::LUNPeerValidator(QStringList authorizedIdentifiers)
    : m_identifiers(std::move(authorizedIdentifiers))
{
}

QStringList LUNPeerValidator::identifiersFromRequirements(const QStringList &requirements)
{
    static const QRegularExpression clause(QStringLiteral("identifier\\s+\"([^\"]+)\""));
    QStringList identifiers;
    for (const QString &requirement : requirements) {
        auto matches = clause.globalMatch(requirement);
        while (matches.hasNext())
            identifiers.append(matches.next().captured(1));
    }
    return identifiers;
}

bool LUNPeerValidator::isAdministrator(uid_t uid, gid_t gid)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(size_t(count));
    for (const char *name : {"sudo", "wheel", "admin"}) {
        const group *administrators = ::getgrnam(name);
        if (!administrators)
            continue;
        for (gid_t member : groups) {
            if (member == administrators->gr_gid)
                return true;
        }
    }
    return false;
}

QString LUNPeerValidator::bundleIdentifierOfExecutable(const QString &executable, QString *reason)
{
    auto refuse = [&](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    // …/Name.app/Contents/MacOS/executable
    const QFileInfo file(executable);
    const QDir macOS = file.absoluteDir();
    if (macOS.dirName() != QLatin1String("MacOS"))
        return refuse(QStringLiteral("%1 is not inside a bundle").arg(executable));
    const QString contents = QFileInfo(macOS.absolutePath()).absolutePath();
    const QString bundle = QFileInfo(contents).absolutePath();
    if (QFileInfo(contents).fileName() != QLatin1String("Contents") || !bundle.endsWith(QLatin1String(".app")))
        return refuse(QStringLiteral("%1 is not inside a bundle").arg(executable));

    const QString infoPlist = contents + QStringLiteral("/Info.plist");
    const bool protectedBundle = LUNCommandAllowList::isRootOwnedAndProtected(file.absoluteFilePath(), true)
        && LUNCommandAllowList::isRootOwnedAndProtected(infoPlist, true)
        && LUNCommandAllowList::isRootOwnedAndProtected(macOS.absolutePath(), false)
        && LUNCommandAllowList::isRootOwnedAndProtected(contents, false)
        && LUNCommandAllowList::isRootOwnedAndProtected(bundle, false);
    if (!protectedBundle)
        return refuse(QStringLiteral("%1 is not an installed bundle owned by root").arg(bundle));
    const QString identifier = tw::readPropertyListFile(infoPlist).toMap().value(QStringLiteral("CFBundleIdentifier")).toString();
    if (identifier.isEmpty())
        return refuse(QStringLiteral("%1 has no bundle identifier").arg(bundle));
    return identifier;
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
