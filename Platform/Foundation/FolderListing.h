#pragma once
// What a scan saw inside a folder it listed whole, so that a removal of the
// folder takes only that: every entry below it, however deep, by its inode
// and a digest of the rest of its identity (device, type, size,
// modification and status-change times; for a folder device and type only,
// since its own times follow its entries, which are judged one by one).
//
// Where the entry's volume needs it (EntryIdentity::sealNeeded), the digest
// also covers the file's seal (its generation number or a digest of its
// content): the listing then says it carries seals and from when its
// entries were read (which decides the kind of a file written then), and
// whoever compares reads the same seal of what stands there now
// (`comparable`).
//
// The digest is keyed with a random key of the listing's own, so nobody who
// can make files can aim one at a listed digest. Sixteen bytes an entry:
// 8 MB for 500,000 entries. An entry the listing holds with the same digest
// is what the scan saw (Same); one whose inode it holds with another digest
// was written or changed since (Changed); one whose inode it does not hold
// was made, copied, moved, renamed or linked in since, whatever its times say
// (Absent).
//
// A listing is built once (Builder, one per walking thread, merged) and read
// only afterwards: shared between threads as a pointer to const.

#include "ListedEntry.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace tw {

class FolderListing {
public:
    enum class Match { Same, Changed, Absent };

    struct Entry {
        quint64 inode = 0;
        quint64 digest = 0;
        auto operator<=>(const Entry &) const = default;
    };

    class Builder {
    public:
        // A builder with a fresh random key, for a walk that reads the
        // entries it adds from now on (listingClockNow), or from `readFrom`
        // on (for entries sealed as they were listed, at a scan's start).
        Builder();
        explicit Builder(qint64 readFrom);
        // One more builder of the same walk (another thread's): same key.
        Builder sibling() const;
        void add(const EntryIdentity &entry);
        void add(const struct stat &status);
        // The entry `name` of the folder open as folderFd, whose facts are
        // `status`, with the seal its volume needs (read through the folder).
        void add(int folderFd, const char *name, const struct stat &status);
        // Takes in what another builder of the same walk collected.
        void merge(Builder &&other);
        qsizetype count() const { return qsizetype(m_entries.size()); }
        // The listing, sorted; the builder is empty afterwards.
        std::shared_ptr<const FolderListing> finish();

    private:
        Builder(quint64 key, qint64 readFrom) : m_key(key), m_sealer(readFrom) {}
        quint64 m_key;
        std::vector<Entry> m_entries;
        bool m_sealed = false;
        ListingSealer m_sealer;
    };

    Match match(const EntryIdentity &now) const;
    // Whether it holds seals of some entries.
    bool sealed() const { return m_sealed; }
    // The entry `name` of the folder open as folderFd, whose facts are
    // `now`, as match compares it: with the seal its volume needs where the
    // listing holds seals, decided as the listing decided it (from the
    // moment its entries were read); `volumes`, one per walk (sealer()),
    // asks each volume once.
    EntryIdentity comparable(EntryIdentity now, int folderFd, const char *name, ListingSealer &volumes) const;
    ListingSealer sealer() const { return ListingSealer(m_readFrom); }
    qsizetype count() const { return qsizetype(m_entries.size()); }
    // What it takes in memory, the object included.
    size_t bytesUsed() const { return sizeof(*this) + m_entries.capacity() * sizeof(Entry); }

    // Its form in a removal request: "TWL1" and the key, or "TWL2", the key
    // and the moment its entries were read from (when it holds seals); then
    // the count and the entries, little-endian. Reading checks every length and the order of
    // the entries; nothing when any is wrong.
    QByteArray toBytes() const;
    static std::shared_ptr<const FolderListing> fromBytes(const QByteArray &bytes);
    // The most entries a listing read from a request may hold (the request's
    // frame bounds it anyway).
    static constexpr qsizetype kMaximumEntries = 4 * 1024 * 1024;

    // Lists what the folder open as folderFd holds now, walking it relative
    // to descriptors without following a link or entering another volume
    // (a mount point inside is listed as the entry it is); nothing when the
    // folder cannot be read. For lists that show a folder as it stands when
    // it is added (a folder dropped on the Shredder, say) and for the
    // product's own folders, which no scan lists.
    static std::shared_ptr<const FolderListing> ofFolder(int folderFd);
    static std::shared_ptr<const FolderListing> ofFolder(const QString &path);

private:
    FolderListing() = default;
    quint64 digestOf(const EntryIdentity &entry) const { return digest(m_key, entry); }
    static quint64 digest(quint64 key, const EntryIdentity &entry);

    quint64 m_key = 0;
    std::vector<Entry> m_entries; // sorted, no two alike
    bool m_sealed = false;
    qint64 m_readFrom = 0; // the entries were read from then on (seals follow it)
};

} // namespace tw
