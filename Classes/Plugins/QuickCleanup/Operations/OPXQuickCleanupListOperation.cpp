#include "OPXQuickCleanupListOperation.h"

#include "core/Extensions/LUNURLResource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sums the sizes of everything below the open folder `fd` (which it closes):
// each descendant counts as lun_fileSize counts it (files and links by their
// own size, folders 0), links are not followed, unreadable folders are
// skipped. Answers false when `cancelled` turned true at some descendant.
template <class Cancelled>
bool sumDescendants(int fd, quint64 &total, const Cancelled &cancelled)
{
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return true;
    }
    bool whole = true;
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (cancelled()) {
            whole = false;
            break;
        }
        unsigned char type = entry->d_type;
        struct stat status;
        if (type != DT_DIR) {
            if (fstatat(dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(status.st_mode))
                type = DT_DIR;
            else
                total += quint64(status.st_size);
        }
        if (type == DT_DIR) {
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                continue;
            if (!sumDescendants(child, total, cancelled)) {
                whole = false;
                break;
            }
        }
    }
    closedir(dir);
    return whole;
}

} // namespace

OPXQuickCleanupListOperation::OPXQuickCleanupListOperation() : OPXQuickCleanupListOperation(QList<QUrl>{}) {}

OPXQuickCleanupListOperation::OPXQuickCleanupListOperation(const QList<QUrl> &urls) : m_urls(urls) {}

OPXQuickCleanupListOperation::~OPXQuickCleanupListOperation() = default;

QList<QUrl> OPXQuickCleanupListOperation::URLs() const
{
    return m_urls;
}

qint64 OPXQuickCleanupListOperation::checkState(const QUrl &) const
{
    return OPXQuickCleanupItem::Checked;
}

void OPXQuickCleanupListOperation::run()
{
    if (isCancelled())
        return;
    freeze();
    if (isCancelled())
        return;
    const QList<QUrl> entries = p_contents();
    if (LUNProgress::Ptr counter = progress())
        counter->setTotalUnitCount(entries.size());
    p_list(entries);
}

QList<QUrl> OPXQuickCleanupListOperation::p_contents() const
{
    QList<QUrl> entries;
    for (const QUrl &folder : m_urls) {
        if (isCancelled())
            return {};
        const QDir dir(folder.toLocalFile());
        const QStringList names = dir.entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names)
            entries.append(QUrl::fromLocalFile(dir.filePath(name)));
    }
    return entries;
}

void OPXQuickCleanupListOperation::p_list(const QList<QUrl> &entries)
{
    for (const QUrl &entry : entries) {
        if (isCancelled())
            return;
        const quint64 size = p_itemSizeAtURL(entry);
        if (isCancelled())
            return;
        if (checkState(entry) == OPXQuickCleanupItem::Checked) {
            didFindItem(p_itemWithURL(entry, size));
            advanceProgress();
        }
    }
}

quint64 OPXQuickCleanupListOperation::p_itemSizeAtURL(const QUrl &entry) const
{
    if (entry.isEmpty())
        return 0;
    const quint64 own = lun_fileSize(entry);
    if (own != 0)
        return own;
    const QByteArray path = QFile::encodeName(entry.toLocalFile());
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    quint64 total = 0;
    if (!sumDescendants(fd, total, [this]() { return isCancelled(); }))
        return 0;
    return total;
}

OPXQuickCleanupItem::Ptr OPXQuickCleanupListOperation::p_itemWithURL(const QUrl &entry, quint64 size) const
{
    return OPXQuickCleanupItem::itemWithURL(entry, QFileInfo(entry.toLocalFile()).fileName(), size);
}
