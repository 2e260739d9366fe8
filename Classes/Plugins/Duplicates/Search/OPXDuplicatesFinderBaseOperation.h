#pragma once
// The file work of the duplicates search, on the operation's own thread.
//
// The walk (determineGroupsOfFileSizesInDirectoryWithURL) lists the search
// folder deeply, leaving out hidden entries, package contents, packages and
// project folders (a folder holding one of the marker names) with everything
// below them, the product's support folder, ignored folders (ignore-list
// entries that begin with "/") and entries named like an ignore-list entry
// without "/" (a folder with its subtree). It keeps regular files strictly
// larger than the minimum size (read afresh for every file) and groups them
// by exact size, each file once: paths of one (device, inode), whatever their
// link count (hard links, or one file seen again through a bind mount), are
// one file, taken under the first path met, and so are a file shown through
// an overlay's merged folder and its layer's file (QVOverlayOrigins); sizes
// held by one file are dropped. Symbolic links, devices and pipes
// never take part. Each folder's entries are taken in name order, so every
// list is in path order, whatever order the file system lists them in.
//
// The walk keeps each name once: folders as a tree of (parent, name) and the
// files' names in one arena of bytes (NameTree), so a file of the walk costs a
// small fixed record (FileRef) and its path is rebuilt only when asked for.
//
// The comparison (duplicateSetsInSizeGroup) splits one size group into sets of
// files whose whole contents are equal: first by a fast digest (XXH3) of the
// sample (the first 1,024 and the last 2,048 bytes, which for files of at most
// 3,072 bytes is the whole file), then by reading the candidates side by side
// and comparing their bytes, whatever their size: a digest only proposes
// candidates. Files are opened relative to the search folder's descriptor and,
// in a size group of few files, stay open from the sample to the comparison.
// Only files sharing a size and a sample are read whole, each once. A file
// that cannot be read, or that changed since the walk, joins no set.
//
// MD5SampleForURL and fileWithPath keep the MD5 sample digest of a single
// file for callers outside the search.
//
// Nothing is reported; cancellation ends the walk or the comparison early
// with what was found so far.

#include "Classes/Plugins/Duplicates/QVDuplicateItem.h"
#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesData.h"
#include "Platform/Foundation/ListedEntry.h"
#include "Platform/Foundation/Operation.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

class QVOverlayOrigins;

class OPXDuplicatesFinderBaseOperation : public tw::Operation {
public:
    // One file of the walk, with its identity as the walk read it (a regular
    // file: device, inode, size, modification and status-change times), which
    // the comparison and a later removal check again; its name lies in the
    // operation's NameTree. 56 bytes: the walk keeps one for every file.
    struct FileRef {
        quint32 folder = 0; // in the name tree
        quint32 nameLength = 0;
        quint64 nameOffset = 0;
        qint64 size = 0;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 modified = 0; // nanoseconds since the epoch
        qint64 changed = 0;  // status-change time, nanoseconds since the epoch

        QVDuplicateItem::FileNames::Key key() const { return {folder, nameLength, nameOffset}; }
        tw::EntryIdentity identity() const;
    };
    static_assert(sizeof(FileRef) == 56, "the walk keeps one FileRef per file");

    // The names of one walk, each kept once, as the file system's bytes.
    // Folder 0 is the walk's root; every other folder is a name below its
    // parent. Filled by the walk's thread, then only read (from any thread);
    // the items of the search share it.
    class NameTree : public QVDuplicateItem::FileNames {
    public:
        static constexpr quint32 kRoot = 0;
        // Forgets every name; `root` becomes folder 0.
        void reset(const QByteArray &root);
        quint32 addFolder(quint32 parent, const QByteArray &name);
        // A file of `folder` named `name`, without its facts.
        FileRef addFile(quint32 folder, const QByteArray &name);
        QByteArray root() const { return m_root; }
        // Below the root ("" for the root itself).
        void appendRelativePath(quint32 folder, std::string &out) const;
        void appendRelativePath(const Key &file, std::string &out) const;
        QByteArray nativePath(quint32 folder) const;
        QByteArray nativePath(const Key &file) const;
        QString path(const FileRef &file) const { return path(file.key()); }
        QString name(const FileRef &file) const { return name(file.key()); }
        // Gives back the room the walk's growth left unused.
        void compact();
        QString path(const Key &file) const override;
        QString name(const Key &file) const override;

    private:
        struct Folder {
            quint32 parent = 0;
            quint32 nameLength = 0;
            quint64 nameOffset = 0;
        };
        quint64 keep(const QByteArray &name);
        QByteArray join(const std::string &relative) const;

        QByteArray m_root;
        std::vector<Folder> m_folders;
        std::vector<char> m_bytes;
    };
    using SizeGroup = std::vector<FileRef>;
    // Ascending size; every list in walk order.
    using SizeGroups = std::map<qint64, SizeGroup>;

    // Reads the ignore list of `settings` (the facade's record when null) and
    // keeps the record for the minimum size. `supportFolder` is always ignored
    // (the product's support folder when empty).
    explicit OPXDuplicatesFinderBaseOperation(QVDuplicatesPreferencesData::Ptr settings = nullptr,
                                              QString supportFolder = {});
    ~OPXDuplicatesFinderBaseOperation() override;

    QUrl searchURL() const;
    void setSearchURL(const QUrl &url);

    QStringList ignorableFolders() const { return m_ignorableFolders; }
    QStringList ignorableFiles() const { return m_ignorableFiles; }
    static const QStringList &markerNames();

    // Also opens the folder's descriptor and fills names(), which later
    // comparisons use.
    SizeGroups determineGroupsOfFileSizesInDirectoryWithURL(const QString &folder);
    // The names of the last walk (a new tree for each walk: the items of an
    // earlier one keep theirs).
    const NameTree &names() const { return *m_names; }
    std::shared_ptr<const NameTree> sharedNames() const { return m_names; }

    // Whether the entry takes part; *skip is set when its contents are to be
    // left out (untouched otherwise).
    bool checkURL(const QString &path, bool isDirectory, bool *skip) const;
    bool checkOnIgnore(const QString &path) const;
    // The component rule of one ignore folder against a path, for a search
    // rooted at `searchFolder`.
    static bool checkUrlInIgnoreList(const QString &path, const QString &ignoreFolder, const QString &searchFolder);
    // A folder with an extension whose Contents/Info.plist is a dictionary
    // with at least one entry.
    static bool checkOnPackage(const QString &path);
    // A folder that directly holds an entry named exactly like a marker.
    static bool checkOnSCM(const QString &path);
    bool checkFileSize(qint64 size, bool isDirectory) const;
    static void cleanResults(SizeGroups &groups);
    // Leaves the first path (in walk order) of each (device, inode) of one
    // size's files, in walk order.
    static void foldSameFiles(SizeGroup &files);
    // The same, where a file of the last walk shown through one of
    // `overlays`' merged folders is the layer file it shows.
    void foldSameFiles(SizeGroup &files, const QVOverlayOrigins &overlays) const;
    static QStringList urlsOfIgnoreFoldersFromArray(const QStringList &list);
    static QStringList ignorableFilesFromArray(const QStringList &list);

    // The 32-digit upper-case sample digest; nullopt for a folder, a file that
    // cannot be opened or read, or anything but a regular file.
    static std::optional<QString> MD5SampleForURL(const QString &path);
    // Both sample digests exist and are equal.
    static bool fileWithPath(const QString &path, const QString &otherPath);

    // The sets (of at least two indices into `files`, ascending) whose
    // contents are equal, ordered by their first member. `files` come from the
    // last walk of this operation.
    std::vector<std::vector<int>> duplicateSetsInSizeGroup(const SizeGroup &files) const;

    // Files of at most this many bytes are compared by their sample alone;
    // larger ones are sampled at their head and tail.
    static constexpr qint64 kWholeSampleSize = 3072;
    static constexpr qint64 kHeadSampleSize = 1024;
    static constexpr qint64 kTailSampleSize = 2048;
    // Candidates read side by side at most; a larger set is first split by a
    // hash of each file's whole contents, read kMaxReadSize bytes at a time.
    // Also the largest size group whose files stay open from the sample to
    // the comparison.
    static constexpr size_t kMaxSideBySide = 64;
    static constexpr qint64 kMaxReadSize = 1024 * 1024;
    // Bytes read from each of `candidates` files per step of the side-by-side
    // comparison (at most kMaxReadSize).
    static qint64 sideBySideReadSize(size_t candidates);

protected:
    QVDuplicatesPreferencesData::Ptr settings() const { return m_settings; }

private:
    using FileKey = std::pair<dev_t, ino_t>;
    static void foldByKey(SizeGroup &files, const std::vector<FileKey> &keys);
    class FileHandle;
    FileHandle openFile(const FileRef &file, std::string &scratch) const;
    // `handles` may hold files already open (by index into `files`); the
    // ones used are taken from it.
    std::vector<std::vector<int>> equalContents(const SizeGroup &files, const std::vector<int> &candidates,
                                                std::vector<FileHandle> &handles) const;

    QVDuplicatesPreferencesData::Ptr m_settings;
    QStringList m_ignorableFolders;
    QStringList m_ignorableFiles;
    QString m_searchRoot; // the folder of the walk under way
    std::shared_ptr<NameTree> m_names = std::make_shared<NameTree>();
    int m_rootDescriptor = -1; // of the last walk's folder (a path descriptor)
    mutable QMutex m_mutex;
    QUrl m_searchURL;
};
