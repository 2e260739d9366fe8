#include "core/Extensions/OPXTrashPaths.h"

#include "Platform/Foundation/SearchPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Everything in a trash folder is removed as root: a link planted on a shared
// volume, or a folder of someone else, would lead the removal elsewhere.
bool isOwnFolder(const QString &path, uid_t user, bool mustBeOwned)
{
    QString native = path;
    while (native.size() > 1 && native.endsWith(QLatin1Char('/')))
        native.chop(1);
    struct stat status {};
    return ::lstat(QFile::encodeName(native).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (!mustBeOwned || status.st_uid == user);
}

} // namespace

std::optional<QList<QUrl>> systemTrashPathes()
{
    passwd entry {};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;

    const QDir volumes(tw::rootPath(QStringLiteral("/Volumes")));
    QList<QUrl> result;
    const QStringList names =
        volumes.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString trashes = volumes.filePath(name) + QStringLiteral("/.Trashes");
        const QString trash = trashes + QStringLiteral("/%1/").arg(found->pw_uid);
        if (isOwnFolder(trashes, found->pw_uid, false) && isOwnFolder(trash, found->pw_uid, true))
            result.append(QUrl::fromLocalFile(trash));
    }
    return result;
}
