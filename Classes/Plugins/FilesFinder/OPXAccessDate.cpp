/*
 * Asks statx for three dates in one call and returns the first one that was filled in, as UTC.
 */
#include "Classes/Plugins/FilesFinder/OPXAccessDate.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace OPXAccessDate {

namespace {

QDateTime fromTimestamp(const struct statx_timestamp &stamp)
{
    // 1 s and 500000000 ns become 1500 ms; anything finer is cut off.
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

} // namespace

QDateTime accessDateForFileUrl(const QUrl &url)
{
    if (url.isEmpty() || !url.isLocalFile())
        return {};
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    struct statx info {};
    if (::statx(AT_FDCWD, path.constData(), 0, STATX_MTIME | STATX_BTIME | STATX_ATIME, &info) != 0)
        return {};
    // statx can succeed without supplying every field, such as a birth time the file system lacks,
    // so the mask decides.
    if (info.stx_mask & STATX_MTIME)
        return fromTimestamp(info.stx_mtime);
    if (info.stx_mask & STATX_BTIME)
        return fromTimestamp(info.stx_btime);
    if (info.stx_mask & STATX_ATIME)
        return fromTimestamp(info.stx_atime);
    return {};
}

} // namespace OPXAccessDate
