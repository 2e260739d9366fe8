#include "ListedEntry.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>

namespace tw {

namespace {

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

QString key(const QString &prefix, const char *name)
{
    const QString field = QString::fromLatin1(name);
    if (prefix.isEmpty())
        return field;
    return prefix + field.left(1).toUpper() + field.mid(1);
}

} // namespace

std::optional<EntryIdentity> EntryIdentity::at(int folderFd, const char *name)
{
    struct stat status {};
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return fromStat(status);
}

std::optional<EntryIdentity> EntryIdentity::ofPath(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return fromStat(status);
}

EntryIdentity EntryIdentity::fromStat(const struct stat &status)
{
    EntryIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.type = status.st_mode & S_IFMT;
    identity.size = quint64(status.st_size);
    identity.modified = nanoseconds(status.st_mtim);
    identity.changed = nanoseconds(status.st_ctim);
    return identity;
}

void EntryIdentity::write(QVariantMap &map, const QString &prefix) const
{
    map.insert(key(prefix, "device"), device);
    map.insert(key(prefix, "inode"), inode);
    map.insert(key(prefix, "type"), quint64(type));
    map.insert(key(prefix, "size"), size);
    map.insert(key(prefix, "modified"), modified);
    map.insert(key(prefix, "changed"), changed);
}

std::optional<EntryIdentity> EntryIdentity::read(const QVariantMap &map, const QString &prefix)
{
    const char *fields[] = {"device", "inode", "type", "size", "modified", "changed"};
    for (const char *field : fields)
        if (!map.contains(key(prefix, field)))
            return std::nullopt;
    EntryIdentity identity;
    identity.device = map.value(key(prefix, "device")).toULongLong();
    identity.inode = map.value(key(prefix, "inode")).toULongLong();
    identity.type = quint32(map.value(key(prefix, "type")).toULongLong()) & S_IFMT;
    identity.size = map.value(key(prefix, "size")).toULongLong();
    identity.modified = map.value(key(prefix, "modified")).toLongLong();
    identity.changed = map.value(key(prefix, "changed")).toLongLong();
    return identity;
}

qint64 scanStartNow()
{
    // File times are stamped from the coarse clock, which may lag the fine
    // one by a tick: a start read from the fine clock could come after an
    // entry made right after it.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

EntryVerdict verdict(const EntryIdentity &listed, const std::optional<EntryIdentity> &now)
{
    if (!now)
        return EntryVerdict::Gone;
    if (now->type != listed.type)
        return now->isLink() ? EntryVerdict::NowLink : EntryVerdict::KindChanged;
    if (now->device != listed.device || now->inode != listed.inode)
        return EntryVerdict::Replaced;
    if (listed.isFolder())
        return EntryVerdict::Same;
    if (now->size != listed.size || now->modified != listed.modified || now->changed != listed.changed)
        return EntryVerdict::Changed;
    return EntryVerdict::Same;
}

QString verdictReason(EntryVerdict verdict)
{
    switch (verdict) {
    case EntryVerdict::Same:
        return {};
    case EntryVerdict::Gone:
        return QStringLiteral("no longer exists");
    case EntryVerdict::Replaced:
    case EntryVerdict::KindChanged:
    case EntryVerdict::Changed:
        return QStringLiteral("changed since the scan");
    case EntryVerdict::NowLink:
        return QStringLiteral("is a link now");
    case EntryVerdict::MadeSince:
        return QStringLiteral("made since the scan");
    case EntryVerdict::Unreadable:
        return QStringLiteral("could not be read");
    }
    return {};
}

std::optional<ListedEntry> ListedEntry::observe(const QString &path, qint64 scanStarted)
{
    const auto identity = EntryIdentity::ofPath(path);
    if (!identity)
        return std::nullopt;
    return ListedEntry{path, *identity, scanStarted};
}

QVariantMap ListedEntry::toMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("path"), path);
    identity.write(map);
    map.insert(QStringLiteral("scanStarted"), scanStarted);
    return map;
}

std::optional<ListedEntry> ListedEntry::fromMap(const QVariantMap &map)
{
    const auto identity = EntryIdentity::read(map);
    if (!identity || !map.contains(QStringLiteral("scanStarted")))
        return std::nullopt;
    const QString path = map.value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        return std::nullopt;
    return ListedEntry{path, *identity, map.value(QStringLiteral("scanStarted")).toLongLong()};
}

} // namespace tw
