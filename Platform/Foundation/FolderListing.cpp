/*
 * Records what a folder tree held as a sorted list of inode and digest pairs, and tells later
 * whether an entry is the same, changed or absent. A Builder collects entries, hashing each one's
 * facts with the listing's own random key, and finish turns them into an immutable listing.
 * ofFolder fills a Builder by walking the tree; toBytes and fromBytes store and restore the
 * result. For a listing with seals, an entry's present facts go through comparable before match.
 */
#include "FolderListing.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tw {

namespace {

constexpr char kMagic[4] = {'T', 'W', 'L', '1'};
constexpr char kSealedMagic[4] = {'T', 'W', 'L', '2'};
// Magic, key and count make 20 bytes. The sealed form puts the read time before the count, which
// makes 28.
constexpr qsizetype kHeaderSize = 4 + 8 + 8;
constexpr qsizetype kSealedHeaderSize = kHeaderSize + 8;

// The facts a digest covers, in one block with no padding left undefined.
struct Facts {
    // Hashed as raw memory, so the order and width of these fields are part of stored digests.
    quint64 device = 0;
    quint64 type = 0;
    quint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
};

struct SealedFacts {
    Facts facts;
    quint64 kind = 0;
    quint64 seal = 0;
};

void putWord(QByteArray &bytes, quint64 value)
{
    char word[8];
    for (int i = 0; i < 8; ++i)
        word[i] = char((value >> (8 * i)) & 0xff);
    bytes.append(word, 8);
}

quint64 wordAt(const char *data)
{
    quint64 value = 0;
    // Lowest byte first, as putWord writes: 0x0102 is stored as 02 01 and six zeros. The quint8
    // cast keeps a byte above 0x7f from being sign-extended over the higher ones.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | quint8(data[i]);
    return value;
}

// Walks folders this deep at most (each level holds a descriptor); what lies
// deeper is not listed, so a removal leaves it.
constexpr size_t kMaximumDepth = 256;

} // namespace

quint64 FolderListing::digest(quint64 key, const EntryIdentity &entry)
{
    Facts facts;
    facts.device = entry.device;
    facts.type = entry.type;
    // A folder's size and times stay 0, since they change whenever something inside is added or
    // removed; a listed folder therefore still matches after its contents were partly deleted.
    if (!entry.isFolder()) {
        facts.size = entry.size;
        if (!entry.timesSealed()) {
            facts.modified = entry.modified;
            facts.changed = entry.changed;
        }
    }
    if (entry.sealKind == Seal::None)
        return XXH3_64bits_withSeed(&facts, sizeof facts, key);
    const SealedFacts sealed{facts, quint64(entry.sealKind), entry.seal};
    return XXH3_64bits_withSeed(&sealed, sizeof sealed, key);
}

FolderListing::Builder::Builder() : Builder(listingClockNow()) {}

FolderListing::Builder::Builder(qint64 readFrom) : Builder(QRandomGenerator::system()->generate64(), readFrom) {}

// Shares the key and the read time, as merge needs: it takes digests over as they are, and under
// another key they would not match.
FolderListing::Builder FolderListing::Builder::sibling() const
{
    return Builder(m_key, m_sealer.readFrom());
}

void FolderListing::Builder::add(const EntryIdentity &entry)
{
    // One sealed entry is enough to make the whole listing a sealed one.
    m_sealed = m_sealed || entry.sealKind != Seal::None;
    m_entries.push_back(Entry{entry.inode, digest(m_key, entry)});
}

void FolderListing::Builder::add(const struct stat &status)
{
    add(EntryIdentity::fromStat(status));
}

void FolderListing::Builder::add(int folderFd, const char *name, const struct stat &status)
{
    EntryIdentity entry = EntryIdentity::fromStat(status);
    // Sealed before it is added, because add computes the digest at once.
    m_sealer.seal(entry, folderFd, name);
    add(entry);
}

void FolderListing::Builder::merge(Builder &&other)
{
    if (m_entries.empty()) {
        m_entries = std::move(other.m_entries);
    } else {
        m_entries.insert(m_entries.end(), other.m_entries.begin(), other.m_entries.end());
    }
    other.m_entries.clear();
    m_sealed = m_sealed || other.m_sealed;
}

std::shared_ptr<const FolderListing> FolderListing::Builder::finish()
{
    std::sort(m_entries.begin(), m_entries.end());
    // A file met under two hard links with equal facts gives two equal pairs; one is kept.
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end()), m_entries.end());
    m_entries.shrink_to_fit();
    std::shared_ptr<FolderListing> listing(new FolderListing);
    listing->m_key = m_key;
    listing->m_entries = std::move(m_entries);
    listing->m_sealed = m_sealed;
    listing->m_readFrom = m_sealer.readFrom();
    m_entries = {};
    m_sealed = false;
    return listing;
}

EntryIdentity FolderListing::comparable(EntryIdentity now, int folderFd, const char *name,
                                        ListingSealer &volumes) const
{
    // Without seals, none of its entries needed one: an entry whose facts
    // are still the listed ones needs none now either.
    if (!m_sealed)
        return now;
    // One that cannot be read now matches no listed seal, not even one the
    // scan could not read (0).
    if (!now.readSeal(folderFd, name, volumes.needed(now, folderFd, name)))
        now.seal = ~quint64(0);
    return now;
}

FolderListing::Match FolderListing::match(const EntryIdentity &now) const
{
    // Digest 0 sorts before the others of its inode, so the search lands on the inode's first
    // entry. With inodes 7, 7 and 9 listed, a probe for 7 finds the first 7, and one for 8 lands
    // on 9 and is Absent.
    const Entry probe{now.inode, 0};
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), probe);
    if (it == m_entries.end() || it->inode != now.inode)
        return Match::Absent;
    const quint64 wanted = digestOf(now);
    // Entries of one inode lie side by side (one per device, or a file seen
    // again with other facts under another of its names).
    for (; it != m_entries.end() && it->inode == now.inode; ++it) {
        if (it->digest == wanted)
            return Match::Same;
    }
    return Match::Changed;
}

QByteArray FolderListing::toBytes() const
{
    QByteArray bytes;
    // Reserves for the larger header; each entry takes two words, 16 bytes.
    bytes.reserve(kSealedHeaderSize + qsizetype(m_entries.size()) * 16);
    bytes.append(m_sealed ? kSealedMagic : kMagic, 4);
    putWord(bytes, m_key);
    if (m_sealed)
        putWord(bytes, quint64(m_readFrom));
    putWord(bytes, quint64(m_entries.size()));
    for (const Entry &entry : m_entries) {
        putWord(bytes, entry.inode);
        putWord(bytes, entry.digest);
    }
    return bytes;
}

std::shared_ptr<const FolderListing> FolderListing::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() < kHeaderSize)
        return nullptr;
    const bool sealed = std::memcmp(bytes.constData(), kSealedMagic, 4) == 0;
    if (!sealed && std::memcmp(bytes.constData(), kMagic, 4) != 0)
        return nullptr;
    const qsizetype header = sealed ? kSealedHeaderSize : kHeaderSize;
    // Needed again for the sealed form: 20 to 27 bytes pass the first test but end before its
    // count.
    if (bytes.size() < header)
        return nullptr;
    const char *data = bytes.constData();
    // The count is the header's last word, at offset 12 plain or 20 sealed. Two entries must give
    // exactly 52 or 60 bytes.
    const quint64 count = wordAt(data + header - 8);
    if (count > quint64(kMaximumEntries) || bytes.size() != header + qsizetype(count) * 16)
        return nullptr;
    std::shared_ptr<FolderListing> listing(new FolderListing);
    listing->m_key = wordAt(data + 4);
    listing->m_sealed = sealed;
    if (sealed)
        listing->m_readFrom = qint64(wordAt(data + 12));
    listing->m_entries.reserve(count);
    for (quint64 i = 0; i < count; ++i) {
        const char *at = data + header + i * 16;
        const Entry entry{wordAt(at), wordAt(at + 8)};
        // Sorted and without repeats, as a listing writes them: anything
        // else did not come from one.
        if (!listing->m_entries.empty() && !(listing->m_entries.back() < entry))
            return nullptr;
        listing->m_entries.push_back(entry);
    }
    return listing;
}

std::shared_ptr<const FolderListing> FolderListing::ofFolder(const QString &path)
{
    // O_NOFOLLOW refuses a path whose last component is a symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    auto listing = ofFolder(fd);
    ::close(fd);
    return listing;
}

std::shared_ptr<const FolderListing> FolderListing::ofFolder(int folderFd)
{
    struct stat top {};
    if (::fstat(folderFd, &top) != 0 || !S_ISDIR(top.st_mode))
        return nullptr;
    // closedir closes the descriptor it was given, so the walk takes a duplicate and the caller
    // keeps its own open.
    const int first = ::dup(folderFd);
    if (first < 0)
        return nullptr;
    DIR *root = ::fdopendir(first);
    if (!root) {
        ::close(first);
        return nullptr;
    }
    Builder builder;
    // The open folders from the root down to the current one. Each keeps its read position, so a
    // parent goes on where it stopped once the inner folder is popped.
    std::vector<DIR *> stack{root};
    while (!stack.empty()) {
        DIR *folder = stack.back();
        errno = 0;
        const dirent *entry = ::readdir(folder);
        if (!entry) {
            ::closedir(folder);
            stack.pop_back();
            continue;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat status {};
        // An entry that vanished since readdir returned it is left out.
        if (::fstatat(::dirfd(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Added before the tests below, so a mount point or a folder at the depth limit is listed
        // itself though its contents are not.
        builder.add(::dirfd(folder), name, status);
        if (!S_ISDIR(status.st_mode) || status.st_dev != top.st_dev || stack.size() >= kMaximumDepth)
            continue;
        const int fd = ::openat(::dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat opened {};
        DIR *inner = nullptr;
        // The folder looked at, not another one put in its place since.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == status.st_dev && opened.st_ino == status.st_ino)
            inner = ::fdopendir(fd);
        // On success the DIR owns the descriptor and closedir releases it; otherwise it is still
        // ours to close.
        if (inner)
            stack.push_back(inner);
        else
            ::close(fd);
    }
    return builder.finish();
}

} // namespace tw
