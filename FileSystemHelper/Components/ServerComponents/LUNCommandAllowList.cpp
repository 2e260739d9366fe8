#include "LUNCommandAllowList.h"

#include "core/XPC/LUNHelperProtocol.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct BuiltInCommand {
    const char *requestedPath;
    QStringList requiredArguments;
    QStringList executables; // first usable one wins
    QStringList arguments;
};

const QStringList kResolvectl = {QStringLiteral("/usr/bin/resolvectl"), QStringLiteral("/bin/resolvectl")};

const std::vector<BuiltInCommand> &builtInCommands()
{
    static const std::vector<BuiltInCommand> table = {
        {"/usr/bin/killall", {QStringLiteral("-HUP"), QStringLiteral("mDNSResponder")}, kResolvectl,
         {QStringLiteral("flush-caches")}},
        {"/usr/sbin/discoveryutil", {QStringLiteral("mdnsflushcache")}, kResolvectl, {QStringLiteral("flush-caches")}},
    };
    return table;
}

bool isUsableExecutable(const QString &path)
{
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
        return false;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty() || !LUNCommandAllowList::isRootOwnedAndProtected(resolved, true))
        return false;
    if (::access(QFile::encodeName(resolved).constData(), X_OK) != 0)
        return false;
    return LUNCommandAllowList::isRootOwnedAndProtected(QFileInfo(resolved).absolutePath(), false);
}

tw::Error refusal(const QString &path)
{
    return tw::Error(LUNHelperProtocol::kFileSystemHelperErrorDomain, EPERM,
                     QStringLiteral("The command “%1” is not allowed.").arg(path));
}

QStringList additionalCommands()
{
    const QString settings = LUNCommandAllowList::settingsPath();
    if (!LUNCommandAllowList::isRootOwnedAndProtected(settings, true)
        || !LUNCommandAllowList::isRootOwnedAndProtected(QFileInfo(settings).absolutePath(), false))
        return {};
    QStringList paths;
    for (const QVariant &entry : tw::readPropertyListFile(settings).toMap().value(LUNCommandAllowList::kAllowedCommandsKey).toList()) {
        if (entry.typeId() == QMetaType::QString)
            paths.append(entry.toString());
    }
    return paths;
}

} // namespace

QString LUNCommandAllowList::settingsPath()
{
    return tw::rootPath(QStringLiteral("/Library/Preferences/") + LUNHelperProtocol::kServiceName
                        + QStringLiteral(".plist"));
}

bool LUNCommandAllowList::isRootOwnedAndProtected(const QString &path, bool mustBeFile)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) < 0)
        return false;
    if (mustBeFile ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<LUNResolvedCommand> LUNCommandAllowList::resolve(const QString &path, const QStringList &arguments,
                                                               tw::Error *error)
{
    for (const BuiltInCommand &command : builtInCommands()) {
        if (path != QLatin1String(command.requestedPath) || arguments != command.requiredArguments)
            continue;
        for (const QString &executable : command.executables) {
            if (isUsableExecutable(executable))
                return LUNResolvedCommand{executable, command.arguments};
        }
    }
    if (additionalCommands().contains(path) && isUsableExecutable(path))
        return LUNResolvedCommand{path, arguments};
    if (error)
        *error = refusal(path);
    return std::nullopt;
}
