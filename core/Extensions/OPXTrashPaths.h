#pragma once
// The current user's trash folders on the mounted volumes: for every visible
// entry of <root>/Volumes, its ".Trashes/<uid>" folder when that exists as a
// folder of the user's own (neither it nor ".Trashes" a link), in the order
// of the volume listing. The home folder's own Trash is not part of
// the answer. nullopt when the current user has no entry in the user
// database. Any thread.

#include <QList>
#include <QUrl>
#include <optional>

std::optional<QList<QUrl>> systemTrashPathes();
