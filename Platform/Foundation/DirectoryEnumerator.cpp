/*
 * Walks a folder tree depth first and hands its entries to a visitor, whose answer decides whether
 * to go on, skip an entry's descendants or stop. Each folder's names are read in one go, then its
 * children are examined and opened relative to the folder's descriptor instead of by full path. An
 * entry is reported before its contents. Folders that cannot be read, that are already on the
 * current path or that are mounts of pseudo, network or FUSE file systems are passed over without
 * ending the walk. A false result therefore means only that the visitor or the cancellation check
 * stopped it.
 */
#include "Platform/Foundation/DirectoryEnumerator.h"

#include "Platform/Hardware/Volumes.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tw {

namespace {

// The layout of the records getdents64 writes into the buffer; field order and sizes must match
// the kernel's, because the bytes are read through this struct in place.
struct LinuxDirent64 {
    quint64 d_ino;
    qint64 d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Closes its descriptor at the end of the scope; a negative number means there is none. Copying is
// deleted because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Names of one folder, read in full before any of them is visited, so that
// the folder's descriptor serves only fstatat and openat afterwards.
struct Listing {
    std::vector<char> names; // each name followed by a NUL
    // Where each name starts in names. The same index finds the entry's type in types, so both
    // grow together.
    std::vector<quint32> offsets;
    std::vector<unsigned char> types; // d_type of each name
};

// Succeeds at the end of the folder, also when it is empty. A read error gives false only if no
// name was collected before it; otherwise the names so far are used.
bool readListing(int fd, bool skipHidden, Listing &listing)
{
    // Aligned because the records are read in place as LinuxDirent64.
    alignas(LinuxDirent64) char buffer[32 * 1024];
    for (;;) {
        const long count = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return !listing.offsets.empty();
        }
        for (long at = 0; at < count;) {
            const auto *dirent = reinterpret_cast<const LinuxDirent64 *>(buffer + at);
            // Advanced before the checks below, so that a skipped name still moves on to the next
            // record.
            at += dirent->d_reclen;
            const char *name = dirent->d_name;
            // "." and ".." are dropped whatever the options, since they lead back to this folder
            // and its parent.
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (skipHidden && name[0] == '.')
                continue;
            // Offsets stay valid when names reallocates, which pointers would not. The names "a"
            // and "bc" get offsets 0 and 2, the NUL after "a" taking position 1.
            listing.offsets.push_back(quint32(listing.names.size()));
            listing.types.push_back(dirent->d_type);
            const size_t length = std::char_traits<char>::length(name);
            listing.names.insert(listing.names.end(), name, name + length + 1);
        }
    }
}

// Leaves names, paths and flags alone. An all-zero stat gives type Other and zero sizes and times,
// which walkFolder uses to clear the previous entry's values.
void fillFacts(DirectoryEntry &entry, const struct stat &facts)
{
    if (S_ISDIR(facts.st_mode))
        entry.type = DirectoryEntry::Type::Directory;
    else if (S_ISREG(facts.st_mode))
        entry.type = DirectoryEntry::Type::File;
    else if (S_ISLNK(facts.st_mode))
        entry.type = DirectoryEntry::Type::SymbolicLink;
    else
        entry.type = DirectoryEntry::Type::Other;
    entry.size = facts.st_size;
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes.
    entry.allocatedSize = qint64(facts.st_blocks) * 512;
    entry.device = facts.st_dev;
    entry.inode = facts.st_ino;
    entry.links = facts.st_nlink;
    entry.mode = facts.st_mode;
    entry.owner = facts.st_uid;
    entry.accessTime = facts.st_atim;
    entry.modificationTime = facts.st_mtim;
    entry.statusChangeTime = facts.st_ctim;
}

// The type a listing gives for an entry that needs no lstat to be walked;
// folders and unknown types are read.
std::optional<DirectoryEntry::Type> typeFromListing(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return DirectoryEntry::Type::File;
    case DT_LNK:
        return DirectoryEntry::Type::SymbolicLink;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
        return DirectoryEntry::Type::Other;
    // DT_DIR ends up here as well as DT_UNKNOWN: entering a folder needs its device and inode,
    // which only a stat gives.
    default:
        return std::nullopt;
    }
}

bool isUnenteredMagic(__fsword_t magic)
{
    // Compared unsigned, because values such as 0xFF534D42 would be negative in a signed 32-bit
    // word.
    switch (static_cast<unsigned long>(magic)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
    case BINFMTFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x65735543UL: // FUSE control
    case 0x62656570UL: // configfs
    case 0x19800202UL: // mqueue
    case 0x6E736673UL: // nsfs
    case 0x01021997UL: // 9p
    case 0x00C36400UL: // ceph
    case 0x5346414FUL: // AFS
        return true;
    default:
        return false;
    }
}

// The state of a single walk. It keeps references to the two callbacks, so it must not outlive
// them.
class Walk {
public:
    Walk(DirectoryEnumerator::Options options, const std::function<bool()> &isCancelled,
         const DirectoryEnumerator::Visitor &visitor)
        : m_options(options), m_isCancelled(isCancelled), m_visitor(visitor)
    {
    }

    bool run(const QString &root)
    {
        QByteArray nativeRoot = QFile::encodeName(root);
        // "/home/" becomes "/home", so that joined paths get one slash; the size check keeps "/"
        // itself.
        while (nativeRoot.size() > 1 && nativeRoot.endsWith('/'))
            nativeRoot.chop(1);
        // Opened without O_NOFOLLOW, so a root that is a link to a folder is walked, unlike links
        // met below it. A root that cannot be opened is a finished walk with no entries.
        FileDescriptor fd(::open(nativeRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.isValid())
            return true;
        struct stat facts {};
        if (::fstat(fd.get(), &facts) != 0)
            return true;
        if (nativeRoot == "/")
            nativeRoot.clear(); // children join as "/name"
        QString rootPath = QFile::decodeName(nativeRoot);
        // The root goes in first, so that a bind mount below it that leads back here is
        // recognised.
        m_ancestors.push_back({facts.st_dev, facts.st_ino});
        return walkFolder(fd.get(), nativeRoot, rootPath, facts.st_dev, 1);
    }

private:
    // Lists one folder and recurses through enter. The descriptor stays the caller's, and device
    // is this folder's own, against which children are compared to find mounts. False travels up
    // through every level and ends the walk.
    bool walkFolder(int fd, const QByteArray &nativeFolder, const QString &folder, dev_t device, int depth)
    {
        Listing listing;
        if (!readListing(fd, m_options.testFlag(DirectoryEnumerator::SkipsHiddenFiles), listing))
            return true;

        const bool typesFromListing = m_options.testFlag(DirectoryEnumerator::TypesFromListing);
        const bool namesOnly = m_options.testFlag(DirectoryEnumerator::NamesOnly);
        // Left empty when no sorting is asked for; positions then serve as indices directly.
        std::vector<quint32> order;
        if (m_options.testFlag(DirectoryEnumerator::SortsByName)) {
            order.resize(listing.offsets.size());
            std::iota(order.begin(), order.end(), quint32(0));
            const char *names = listing.names.data();
            // Compares bytes, not locale order, so "B" comes before "a". Only the indices are
            // sorted, which keeps names and types paired.
            std::sort(order.begin(), order.end(), [&listing, names](quint32 a, quint32 b) {
                return std::strcmp(names + listing.offsets[a], names + listing.offsets[b]) < 0;
            });
        }
        DirectoryEntry entry;
        entry.depth = depth;
        for (size_t position = 0; position < listing.offsets.size(); ++position) {
            // Asked before each entry, so a cancelled walk reports nothing further.
            if (m_isCancelled && m_isCancelled())
                return false;
            const size_t index = order.empty() ? position : order[position];
            const char *name = listing.names.data() + listing.offsets[index];
            // Zeroed on each round because the fstatat below is skipped when the listing already
            // gave the type.
            struct stat facts {};
            const std::optional<DirectoryEntry::Type> listedType =
                typesFromListing ? typeFromListing(listing.types[index]) : std::nullopt;
            if (!listedType && ::fstatat(fd, name, &facts, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone since the listing

            entry.nativeName = QByteArray(name);
            entry.name = QFile::decodeName(entry.nativeName);
            // With NamesOnly the paths stay empty, which saves building two strings for each
            // entry.
            if (!namesOnly) {
                entry.nativePath = nativeFolder + '/' + entry.nativeName;
                entry.path = folder + QLatin1Char('/') + entry.name;
            }
            entry.isHidden = name[0] == '.';
            // Without a stat this resets the numbers left from the previous entry and sets the
            // type to Other, so the listed type has to be put in afterwards.
            fillFacts(entry, facts);
            entry.hasFacts = !listedType;
            if (listedType)
                entry.type = *listedType;
            entry.isUnenteredMount = false;
            entry.isPackage = false;
            if (entry.type == DirectoryEntry::Type::Directory) {
                // A device number other than the parent's marks a possible mount point; folders on
                // the same device need no lookup.
                if (facts.st_dev != device)
                    entry.isUnenteredMount = isUnenteredMount(fd, name, facts.st_dev);
                // Not probed on an unentered mount, because looking for Info.plist would reach
                // into that file system.
                if (!entry.isUnenteredMount)
                    entry.isPackage = hasPackageExtension(entry.name) || holdsInfoPlist(fd, name);
            }

            // The entry is overwritten on the next round, so a visitor that wants to keep it needs
            // a copy.
            const DirectoryEnumerator::Action action = m_visitor(entry);
            if (action == DirectoryEnumerator::Action::Stop)
                return false;
            if (action == DirectoryEnumerator::Action::SkipDescendants || !shouldEnter(entry))
                continue;
            // NamesOnly left the entry without paths, so they are joined here, and only for
            // folders about to be entered.
            const bool goOn = namesOnly ? enter(fd, name, facts, nativeFolder + '/' + entry.nativeName,
                                                folder + QLatin1Char('/') + entry.name, depth)
                                        : enter(fd, name, facts, entry.nativePath, entry.path, depth);
            if (!goOn)
                return false;
        }
        return true;
    }

    // Decides on descent alone; the entry has already been reported. With
    // SkipsSubdirectoryDescendants every folder is refused, leaving just the root's direct
    // children.
    bool shouldEnter(const DirectoryEntry &entry) const
    {
        if (entry.type != DirectoryEntry::Type::Directory || entry.isUnenteredMount)
            return false;
        if (m_options.testFlag(DirectoryEnumerator::SkipsSubdirectoryDescendants))
            return false;
        if (entry.isPackage && m_options.testFlag(DirectoryEnumerator::SkipsPackageDescendants))
            return false;
        return true;
    }

    // The entry's strings are copied: the entry is reused by the caller's loop.
    bool enter(int parent, const char *name, const struct stat &expected, QByteArray nativePath, QString path,
               int depth)
    {
        // A folder that is its own ancestor, as a bind mount can make it, would recurse without
        // end. Only the current path is compared, so a folder reachable in two separate places is
        // walked twice.
        for (const auto &[dev, ino] : m_ancestors) {
            if (dev == expected.st_dev && ino == expected.st_ino)
                return true;
        }
        // O_NOFOLLOW makes the open fail if the folder has been replaced by a link since it was
        // examined.
        FileDescriptor fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.isValid())
            return true;
        struct stat facts {};
        // Replaced between the fstatat and the open: not the folder reported.
        if (::fstat(fd.get(), &facts) != 0 || facts.st_dev != expected.st_dev || facts.st_ino != expected.st_ino)
            return true;
        // Pushed and popped around the recursion, also when the walk is stopping, so the list
        // matches the current path. The descriptor stays open meanwhile, one for each level of
        // depth.
        m_ancestors.push_back({facts.st_dev, facts.st_ino});
        const bool goOn = walkFolder(fd.get(), nativePath, path, facts.st_dev, depth + 1);
        m_ancestors.pop_back();
        return goOn;
    }

    // Only existence counts: a link or any other entry of that name is enough, and a link is not
    // followed.
    static bool holdsInfoPlist(int fd, const char *name)
    {
        QByteArray relative(name);
        relative += "/Contents/Info.plist";
        struct stat facts {};
        return ::fstatat(fd, relative.constData(), &facts, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Answers from the mount table by device number, and asks the file system itself when the
    // device is not listed.
    bool isUnenteredMount(int parent, const char *name, dev_t device)
    {
        if (!m_mountTypes) {
            // Read at the first foreign device and kept for the rest of the walk, so a tree on one
            // device never needs the table.
            m_mountTypes.emplace();
            for (const MountEntry &mount : mountedVolumes())
                m_mountTypes->insert(makedev(mount.major, mount.minor), mount.fileSystemType);
        }
        const auto found = m_mountTypes->constFind(device);
        if (found != m_mountTypes->constEnd())
            return isUnenteredFileSystemType(*found);
        // Not in the table (mounted since, or no table): ask the mount itself
        // through a descriptor that reads nothing of it.
        FileDescriptor fd(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct statfs facts {};
        // A mount that cannot be questioned is treated as one not to enter.
        if (!fd.isValid() || ::fstatfs(fd.get(), &facts) != 0)
            return true;
        return isUnenteredMagic(facts.f_type);
    }

    DirectoryEnumerator::Options m_options;
    const std::function<bool()> &m_isCancelled;
    const DirectoryEnumerator::Visitor &m_visitor;
    // Device and inode of each folder from the root to the one being listed.
    std::vector<std::pair<dev_t, ino_t>> m_ancestors;
    // Unset means not read yet, which differs from a table that was read and came out empty.
    std::optional<QHash<dev_t, QString>> m_mountTypes;
};

} // namespace

DirectoryEnumerator::DirectoryEnumerator(QString root, Options options)
    : m_root(std::move(root)), m_options(options)
{
}

void DirectoryEnumerator::setCancellationCheck(std::function<bool()> isCancelled)
{
    m_isCancelled = std::move(isCancelled);
}

// Each call builds a new Walk, so the ancestors and the mount table start afresh. Without a
// visitor or a root it succeeds at once.
bool DirectoryEnumerator::walk(const Visitor &visitor)
{
    if (!visitor || m_root.isEmpty())
        return true;
    Walk walk(m_options, m_isCancelled, visitor);
    return walk.run(m_root);
}

// Supplies what TypesFromListing left out. It needs nativePath, which NamesOnly does not fill;
// with an empty path lstat fails. On failure the entry is unchanged.
bool readEntryFacts(DirectoryEntry &entry)
{
    struct stat facts {};
    if (::lstat(entry.nativePath.constData(), &facts) != 0)
        return false;
    fillFacts(entry, facts);
    entry.hasFacts = true;
    return true;
}

bool hasPackageExtension(const QString &name)
{
    static const QSet<QString> extensions{
        QStringLiteral("app"),         QStringLiteral("framework"),  QStringLiteral("bundle"),
        QStringLiteral("plugin"),      QStringLiteral("kext"),       QStringLiteral("prefpane"),
        QStringLiteral("xpc"),         QStringLiteral("appex"),      QStringLiteral("qlgenerator"),
        QStringLiteral("mdimporter"),  QStringLiteral("saver"),      QStringLiteral("wdgt"),
        QStringLiteral("component"),   QStringLiteral("pkg"),        QStringLiteral("mpkg"),
        QStringLiteral("rtfd"),
    };
    // Only the last extension counts, in any case: "Foo.APP" matches, "Foo.app.zip" does not. A
    // name such as ".app" has its dot at 0 and is a hidden file, not a package.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && extensions.contains(name.mid(dot + 1).toLower());
}

// Makes the walk's package test for a single path: the extension first, then Contents/Info.plist.
// Missing paths and anything but folders give false.
bool isPackage(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat facts {};
    if (native.isEmpty() || ::lstat(native.constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return false;
    QString name = path;
    // Otherwise "/Apps/Foo.app/" would leave an empty name after its last slash instead of
    // "Foo.app".
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (hasPackageExtension(name))
        return true;
    const QByteArray info = native + "/Contents/Info.plist";
    return ::lstat(info.constData(), &facts) == 0;
}

// Matches the type names of the mount table exactly, including case; isUnenteredMagic does the
// same job by number for mounts the table lacks.
bool isUnenteredFileSystemType(const QString &type)
{
    static const QSet<QString> types{
        // pseudo
        QStringLiteral("proc"), QStringLiteral("sysfs"), QStringLiteral("devtmpfs"), QStringLiteral("devpts"),
        QStringLiteral("cgroup"), QStringLiteral("cgroup2"), QStringLiteral("securityfs"), QStringLiteral("debugfs"),
        QStringLiteral("tracefs"), QStringLiteral("pstore"), QStringLiteral("efivarfs"), QStringLiteral("bpf"),
        QStringLiteral("configfs"), QStringLiteral("mqueue"), QStringLiteral("hugetlbfs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("autofs"), QStringLiteral("fusectl"),
        QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"), QStringLiteral("selinuxfs"),
        // network
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("afs"), QStringLiteral("ncpfs"), QStringLiteral("9p"),
        QStringLiteral("ceph"), QStringLiteral("glusterfs"), QStringLiteral("coda"), QStringLiteral("davfs"),
        QStringLiteral("lustre"),
        // FUSE
        QStringLiteral("fuse"), QStringLiteral("fuseblk"),
    };
    // The prefix covers FUSE file systems that add their own name, such as "fuse.sshfs".
    return types.contains(type) || type.startsWith(QLatin1String("fuse."));
}

} // namespace tw
