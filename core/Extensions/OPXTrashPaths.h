#pragma once
// The current user's trash folders on the other mounted volumes, as folder
// URLs (with a trailing slash), in the order tw::volumeTrashFolders() gives
// them: ".Trash-<uid>/files" and ".Trashes/<uid>" of each volume, only when
// they are real folders of the user's own. The home folder's own Trash is not
// part of the answer (tw::userTrashFolders() is). Never nullopt; the optional
// is kept for callers written against a lookup that could fail. Any thread.

#include <QList>
#include <QUrl>
#include <optional>

std::optional<QList<QUrl>> systemTrashPathes();
