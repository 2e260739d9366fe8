#include "QVDuplicatesRemovingOperation.h"

#include "Classes/Plugins/Duplicates/QVDuplicateItem.h"

#include <QFile>
#include <sys/stat.h>

namespace {

bool stillTheScannedFile(const QVDuplicateItem &member)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(member.path()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return quint64(st.st_size) == member.size() && st.st_dev == member.device && st.st_ino == member.inode &&
           st.st_mtim.tv_sec == member.modificationTime.tv_sec && st.st_mtim.tv_nsec == member.modificationTime.tv_nsec;
}

} // namespace

tw::Error QVDuplicatesRemovingOperation::changedFileError(const QString &path)
{
    return tw::Error(QStringLiteral("OPXErrorDomain"), 3,
                     QStringLiteral("\"%1\" changed after the scan and was not removed.").arg(path));
}

void QVDuplicatesRemovingOperation::sendRequest(const OPXQuickCleanupItem::Ptr &item)
{
    const auto member = std::dynamic_pointer_cast<QVDuplicateItem>(item);
    if (member && !stillTheScannedFile(*member)) {
        const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(item)}};
        requestAnswer()(item->URL(), changedFileError(item->path()), userInfo);
        return;
    }
    OPXBaseRemovingOperation::sendRequest(item);
}
