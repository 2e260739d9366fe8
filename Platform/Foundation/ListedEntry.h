#pragma once
// What a list showed the user of one entry on disk, so that whoever removes
// it later takes it only while it is still that entry.
//
// A scan records, for each entry it lists, its identity read without
// following a link: device, inode, type, size, and its modification and
// status-change times; for a folder it lists whole (one it walked to size
// it), also what it saw inside (`FolderListing`). The removal request carries
// both; the remover reads the entry again on the open folder at the moment
// it removes it and compares (`verdict`):
//  - a listed file or link goes only while it is the same inode, of the same
//    type, size and times;
//  - a listed folder goes only while it is the same folder (device, inode,
//    type; its own size and times follow its entries and are not compared),
//    and of what it holds only what the scan's listing holds unchanged
//    (`verdictInside`): whatever the listing does not hold (made, copied,
//    moved, renamed or linked in since, whatever its times say) or holds
//    with other facts stays, with the folders that hold it.
// No time of the volume is compared with the local clock to decide anything:
// the scan's start is kept only to word why an entry stayed.
//
// Where a volume's times cannot tell a rewrite or a reused inode (its
// status-change time is not the kernel's own: FAT, exFAT, any FUSE or network
// volume; or its times are whole seconds, as on ext4 with 128-byte inodes),
// a listed file's identity also carries a seal: the inode's generation
// number where the file system gives one and its times are the kernel's,
// otherwise a digest of the content. On every volume a file whose times
// fall in the very unit of time it is listed in (the second on whole-second
// volumes, the coarse clock's tick elsewhere), or later, gets the digest:
// it can still be written within that unit with no time showing it, and
// a rewrite keeps its inode and generation. The scan reads it as it lists the file
// (`listedAt`, `ofPathListed`, FolderListing::Builder), the remover reads
// the same kind again (`at` and `ofPath` with what was listed).
//
// Plain values; thread-safe.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tw {

struct DirectoryEntry;
class FolderListing;

// What tells a rewrite of a file where its volume's times cannot.
enum class Seal : quint8 {
    None,       // the times tell
    Generation, // the inode's generation number (FS_IOC_GETVERSION)
    Content,    // a digest (XXH3) of the whole content
};

struct EntryIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    quint32 type = 0; // the S_IFMT bits of its mode
    quint64 size = 0;
    qint64 modified = 0; // nanoseconds since the epoch
    qint64 changed = 0;  // status-change time, nanoseconds since the epoch
    Seal sealKind = Seal::None;
    quint64 seal = 0;

    // The entry `name` of the folder open as folderFd, a link being the link
    // itself; nothing with errno set.
    static std::optional<EntryIdentity> at(int folderFd, const char *name);
    // The same, with its birth time (nanoseconds since the epoch) in `born`
    // where the file system keeps one (else nothing there).
    static std::optional<EntryIdentity> at(int folderFd, const char *name, std::optional<qint64> &born);
    // The entry at an absolute path, the last component not followed.
    static std::optional<EntryIdentity> ofPath(const QString &path);
    static EntryIdentity fromStat(const struct stat &status);
    // The facts a directory walk read; nothing when it read none.
    static std::optional<EntryIdentity> fromEntry(const DirectoryEntry &entry);

    // As a scan lists it: the facts and the seal its volume needs.
    static std::optional<EntryIdentity> listedAt(int folderFd, const char *name);
    static std::optional<EntryIdentity> ofPathListed(const QString &path);
    // As a remover compares it with `listed`: the facts and a seal of the
    // kind `listed` carries (one that cannot be read is not the listed one).
    static std::optional<EntryIdentity> at(int folderFd, const char *name, const EntryIdentity &listed);
    static std::optional<EntryIdentity> ofPath(const QString &path, const EntryIdentity &listed);

    // The seal a file with these facts needs on the volume that holds
    // `onVolume` (any descriptor there), its facts read no earlier than
    // `readFrom` (a reading of the coarse clock, listingClockNow(), or a
    // scan's start): Content where the volume's status-change time is not
    // the kernel's own; elsewhere Content for a file whose modification or
    // status-change time is not before `readFrom` cut to the volume's unit
    // (the coarsest power of ten up to a second its status-change time is a
    // multiple of: the second on whole-second volumes, the clock's tick
    // where times are fine), as it may still be written within that unit
    // with no time showing it; for an older one Generation (Content where
    // the file system gives no generation) where times are whole seconds,
    // None where they are finer; None for what is not a regular file. A
    // remover comparing a listing's entries
    // asks with the listing's own `readFrom`, so it reads the same kind.
    static Seal sealNeeded(int onVolume, const EntryIdentity &facts, qint64 readFrom);
    static Seal sealNeeded(bool timesAreTheVolumes, const EntryIdentity &facts, qint64 readFrom);
    // Whether status-change times on the volume of `onVolume` are not the
    // kernel's own (FAT, exFAT, FUSE, network volumes).
    static bool timesAreTheVolumes(int onVolume);
    // Whether owners and modes on that volume are the volume's answer rather
    // than what was made there: the same volumes. FAT and exFAT keep none
    // (every entry shows the mount's owner and mode), a FUSE daemon answers
    // what it likes, a network server maps owners its own way (root's often
    // to nobody). A check that what was just made is the maker's own and
    // closed to others cannot hold there; what holds is the entry's type,
    // volume and contents.
    static bool ownersAreTheVolumes(int onVolume);
    // Reads the seal of `kind` of the entry `name` of the folder open as
    // folderFd, which must still be this entry (device and inode); false
    // when it cannot be read, the seal then 0 (one no reader matches).
    bool readSeal(int folderFd, const char *name, Seal kind);

    // Whether its content's digest stands for its times too: a file with
    // the digest it was listed with holds what was listed, whatever its
    // times say, and its times are not compared. Where that seal is taken,
    // times are the volume's (a FUSE server stamps a file's time when its
    // release reaches it, after the close, so a file just written may read
    // another time a moment later) or may still move within their unit.
    bool timesSealed() const { return sealKind == Seal::Content; }
    bool isFolder() const { return type == S_IFDIR; }
    bool isLink() const { return type == S_IFLNK; }
    bool operator==(const EntryIdentity &) const = default;

    // Kept in a property list (the removal request, a tool's records) under
    // "device", "inode", "type", "size", "modified", "changed" and, with a
    // seal, "sealKind" and "seal" (prefixed and capitalised when `prefix` is
    // given). Reading answers nothing when any of the first six is missing
    // or a seal is not one.
    void write(QVariantMap &map, const QString &prefix = {}) const;
    static std::optional<EntryIdentity> read(const QVariantMap &map, const QString &prefix = {});
};

// Gives entries a scan lists the seals their volumes need
// (EntryIdentity::sealNeeded), their facts read no earlier than `readFrom`,
// asking each volume once whether its times are its own: for a walk that
// lists many entries. Plain value; one per walking thread.
class ListingSealer {
public:
    explicit ListingSealer(qint64 readFrom) : m_readFrom(readFrom) {}
    qint64 readFrom() const { return m_readFrom; }
    // The seal the entry `name` of the folder open as folderFd, whose facts
    // are `entry`, needs.
    Seal needed(const EntryIdentity &entry, int folderFd, const char *name);
    // Seals `entry`, the entry `name` of the folder open as folderFd (a
    // regular file only). One that cannot be read now carries a seal no
    // remover matches: it stays.
    void seal(EntryIdentity &entry, int folderFd, const char *name);

private:
    qint64 m_readFrom;
    // Which volumes (by device) keep status-change times of their own.
    std::vector<std::pair<quint64, bool>> m_volumes;
};

// The coarse clock the kernel stamps file times from, now, in nanoseconds
// since the epoch: whatever is written after this reading gets a time no
// earlier than it. What a listing reads after it has `readFrom` it.
qint64 listingClockNow();

// The moment a scan begins, in nanoseconds since the epoch, on the clock the
// kernel stamps file times with: the first coarse tick after the fine clock's
// reading, so an entry changed before it always shows an earlier time and one
// made right after it never does. Waits up to a clock tick. It words why an
// entry stayed ("made since the scan"); it decides nothing.
qint64 scanStartNow();

// How an entry on disk now compares with what was listed.
enum class EntryVerdict {
    Same,        // still the entry listed
    Gone,        // nothing stands there now
    Replaced,    // another entry of the same kind stands there (a new version)
    KindChanged, // another kind stands there (a file now a folder, …)
    NowLink,     // a link stands where a file or folder was listed
    Changed,     // the same entry, written or changed since the scan
    MadeSince,   // inside a folder listed whole: not in the listing, made since
    Unreadable,  // its facts cannot be read
    HoldsVolume, // another volume is mounted there (or in a folder it holds)
    MovedIn,     // inside a folder listed whole: not in the listing, older than the scan
    NotListed,   // inside a folder listed whole: not in the listing (or no listing)
    NotWritable  // its folder is not the process's to change (a user's removal of root's files)
};

// Opens the regular file `name` of the folder open as folderFd (AT_FDCWD
// for an absolute path) for reading, without following a link or waiting
// on anything, and only while it is the file `expected` names (device and
// inode); -1 otherwise.
int openSameFile(int folderFd, const char *name, const EntryIdentity &expected);

EntryVerdict verdict(const EntryIdentity &listed, const std::optional<EntryIdentity> &now);
// An entry inside a folder listed whole, as it stands now, against what the
// scan listed inside it (`inside`; none holds nothing): Same while the
// listing holds it unchanged (a folder by device, inode and type: what it
// holds is judged entry by entry), Changed when the listing holds its inode
// with other facts; otherwise it was not there when the scan listed the
// folder, and why is worded by its birth time (`born`, where the file system
// keeps one) against the scan's start: MadeSince, MovedIn, else NotListed.
// The times word the reason only; the listing alone decides.
EntryVerdict verdictInside(const EntryIdentity &now, const FolderListing *inside, qint64 scanStarted,
                           std::optional<qint64> born = std::nullopt);

// Why an entry that is not Same stays, as the closing texts give it:
// "changed since the scan", "made since the scan", "moved in since the
// scan", "not in the list", "is a link now", "holds another volume", …
// Empty for Same.
QString verdictReason(EntryVerdict verdict);

// One entry a list showed: its path, its identity, for a folder listed
// whole what the scan saw inside it, and when the scan that listed it began.
// Travels in removal requests as a property list. The root helper refuses to
// remove, move into a restore point or shred a listed folder that comes
// without what was listed inside it (`inside`).
struct ListedEntry {
    QString path;
    EntryIdentity identity;
    qint64 scanStarted = 0;
    std::shared_ptr<const FolderListing> inside; // a folder's: what the scan saw in it

    // Whether it carries all a remover needs: a folder what was seen inside.
    bool isComplete() const { return !identity.isFolder() || inside != nullptr; }

    // Reads the entry at `path` now, and lists a folder's contents as they
    // stand now (FolderListing::ofFolder); nothing when it cannot be read.
    // For lists that show an item as it stands when it is added, and for
    // the product's own files, which no scan lists.
    static std::optional<ListedEntry> observe(const QString &path, qint64 scanStarted);
    // The entry a walk has just looked at (its facts read without following
    // a link), so that no second look is needed; nothing when the walk read
    // no facts of it. A folder's listing is the caller's to add.
    static std::optional<ListedEntry> fromEntry(const DirectoryEntry &entry, qint64 scanStarted);

    // "path", the identity's keys, "scanStarted" and, for a listing,
    // "inside" (FolderListing::toBytes). Reading answers nothing when a key
    // is missing or the listing is not one.
    QVariantMap toMap() const;
    static std::optional<ListedEntry> fromMap(const QVariantMap &map);
};

// What a removal with a listing did: how many entries went and how many
// bytes they held, and what stayed with its reason (the first kMaxNamed by
// path, the rest counted). The helper's reply carries it under kReplyKey.
struct RemovalOutcome {
    static constexpr int kMaxNamed = 16;
    static const QString kReplyKey;

    struct Kept {
        QString path;
        EntryVerdict reason = EntryVerdict::Changed;
        bool operator==(const Kept &) const = default;
    };

    qint64 removedCount = 0;
    quint64 removedBytes = 0;
    qint64 keptCount = 0;
    QList<Kept> kept; // at most kMaxNamed
    // The listed entry itself stayed whole (refused at the top).
    bool refused = false;

    void remove(quint64 bytes);
    void keep(const QString &path, EntryVerdict reason);
    // Adds what another removal of the same item (another of its paths)
    // did; the item stayed whole only when each did.
    void add(const RemovalOutcome &other);
    bool keptAnything() const { return keptCount > 0; }
    // "“a” (changed since the scan), “b” (holds another volume) and 3 more"
    QString keptDescription() const;

    QVariantMap toMap() const;
    static std::optional<RemovalOutcome> fromMap(const QVariantMap &map);
    // From a reply's user-info, when it carries one.
    static std::optional<RemovalOutcome> fromReply(const QVariantMap &userInfo);
};

} // namespace tw
