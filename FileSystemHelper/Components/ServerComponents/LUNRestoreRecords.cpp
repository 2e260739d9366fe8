/*
 * Keeps a property-list record for an item set aside into a restore point and decides from it
 * whether the item may go back. recordSetAside stores where the item came from, the identities of
 * item and point, the links on the way, the volume and a folder's listing. Before a restore,
 * openWayBack opens the destination folder along the recorded links and checkRestore compares the
 * present state with the record. noteReturned renews an item's identity, and forget drops records
 * once their item or point is gone. Record files are named by hashes of the point's and the
 * backup's paths.
 */
#include "LUNRestoreRecords.h"

#include "LUNFileWalks.h"
#include "LUNHelperStateFolder.h"
#include "LUNSafeFolder.h"
#include "Platform/Foundation/PropertyList.h"
#include "ScopedFd.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace LUNRestoreRecords {
namespace {

using LUNSafeFolder::componentsOf;

// Looked for anywhere in a path, so what stands before it may differ.
const QByteArray kBackupsMarker = "/Library/Application Support/Tidewell/Backups/";

const QString kOriginalKey = QStringLiteral("original");
const QString kBackupKey = QStringLiteral("backup");
// The item's identity under its own keys ("device", "inode" …), the point's
// under "point…".
const QString kPointPrefix = QStringLiteral("point");
// The links on the way: a list of {"path", "target"}.
const QString kLinksKey = QStringLiteral("links");
const QString kLinkPathKey = QStringLiteral("path");
const QString kLinkTargetKey = QStringLiteral("target");
// The 41st link on one way ends the walk with ELOOP, which also ends link cycles.
constexpr int kMaximumLinks = 40; // as the kernel's own resolution
const QString kCopiedKey = QStringLiteral("copied");
const QString kFolderDeviceKey = QStringLiteral("folderDevice");
// The kernel's number of the mount the original's folder lay on, and the
// boot it was read in (mount numbers hold within one boot).
const QString kFolderMountKey = QStringLiteral("folderMount");
const QString kBootKey = QStringLiteral("boot");
const QString kContentsKey = QStringLiteral("contents");
// A folder's listing, as one piece of data (a folder of many thousand
// entries stays one object of the record): see writeListing.
const QString kListingKey = QStringLiteral("listing");
// readListing accepts this number only, and readRecord drops a record whose listing it cannot
// read. Raising it therefore makes the folder records already on disk unusable unless the old
// layout is still read.
constexpr quint32 kListingFormat = 1;
// A saved folder's contents are looked at no deeper than a walk goes.
constexpr int kMaximumDepth = 256;

// No names give "/", and the names a and b give "/a/b".
QByteArray pathOf(const QList<QByteArray> &names)
{
    return "/" + names.join('/');
}

// The key is written for an empty list too, so that readLinks can tell a way without links from a
// record that does not say.
void writeLinks(QVariantMap &map, const QList<Link> &links)
{
    QVariantList list;
    for (const Link &link : links)
        list.append(QVariantMap{{kLinkPathKey, link.path}, {kLinkTargetKey, link.target}});
    map.insert(kLinksKey, list);
}

std::optional<QList<Link>> readLinks(const QVariantMap &map)
{
    if (!map.contains(kLinksKey))
        return std::nullopt;
    QList<Link> links;
    for (const QVariant &entry : map.value(kLinksKey).toList()) {
        const QVariantMap link = entry.toMap();
        links.append({link.value(kLinkPathKey).toByteArray(), link.value(kLinkTargetKey).toByteArray()});
    }
    return links;
}

// Walks `folder` one component at a time (openat, O_NOFOLLOW), following
// only the links of `allowed`, each while it still holds what it held.
int openFollowing(const QByteArray &folder, const QList<Link> &allowed, QByteArray &stoppedAt)
{
    // Holds the root and one descriptor for each name in walked, so it is always one longer than
    // walked. Both must grow and shrink together, or the paths compared with the allowed links
    // would not be those of the open folders.
    std::vector<ScopedFd> folders;
    folders.emplace_back(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!folders.back().valid())
        return -1;
    QList<QByteArray> walked;
    QList<QByteArray> pending = componentsOf(folder);
    int followed = 0;
    const auto stop = [&](const QByteArray &path, int code) {
        stoppedAt = path;
        errno = code;
        return -1;
    };
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        // Going up means returning to the descriptor already held, not opening "..", which could
        // lead elsewhere if a folder was moved meanwhile. At the root it changes nothing.
        if (name == "..") {
            if (folders.size() > 1) {
                folders.pop_back();
                walked.removeLast();
            }
            continue;
        }
        const QByteArray path = pathOf(walked + QList<QByteArray>{name});
        struct stat info {};
        if (::fstatat(folders.back().get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) < 0)
            return stop(path, errno);
        if (S_ISLNK(info.st_mode)) {
            QByteArray target(4096, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(folders.back().get(), name.constData(), target.data(), size_t(target.size()));
            // A target that fills the whole buffer may have been cut off, so it is refused rather
            // than compared.
            if (length <= 0 || length >= target.size())
                return stop(path, ELOOP);
            target.truncate(length);
            // Path and target must both match a recorded link: one that was pointed elsewhere
            // since ends the walk, as does one that was not there before.
            if (!allowed.contains(Link{path, target}) || ++followed > kMaximumLinks)
                return stop(path, ELOOP);
            if (target.startsWith('/')) {
                folders.erase(folders.begin() + 1, folders.end());
                walked.clear();
            }
            // The target's names go before what is left. For "/x/l/z" with "/x/l" linking to
            // "../y", the walk holds x with "..", y and z pending, goes back to the root and ends
            // in "/y/z". An absolute target has dropped everything but the root first.
            pending = componentsOf(target) + pending;
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return stop(path, ENOTDIR);
        // O_NOFOLLOW: a link swapped in since the look above fails here.
        const int next =
            ::openat(folders.back().get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (next < 0)
            return stop(path, errno == ENOTDIR ? ELOOP : errno);
        folders.emplace_back(next);
        walked.append(name);
    }
    return folders.back().release();
}

// The restore point folder (…/Backups/<point>) a path lies in, or empty.
QByteArray pointFolderOf(const QByteArray &path)
{
    // For "…/Backups/P/3/Users/a" this gives "…/Backups/P". A path that ends with the point's name
    // is returned whole, which forget uses to recognise a point.
    const qsizetype marker = path.indexOf(kBackupsMarker);
    if (marker < 0)
        return {};
    const qsizetype start = marker + kBackupsMarker.size();
    const qsizetype end = path.indexOf('/', start);
    return end < 0 ? path : path.left(end);
}

// Turns a path of any length, slashes included, into a file name of 64 hex digits.
QString hashed(const QByteArray &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex());
}

QString recordsFolder()
{
    return LUNHelperStateFolder::filePath(QStringLiteral("RestoreRecords"));
}

QString pointRecordsFolder(const QByteArray &point)
{
    return recordsFolder() + QLatin1Char('/') + hashed(point);
}

// The folder depends on the point alone, so all records of one point can be listed or removed
// together.
QString recordFile(const QByteArray &backup)
{
    return pointRecordsFolder(pointFolderOf(backup)) + QLatin1Char('/') + hashed(backup) + QStringLiteral(".plist");
}

// Callers pass true for a record file and false for a folder of records. The state folder itself
// has to pass as well, and readers and removers ask here before they touch anything.
bool trusted(const QString &path, bool file)
{
    return LUNHelperStateFolder::isTrusted() && LUNHelperStateFolder::isOwn(path, file);
}

// A listing written by listingData; none when the data is not one.
std::optional<Listing> readListing(const QByteArray &data)
{
    QDataStream in(data);
    quint32 format = 0;
    quint64 count = 0;
    in >> format >> count;
    if (format != kListingFormat)
        return std::nullopt;
    Listing listing;
    // Reads the pair that listingData writes for each time. The number is there even when the time
    // is unknown and must be consumed, or all later fields would shift.
    const auto time = [&in](std::optional<qint64> &value) {
        bool known = false;
        qint64 read = 0;
        in >> known >> read;
        value = known ? std::optional<qint64>(read) : std::nullopt;
    };
    // The stream's status ends the loop as well, so a damaged count cannot keep it running past
    // the end of the data.
    for (quint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QByteArray path;
        LUNItemIdentity identity;
        in >> path >> identity.device >> identity.inode >> identity.type >> identity.owner >> identity.size;
        time(identity.birth);
        time(identity.modified);
        time(identity.changed);
        if (!path.startsWith('/'))
            return std::nullopt;
        listing.entries.emplace(path, identity);
    }
    in >> count;
    for (quint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QByteArray path;
        in >> path;
        listing.unread.insert(path);
    }
    // Data that is cut short or has bytes left over is refused whole; a partial listing would make
    // recorded entries look like gained ones.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return listing;
}

// A record file's contents; `complete` says whether it has every identity
// (a record written before they were kept has device and inode only).
std::optional<Record> readRecord(const QString &file, bool *complete = nullptr)
{
    if (!trusted(file, true))
        return std::nullopt;
    const QVariantMap map = tw::readPropertyListFile(file).toMap();
    Record record;
    record.original = map.value(kOriginalKey).toByteArray();
    record.backup = map.value(kBackupKey).toByteArray();
    // Both paths must have the expected shape before anything else is read from the record.
    if (!record.original.startsWith('/') || !isInsideRestorePoints(record.backup))
        return std::nullopt;
    const std::optional<LUNItemIdentity> item = LUNItemIdentity::read(map);
    const std::optional<LUNItemIdentity> point = LUNItemIdentity::read(map, kPointPrefix);
    // An incomplete record is still returned, with the missing identities left at their defaults.
    // checkRestore needs it for its more exact message; recordFor and namesPoint pass over it.
    if (complete)
        *complete = item && point;
    if (item)
        record.item = *item;
    if (point)
        record.point = *point;
    record.links = readLinks(map);
    record.copied = map.value(kCopiedKey).toBool();
    // Optional facts stay unset when their key is missing, and checkRestore then leaves out the
    // comparison that needs them.
    if (map.contains(kFolderDeviceKey))
        record.folderDevice = map.value(kFolderDeviceKey).toULongLong();
    if (map.contains(kFolderMountKey)) {
        record.folderMount = map.value(kFolderMountKey).toULongLong();
        record.boot = map.value(kBootKey).toByteArray();
    }
    if (map.contains(kContentsKey))
        record.contents = map.value(kContentsKey).toByteArray();
    if (map.contains(kListingKey)) {
        record.listing = readListing(map.value(kListingKey).toByteArray());
        if (!record.listing)
            return std::nullopt; // not a record this helper wrote
    }
    return record;
}

// Without a slash, lastIndexOf gives -1 and the whole text is returned.
QByteArray lastComponent(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The spaces keep neighbouring numbers apart: 1 and 23 would otherwise hash like 12 and 3. An
// unknown time becomes "-", which no number can equal.
void addIdentity(QCryptographicHash &hash, const LUNItemIdentity &identity)
{
    const auto number = [](const std::optional<qint64> &value) {
        return value ? QByteArray::number(*value) : QByteArray("-");
    };
    hash.addData(QByteArray::number(identity.device) + ' ' + QByteArray::number(identity.inode) + ' '
                 + QByteArray::number(identity.type) + ' ' + QByteArray::number(identity.owner) + ' '
                 + QByteArray::number(identity.size) + ' ' + number(identity.birth) + ' ' + number(identity.modified)
                 + ' ' + number(identity.changed) + '\n');
}

// Adds every entry below the folder open as fd, `inside` being its path
// inside the saved folder, in name order.
void addContents(QCryptographicHash &hash, int fd, const QByteArray &inside, int depth)
{
    int error = 0;
    std::vector<QByteArray> names = LUNFileWalks::entriesOf(fd, error);
    if (error != 0)
        hash.addData("unreadable\n");
    // The digest depends on the order in which data is added, and a folder's reading order is not
    // fixed, so the names are sorted.
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names) {
        const QByteArray path = inside + '/' + name;
        hash.addData(path + '\0');
        const std::optional<LUNItemIdentity> identity = LUNItemIdentity::at(fd, name);
        if (!identity) {
            // A failure goes into the digest as a word of its own, so a folder that could not be
            // read in full does not hash like one that was.
            hash.addData("gone\n");
            continue;
        }
        addIdentity(hash, *identity);
        if (identity->type != S_IFDIR || depth >= kMaximumDepth)
            continue;
        ScopedFd folder(::openat(fd, name.constData(), LUNFileWalks::kFolderFlags));
        const std::optional<LUNItemIdentity> opened = folder.valid() ? LUNItemIdentity::of(folder.get()) : std::nullopt;
        // The name may lead to another folder by the time it is opened, so the opened one must
        // match the entry just looked at before the walk goes into it.
        if (!opened || !opened->sameEntry(*identity)) {
            hash.addData("unopened\n");
            continue;
        }
        addContents(hash, folder.get(), path, depth + 1);
    }
}

// Adds every entry below the folder open as fd, `inside` being its path
// inside the saved folder, as addContents walks them.
void addListing(Listing &listing, int fd, const QByteArray &inside, int depth)
{
    int error = 0;
    const std::vector<QByteArray> names = LUNFileWalks::entriesOf(fd, error);
    // What could not be looked into is kept by path. gainedEntries needs these paths to be the
    // same both times, so a gap cannot pass for an unchanged folder.
    if (error != 0)
        listing.unread.insert(inside);
    for (const QByteArray &name : names) {
        const QByteArray path = inside + '/' + name;
        const std::optional<LUNItemIdentity> identity = LUNItemIdentity::at(fd, name);
        if (!identity) {
            listing.unread.insert(path);
            continue;
        }
        listing.entries.emplace(path, *identity);
        if (identity->type != S_IFDIR)
            continue;
        if (depth >= kMaximumDepth) {
            // The folder itself is listed, but its contents count as unread from this depth on.
            listing.unread.insert(path);
            continue;
        }
        ScopedFd folder(::openat(fd, name.constData(), LUNFileWalks::kFolderFlags));
        const std::optional<LUNItemIdentity> opened = folder.valid() ? LUNItemIdentity::of(folder.get()) : std::nullopt;
        if (!opened || !opened->sameEntry(*identity)) {
            listing.unread.insert(path);
            continue;
        }
        addListing(listing, folder.get(), path, depth + 1);
    }
}

// The listing as data: its format, then each entry's path and identity
// (device, inode, type, owner, size, and each time with whether it is
// known), then the unread folders' paths.
QByteArray listingData(const Listing &listing)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << kListingFormat << quint64(listing.entries.size());
    // The flag tells an unknown time from a time of 0, since both store the number 0.
    const auto time = [&out](const std::optional<qint64> &value) { out << bool(value) << qint64(value.value_or(0)); };
    for (const auto &[path, identity] : listing.entries) {
        out << path << identity.device << identity.inode << identity.type << identity.owner << identity.size;
        time(identity.birth);
        time(identity.modified);
        time(identity.changed);
    }
    out << quint64(listing.unread.size());
    for (const QByteArray &path : listing.unread)
        out << path;
    return data;
}

// The kernel's unique number of the mount the descriptor's file lies on
// (statx's STATX_MNT_ID_UNIQUE, Linux 6.8 and later: never handed out again
// within the boot, as the older mount number is); none where the kernel
// does not tell it.
std::optional<quint64> mountOf(int fd)
{
    constexpr unsigned kUniqueMountId = 0x4000; // STATX_MNT_ID_UNIQUE, newer than the system's headers
    struct statx facts {};
    // An older kernel can succeed without filling in the field, so the mask in the answer decides
    // whether the number counts.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kUniqueMountId, &facts) != 0
        || !(facts.stx_mask & kUniqueMountId))
        return std::nullopt;
    return quint64(facts.stx_mnt_id);
}

// Empty when it cannot be read; recordSetAside then stores no mount number, which would mean
// nothing without its boot.
QByteArray bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The restore point folder `point` as it now stands.
std::optional<LUNItemIdentity> pointNow(const QByteArray &point)
{
    // When the folder cannot be opened, checkRestore looks at errno to tell a point that is gone
    // from one that failed to open just now.
    ScopedFd folder(LUNSafeFolder::open(point));
    return folder.valid() ? LUNItemIdentity::of(folder.get()) : std::nullopt;
}

void forgetPoint(const QByteArray &point)
{
    const QString folder = pointRecordsFolder(point);
    if (trusted(folder, false))
        QDir(folder).removeRecursively();
}

bool pointHasRecords(const QByteArray &point)
{
    const QString folder = pointRecordsFolder(point);
    return trusted(folder, false) && !QDir(folder).entryList(QDir::Files).isEmpty();
}

bool exists(const QByteArray &path)
{
    struct stat info {};
    // Only ENOENT counts as gone. Any other error, such as a denied lookup, says that the item may
    // still be there, and forget then keeps its record.
    return ::lstat(path.constData(), &info) == 0 || errno != ENOENT;
}

// A restore whose folder is now another volume (one mounted over it since
// the item was set aside): nothing goes onto that volume.
tw::Error folderOnOtherVolume(const QByteArray &destination)
{
    // For "/a" the last slash is at 0, and the minimum of 1 makes the folder "/" instead of an
    // empty text.
    const QByteArray folder = destination.left(std::max<qsizetype>(destination.lastIndexOf('/'), 1));
    const tw::Error error(tw::kPOSIXErrorDomain, EXDEV,
                          LUNHelperProtocol::kFolderOtherVolumePrefix
                              + QStringLiteral("%1: Its folder “%2” is now another volume, which it was not when the "
                                               "item was set aside, so the item stays in its restore point.")
                                    .arg(QFile::decodeName(destination), QFile::decodeName(folder)));
    qInfo("%s", qPrintable(error.localizedDescription));
    return error;
}

// For an item that contradicts the records. The prefix on the text sets this answer apart from
// recordMissing, which uses the same domain and code.
tw::Error damaged(const QByteArray &backup, const QString &reason)
{
    const tw::Error error(LUNHelperProtocol::kFileSystemHelperErrorDomain, EPERM,
                          LUNHelperProtocol::kDamagedRestorePointPrefix
                              + QStringLiteral("“%1” %2; nothing was restored.").arg(QFile::decodeName(backup), reason));
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

// An item the helper has no usable record of: nothing tells where it goes
// or whether it is what was set aside, and nothing says it changed.
tw::Error recordMissing(const QByteArray &backup, const QString &reason)
{
    const tw::Error error(LUNHelperProtocol::kFileSystemHelperErrorDomain, EPERM,
                          LUNHelperProtocol::kRecordMissingPrefix
                              + QStringLiteral("“%1”: %2, so nothing tells where it goes back or that it is what was "
                                               "set aside; nothing was restored, and it stays in its restore point.")
                                    .arg(QFile::decodeName(backup), reason));
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

// A saved folder that holds `gained` beyond what it held, all of that unchanged.
tw::Error gainedEntriesError(const QByteArray &backup, const QList<QByteArray> &gained)
{
    constexpr qsizetype kNamed = 10;
    QStringList names;
    for (const QByteArray &path : gained.mid(0, kNamed))
        names.append(QStringLiteral("“%1”").arg(QFile::decodeName(backup + path)));
    QString list = names.join(QStringLiteral(", "));
    // With 13 gained entries, the text names ten and ends with "and 3 more".
    if (gained.size() > kNamed)
        list += QStringLiteral(" and %1 more").arg(gained.size() - kNamed);
    const tw::Error error(LUNHelperProtocol::kFileSystemHelperErrorDomain, EEXIST,
                          LUNHelperProtocol::kGainedEntriesPrefix
                              + QStringLiteral("“%1”: Everything the folder held when it was set aside is unchanged, "
                                               "but it now holds what was not in it: %2. Nothing was restored, and "
                                               "the folder stays whole in its restore point.")
                                    .arg(QFile::decodeName(backup), list));
    qInfo("%s", qPrintable(error.localizedDescription));
    return error;
}

} // namespace

std::optional<Listing> listingOf(int holder, const QByteArray &name, const LUNItemIdentity &expected)
{
    // Opened relative to the holder's descriptor and then compared with the expected identity, so
    // a folder that has taken the name since yields no listing. The walk starts with an empty
    // inside path, which makes the entries read like "/sub/file".
    ScopedFd folder(::openat(holder, name.constData(), LUNFileWalks::kFolderFlags));
    const std::optional<LUNItemIdentity> opened = folder.valid() ? LUNItemIdentity::of(folder.get()) : std::nullopt;
    if (!opened || !opened->sameEntry(expected))
        return std::nullopt;
    Listing listing;
    addListing(listing, folder.get(), {}, 1);
    return listing;
}

// Has three outcomes that checkRestore treats differently: none when something recorded is
// missing, changed or not comparable, an empty list when nothing differs, and otherwise the paths
// that were added.
std::optional<QList<QByteArray>> gainedEntries(const Listing &then, const Listing &now)
{
    if (then.unread != now.unread)
        return std::nullopt;
    for (const auto &[path, identity] : then.entries) {
        const auto found = now.entries.find(path);
        if (found == now.entries.end())
            return std::nullopt;
        // A folder's times change when an entry is added to it, so a folder only has to be the
        // same item. Anything else must also be in the same state.
        const bool same = identity.type == S_IFDIR ? found->second.sameItem(identity) : found->second.sameState(identity);
        if (!same)
            return std::nullopt;
    }
    QList<QByteArray> gained;
    for (const auto &[path, identity] : now.entries) {
        if (then.entries.count(path))
            continue;
        // Inside a folder gained whole, only that folder is named.
        if (!gained.isEmpty() && path.startsWith(gained.last() + '/'))
            continue;
        gained.append(path);
    }
    return gained;
}

bool isInsideRestorePoints(const QByteArray &path)
{
    const qsizetype marker = path.indexOf(kBackupsMarker);
    // Something must follow the marker: the folder that holds the points is not itself inside one.
    return marker >= 0 && path.size() > marker + kBackupsMarker.size();
}

bool isRecordedPoint(const QByteArray &path)
{
    if (!isInsideRestorePoints(path))
        return false;
    const QByteArray point = pointFolderOf(path);
    ScopedFd folder(LUNSafeFolder::open(point));
    return folder.valid() && namesPoint(point, folder.get());
}

QByteArray pointOf(const QByteArray &path)
{
    return isInsideRestorePoints(path) ? pointFolderOf(path) : QByteArray();
}

// The path alone is not enough: the open folder must be the one that a complete record describes.
// A new folder under an old point's name therefore does not count, and a single matching record
// suffices.
bool namesPoint(const QByteArray &point, int folderFd)
{
    const QString folder = pointRecordsFolder(point);
    if (!trusted(folder, false))
        return false;
    const std::optional<LUNItemIdentity> now = LUNItemIdentity::of(folderFd);
    if (!now)
        return false;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        bool complete = false;
        const std::optional<Record> record = readRecord(folder + QLatin1Char('/') + name, &complete);
        if (record && complete && pointFolderOf(record->backup) == point && now->sameItem(record->point))
            return true;
    }
    return false;
}

// Gives the digest that checkRestore compares when a record holds one. None, for a folder that is
// not the expected one, differs from any recorded digest and so counts as a change.
std::optional<QByteArray> contentsDigest(int holder, const QByteArray &name, const LUNItemIdentity &expected)
{
    ScopedFd folder(::openat(holder, name.constData(), LUNFileWalks::kFolderFlags));
    const std::optional<LUNItemIdentity> opened = folder.valid() ? LUNItemIdentity::of(folder.get()) : std::nullopt;
    if (!opened || !opened->sameEntry(expected))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addContents(hash, folder.get(), {}, 1);
    return hash.result();
}

// Call this once the item lies at its backup path, since the point and a saved folder's contents
// are read from there. A failure is only logged: the caller is not told, and the item then has no
// record.
void recordSetAside(const QByteArray &original, const QByteArray &backup, const LUNItemIdentity &item,
                    const QList<Link> &linksOnTheWay, bool copied, quint64 folderDevice, int backupHolder,
                    int folderFd)
{
    const QString folder = pointRecordsFolder(pointFolderOf(backup));
    const std::optional<LUNItemIdentity> point = pointNow(pointFolderOf(backup));
    // The folder is checked after mkpath, because it may have existed before and mkpath succeeds
    // for that too.
    if (!point || !LUNHelperStateFolder::ensure() || !QDir().mkpath(folder) || !trusted(folder, false)) {
        qWarning("Restore records: cannot record “%s” in %s", backup.constData(), qPrintable(folder));
        return;
    }
    QVariantMap record{{kOriginalKey, original}, {kBackupKey, backup}};
    item.write(record);
    point->write(record, kPointPrefix);
    writeLinks(record, linksOnTheWay);
    if (copied)
        record.insert(kCopiedKey, true);
    // Stored as a signed number and turned back into an unsigned one when the record is read.
    record.insert(kFolderDeviceKey, qint64(folderDevice));
    const QByteArray boot = bootId();
    if (const std::optional<quint64> mount = mountOf(folderFd); mount && !boot.isEmpty()) {
        record.insert(kFolderMountKey, qint64(*mount));
        record.insert(kBootKey, boot);
    }
    // Without a listing the record is still written, and checkRestore then compares the folder's
    // own state instead.
    if (item.type == S_IFDIR) {
        // Nothing inside a saved folder may change either.
        if (const std::optional<Listing> listing = listingOf(backupHolder, lastComponent(backup), item))
            record.insert(kListingKey, listingData(*listing));
    }
    tw::Error error;
    if (!tw::writePropertyListFile(recordFile(backup), record, tw::PropertyListFormat::Binary, &error))
        qWarning("Restore records: %s", qPrintable(error.localizedDescription));
}

// Renews the recorded identity of an item that stands in its restore point again, as moving it can
// change its times and checkRestore would take that for a change made there.
void noteReturned(const QByteArray &backup, int backupHolder, const LUNItemIdentity &item)
{
    const QString file = recordFile(backup);
    const std::optional<Record> record = recordFor(backup);
    const std::optional<LUNItemIdentity> standing = LUNItemIdentity::at(backupHolder, lastComponent(backup));
    // The item must be the recorded one and must also be what stands at the backup path now;
    // otherwise the record would start to vouch for something else.
    if (!record || !standing || !standing->sameEntry(item) || !item.sameItem(record->item))
        return;
    // The stored map is read again and only the item's keys are replaced, so the point, links,
    // volume and listing stay as they were when the item was set aside.
    QVariantMap map = tw::readPropertyListFile(file).toMap();
    item.write(map);
    tw::Error error;
    if (!tw::writePropertyListFile(file, map, tw::PropertyListFormat::Binary, &error))
        qWarning("Restore records: %s", qPrintable(error.localizedDescription));
}

std::optional<Record> recordFor(const QByteArray &backup)
{
    bool complete = false;
    const std::optional<Record> record = readRecord(recordFile(backup), &complete);
    // The path inside the record must match as well, so a record file copied to another item's
    // name is not accepted.
    if (record && complete && record->backup == backup)
        return record;
    return std::nullopt;
}

// Returns no error when the restore may go on. With a record the order is destination, point,
// item, contents and volume, so later steps can rely on the item being the recorded one. Without
// one, only the narrow rules at the end can let it through. folderFd and folder must describe the
// same destination folder.
tw::OptionalError checkRestore(const QByteArray &backup, int backupHolder, const QByteArray &destination,
                               const LUNItemIdentity &item, const struct stat &folder, int folderFd)
{
    const QByteArray point = pointFolderOf(backup);
    bool complete = false;
    if (const std::optional<Record> record = readRecord(recordFile(backup), &complete); record && record->backup == backup) {
        if (!complete)
            return recordMissing(backup, QStringLiteral("Its record was written by an earlier helper that did not "
                                                         "keep enough to know it again"));
        if (record->original != destination)
            return damaged(backup, QStringLiteral("was set aside from “%1”, not “%2”")
                                       .arg(QFile::decodeName(record->original), QFile::decodeName(destination)));
        const std::optional<LUNItemIdentity> pointFolder = pointNow(point);
        if (!pointFolder || !pointFolder->sameItem(record->point)) {
            // The point was renamed away or removed since: none of its
            // records holds. (One that could not be opened just now keeps them.)
            if (pointFolder || errno == ENOENT)
                forgetPoint(point);
            return damaged(backup, QStringLiteral("lies in a restore point that is not the one the helper recorded"));
        }
        // Identity comes before state, so a replaced item is reported as another item and not as a
        // changed one.
        if (!item.sameItem(record->item))
            return damaged(backup, QStringLiteral("is not the item the helper set aside"));
        const QString changed = QStringLiteral("was changed in its restore point since it was set aside");
        QList<QByteArray> gained;
        if (record->listing && item.type == S_IFDIR) {
            // A saved folder's own times follow its entries: what it holds decides.
            const std::optional<Listing> now = listingOf(backupHolder, lastComponent(backup), item);
            // A listing that cannot be taken now counts as a change as well. Additions alone are
            // kept in gained and get their own message further down.
            const std::optional<QList<QByteArray>> beyond = now ? gainedEntries(*record->listing, *now) : std::nullopt;
            if (!beyond)
                return damaged(backup, changed);
            gained = *beyond;
        } else if (!item.sameState(record->item)
                   || (record->contents
                       && contentsDigest(backupHolder, lastComponent(backup), item) != record->contents)) {
            return damaged(backup, changed);
        }
        if (!gained.isEmpty())
            return gainedEntriesError(backup, gained);
        // Checked even when the folder is the right one by path: a volume mounted over it changes
        // the device number, though not the path.
        if (record->folderDevice && *record->folderDevice != quint64(folder.st_dev))
            return folderOnOtherVolume(destination);
        // A volume of no disk (a memory, FUSE or network volume) may get a
        // device number it had before once it is mounted again: within the
        // boot its mount's number tells it apart.
        if (record->folderMount && major(folder.st_dev) == 0 && record->boot == bootId()
            && mountOf(folderFd) != record->folderMount)
            return folderOnOtherVolume(destination);
        return std::nullopt;
    }
    // A point whose records are there and do not name the item: not what
    // the helper set aside there (an edited index, a planted item).
    if (pointHasRecords(point))
        return damaged(backup, QStringLiteral("is not an item the helper set aside"));

    // A restore point from before the records.
    const QByteArray rest = backup.mid(point.size());
    // The accepted form is a slash, digits and then the full destination. For "/12/Users/a/f" the
    // count ends at 3, and the rest, "/Users/a/f", must equal the destination. A count still at 1
    // means that there was no digit.
    qsizetype digits = 1;
    while (digits < rest.size() && rest.at(digits) >= '0' && rest.at(digits) <= '9')
        ++digits;
    // No record at all: its own owner's item, at the place its point
    // spells, is all that may go back.
    if (!rest.startsWith('/') || digits == 1 || rest.mid(digits) != destination)
        return recordMissing(backup, QStringLiteral("The helper has no record of it, and it does not lie where its "
                                                    "restore point keeps “%1”")
                                         .arg(QFile::decodeName(destination)));
    // Comes before the comparison of owners, which would let a root item through into a folder
    // owned by root.
    if (item.owner == 0)
        return recordMissing(backup, QStringLiteral("The helper has no record of it, and it belongs to root"));
    if (item.owner != folder.st_uid)
        return recordMissing(backup, QStringLiteral("The helper has no record of it, and it belongs to another user "
                                                    "than the folder it would go to"));
    return std::nullopt;
}

// Returns a descriptor, or -1 with errno set and stoppedAt naming where the way ended. It is
// preset to the whole folder for the failures that name no single component.
int openWayBack(const QByteArray &backup, const QByteArray &folder, QByteArray &stoppedAt)
{
    stoppedAt = folder;
    // With recorded links, these and no others are followed, even when the list is empty.
    if (const std::optional<Record> record = recordFor(backup); record && record->links)
        return openFollowing(folder, *record->links, stoppedAt);
    struct stat link {};
    // Without them, a folder that is itself a link is refused with ELOOP, so the caller gets the
    // same error as for a link that is not allowed.
    if (::lstat(folder.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    return LUNSafeFolder::open(folder);
}

void forget(const QByteArray &path)
{
    // Does nothing while the item still exists, so calling it after a restore that failed does not
    // lose the record.
    if (!isInsideRestorePoints(path) || exists(path))
        return;
    // The path of a point itself takes all of its records along.
    if (pointFolderOf(path) == path) {
        forgetPoint(path);
        return;
    }
    const QString file = recordFile(path);
    if (trusted(file, true))
        QFile::remove(file);
    // rmdir removes only an empty folder, so the point's folder of records goes with its last
    // record and stays while others remain.
    QDir().rmdir(pointRecordsFolder(pointFolderOf(path)));
}

} // namespace LUNRestoreRecords
