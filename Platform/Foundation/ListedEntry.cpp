/*
 * Records what a file-system entry was when it was listed, judges later whether the same entry
 * still stands there, and turns entries and removal results into maps and back. Facts come from
 * stat calls or a directory walk; where a file's times may not show a later write, a seal (inode
 * generation or content digest) is read as well. A remover reads the current facts with a seal of
 * the listed kind and passes both to verdict(), or to verdictInside() for what lies in a listed
 * folder. The moment reading began must be taken before the facts, since it decides which files
 * need a seal. RemovalOutcome gathers what was removed and what was kept and why.
 */
#include "ListedEntry.h"

#include "DirectoryEnumerator.h"
#include "FolderListing.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tw {

namespace {

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Joins prefix and field in camel case: "old" and "inode" give "oldInode", an empty prefix gives
// "inode". write() and read() both go through it, so their names agree.
QString key(const QString &prefix, const char *name)
{
    const QString field = QString::fromLatin1(name);
    if (prefix.isEmpty())
        return field;
    return prefix + field.left(1).toUpper() + field.mid(1);
}

// Reads from the descriptor's current position to the end, so it needs a freshly opened file. An
// empty file has a digest too; nullopt means only that a read failed.
std::optional<quint64> contentDigest(int fd)
{
    constexpr size_t kChunk = 256 * 1024;
    const std::unique_ptr<char[]> buffer(new char[kChunk]);
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        XXH3_64bits_update(&state, buffer.get(), size_t(got));
    }
    return XXH3_64bits_digest(&state);
}

// The path's folder open, and the name in it; the folder is -1 when it
// cannot be opened.
std::pair<int, QByteArray> openFolderOf(const QString &path)
{
    // "/a/b" gives the folder "/a" and the name "b", "/b" gives "/" and "b", and a bare "b" gives
    // "." and "b". The path should not end in a slash, which would leave the name empty. The
    // caller closes the descriptor.
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : native.left(slash));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return {fd, slash < 0 ? native : native.mid(slash + 1)};
}

} // namespace

// Opens the regular file `name` of the folder open as folderFd for reading,
// without following a link or waiting on anything, and only while it is the
// file `expected` names (device and inode); -1 otherwise.
int openSameFile(int folderFd, const char *name, const EntryIdentity &expected)
{
    // O_NONBLOCK keeps a pipe put under the name from blocking the open, and O_NOATIME keeps the
    // reading from changing the file's access time.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::openat(folderFd, name, flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) // O_NOATIME is the owner's and root's
        fd = ::openat(folderFd, name, flags);
    if (fd < 0)
        return -1;
    struct stat opened {};
    // Judged on the open descriptor, because the name may have passed to another file since
    // `expected` was read.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || quint64(opened.st_dev) != expected.device
        || quint64(opened.st_ino) != expected.inode) {
        ::close(fd);
        return -1;
    }
    return fd;
}


// True for file systems whose times come from a server or a driver of their own and so cannot
// prove a file unchanged; sealNeeded then asks for the content.
bool EntryIdentity::timesAreTheVolumes(int onVolume)
{
    struct statfs volume {};
    if (::fstatfs(onVolume, &volume) != 0)
        return true; // unknown: the careful answer
    // The width and sign of f_type differ between architectures. Going through 32 unsigned bits
    // undoes a sign extension, which would keep 0xFF534D42 from matching.
    switch (quint64(quint32(volume.f_type))) {
    case FUSE_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2
    case V9FS_MAGIC:
        return true;
    default:
        return false;
    }
}

bool EntryIdentity::ownersAreTheVolumes(int onVolume)
{
    // The volumes whose times are their own are those whose other facts are
    // too: one list.
    return timesAreTheVolumes(onVolume);
}

Seal EntryIdentity::sealNeeded(int onVolume, const EntryIdentity &facts, qint64 readFrom)
{
    // The volume is asked only for regular files; other types get no seal, so the call would be
    // wasted.
    return facts.type == S_IFREG ? sealNeeded(timesAreTheVolumes(onVolume), facts, readFrom) : Seal::None;
}

// Chooses the cheapest seal that still shows a write the times may hide: none, the inode's
// generation, or the content, which costs a read of the whole file.
Seal EntryIdentity::sealNeeded(bool timesAreTheVolumes, const EntryIdentity &facts, qint64 readFrom)
{
    if (facts.type != S_IFREG)
        return Seal::None;
    if (timesAreTheVolumes)
        return Seal::Content;
    // The kernel stamps times from its coarse clock, cut to what the volume
    // keeps: the finest unit its status-change time is a whole number of
    // (a whole second on ext4 with 128-byte inodes, 100 ns on NTFS, the
    // clock's own reading on most; a finer volume matching a coarser unit
    // by chance only costs a read).
    constexpr qint64 kSecond = 1000000000;
    // A change time ending in 123456700 ns divides by 10 and 100 but not by 1000, so the unit is
    // 100 ns; one in whole seconds runs up to the full second.
    qint64 unit = 1;
    while (unit < kSecond && facts.changed % (unit * 10) == 0)
        unit *= 10;
    // A write within the unit the listing read the file in leaves its times
    // as they were; a later one shows in its status-change time. Only the
    // content tells the first, for a file whose times are not before it.
    const qint64 unitRead = readFrom - (readFrom % unit + unit) % unit;
    if (facts.modified >= unitRead || facts.changed >= unitRead)
        return Seal::Content;
    // Whole seconds, older: the inode's generation tells a reused slot.
    return unit == kSecond ? Seal::Generation : Seal::None;
}

// Keeps the answer per device for the sealer's lifetime, so a walk over many files makes the
// file-system query once per volume.
Seal ListingSealer::needed(const EntryIdentity &entry, int folderFd, const char *name)
{
    if (entry.type != S_IFREG)
        return Seal::None;
    auto volume = std::find_if(m_volumes.begin(), m_volumes.end(),
                               [&entry](const auto &known) { return known.first == entry.device; });
    if (volume == m_volumes.end()) {
        // Asked through the folder where the file lies on its volume, else
        // (a file mounted there) through the file itself.
        bool own = true;
        // If neither the folder nor the file can be asked, `own` stays true and the volume's files
        // are sealed by content.
        struct stat folder {};
        if (::fstat(folderFd, &folder) == 0 && quint64(folder.st_dev) == entry.device) {
            own = EntryIdentity::timesAreTheVolumes(folderFd);
        } else if (const int fd = ::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
            own = EntryIdentity::timesAreTheVolumes(fd);
            ::close(fd);
        }
        volume = m_volumes.insert(m_volumes.end(), {entry.device, own});
    }
    return EntryIdentity::sealNeeded(volume->second, entry, m_readFrom);
}

// A seal that cannot be read is not reported: the entry keeps the wanted kind with a seal of 0 and
// still counts as sealed.
void ListingSealer::seal(EntryIdentity &entry, int folderFd, const char *name)
{
    if (const Seal kind = needed(entry, folderFd, name); kind != Seal::None)
        entry.readSeal(folderFd, name, kind);
}

// Uses the coarse clock because the kernel stamps files from it. The finer clock runs ahead of it,
// so a file written just after a fine reading could carry an earlier time.
qint64 listingClockNow()
{
    struct timespec coarse {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    return nanoseconds(coarse);
}

// Needs device and inode filled in already, since openSameFile compares the opened file with them.
// On failure the entry keeps the kind asked for and a seal of 0.
bool EntryIdentity::readSeal(int folderFd, const char *name, Seal kind)
{
    sealKind = kind;
    seal = 0;
    if (kind == Seal::None)
        return true;
    const int fd = openSameFile(folderFd, name, *this);
    if (fd < 0)
        return false;
    std::optional<quint64> value;
    if (kind == Seal::Generation) {
        long generation = 0; // ext4 and others write an int's worth
        if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
            sealKind = Seal::Generation;
            value = quint64(quint32(generation));
        }
    }
    // The fallback also changes sealKind, so the entry records the kind really read and a later
    // comparison asks for that one.
    if (!value) { // Content asked, or no generation on this file system
        value = contentDigest(fd);
        sealKind = Seal::Content;
    }
    ::close(fd);
    if (!value) {
        sealKind = kind;
        return false;
    }
    seal = *value;
    return true;
}

std::optional<EntryIdentity> EntryIdentity::listedAt(int folderFd, const char *name)
{
    // Taken before the facts: a write that falls between the two then has a time not before
    // readFrom, and the file gets a content seal.
    const qint64 readFrom = listingClockNow();
    std::optional<EntryIdentity> identity = at(folderFd, name);
    if (!identity)
        return std::nullopt;
    // A seal that cannot be read now is one no remover will match: the
    // file stays.
    identity->readSeal(folderFd, name, sealNeeded(folderFd, *identity, readFrom));
    return identity;
}

std::optional<EntryIdentity> EntryIdentity::ofPathListed(const QString &path)
{
    const auto [folder, name] = openFolderOf(path);
    if (folder < 0)
        return std::nullopt;
    std::optional<EntryIdentity> identity = listedAt(folder, name.constData());
    ::close(folder);
    return identity;
}

// Reads the entry as it is now, with the kind of seal the listed one has, so that verdict()
// compares like with like.
std::optional<EntryIdentity> EntryIdentity::at(int folderFd, const char *name, const EntryIdentity &listed)
{
    std::optional<EntryIdentity> identity = at(folderFd, name);
    if (!identity || listed.sealKind == Seal::None)
        return identity;
    if (!identity->readSeal(folderFd, name, listed.sealKind)) {
        // Not the listed one, whatever the seal was.
        identity->sealKind = listed.sealKind;
        // The complement differs from the listed seal in every bit. A plain 0 would not do, since
        // a listed seal can be 0 itself.
        identity->seal = ~listed.seal;
    }
    return identity;
}

std::optional<EntryIdentity> EntryIdentity::ofPath(const QString &path, const EntryIdentity &listed)
{
    // Without a seal to compare, a single lstat is enough and the folder need not be opened.
    if (listed.sealKind == Seal::None)
        return ofPath(path);
    const auto [folder, name] = openFolderOf(path);
    if (folder < 0)
        return std::nullopt;
    std::optional<EntryIdentity> identity = at(folder, name.constData(), listed);
    ::close(folder);
    return identity;
}

std::optional<EntryIdentity> EntryIdentity::at(int folderFd, const char *name)
{
    struct stat status {};
    // A link is described itself, not its target. nullopt stands for any failed lookup, not only
    // for a missing name.
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return fromStat(status);
}

// Like the plain at(), but also gives the creation time, which stat does not have. `born` stays
// empty where the file system does not report one.
std::optional<EntryIdentity> EntryIdentity::at(int folderFd, const char *name, std::optional<qint64> &born)
{
    // Cleared first, so a value from an earlier entry cannot survive a failure or a file system
    // without creation times.
    born.reset();
    struct statx extended {};
    if (::statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &extended) != 0)
        return std::nullopt;
    EntryIdentity identity;
    // Put together from major and minor so that it equals the st_dev fromStat() stores; identities
    // from both sources must compare equal.
    identity.device = quint64(makedev(extended.stx_dev_major, extended.stx_dev_minor));
    identity.inode = extended.stx_ino;
    identity.type = extended.stx_mode & S_IFMT;
    identity.size = extended.stx_size;
    identity.modified = qint64(extended.stx_mtime.tv_sec) * 1000000000 + extended.stx_mtime.tv_nsec;
    identity.changed = qint64(extended.stx_ctime.tv_sec) * 1000000000 + extended.stx_ctime.tv_nsec;
    if (extended.stx_mask & STATX_BTIME)
        born = qint64(extended.stx_btime.tv_sec) * 1000000000 + extended.stx_btime.tv_nsec;
    return identity;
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
    // Only the kind of entry is kept, not the permission bits; a change of those still shows in
    // the status-change time.
    identity.type = status.st_mode & S_IFMT;
    identity.size = quint64(status.st_size);
    identity.modified = nanoseconds(status.st_mtim);
    identity.changed = nanoseconds(status.st_ctim);
    return identity;
}

std::optional<EntryIdentity> EntryIdentity::fromEntry(const DirectoryEntry &entry)
{
    // The walk may not have looked the entry up; without facts there is nothing to compare later.
    if (!entry.hasFacts)
        return std::nullopt;
    EntryIdentity identity;
    identity.device = quint64(entry.device);
    identity.inode = quint64(entry.inode);
    identity.type = entry.mode & S_IFMT;
    // A negative size becomes 0; cast directly, -1 would turn into 2^64 - 1.
    identity.size = quint64(std::max<qint64>(entry.size, 0));
    identity.modified = nanoseconds(entry.modificationTime);
    identity.changed = nanoseconds(entry.statusChangeTime);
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
    // The seal fields are left out when there is none, and read() takes their absence to mean just
    // that.
    if (sealKind != Seal::None) {
        map.insert(key(prefix, "sealKind"), quint64(sealKind));
        map.insert(key(prefix, "seal"), seal);
    }
}

std::optional<EntryIdentity> EntryIdentity::read(const QVariantMap &map, const QString &prefix)
{
    // All six are required: a missing one would read as 0 and pass for a real fact.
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
    if (map.contains(key(prefix, "sealKind"))) {
        const quint64 kind = map.value(key(prefix, "sealKind")).toULongLong();
        // An unknown kind or a kind without its seal rejects the whole entry. Dropping the seal
        // instead would let the entry pass on weaker facts.
        if ((kind != quint64(Seal::Generation) && kind != quint64(Seal::Content)) || !map.contains(key(prefix, "seal")))
            return std::nullopt;
        identity.sealKind = Seal(kind);
        identity.seal = map.value(key(prefix, "seal")).toULongLong();
    }
    return identity;
}

// If the fine clock reads 10.0031 s while the coarse one still stands at 10.000 s, this waits for
// the next tick, say 10.004 s, and returns that.
qint64 scanStartNow()
{
    // Files get their times from the coarse clock, or, where the file system
    // keeps fine ones, from the fine clock: an entry changed before now has
    // a time no later than the fine clock's reading. The start is the first
    // coarse tick after that reading, so every entry changed before it shows
    // an earlier time, and every entry changed after it (stamped from the
    // coarse clock at the earliest) one not earlier. This waits a tick at
    // most.
    struct timespec fine {}, coarse {};
    ::clock_gettime(CLOCK_REALTIME, &fine);
    const qint64 before = nanoseconds(fine);
    // A clock set back meanwhile ends the wait within 50 ms (the fine
    // reading then stands).
    for (int waits = 0; waits < 250; ++waits) {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
        // Strictly later, because an entry stamped exactly at the fine reading must still count as
        // changed before the start.
        if (nanoseconds(coarse) > before)
            return nanoseconds(coarse);
        const struct timespec pause {0, 200000};
        ::nanosleep(&pause, nullptr);
    }
    return before + 1;
}

// The checks run from the coarsest difference to the finest, and the first that applies gives the
// reason shown. For a sealed entry, `now` must come from the at() or ofPath() that takes `listed`;
// without a matching seal it counts as changed.
EntryVerdict verdict(const EntryIdentity &listed, const std::optional<EntryIdentity> &now)
{
    if (!now)
        return EntryVerdict::Gone;
    // Before the inode check, so that a file replaced by a link is reported as a link and not just
    // as replaced.
    if (now->type != listed.type)
        return now->isLink() ? EntryVerdict::NowLink : EntryVerdict::KindChanged;
    if (now->device != listed.device || now->inode != listed.inode)
        return EntryVerdict::Replaced;
    // A folder's size and times change with its entries, so for folders being the same inode is
    // enough.
    if (listed.isFolder())
        return EntryVerdict::Same;
    if (now->size != listed.size)
        return EntryVerdict::Changed;
    if (!listed.timesSealed() && (now->modified != listed.modified || now->changed != listed.changed))
        return EntryVerdict::Changed;
    // The kinds are compared too, since a generation and a content digest that happen to be equal
    // numbers prove nothing.
    if (listed.sealKind != Seal::None && (now->sealKind != listed.sealKind || now->seal != listed.seal))
        return EntryVerdict::Changed;
    return EntryVerdict::Same;
}

// Judges an entry found inside a listed folder. Where the listing holds seals, `now` must first
// have gone through its comparable(), or a sealed file would not match.
EntryVerdict verdictInside(const EntryIdentity &now, const FolderListing *inside, qint64 scanStarted,
                           std::optional<qint64> born)
{
    switch (inside ? inside->match(now) : FolderListing::Match::Absent) {
    case FolderListing::Match::Same:
        return EntryVerdict::Same;
    case FolderListing::Match::Changed:
        return EntryVerdict::Changed;
    case FolderListing::Match::Absent:
        break;
    }
    if (!born || !inside)
        return EntryVerdict::NotListed;
    // Only entries the listing lacks get here. With a scan started at 1000, one born at 1000 was
    // made since, while one born at 999 existed before and so must have been moved in.
    return *born >= scanStarted ? EntryVerdict::MadeSince : EntryVerdict::MovedIn;
}

// The text completes a phrase about the entry, as keptDescription() does in brackets. Same has
// none, as there is nothing to explain.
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
    case EntryVerdict::HoldsVolume:
        return QStringLiteral("holds another volume");
    case EntryVerdict::MovedIn:
        return QStringLiteral("moved in since the scan");
    case EntryVerdict::NotListed:
        return QStringLiteral("not in the list");
    case EntryVerdict::NotWritable:
        return QStringLiteral("its folder is not yours to change");
    }
    return {};
}

// Lists one path as it stands now, a folder together with everything below it. It gives nothing if
// any part cannot be read, so a folder does not come back without its listing.
std::optional<ListedEntry> ListedEntry::observe(const QString &path, qint64 scanStarted)
{
    const auto identity = EntryIdentity::ofPathListed(path);
    if (!identity)
        return std::nullopt;
    ListedEntry listed{path, *identity, scanStarted, nullptr};
    if (identity->isFolder()) {
        // The path is looked up a second time here, so O_NOFOLLOW refuses a link put in the
        // folder's place meanwhile.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return std::nullopt;
        struct stat opened {};
        // The folder looked at, listed through the descriptor that holds it.
        if (::fstat(fd, &opened) == 0 && EntryIdentity::fromStat(opened).inode == identity->inode
            && quint64(opened.st_dev) == identity->device)
            listed.inside = FolderListing::ofFolder(fd);
        ::close(fd);
        if (!listed.inside)
            return std::nullopt;
    }
    return listed;
}

// Builds the entry from facts a walk already has, reading at most a seal. `inside` stays null even
// for a folder, so whoever needs a listing has to attach it.
std::optional<ListedEntry> ListedEntry::fromEntry(const DirectoryEntry &entry, qint64 scanStarted)
{
    auto identity = EntryIdentity::fromEntry(entry);
    if (!identity || entry.path.isEmpty())
        return std::nullopt;
    if (identity->type == S_IFREG) {
        const auto [folder, name] = openFolderOf(entry.path);
        if (folder < 0)
            identity->sealKind = Seal::Content; // one no remover will match: it stays
        else
            // The walk read its facts after the scan began.
            identity->readSeal(folder, name.constData(), EntryIdentity::sealNeeded(folder, *identity, scanStarted));
        if (folder >= 0)
            ::close(folder);
    }
    return ListedEntry{entry.path, *identity, scanStarted, nullptr};
}

QVariantMap ListedEntry::toMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("path"), path);
    // Written without a prefix into the same map, so the names used here must stay apart from the
    // identity's fields.
    identity.write(map);
    map.insert(QStringLiteral("scanStarted"), scanStarted);
    if (inside)
        map.insert(QStringLiteral("inside"), inside->toBytes());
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
    ListedEntry listed{path, *identity, map.value(QStringLiteral("scanStarted")).toLongLong(), nullptr};
    if (map.contains(QStringLiteral("inside"))) {
        const QVariant inside = map.value(QStringLiteral("inside"));
        // Checked strictly, since toByteArray() would also convert a string.
        if (inside.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        listed.inside = FolderListing::fromBytes(inside.toByteArray());
        // A damaged listing rejects the entry; treating it as absent would make it look like an
        // entry listed without one.
        if (!listed.inside)
            return std::nullopt;
    }
    return listed;
}

const QString RemovalOutcome::kReplyKey = QStringLiteral("removalOutcome");

void RemovalOutcome::remove(quint64 bytes)
{
    ++removedCount;
    removedBytes += bytes;
}

void RemovalOutcome::keep(const QString &path, EntryVerdict reason)
{
    // Counts every kept entry, while `kept` names only the first kMaxNamed. The difference is what
    // keptDescription() reports as "more".
    ++keptCount;
    if (kept.size() < kMaxNamed)
        kept.append(Kept{path, reason});
}

void RemovalOutcome::add(const RemovalOutcome &other)
{
    // Has to be worked out before the counts change. While nothing is counted yet, the other
    // outcome's refusal is taken as it is.
    const bool first = removedCount == 0 && keptCount == 0;
    removedCount += other.removedCount;
    removedBytes += other.removedBytes;
    for (const Kept &entry : other.kept) {
        if (kept.size() < kMaxNamed)
            kept.append(entry);
    }
    keptCount += other.keptCount;
    // The sum stays refused only if every part was: refused plus refused is refused, and one part
    // that was not clears it for good.
    refused = (first || refused) && other.refused;
}

QString RemovalOutcome::keptDescription() const
{
    QStringList named;
    for (const Kept &entry : kept)
        named.append(QStringLiteral("“%1” (%2)").arg(entry.path, verdictReason(entry.reason)));
    QString text = named.join(QStringLiteral(", "));
    // With 5 kept and 3 named, the text ends in " and 2 more".
    if (keptCount > kept.size())
        text += QStringLiteral(" and %1 more").arg(keptCount - kept.size());
    return text;
}

QVariantMap RemovalOutcome::toMap() const
{
    QVariantList named;
    // The reason travels as its number, so sender and receiver must number the verdicts alike.
    for (const Kept &entry : kept)
        named.append(QVariantMap{{QStringLiteral("path"), entry.path}, {QStringLiteral("reason"), int(entry.reason)}});
    return QVariantMap{{QStringLiteral("removedCount"), removedCount},
                       {QStringLiteral("removedBytes"), removedBytes},
                       {QStringLiteral("keptCount"), keptCount},
                       {QStringLiteral("kept"), named},
                       {QStringLiteral("refused"), refused}};
}

std::optional<RemovalOutcome> RemovalOutcome::fromMap(const QVariantMap &map)
{
    // Without the two counts the map is no outcome; the other fields fall back to 0, false or an
    // empty list.
    if (!map.contains(QStringLiteral("removedCount")) || !map.contains(QStringLiteral("keptCount")))
        return std::nullopt;
    RemovalOutcome outcome;
    outcome.removedCount = map.value(QStringLiteral("removedCount")).toLongLong();
    outcome.removedBytes = map.value(QStringLiteral("removedBytes")).toULongLong();
    outcome.keptCount = map.value(QStringLiteral("keptCount")).toLongLong();
    outcome.refused = map.value(QStringLiteral("refused")).toBool();
    for (const QVariant &value : map.value(QStringLiteral("kept")).toList()) {
        const QVariantMap entry = value.toMap();
        const int reason = entry.value(QStringLiteral("reason")).toInt();
        // Surplus entries and unknown reasons are skipped, but keptCount still includes them, so
        // they appear among the "more". The range test relies on Same being the first verdict and
        // NotWritable the last; a verdict added after it needs a new bound.
        if (outcome.kept.size() >= kMaxNamed || reason < int(EntryVerdict::Same) || reason > int(EntryVerdict::NotWritable))
            continue;
        outcome.kept.append(Kept{entry.value(QStringLiteral("path")).toString(), EntryVerdict(reason)});
    }
    return outcome;
}

// nullopt tells a reply that carries no outcome, or an incomplete one, from an outcome in which
// nothing was removed.
std::optional<RemovalOutcome> RemovalOutcome::fromReply(const QVariantMap &userInfo)
{
    if (!userInfo.contains(kReplyKey))
        return std::nullopt;
    return fromMap(userInfo.value(kReplyKey).toMap());
}

} // namespace tw
