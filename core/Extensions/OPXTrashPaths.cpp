#include "core/Extensions/OPXTrashPaths.h"

#include "Platform/Foundation/SearchPaths.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <vector>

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
        const QString trash = volumes.filePath(name) + QStringLiteral("/.Trashes/%1/").arg(found->pw_uid);
        if (QFileInfo(trash).isDir())
            result.append(QUrl::fromLocalFile(trash));
    }
    return result;
}
