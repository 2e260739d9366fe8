#pragma once
// A fast walk of a folder tree, read with getdents64 and fstatat relative to
// open folder descriptors; symbolic links are reported, never followed.
//
// Each entry below the root is passed to a visitor, parents before their
// contents, in the order the file system lists them (or, with SortsByName, a
// folder's entries in byte order of their names). The visitor answers
// whether to go on, to skip the entry's contents or to stop the whole walk.
// Folders that cannot be opened or read are passed over silently (their entry
// is still reported). Mount points of pseudo (proc, sysfs, cgroup, devtmpfs…),
// network and FUSE file systems are reported but never entered, and a folder
// is never entered twice on one path (bind-mount loops).
//
// Entries are valid during the visitor call only; copy what is kept. Names
// that are not valid UTF-8 keep their bytes in `nativePath`.
//
// One enumerator walks on the calling thread; it may be used from any thread,
// one walk at a time.

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <functional>
#include <sys/types.h>
#include <time.h>

namespace tw {

struct DirectoryEntry {
    enum class Type { File, Directory, SymbolicLink, Other };

    QString name;          // last path component
    QByteArray nativeName; // the same name as the file system's bytes
    QString path;          // the root's path joined with the relative path (empty with NamesOnly)
    QByteArray nativePath; // the same path as the file system's bytes (empty with NamesOnly)
    Type type = Type::Other;
    int depth = 1;         // 1 for the root's own children
    bool isHidden = false; // the name starts with "."
    bool isPackage = false;        // a folder shown as one file (isPackage)
    bool isUnenteredMount = false; // a mount point of a file system never entered
    bool hasFacts = true;          // false: only the type is known (TypesFromListing)

    // lstat facts of the entry itself; 0 without facts.
    qint64 size = 0;
    qint64 allocatedSize = 0; // blocks actually used, in bytes
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    timespec accessTime{};
    timespec modificationTime{};
    timespec statusChangeTime{};

    bool isDirectory() const { return type == Type::Directory; }
    bool isSymbolicLink() const { return type == Type::SymbolicLink; }
    bool isRegularFile() const { return type == Type::File; }
};

class DirectoryEnumerator {
public:
    enum Option {
        NoOptions = 0,
        SkipsHiddenFiles = 0x1,              // neither reported nor entered
        SkipsPackageDescendants = 0x2,       // packages are reported, not entered
        SkipsSubdirectoryDescendants = 0x4,  // one level: the root's own entries
        // Entries that are no folder take their type from the listing where
        // the file system gives one, and carry no lstat facts: for walks that
        // need names and types only (one system call less per file). Folders
        // are always read.
        TypesFromListing = 0x8,
        // Entries carry their names only, no paths: for walkers that build
        // the paths they keep themselves (two strings less per entry).
        NamesOnly = 0x10,
        // A folder's entries in byte order of their names (code-point order
        // for UTF-8), so that the walk meets paths in the same order on every
        // file system; each listing is sorted on its own.
        SortsByName = 0x20,
    };
    Q_DECLARE_FLAGS(Options, Option)

    enum class Action { Continue, SkipDescendants, Stop };
    using Visitor = std::function<Action(const DirectoryEntry &entry)>;

    explicit DirectoryEnumerator(QString root, Options options = NoOptions);

    // Asked before each entry; answering true ends the walk as a stop does.
    void setCancellationCheck(std::function<bool()> isCancelled);

    // Walks the root's contents. Answers false when the visitor stopped the
    // walk or it was cancelled, true when every entry was seen (also when the
    // root cannot be opened: nothing is reported then).
    bool walk(const Visitor &visitor);

    QString root() const { return m_root; }
    Options options() const { return m_options; }

private:
    QString m_root;
    Options m_options;
    std::function<bool()> m_isCancelled;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DirectoryEnumerator::Options)

// Reads the lstat facts of an entry reported without them
// (TypesFromListing, not with NamesOnly); false, with the entry unchanged,
// when it is gone.
bool readEntryFacts(DirectoryEntry &entry);

// The one rule for packages: a real folder (not a link) whose extension is a
// bundle extension (".app", ".framework", ".bundle", ".plugin", …, compared
// without case) or that holds "Contents/Info.plist".
bool isPackage(const QString &path);
// The extension half of the rule, for a name alone.
bool hasPackageExtension(const QString &name);

// Whether a file system of this type (as the mount table names it) is one the
// walker never enters: pseudo, network and FUSE file systems.
bool isUnenteredFileSystemType(const QString &fileSystemType);

} // namespace tw
