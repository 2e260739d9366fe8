#include "QVDuplicatesRemovingOperation.h"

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

tw::Error QVDuplicatesRemovingOperation::sameFileAsKeptError(const QString &path, const QString &keptPath)
{
    return tw::Error(QStringLiteral("OPXErrorDomain"), 4,
                     QStringLiteral("\"%1\" is the same file as \"%2\", which is kept, and was not removed.")
                         .arg(path, keptPath));
}

const std::vector<QVDuplicatesRemovingOperation::KeptFile> &
QVDuplicatesRemovingOperation::keptFiles(const QVDuplicateItem::Ptr &head)
{
    if (!m_givenKnown) {
        for (const OPXQuickCleanupItem::Ptr &item : checkedItems())
            m_given.insert(item.get());
        m_givenKnown = true;
    }
    const auto known = m_keptFiles.constFind(head.get());
    if (known != m_keptFiles.constEnd())
        return *known;
    std::vector<KeptFile> files;
    for (const QVDuplicateItem::Ptr &member : head->childObjects()) {
        if (m_given.contains(member.get()))
            continue;
        // Followed: a kept path that leads to the file by a link reaches it all the same.
        struct stat st {};
        const QString path = member->path();
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            files.push_back({st.st_dev, st.st_ino, path});
    }
    return *m_keptFiles.insert(head.get(), std::move(files));
}

void QVDuplicatesRemovingOperation::sendRequest(const OPXQuickCleanupItem::Ptr &item)
{
    const auto member = std::dynamic_pointer_cast<QVDuplicateItem>(item);
    tw::OptionalError refusal;
    if (member && !stillTheScannedFile(*member)) {
        refusal = changedFileError(item->path());
    } else if (const QVDuplicateItem::Ptr head = member ? member->parent() : nullptr) {
        // The member's file is the one the scan met: its device and inode.
        for (const KeptFile &kept : keptFiles(head)) {
            if (kept.device == member->device && kept.inode == member->inode) {
                refusal = sameFileAsKeptError(item->path(), kept.path);
                break;
            }
        }
    }
    if (refusal) {
        const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(item)}};
        requestAnswer()(item->URL(), *refusal, userInfo);
        return;
    }
    OPXBaseRemovingOperation::sendRequest(item);
}
