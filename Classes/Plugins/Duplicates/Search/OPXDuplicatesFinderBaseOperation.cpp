#include "OPXDuplicatesFinderBaseOperation.h"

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
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace {

constexpr qint64 kHeadSampleSize = 1024;
constexpr qint64 kTailSampleSize = 2048;
// Bytes read from each candidate per step of the side-by-side comparison.
constexpr qint64 kChunkSize = 128 * 1024;
// Candidates read side by side at most; larger sets are split by a content
// hash first.
constexpr size_t kMaxOpenFiles = 64;

QStringList components(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.startsWith(QLatin1Char('/')))
        parts.prepend(QStringLiteral("/"));
    return parts;
}

// A descriptor of a regular file, opened without following a link and
// without blocking on anything that is not a file.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(const QByteArray &path)
    {
        m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (m_fd < 0)
            return;
        if (::fstat(m_fd, &m_stat) != 0 || !S_ISREG(m_stat.st_mode)) {
            close();
            return;
        }
    }
    ~FileHandle() { close(); }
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
    int fd() const { return m_fd; }
    const struct stat &status() const { return m_stat; }
    // Still the file the walk met, of the size it had.
    bool matches(const OPXDuplicatesFinderBaseOperation::FileRef &file) const
    {
        return isOpen() && m_stat.st_dev == file.device && m_stat.st_ino == file.inode && m_stat.st_size == file.size;
    }
    void sequential() const { ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

    // Reads up to `length` bytes at `offset`; the count read, -1 on error.
    qint64 readAt(char *buffer, qint64 length, qint64 offset) const
    {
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

// The sample digest's 16 bytes; empty when the file cannot be read.
QByteArray sampleDigest(const FileHandle &file)
{
    const qint64 size = file.status().st_size;
    QByteArray sample;
    if (size <= OPXDuplicatesFinderBaseOperation::kWholeSampleSize) {
        sample.resize(size);
        const qint64 n = file.readAt(sample.data(), size, 0);
        if (n < 0)
            return {};
        sample.truncate(n);
    } else {
        sample.resize(kHeadSampleSize + kTailSampleSize);
        const qint64 head = file.readAt(sample.data(), kHeadSampleSize, 0);
        if (head < 0)
            return {};
        const qint64 tail = file.readAt(sample.data() + head, kTailSampleSize, size - kTailSampleSize);
        if (tail < 0)
            return {};
        sample.truncate(head + tail);
    }
    return LUNHashValue(sample).value();
}

// Splits `members` (indices into `buffers`) into runs of equal bytes, in
// order of first appearance.
std::vector<std::vector<size_t>> partitionByBytes(const std::vector<size_t> &members,
                                                  const std::vector<QByteArray> &buffers, qint64 length)
{
    std::vector<std::vector<size_t>> parts;
    for (size_t member : members) {
        bool placed = false;
        for (auto &part : parts) {
            if (std::memcmp(buffers[part.front()].constData(), buffers[member].constData(), size_t(length)) == 0) {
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

} // namespace

OPXDuplicatesFinderBaseOperation::OPXDuplicatesFinderBaseOperation(QVDuplicatesPreferencesData::Ptr settings,
                                                                   QString supportFolder)
    : m_settings(settings ? std::move(settings) : QVPellamyPreferencesController::sharedInstance()->duplicatesPreferencesData())
{
    if (supportFolder.isEmpty())
        supportFolder = KZPPathController::supportDirectoryPath();
    const QStringList list = m_settings->listOfFoldersForIgnoringWhilSearchFiles();
    m_ignorableFolders.append(supportFolder);
    m_ignorableFolders.append(urlsOfIgnoreFoldersFromArray(list));
    m_ignorableFiles = ignorableFilesFromArray(list);
}

OPXDuplicatesFinderBaseOperation::~OPXDuplicatesFinderBaseOperation() = default;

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
    if (iRest.isEmpty() || uRest.size() < iRest.size())
        return false;
    const qsizetype last = iRest.size() - 1;
    return uRest.at(last) == iRest.at(last);
}

bool OPXDuplicatesFinderBaseOperation::checkOnIgnore(const QString &path) const
{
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
    m_searchRoot = root;
    bool skip = false;
    if (root.isEmpty() || !checkURL(root, true, &skip))
        return groups;

    // The ignore folders as the walk meets them: one inside the search folder
    // hides the entries of its depth (below the search folder) that carry its
    // name, so only entries of that depth are tested; one outside can only be
    // the search folder itself, tested above.
    const QStringList searchParts = components(root);
    QHash<int, QSet<QString>> ignoredNamesByDepth;
    for (const QString &folder : m_ignorableFolders) {
        const QStringList parts = components(folder);
        if (parts.size() > searchParts.size() && parts.mid(0, searchParts.size()) == searchParts)
            ignoredNamesByDepth[int(parts.size() - searchParts.size())].insert(parts.last());
    }
    const QSet<QString> ignoredNames(m_ignorableFiles.begin(), m_ignorableFiles.end());

    // Hard-linked files take part once, under the first path met. Folders
    // are read in name order, so the walk meets paths in path order and the
    // copy a group keeps (its first) is the first by path.
    std::set<std::pair<dev_t, ino_t>> linked;
    tw::DirectoryEnumerator enumerator(root, tw::DirectoryEnumerator::SkipsHiddenFiles |
                                                 tw::DirectoryEnumerator::SkipsPackageDescendants |
                                                 tw::DirectoryEnumerator::SortsByName);
    enumerator.setCancellationCheck([this] { return isCancelled(); });
    enumerator.walk([&](const tw::DirectoryEntry &entry) {
        using Action = tw::DirectoryEnumerator::Action;
        const bool directory = entry.isDirectory();
        const auto names = ignoredNamesByDepth.constFind(entry.depth);
        if ((names != ignoredNamesByDepth.constEnd() && names->contains(entry.name)) || ignoredNames.contains(entry.name))
            return directory ? Action::SkipDescendants : Action::Continue;
        if (directory)
            return checkOnPackage(entry.path) || checkOnSCM(entry.path) ? Action::SkipDescendants : Action::Continue;
        if (entry.isRegularFile() && checkFileSize(entry.size, directory)) {
            if (entry.links > 1 && !linked.insert({entry.device, entry.inode}).second)
                return Action::Continue;
            groups[entry.size].push_back({entry.path, entry.nativePath, entry.size, entry.device, entry.inode,
                                          entry.modificationTime});
        }
        return Action::Continue;
    });
    cleanResults(groups);
    return groups;
}

std::optional<QString> OPXDuplicatesFinderBaseOperation::MD5SampleForURL(const QString &path)
{
    const FileHandle file(QFile::encodeName(path));
    if (!file.isOpen())
        return std::nullopt;
    const QByteArray digest = sampleDigest(file);
    if (digest.isEmpty())
        return std::nullopt;
    LUNHashValue value;
    value.setValue(digest);
    return value.description();
}

bool OPXDuplicatesFinderBaseOperation::fileWithPath(const QString &path, const QString &otherPath)
{
    const auto first = MD5SampleForURL(path);
    return first && first == MD5SampleForURL(otherPath);
}

std::vector<std::vector<int>> OPXDuplicatesFinderBaseOperation::duplicateSetsInSizeGroup(const SizeGroup &files) const
{
    // Sample digests, in walk order; unreadable or changed files drop out.
    std::vector<std::pair<QByteArray, std::vector<int>>> bySample;
    QHash<QByteArray, size_t> sampleIndex;
    for (int index = 0; index < int(files.size()); ++index) {
        if (isCancelled())
            return {};
        const FileHandle file(files[index].nativePath);
        if (!file.matches(files[index]))
            continue;
        const QByteArray digest = sampleDigest(file);
        if (digest.isEmpty())
            continue;
        const auto found = sampleIndex.constFind(digest);
        if (found != sampleIndex.constEnd()) {
            bySample[*found].second.push_back(index);
        } else {
            sampleIndex.insert(digest, bySample.size());
            bySample.push_back({digest, {index}});
        }
    }

    std::vector<std::vector<int>> sets;
    for (const auto &[digest, candidates] : bySample) {
        if (candidates.size() < 2)
            continue;
        if (files[candidates.front()].size <= kWholeSampleSize) {
            sets.push_back(candidates); // the sample was the whole file
            continue;
        }
        for (auto &set : equalContents(files, candidates))
            sets.push_back(std::move(set));
    }
    std::sort(sets.begin(), sets.end(), [](const auto &a, const auto &b) { return a.front() < b.front(); });
    return sets;
}

std::vector<std::vector<int>> OPXDuplicatesFinderBaseOperation::equalContents(const SizeGroup &files,
                                                                             const std::vector<int> &candidates) const
{
    const qint64 size = files[candidates.front()].size;
    std::vector<std::vector<int>> result;

    if (candidates.size() > kMaxOpenFiles) {
        // Too many to read side by side: split by a hash of the whole
        // contents, then compare the bytes within each part.
        std::vector<std::pair<XXH128_hash_t, std::vector<int>>> parts;
        std::vector<char> buffer(kChunkSize);
        for (int index : candidates) {
            if (isCancelled())
                return result;
            const FileHandle file(files[index].nativePath);
            if (!file.matches(files[index]))
                continue;
            file.sequential();
            XXH3_state_t *state = XXH3_createState();
            XXH3_128bits_reset(state);
            qint64 offset = 0;
            bool complete = true;
            while (offset < size) {
                const qint64 n = file.readAt(buffer.data(), std::min(kChunkSize, size - offset), offset);
                if (n <= 0) {
                    complete = false;
                    break;
                }
                XXH3_128bits_update(state, buffer.data(), size_t(n));
                offset += n;
            }
            const XXH128_hash_t hash = XXH3_128bits_digest(state);
            XXH3_freeState(state);
            if (!complete)
                continue;
            auto part = std::find_if(parts.begin(), parts.end(),
                                     [&](const auto &p) { return XXH128_isEqual(p.first, hash); });
            if (part == parts.end())
                parts.push_back({hash, {index}});
            else
                part->second.push_back(index);
        }
        // Within a part, confirm each file against the part's first one; a
        // file that differs (a hash collision) starts the next round.
        for (auto &part : parts) {
            std::vector<int> rest = std::move(part.second);
            while (rest.size() >= 2) {
                std::vector<int> set{rest.front()};
                std::vector<int> others;
                for (size_t i = 1; i < rest.size(); ++i) {
                    if (isCancelled())
                        return result;
                    if (equalContents(files, {rest.front(), rest[i]}).size() == 1)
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
    std::vector<FileHandle> handles;
    std::vector<int> indices;
    for (int index : candidates) {
        FileHandle file(files[index].nativePath);
        if (!file.matches(files[index]))
            continue;
        file.sequential();
        handles.push_back(std::move(file));
        indices.push_back(index);
    }
    std::vector<QByteArray> buffers(handles.size());
    std::vector<std::vector<size_t>> sets;
    if (handles.size() >= 2) {
        std::vector<size_t> all(handles.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        sets.push_back(std::move(all));
    }
    for (qint64 offset = 0; offset < size && !sets.empty(); offset += kChunkSize) {
        if (isCancelled())
            return {};
        const qint64 length = std::min(kChunkSize, size - offset);
        std::vector<std::vector<size_t>> next;
        for (const auto &set : sets) {
            std::vector<size_t> readable;
            for (size_t member : set) {
                buffers[member].resize(length);
                if (handles[member].readAt(buffers[member].data(), length, offset) == length)
                    readable.push_back(member);
            }
            for (auto &part : partitionByBytes(readable, buffers, length)) {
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
        std::sort(members.begin(), members.end());
        result.push_back(std::move(members));
    }
    return result;
}
