#pragma once
// What the root helper knows an item by, read with statx without following a
// link: its device and inode, its type and owner, and what tells it from a
// later item that took the same inode: its size and its birth time (where
// the file system keeps one). The helper compares the item it acts on with
// the one it checked, and keeps identities in its records and journal. Its
// modification and status-change times are read too: they tell an item
// changed in place (written, or its mode or owner changed) from the item as
// it was (sameState).
//
// Plain values; thread-safe.

#include <QString>
#include <QVariantMap>

#include <optional>
#include <sys/stat.h>

struct LUNItemIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    quint32 type = 0;  // the S_IFMT bits of its mode
    quint32 owner = 0; // its uid
    quint64 size = 0;
    std::optional<qint64> birth; // nanoseconds since the epoch
    std::optional<qint64> modified; // nanoseconds since the epoch
    std::optional<qint64> changed;  // the status-change time, nanoseconds since the epoch

    // The entry `name` of the folder open as folderFd (a link is the link
    // itself), or nothing with errno set.
    static std::optional<LUNItemIdentity> at(int folderFd, const QByteArray &name);
    // What fd refers to (an O_PATH descriptor too), or nothing with errno set.
    static std::optional<LUNItemIdentity> of(int fd);
    // What a struct stat tells (no birth time; its times).
    static LUNItemIdentity fromStat(const struct stat &status);

    // The same entry: device, inode and type, and birth time where both
    // have one (an inode taken again has another).
    bool sameEntry(const LUNItemIdentity &other) const;
    bool sameEntry(const struct stat &status) const;
    // The same item as `recorded` says: the same entry and owner, the same
    // size unless it is a folder (whose size follows its entries), and the
    // same birth time when one was recorded.
    bool sameItem(const LUNItemIdentity &recorded) const;
    // The same item, unchanged since it was recorded: its modification and
    // status-change times too, where they were recorded. A user can set the
    // first back, never the second: anything written to the item, or done
    // to its mode, owner or names, shows.
    bool sameState(const LUNItemIdentity &recorded) const;

    // Kept in a property list under keys named by `prefix` ("" gives
    // "device", "inode" …; "point" gives "pointDevice" …). Reading answers
    // nothing when device, inode, type or owner is missing; the times of an
    // identity written before they were kept are none.
    void write(QVariantMap &map, const QString &prefix = {}) const;
    static std::optional<LUNItemIdentity> read(const QVariantMap &map, const QString &prefix = {});
};
