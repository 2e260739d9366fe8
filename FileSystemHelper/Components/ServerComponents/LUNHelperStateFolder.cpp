#include "LUNHelperStateFolder.h"

#include "LUNCommandAllowList.h"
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

bool isTrusted()
{
    return LUNCommandAllowList::isRootOwnedAndProtected(path(), false);
}

bool ensure()
{
    const QString folder = path();
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) < 0) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(encoded.constData(), 0700) < 0 && errno != EEXIST)
            return false;
    }
    return isTrusted();
}

} // namespace LUNHelperStateFolder
