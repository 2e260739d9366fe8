/*
 * Locates one folder, creates it on demand and judges it by type, owner and mode bits. ensure()
 * ends in the same check as isTrusted(), so a folder that already stood there is held to the same
 * rule as a new one.
 */
#include "LUNHelperStateFolder.h"

#include "Platform/Foundation/SearchPaths.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace LUNHelperStateFolder {

QString path()
{
    return tw::rootPath(QStringLiteral("/Library/Application Support/") + LUNHelperProtocol::kServiceName);
}

QString filePath(const QString &name)
{
    return path() + QLatin1Char('/') + name;
}

bool isOwn(const QString &path, bool mustBeFile)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) < 0)
        return false;
    if (mustBeFile ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode))
        return false;
    // Mode 0755 passes; 0775 fails on the group write bit.
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isTrusted()
{
    return isOwn(path(), false);
}

bool ensure()
{
    const QString folder = path();
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) < 0) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // EEXIST is let through because another process may have created the entry since the
        // lstat; the check below still decides.
        if (::mkdir(encoded.constData(), 0700) < 0 && errno != EEXIST)
            return false;
    }
    return isTrusted();
}

} // namespace LUNHelperStateFolder
