/*
 * Wraps the platform's list of per-volume trash folders as URLs; an empty list still gives a
 * filled optional.
 */
#include "core/Extensions/OPXTrashPaths.h"

#include "Platform/LaunchServices/Trash.h"

std::optional<QList<QUrl>> systemTrashPathes()
{
    QList<QUrl> result;
    for (const tw::TrashFolder &trash : tw::volumeTrashFolders())
        result.append(QUrl::fromLocalFile(trash.files + QLatin1Char('/')));
    return result;
}
