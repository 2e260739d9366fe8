#pragma once
// File facts of a file URL or path. Symbolic links are never followed: a link
// is described as itself (it is the "alias file" of this platform).
//
// lun_folderSize sums the logical sizes (st_size, what `du -b` calls the
// apparent size) of the item and everything below it: regular files and
// links count, folders add nothing of their own, a file reached through
// several hard links counts once, unreadable folders are skipped (logged
// once per call). It walks relative to directory descriptors without
// following links, so loops cannot form. A large tree is summed by a few
// helper threads besides the caller. Blocks its caller until the tree is
// summed; safe from any thread and from several threads at once.
//
// Free functions; any thread. A fact that cannot be read answers 0 / false.

#include "Platform/Foundation/ListedEntry.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// The item's size in bytes; 0 for a folder and for anything unreadable.
quint64 lun_fileSize(const QString &path);
quint64 lun_fileSize(const QUrl &url);
quint64 lun_folderSize(const QString &path);
quint64 lun_folderSize(const QUrl &url);
// The same, asking `cancelled` (from the walking threads) between folders and
// every few hundred entries: nothing once it answered true.
std::optional<quint64> lun_folderSize(const QString &path, const std::function<bool()> &cancelled);
// Sizes the item as lun_folderSize does (a file or link: its own size) and,
// in the same walk, lists it for a removal: its entry and, for a folder, what
// the walk saw below it (tw::ListedEntry with its tw::FolderListing; a folder
// it could not read is not in it, nor what that holds). Nothing when the item
// cannot be read, or when `cancelled` answered true.
struct LUNListedSize {
    tw::ListedEntry listed;
    quint64 size = 0;
};
std::optional<LUNListedSize> lun_listedSize(const QString &path, qint64 scanStarted,
                                            const std::function<bool()> &cancelled = {});
bool lun_isDirectory(const QString &path);
bool lun_isDirectory(const QUrl &url);
// A symbolic link.
bool lun_isAliasFile(const QString &path);
bool lun_isAliasFile(const QUrl &url);
// The name's extension is that of an application bundle or a disk image.
bool lun_isApplication(const QString &path);
bool lun_isApplication(const QUrl &url);
// A folder on a mounted volume of a local file system (tw::isLocalFileSystem:
// native ones, FAT, exFAT, NTFS, ZFS …): not a network or kernel pseudo file
// system.
bool lun_isFolderAndLocatedOnMacHDD(const QString &path);
bool lun_isFolderAndLocatedOnMacHDD(const QUrl &url);
