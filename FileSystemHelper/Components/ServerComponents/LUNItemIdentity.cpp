/*
 * Reads what the kernel reports about a file into a plain value, compares two such values with
 * growing strictness, and stores them in a map. at() and of() share one statx call, while
 * fromStat() converts a stat already taken. sameState() builds on sameItem(), which builds on
 * sameEntry(), so a condition added to the loosest check tightens the other two as well.
 */
#include "LUNItemIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>

namespace {

// A template because statx and stat carry different time structs; 2 s and 5 ns give 2000000005.
template <typename Time>
qint64 nanoseconds(const Time &time)
{
    return qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
}

std::optional<LUNItemIdentity> fromStatx(int folderFd, const char *name, int flags)
{
    struct statx facts {};
    if (::statx(folderFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_INO | STATX_UID | STATX_SIZE | STATX_BTIME | STATX_MTIME | STATX_CTIME, &facts) != 0)
        return std::nullopt;
    LUNItemIdentity identity;
    identity.device = quint64(makedev(facts.stx_dev_major, facts.stx_dev_minor));
    identity.inode = facts.stx_ino;
    identity.type = facts.stx_mode & S_IFMT;
    identity.owner = facts.stx_uid;
    identity.size = facts.stx_size;
    // statx sets a mask bit for each field it filled in, so a time whose bit is missing stays
    // unset instead of reading as 0.
    if (facts.stx_mask & STATX_BTIME)
        identity.birth = nanoseconds(facts.stx_btime);
    if (facts.stx_mask & STATX_MTIME)
        identity.modified = nanoseconds(facts.stx_mtime);
    if (facts.stx_mask & STATX_CTIME)
        identity.changed = nanoseconds(facts.stx_ctime);
    return identity;
}

QString key(const QString &prefix, const char *name)
{
    const QString field = QString::fromLatin1(name);
    if (prefix.isEmpty())
        return field;
    return prefix + field.left(1).toUpper() + field.mid(1);
}

} // namespace

std::optional<LUNItemIdentity> LUNItemIdentity::at(int folderFd, const QByteArray &name)
{
    if (name.isEmpty()) {
        // Set by hand because no system call runs on this path to set errno.
        errno = ENOENT;
        return std::nullopt;
    }
    return fromStatx(folderFd, name.constData(), 0);
}

std::optional<LUNItemIdentity> LUNItemIdentity::of(int fd)
{
    // The empty name together with AT_EMPTY_PATH makes statx describe fd itself instead of an
    // entry below it.
    return fromStatx(fd, "", AT_EMPTY_PATH);
}

LUNItemIdentity LUNItemIdentity::fromStat(const struct stat &status)
{
    LUNItemIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.type = status.st_mode & S_IFMT;
    identity.owner = status.st_uid;
    identity.size = quint64(status.st_size);
    identity.modified = nanoseconds(status.st_mtim);
    identity.changed = nanoseconds(status.st_ctim);
    return identity;
}

bool LUNItemIdentity::sameEntry(const LUNItemIdentity &other) const
{
    if (device != other.device || inode != other.inode || type != other.type)
        return false;
    // A birth time missing on either side is no difference, so a value from fromStat() is matched
    // on device, inode and type alone.
    return !birth || !other.birth || *birth == *other.birth;
}

bool LUNItemIdentity::sameEntry(const struct stat &status) const
{
    return sameEntry(fromStat(status));
}

bool LUNItemIdentity::sameItem(const LUNItemIdentity &recorded) const
{
    if (!sameEntry(recorded) || owner != recorded.owner)
        return false;
    if (type != S_IFDIR && size != recorded.size)
        return false;
    // Stricter than sameEntry(): once a birth time was recorded, this side must have it too, so a
    // value from fromStat() fails against such a record.
    return !recorded.birth || birth == recorded.birth;
}

bool LUNItemIdentity::sameState(const LUNItemIdentity &recorded) const
{
    return sameItem(recorded) && (!recorded.modified || modified == recorded.modified)
        && (!recorded.changed || changed == recorded.changed);
}

void LUNItemIdentity::write(QVariantMap &map, const QString &prefix) const
{
    map.insert(key(prefix, "device"), qint64(device));
    map.insert(key(prefix, "inode"), qint64(inode));
    map.insert(key(prefix, "type"), qint64(type));
    map.insert(key(prefix, "owner"), qint64(owner));
    map.insert(key(prefix, "size"), qint64(size));
    if (birth)
        map.insert(key(prefix, "birth"), *birth);
    if (modified)
        map.insert(key(prefix, "modified"), *modified);
    if (changed)
        map.insert(key(prefix, "changed"), *changed);
}

std::optional<LUNItemIdentity> LUNItemIdentity::read(const QVariantMap &map, const QString &prefix)
{
    // The size is not required here: when missing it reads as 0, and sameItem() then accepts a
    // non-folder only if it is empty.
    for (const char *required : {"device", "inode", "type", "owner"}) {
        if (!map.contains(key(prefix, required)))
            return std::nullopt;
    }
    LUNItemIdentity identity;
    identity.device = map.value(key(prefix, "device")).toULongLong();
    identity.inode = map.value(key(prefix, "inode")).toULongLong();
    identity.type = quint32(map.value(key(prefix, "type")).toULongLong());
    identity.owner = quint32(map.value(key(prefix, "owner")).toULongLong());
    identity.size = map.value(key(prefix, "size")).toULongLong();
    for (const auto &[name, field] : {std::pair{"birth", &identity.birth}, std::pair{"modified", &identity.modified},
                                       std::pair{"changed", &identity.changed}}) {
        if (map.contains(key(prefix, name)))
            *field = map.value(key(prefix, name)).toLongLong();
    }
    return identity;
}
