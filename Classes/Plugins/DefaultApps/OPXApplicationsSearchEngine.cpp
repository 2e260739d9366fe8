#include "Classes/Plugins/DefaultApps/OPXDefaultAppSearch.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// File systems the walk never enters: the kernel's pseudo file systems,
// network file systems and FUSE mounts.
bool isExcludedFileSystem(const QByteArray &type)
{
    static const QSet<QByteArray> excluded = {
        "proc", "sysfs", "devpts", "devtmpfs", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs",
        "pstore", "bpf", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
        "rpc_pipefs", "nsfs", "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "9p", "fuse",
        "fuseblk", "sshfs"};
    return excluded.contains(type) || type.startsWith("fuse.");
}

// "\040" and friends in mountinfo fields.
QByteArray unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out.append(char(field.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return out;
}

QSet<QByteArray> excludedMountPoints()
{
    QSet<QByteArray> points;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return points;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        if (isExcludedFileSystem(fields.at(dash + 1)))
            points.insert(unescapeMountField(fields.at(4)));
    }
    return points;
}

// Folders shown as one item: bundles.
bool isPackage(const QByteArray &path)
{
    static const QList<QByteArray> suffixes = {".app", ".bundle", ".plugin", ".kext", ".prefpane", ".appex", ".xpc"};
    const QByteArray lower = path.toLower();
    for (const QByteArray &suffix : suffixes)
        if (lower.endsWith(suffix))
            return true;
    return false;
}

struct Folder {
    int fd;
    QByteArray path; // without a trailing slash, "" for "/"
    DIR *dir;
};

} // namespace

// Depth first, one open folder per level, relative to directory descriptors;
// links are yielded and never followed.
struct OPXApplicationsSearchEngine::Private {
    QSet<QByteArray> excluded = excludedMountPoints();
    std::vector<Folder> stack;

    void push(int fd, const QByteArray &path)
    {
        DIR *dir = fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        stack.push_back({fd, path, dir});
    }
    ~Private()
    {
        for (Folder &folder : stack)
            closedir(folder.dir);
    }
};

OPXApplicationsSearchEngine::OPXApplicationsSearchEngine(const QString &root)
    : d(std::make_unique<Private>())
{
    QByteArray path = QFile::encodeName(root);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0)
        d->push(fd, path == "/" ? QByteArray() : path);
}

OPXApplicationsSearchEngine::~OPXApplicationsSearchEngine() = default;

std::unique_ptr<OPXApplicationsSearchEngineProtocol> OPXApplicationsSearchEngine::searchEngineWithURL(const QString &root)
{
    return std::make_unique<OPXApplicationsSearchEngine>(root);
}

std::optional<QString> OPXApplicationsSearchEngine::nextURL()
{
    while (!d->stack.empty()) {
        Folder &folder = d->stack.back();
        struct dirent *entry = readdir(folder.dir);
        if (!entry) {
            closedir(folder.dir);
            d->stack.pop_back();
            continue;
        }
        const char *name = entry->d_name;
        if (name[0] == '.')
            continue; // hidden, and "." and ".."
        const QByteArray path = folder.path + '/' + name;
        // The entry's type from the folder listing; a stat only when the
        // file system does not give it.
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            if (fstatat(folder.fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            isDirectory = S_ISDIR(info.st_mode);
        }
        if (isDirectory) {
            const bool package = isPackage(path);
            if (!package && !d->excluded.contains(path)) {
                const int fd = openat(folder.fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (fd >= 0)
                    d->push(fd, path); // the reference to folder is not used after this
            }
        }
        return QFile::decodeName(path);
    }
    return std::nullopt;
}
