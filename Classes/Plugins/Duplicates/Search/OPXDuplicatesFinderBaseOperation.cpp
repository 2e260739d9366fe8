/*
 * Finds sets of files with equal contents below one folder, by passing them through ever costlier
 * filters. The walk gathers regular files above the minimum size, groups them by size and folds
 * several paths to one file into the first. Each size group is then split by a digest of short
 * samples, and files whose digests agree are compared byte by byte, so a digest alone does not
 * make a duplicate. A FileRef holds only offsets into the NameTree of the walk that made it, and
 * files are opened relative to that walk's root descriptor, so the walk has to run before its
 * groups are compared. Cancellation is polled throughout and can leave partial results, which a
 * caller has to tell apart by isCancelled().
 */
#include "OPXDuplicatesFinderBaseOperation.h"

#include "Classes/Plugins/Duplicates/Search/QVOverlayOrigins.h"
#include "Common/LUNHashValue.h"
#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/PropertyList.h"
#include "core/KZPPathController.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace {

// Room for one sample. readSample() also puts whole files of up to kWholeSampleSize bytes into a
// buffer of this size, so that constant must not exceed this sum.
constexpr qint64 kSampleSize =
    OPXDuplicatesFinderBaseOperation::kHeadSampleSize + OPXDuplicatesFinderBaseOperation::kTailSampleSize;
// Bytes read from each candidate per step of the side-by-side comparison: as
// much as a few MiB for the whole set allow, from this to kMaxReadSize.
constexpr qint64 kMinChunkSize = 128 * 1024;
// Shared by all candidates of one step: 64 candidates get 256 KiB each, and from 128 candidates on
// each gets the floor of 128 KiB. kMaxReadSize caps the share of small sets.
constexpr qint64 kSetReadSize = 16 * 1024 * 1024;

// Splits a path so that folders are compared by whole names: "/a/bc" does not count as lying in
// "/a/b", as a plain prefix test would have it. Repeated and trailing slashes vanish, and the root
// stays as a part of its own, so "/home//u/" gives "/", "home", "u" and an absolute path differs
// from a relative one.
QStringList components(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.startsWith(QLatin1Char('/')))
        parts.prepend(QStringLiteral("/"));
    return parts;
}

// Splits `members` (indices into the rows of `buffers`, each `stride` bytes)
// into runs of equal first `length` bytes, in order of first appearance.
std::vector<std::vector<size_t>> partitionByBytes(const std::vector<size_t> &members, const char *buffers,
                                                  qint64 stride, qint64 length)
{
    std::vector<std::vector<size_t>> parts;
    for (size_t member : members) {
        bool placed = false;
        for (auto &part : parts) {
            // Comparing with the first member of a part is enough, since all its members equal
            // that one. Rows start at multiples of `stride`, which stays the full chunk size even
            // when the last chunk compares fewer bytes.
            if (std::memcmp(buffers + part.front() * size_t(stride), buffers + member * size_t(stride), size_t(length))
                == 0) {
                part.push_back(member);
                placed = true;
                break;
            }
        }
        if (!placed)
            parts.push_back({member});
    }
    return parts;
}

// The folder with every link resolved (as the mount table names folders);
// the folder itself when it cannot be resolved.
QByteArray realFolder(const QByteArray &folder)
{
    // With a null buffer, realpath() allocates the result, which has to be freed once it is
    // copied.
    char *resolved = ::realpath(folder.constData(), nullptr);
    if (!resolved)
        return folder;
    QByteArray path(resolved);
    ::free(resolved);
    return path;
}

} // namespace

// A descriptor of a regular file, opened without following a link and
// without blocking on anything that is not a file.
class OPXDuplicatesFinderBaseOperation::FileHandle {
public:
    FileHandle() = default;
    // `path` relative to `folder` (a folder's descriptor, or AT_FDCWD).
    FileHandle(int folder, const char *path)
    {
        // O_NOFOLLOW refuses a link only as the last part of the path; links in the folders before
        // it are still followed. O_NONBLOCK keeps the open of a FIFO without a writer from
        // waiting, before fstat() can tell that it is no regular file.
        m_fd = ::openat(folder, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (m_fd < 0)
            return;
        // The type is asked of the descriptor, not of the path, so it describes the very file that
        // later reads use. A refused file leaves the handle closed, and isOpen() is the only sign
        // of it.
        if (::fstat(m_fd, &m_stat) != 0 || !S_ISREG(m_stat.st_mode)) {
            close();
            return;
        }
    }
    ~FileHandle() { close(); }
    // The source is left with -1, so exactly one handle closes the descriptor.
    FileHandle(FileHandle &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_stat(other.m_stat) {}
    FileHandle &operator=(FileHandle &&other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
            m_stat = other.m_stat;
        }
        return *this;
    }

    bool isOpen() const { return m_fd >= 0; }
    const struct stat &status() const { return m_stat; }
    // Still the file the walk met, of the size it had.
    bool matches(const FileRef &file) const
    {
        // Uses the status taken at opening, so it does not ask the disk again. Device and inode
        // catch a file replaced under the same name, and the size must agree because the
        // comparison reads every candidate up to the size of its group.
        return isOpen() && m_stat.st_dev == file.device && m_stat.st_ino == file.inode && m_stat.st_size == file.size;
    }

    // Reads up to `length` bytes at `offset`; the count read, -1 on error.
    qint64 readAt(char *buffer, qint64 length, qint64 offset) const
    {
        // pread() may return less than asked before the end of the file, so the loop goes on until
        // the length is met or a read gives 0. A count below `length` therefore means the file
        // ended there. The descriptor's own position is not moved.
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pread(m_fd, buffer + done, size_t(length - done), off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    // The sample (the whole file up to kWholeSampleSize bytes, else its head
    // and tail) into `buffer` of kSampleSize bytes; its length, -1 on error.
    qint64 readSample(char *buffer) const
    {
        const qint64 size = m_stat.st_size;
        if (size <= OPXDuplicatesFinderBaseOperation::kWholeSampleSize)
            return readAt(buffer, size, 0);
        const qint64 head = readAt(buffer, kHeadSampleSize, 0);
        if (head < 0)
            return -1;
        // The tail goes right behind the bytes the head really gave, so the sample has no gap of
        // unset bytes if the file shrank meanwhile. The size is not part of the sample; the search
        // compares samples only among files of one size.
        const qint64 tail = readAt(buffer + head, kTailSampleSize, size - kTailSampleSize);
        return tail < 0 ? -1 : head + tail;
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    struct stat m_stat {};
};

tw::EntryIdentity OPXDuplicatesFinderBaseOperation::FileRef::identity() const
{
    tw::EntryIdentity identity;
    identity.device = quint64(device);
    identity.inode = quint64(inode);
    // Fixed, because the walk records regular files only. The times are passed on as the walk
    // stored them, in nanoseconds since the epoch.
    identity.type = S_IFREG;
    identity.size = quint64(size);
    identity.modified = modified;
    identity.changed = changed;
    return identity;
}

void OPXDuplicatesFinderBaseOperation::NameTree::reset(const QByteArray &root)
{
    m_root = root;
    // A placeholder takes index 0, so the first folder added gets 1. The root's own path is in
    // m_root, and relative paths leave it out.
    m_folders.assign(1, Folder{});
    m_bytes.clear();
}

void OPXDuplicatesFinderBaseOperation::NameTree::compact()
{
    m_folders.shrink_to_fit();
    m_bytes.shrink_to_fit();
}

quint64 OPXDuplicatesFinderBaseOperation::NameTree::keep(const QByteArray &name)
{
    // Names lie end to end without terminators: "a" and then "bc" are stored as "abc", at offsets
    // 0 and 1 with lengths 1 and 2. Offsets stay valid when the vector grows, where pointers would
    // not.
    const quint64 offset = m_bytes.size();
    m_bytes.insert(m_bytes.end(), name.constData(), name.constData() + name.size());
    return offset;
}

quint32 OPXDuplicatesFinderBaseOperation::NameTree::addFolder(quint32 parent, const QByteArray &name)
{
    // The parent has to be in the tree already, so its index is lower than the new one. That is
    // what makes the climb in appendRelativePath() end at the root.
    m_folders.push_back(Folder{parent, quint32(name.size()), keep(name)});
    return quint32(m_folders.size() - 1);
}

OPXDuplicatesFinderBaseOperation::FileRef OPXDuplicatesFinderBaseOperation::NameTree::addFile(quint32 folder,
                                                                                            const QByteArray &name)
{
    // The tree keeps only the name. Size, identity and times are left for the caller to fill in,
    // as the walk does.
    FileRef file;
    file.folder = folder;
    file.nameLength = quint32(name.size());
    file.nameOffset = keep(name);
    return file;
}

void OPXDuplicatesFinderBaseOperation::NameTree::appendRelativePath(quint32 folder, std::string &out) const
{
    if (folder == kRoot || folder >= m_folders.size())
        return;
    const Folder &entry = m_folders[folder];
    // The parent's path is written first, so the names come out from the root downwards, at one
    // level of recursion per folder. No slash is put in front of the first name: the result stays
    // relative, as openat() needs it to start from the root descriptor.
    appendRelativePath(entry.parent, out);
    if (!out.empty() && out.back() != '/')
        out += '/';
    out.append(m_bytes.data() + entry.nameOffset, entry.nameLength);
}

void OPXDuplicatesFinderBaseOperation::NameTree::appendRelativePath(const Key &file, std::string &out) const
{
    appendRelativePath(file.folder, out);
    if (!out.empty() && out.back() != '/')
        out += '/';
    out.append(m_bytes.data() + file.nameOffset, file.nameLength);
}

QByteArray OPXDuplicatesFinderBaseOperation::NameTree::join(const std::string &relative) const
{
    if (relative.empty())
        return m_root;
    QByteArray path = m_root;
    // A root of "/" ends with its slash already; a second one would give "//name".
    if (!path.endsWith('/'))
        path += '/';
    path.append(relative.data(), qsizetype(relative.size()));
    return path;
}

QByteArray OPXDuplicatesFinderBaseOperation::NameTree::nativePath(quint32 folder) const
{
    std::string relative;
    appendRelativePath(folder, relative);
    return join(relative);
}

QByteArray OPXDuplicatesFinderBaseOperation::NameTree::nativePath(const Key &file) const
{
    std::string relative;
    appendRelativePath(file, relative);
    return join(relative);
}

QString OPXDuplicatesFinderBaseOperation::NameTree::path(const Key &file) const
{
    return QFile::decodeName(nativePath(file));
}

QString OPXDuplicatesFinderBaseOperation::NameTree::name(const Key &file) const
{
    return QFile::decodeName(QByteArray(m_bytes.data() + file.nameOffset, qsizetype(file.nameLength)));
}

OPXDuplicatesFinderBaseOperation::OPXDuplicatesFinderBaseOperation(QVDuplicatesPreferencesData::Ptr settings,
                                                                   QString supportFolder)
    : m_settings(settings ? std::move(settings) : QVPellamyPreferencesController::sharedInstance()->duplicatesPreferencesData())
{
    if (supportFolder.isEmpty())
        supportFolder = KZPPathController::supportDirectoryPath();
    const QStringList list = m_settings->listOfFoldersForIgnoringWhilSearchFiles();
    // The support folder is ignored whatever the settings say. The user's list is split by the
    // leading slash: "/srv/media" is a folder to ignore, while "notes.txt" is a name that is
    // ignored in whatever folder it turns up.
    m_ignorableFolders.append(supportFolder);
    m_ignorableFolders.append(urlsOfIgnoreFoldersFromArray(list));
    m_ignorableFiles = ignorableFilesFromArray(list);
}

OPXDuplicatesFinderBaseOperation::~OPXDuplicatesFinderBaseOperation()
{
    if (m_rootDescriptor >= 0)
        ::close(m_rootDescriptor);
}

QUrl OPXDuplicatesFinderBaseOperation::searchURL() const
{
    QMutexLocker lock(&m_mutex);
    return m_searchURL;
}

void OPXDuplicatesFinderBaseOperation::setSearchURL(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    m_searchURL = url;
}

const QStringList &OPXDuplicatesFinderBaseOperation::markerNames()
{
    // Matched against whole entry names by checkOnSCM(). One match leaves out the folder with all
    // its contents, so each name added here narrows the search.
    static const QStringList names{
        QStringLiteral(".bzr"),       QStringLiteral(".git"),         QStringLiteral(".svn"),
        QStringLiteral(".hg"),        QStringLiteral(".xcodeproj"),   QStringLiteral(".xcworkspace"),
        QStringLiteral(".gitignore"), QStringLiteral(".hgignore"),    QStringLiteral("Makefile"),
        QStringLiteral("setup.py"),   QStringLiteral("config"),
    };
    return names;
}

QStringList OPXDuplicatesFinderBaseOperation::urlsOfIgnoreFoldersFromArray(const QStringList &list)
{
    QStringList folders;
    for (const QString &entry : list) {
        if (entry.startsWith(QLatin1Char('/')))
            folders.append(entry);
    }
    return folders;
}

QStringList OPXDuplicatesFinderBaseOperation::ignorableFilesFromArray(const QStringList &list)
{
    QStringList names;
    for (const QString &entry : list) {
        if (!entry.startsWith(QLatin1Char('/')))
            names.append(entry);
    }
    return names;
}

// Assumes that `path` lies in the search folder, whose parts are cut off by count and not
// compared. Below it, only the name at the ignore folder's depth decides. With "/home/u" searched
// and "/home/u/a/tmp" ignored, "/home/u/b/tmp/x" leaves "b", "tmp", "x" against "a", "tmp"; both
// have "tmp" in second place, so the path is ignored.
bool OPXDuplicatesFinderBaseOperation::checkUrlInIgnoreList(const QString &path, const QString &ignoreFolder,
                                                            const QString &searchFolder)
{
    const QStringList u = components(path);
    const QStringList i = components(ignoreFolder);
    const QStringList s = components(searchFolder);
    if (u == i)
        return true;
    if (i.size() < s.size())
        return false;
    if (i.mid(0, s.size()) != s)
        return false; // the ignore folder lies outside the search folder
    const QStringList uRest = u.mid(s.size());
    const QStringList iRest = i.mid(s.size());
    // Nothing is left when the ignore folder is the search folder itself; then only the equality
    // test above can match, not the entries below it.
    if (iRest.isEmpty() || uRest.size() < iRest.size())
        return false;
    const qsizetype last = iRest.size() - 1;
    return uRest.at(last) == iRest.at(last);
}

bool OPXDuplicatesFinderBaseOperation::checkOnIgnore(const QString &path) const
{
    // During and after a walk this is the cleaned path the walk began with; the URL serves only
    // while no walk has set one.
    const QString search = m_searchRoot.isEmpty() ? searchURL().toLocalFile() : m_searchRoot;
    for (const QString &folder : m_ignorableFolders) {
        if (checkUrlInIgnoreList(path, folder, search))
            return true;
    }
    return false;
}

bool OPXDuplicatesFinderBaseOperation::checkOnPackage(const QString &path)
{
    const QFileInfo info(path);
    // The tests on the name and type come first, so the property list is read only for real
    // folders with a suffix. A list that does not give a non-empty dictionary leaves the folder an
    // ordinary one, which is searched.
    if (info.suffix().isEmpty() || !info.isDir() || info.isSymLink())
        return false;
    const QString plist = path + QStringLiteral("/Contents/Info.plist");
    if (!QFileInfo(plist).isFile())
        return false;
    const QVariant dictionary = tw::readPropertyListFile(plist);
    return dictionary.typeId() == QMetaType::QVariantMap && !dictionary.toMap().isEmpty();
}

bool OPXDuplicatesFinderBaseOperation::checkOnSCM(const QString &path)
{
    // Lists the folder itself instead of relying on the walk, which skips hidden entries and so
    // would not meet markers such as ".git".
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return false; // a listing that fails counts as empty
    static const std::set<std::string> markers = [] {
        std::set<std::string> names;
        for (const QString &name : markerNames())
            names.insert(name.toStdString());
        return names;
    }();
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (markers.count(entry->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// True when the entry is to be searched. `*skip` is written only on a false answer and then says
// whether to stay out of the entry's contents, so the caller has to give it a value first.
bool OPXDuplicatesFinderBaseOperation::checkURL(const QString &path, bool isDirectory, bool *skip) const
{
    if (checkOnIgnore(path)) {
        *skip = isDirectory;
        return false;
    }
    if (!m_ignorableFiles.isEmpty() && m_ignorableFiles.contains(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))) {
        *skip = isDirectory;
        return false;
    }
    if (isDirectory && (checkOnPackage(path) || checkOnSCM(path))) {
        *skip = true;
        return false;
    }
    return true;
}

bool OPXDuplicatesFinderBaseOperation::checkFileSize(qint64 size, bool isDirectory) const
{
    if (isDirectory)
        return false;
    // Strictly greater: a file of exactly the minimum size is left out, and with a minimum of 0 so
    // are empty files.
    return size > m_settings->minFileSizeInBytes();
}

void OPXDuplicatesFinderBaseOperation::cleanResults(SizeGroups &groups)
{
    for (auto it = groups.begin(); it != groups.end();) {
        if (it->second.size() == 1)
            it = groups.erase(it);
        else
            ++it;
    }
}

OPXDuplicatesFinderBaseOperation::SizeGroups
OPXDuplicatesFinderBaseOperation::determineGroupsOfFileSizesInDirectoryWithURL(const QString &folder)
{
    SizeGroups groups;
    QString root = QDir::cleanPath(folder);
    // Has to be set before checkURL() below, since checkOnIgnore() measures the ignore folders
    // against it.
    m_searchRoot = root;
    // Items of an earlier walk may still hold its names.
    m_names = std::make_shared<NameTree>();
    m_names->reset(QFile::encodeName(root));
    if (m_rootDescriptor >= 0)
        ::close(m_rootDescriptor);
    m_rootDescriptor = -1;
    bool skip = false;
    // A refused root gives no groups. The root descriptor is then left at -1, as it also is when
    // the open below fails, and openFile() falls back to full paths.
    if (root.isEmpty() || !checkURL(root, true, &skip))
        return groups;
    // O_PATH gives a descriptor that serves as a starting point for openat() but cannot list the
    // folder. It goes on naming the same folder even if that folder is renamed during the search.
    m_rootDescriptor = ::open(m_names->root().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);

    // The ignore folders as the walk meets them: one inside the search folder
    // hides the entries of its depth (below the search folder) that carry its
    // name, so only entries of that depth are tested; one outside can only be
    // the search folder itself, tested above.
    const QStringList searchParts = components(root);
    QHash<int, QSet<QString>> ignoredNamesByDepth;
    for (const QString &folder : m_ignorableFolders) {
        const QStringList parts = components(folder);
        // The depth is the difference in parts. Searching "/home/u" (three parts with the root)
        // and ignoring "/home/u/a/tmp" (five) files "tmp" under depth 2, where depth 1 is an entry
        // directly in the search folder.
        if (parts.size() > searchParts.size() && parts.mid(0, searchParts.size()) == searchParts)
            ignoredNamesByDepth[int(parts.size() - searchParts.size())].insert(parts.last());
    }
    const QSet<QString> ignoredNames(m_ignorableFiles.begin(), m_ignorableFiles.end());

    // Folders are read in name order, so the walk meets paths in path order
    // and the copy a group keeps (its first) is the first by path. The walk
    // passes names only: the folder of an entry at depth d is the last folder
    // met at depth d - 1 (parents come before their contents).
    std::vector<FileRef> files;
    std::vector<quint32> folderAtDepth{NameTree::kRoot};
    tw::DirectoryEnumerator enumerator(root, tw::DirectoryEnumerator::SkipsHiddenFiles |
                                                 tw::DirectoryEnumerator::SkipsPackageDescendants |
                                                 tw::DirectoryEnumerator::SortsByName |
                                                 tw::DirectoryEnumerator::NamesOnly);
    enumerator.setCancellationCheck([this] { return isCancelled(); });
    enumerator.walk([&](const tw::DirectoryEntry &entry) {
        using Action = tw::DirectoryEnumerator::Action;
        const bool directory = entry.isDirectory();
        const auto names = ignoredNamesByDepth.constFind(entry.depth);
        // Tested on the bare name, before a path is built or a folder opened, so ignored entries
        // cost next to nothing.
        if ((names != ignoredNamesByDepth.constEnd() && names->contains(entry.name)) || ignoredNames.contains(entry.name))
            return directory ? Action::SkipDescendants : Action::Continue;
        const quint32 parent = folderAtDepth[size_t(entry.depth - 1)];
        if (directory) {
            QByteArray path = m_names->nativePath(parent);
            if (!path.endsWith('/'))
                path += '/';
            path += entry.nativeName;
            const QString folderPath = QFile::decodeName(path);
            // A folder left out here gets no slot in folderAtDepth. That holds only because its
            // descendants are skipped with it; otherwise they would be filed under the wrong
            // parent.
            if (checkOnPackage(folderPath) || checkOnSCM(folderPath))
                return Action::SkipDescendants;
            // Drops the deeper folders of the branch just left. After "a" and "a/b" the list is
            // root, a, b; meeting "c" at depth 1 cuts it to two slots and puts c in the second.
            folderAtDepth.resize(size_t(entry.depth) + 1);
            folderAtDepth[size_t(entry.depth)] = m_names->addFolder(parent, entry.nativeName);
            return Action::Continue;
        }
        if (entry.isRegularFile() && checkFileSize(entry.size, directory)) {
            FileRef file = m_names->addFile(parent, entry.nativeName);
            file.size = entry.size;
            file.device = entry.device;
            file.inode = entry.inode;
            // Whole nanoseconds, so 1.5 s is stored as 1500000000. FileRef::identity() hands the
            // value on without converting it, so the unit must stay the same here and there.
            file.modified = qint64(entry.modificationTime.tv_sec) * 1000000000 + entry.modificationTime.tv_nsec;
            file.changed = qint64(entry.statusChangeTime.tv_sec) * 1000000000 + entry.statusChangeTime.tv_nsec;
            files.push_back(file);
        }
        return Action::Continue;
    });

    m_names->compact();
    // Overlays through which the walk may have met one file twice.
    const QVOverlayOrigins overlays = QVOverlayOrigins::current().within(realFolder(m_names->root()));

    // By size, each size's files in walk order, each file once; sizes held by
    // one file drop.
    std::stable_sort(files.begin(), files.end(), [](const FileRef &a, const FileRef &b) { return a.size < b.size; });
    for (size_t first = 0; first < files.size();) {
        size_t last = first + 1;
        while (last < files.size() && files[last].size == files[first].size)
            ++last;
        if (last - first >= 2) {
            SizeGroup group(files.begin() + qsizetype(first), files.begin() + qsizetype(last));
            foldSameFiles(group, overlays);
            // Sizes come up in ascending order, so the end is the right hint for each insertion.
            if (group.size() >= 2)
                groups.emplace_hint(groups.end(), files[first].size, std::move(group));
        }
        first = last;
    }
    cleanResults(groups);
    return groups;
}

void OPXDuplicatesFinderBaseOperation::foldSameFiles(SizeGroup &files)
{
    // The common pair is settled without building keys; dropping the second keeps the one the walk
    // met first.
    if (files.size() == 2) {
        if (files[0].device == files[1].device && files[0].inode == files[1].inode)
            files.pop_back();
        return;
    }
    std::vector<FileKey> keys(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        keys[i] = {files[i].device, files[i].inode};
    foldByKey(files, keys);
}

void OPXDuplicatesFinderBaseOperation::foldSameFiles(SizeGroup &files, const QVOverlayOrigins &overlays) const
{
    if (overlays.isEmpty()) {
        foldSameFiles(files);
        return;
    }
    // A file shown through an overlay's merged folder is its layer's file.
    std::vector<FileKey> keys(files.size());
    // Only the key used for folding is taken from the layer. The FileRef keeps the device and
    // inode the walk met, which openFile()'s callers check against. Where no layer path is found,
    // or it is not a regular file, the file goes by its own identity.
    for (size_t i = 0; i < files.size(); ++i) {
        keys[i] = {files[i].device, files[i].inode};
        const auto layer = overlays.layerPath(m_names->nativePath(files[i].key()));
        struct stat status {};
        if (layer && ::lstat(layer->constData(), &status) == 0 && S_ISREG(status.st_mode))
            keys[i] = {status.st_dev, status.st_ino};
    }
    foldByKey(files, keys);
}

void OPXDuplicatesFinderBaseOperation::foldByKey(SizeGroup &files, const std::vector<FileKey> &keys)
{
    // The walk order of each key, then the first of each kept.
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting by key and then by position puts equal keys side by side with the earliest file
    // first, so each one that equals its predecessor is a repeat. Keys A B A B A give the order 0,
    // 2, 4, 1, 3; files 2, 4 and 3 are marked, and 0 and 1 stay.
    std::sort(order.begin(), order.end(),
              [&keys](size_t a, size_t b) { return std::tie(keys[a], a) < std::tie(keys[b], b); });
    std::vector<bool> again(files.size(), false);
    bool any = false;
    for (size_t i = 1; i < order.size(); ++i) {
        if (keys[order[i]] == keys[order[i - 1]]) {
            again[order[i]] = true;
            any = true;
        }
    }
    if (!any)
        return;
    size_t kept = 0;
    // Moves the kept files forward in place, in walk order. `kept` does not pass `i`, so no file
    // is overwritten before it has been looked at.
    for (size_t i = 0; i < files.size(); ++i) {
        if (!again[i])
            files[kept++] = files[i];
    }
    files.resize(kept);
}

OPXDuplicatesFinderBaseOperation::FileHandle OPXDuplicatesFinderBaseOperation::openFile(const FileRef &file,
                                                                                        std::string &scratch) const
{
    // The caller lends `scratch` so that one string serves a whole loop of opens. The handle
    // returned may be closed or hold another file than the walk met, so callers test it with
    // matches().
    scratch.clear();
    if (m_rootDescriptor >= 0) {
        m_names->appendRelativePath(file.key(), scratch);
        return FileHandle(m_rootDescriptor, scratch.c_str());
    }
    const QByteArray path = m_names->nativePath(file.key());
    return FileHandle(AT_FDCWD, path.constData());
}

std::optional<QString> OPXDuplicatesFinderBaseOperation::MD5SampleForURL(const QString &path)
{
    const FileHandle file(AT_FDCWD, QFile::encodeName(path).constData());
    if (!file.isOpen())
        return std::nullopt;
    char buffer[kSampleSize];
    const qint64 length = file.readSample(buffer);
    if (length < 0)
        return std::nullopt;
    return LUNHashValue(QByteArray::fromRawData(buffer, qsizetype(length))).description();
}

bool OPXDuplicatesFinderBaseOperation::fileWithPath(const QString &path, const QString &otherPath)
{
    const auto first = MD5SampleForURL(path);
    // The test of `first` matters: two unreadable files would both give no value, and two empty
    // optionals compare equal. Only samples are compared, so for files above kWholeSampleSize a
    // match does not prove equal contents.
    return first && first == MD5SampleForURL(otherPath);
}

std::vector<std::vector<int>> OPXDuplicatesFinderBaseOperation::duplicateSetsInSizeGroup(const SizeGroup &files) const
{
    // Sample digests; unreadable or changed files drop out. A small group's
    // files stay open for the comparison.
    const bool keepOpen = files.size() <= kMaxSideBySide;
    std::vector<FileHandle> handles(keepOpen ? files.size() : 0);
    std::vector<std::pair<XXH64_hash_t, int>> samples;
    samples.reserve(files.size());
    std::string scratch;
    char buffer[kSampleSize];
    for (int index = 0; index < int(files.size()); ++index) {
        if (isCancelled())
            return {};
        FileHandle file = openFile(files[size_t(index)], scratch);
        // A file that drops out here simply has no sample; the other indices still point into
        // `files`.
        if (!file.matches(files[size_t(index)]))
            continue;
        const qint64 length = file.readSample(buffer);
        if (length < 0)
            continue;
        samples.push_back({XXH3_64bits(buffer, size_t(length)), index});
        if (keepOpen)
            handles[size_t(index)] = std::move(file);
    }
    // Equal digests side by side, each run in walk order.
    std::stable_sort(samples.begin(), samples.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    std::vector<std::vector<int>> sets;
    for (size_t first = 0; first < samples.size();) {
        size_t last = first + 1;
        while (last < samples.size() && samples[last].first == samples[first].first)
            ++last;
        if (last - first >= 2) {
            std::vector<int> candidates;
            for (size_t i = first; i < last; ++i)
                candidates.push_back(samples[i].second);
            for (auto &set : equalContents(files, candidates, handles))
                sets.push_back(std::move(set));
        }
        first = last;
    }
    // Puts the sets in walk order instead of digest order. The first index of each set is its
    // lowest, and no file is in two sets, so there are no ties.
    std::sort(sets.begin(), sets.end(), [](const auto &a, const auto &b) { return a.front() < b.front(); });
    return sets;
}

qint64 OPXDuplicatesFinderBaseOperation::sideBySideReadSize(size_t candidates)
{
    // Counting at least one candidate avoids a division by zero when none of the files could be
    // opened.
    return std::clamp(kSetReadSize / qint64(std::max<size_t>(candidates, 1)), kMinChunkSize, kMaxReadSize);
}

std::vector<std::vector<int>> OPXDuplicatesFinderBaseOperation::equalContents(const SizeGroup &files,
                                                                             const std::vector<int> &candidates,
                                                                             std::vector<FileHandle> &handles) const
{
    // Needs at least one candidate, and all of them of one size. The sets returned hold two or
    // more indices into `files` in ascending order; a file without an equal is in none.
    const qint64 size = files[size_t(candidates.front())].size;
    std::vector<std::vector<int>> result;
    std::string scratch;
    // Hands over the handle left open by the sampling, which has been checked already, or opens
    // the file anew and checks it. A handle is moved out, so it can be taken once.
    const auto take = [&](int index) {
        if (size_t(index) < handles.size() && handles[size_t(index)].isOpen())
            return std::move(handles[size_t(index)]);
        FileHandle file = openFile(files[size_t(index)], scratch);
        return file.matches(files[size_t(index)]) ? std::move(file) : FileHandle();
    };

    if (candidates.size() > kMaxSideBySide) {
        // Too many to read side by side: split by a hash of the whole
        // contents, then compare the bytes within each part.
        std::vector<std::pair<XXH128_hash_t, std::vector<int>>> parts;
        std::vector<char> buffer(size_t(std::min(kMaxReadSize, size)));
        XXH3_state_t *state = XXH3_createState();
        for (int index : candidates) {
            // Leaves the loop instead of returning, so that the hash state is freed before the
            // cancellation is answered.
            if (isCancelled())
                break;
            const FileHandle file = take(index);
            if (!file.isOpen())
                continue;
            XXH3_128bits_reset(state);
            qint64 offset = 0;
            bool complete = true;
            while (offset < size) {
                const qint64 n = file.readAt(buffer.data(), std::min(qint64(buffer.size()), size - offset), offset);
                // A file that ends early or fails to read gets no hash: one over part of the
                // contents must not be matched with the others.
                if (n <= 0) {
                    complete = false;
                    break;
                }
                XXH3_128bits_update(state, buffer.data(), size_t(n));
                offset += n;
            }
            if (!complete)
                continue;
            const XXH128_hash_t hash = XXH3_128bits_digest(state);
            auto part = std::find_if(parts.begin(), parts.end(),
                                     [&](const auto &p) { return XXH128_isEqual(p.first, hash); });
            if (part == parts.end())
                parts.push_back({hash, {index}});
            else
                part->second.push_back(index);
        }
        XXH3_freeState(state);
        if (isCancelled())
            return result;
        // Within a part, confirm each file against the part's first one; a
        // file that differs (a hash collision) starts the next round.
        std::vector<FileHandle> none;
        for (auto &part : parts) {
            std::vector<int> rest = std::move(part.second);
            // Each round removes at least the first file, so the loop ends. With 4, 9 and 12 where
            // only 9 differs, the first round gives the set 4, 12 and leaves 9, which is alone and
            // drops.
            while (rest.size() >= 2) {
                std::vector<int> set{rest.front()};
                std::vector<int> others;
                for (size_t i = 1; i < rest.size(); ++i) {
                    if (isCancelled())
                        return result;
                    // A pair takes the side-by-side path below. One set in the answer means both
                    // files are equal; an empty answer means they differ or one could not be read.
                    // `none` holds no handles, so both files are opened afresh for each pair.
                    if (equalContents(files, {rest.front(), rest[i]}, none).size() == 1)
                        set.push_back(rest[i]);
                    else
                        others.push_back(rest[i]);
                }
                if (set.size() >= 2)
                    result.push_back(std::move(set));
                rest = std::move(others);
            }
        }
        return result;
    }

    // Read every candidate side by side, splitting the set wherever bytes
    // differ; a file that ends early or fails to read drops out.
    std::vector<FileHandle> open;
    // Runs parallel to `open`. The sets below hold positions in these two vectors, which also
    // number the buffer rows, and are turned back into indices at the end.
    std::vector<int> indices;
    for (int index : candidates) {
        FileHandle file = take(index);
        if (!file.isOpen())
            continue;
        open.push_back(std::move(file));
        indices.push_back(index);
    }
    std::vector<std::vector<size_t>> sets;
    if (open.size() >= 2) {
        std::vector<size_t> all(open.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        sets.push_back(std::move(all));
    }
    const qint64 chunk = std::min(size, sideBySideReadSize(open.size()));
    std::vector<char> buffers;
    if (!sets.empty())
        buffers.resize(size_t(chunk) * open.size());
    // Each open file has its own row of `chunk` bytes, and the last step may be shorter: a size of
    // 10 with a chunk of 4 reads 4, 4 and 2. The loop stops as soon as no set is left, so files
    // that differ early are not read to the end.
    for (qint64 offset = 0; offset < size && !sets.empty(); offset += chunk) {
        if (isCancelled())
            return {};
        const qint64 length = std::min(chunk, size - offset);
        std::vector<std::vector<size_t>> next;
        // Sets are split further but not joined again, since their files already differ in an
        // earlier chunk.
        for (const auto &set : sets) {
            std::vector<size_t> readable;
            for (size_t member : set) {
                if (open[member].readAt(buffers.data() + member * size_t(chunk), length, offset) == length)
                    readable.push_back(member);
            }
            for (auto &part : partitionByBytes(readable, buffers.data(), chunk, length)) {
                // A file left alone has no equal among the candidates, so it is dropped and not
                // read again.
                if (part.size() >= 2)
                    next.push_back(std::move(part));
            }
        }
        sets = std::move(next);
    }
    for (const auto &set : sets) {
        std::vector<int> members;
        for (size_t member : set)
            members.push_back(indices[member]);
        // duplicateSetsInSizeGroup() orders the sets by their first member, which therefore has to
        // be the lowest.
        std::sort(members.begin(), members.end());
        result.push_back(std::move(members));
    }
    return result;
}
