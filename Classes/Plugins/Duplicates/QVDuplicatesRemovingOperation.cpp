#include "QVDuplicatesRemovingOperation.h"

#include <QFile>
#include <sys/stat.h>

namespace {

const QString kErrorDomain = QStringLiteral("OPXErrorDomain");
enum RefusalCode { kChangedFile = 3, kSameFileAsKept = 4, kNoKeptCopy = 5 };

tw::EntryVerdict verdictNow(const QVDuplicateItem &member)
{
    return tw::verdict(member.identity(), tw::EntryIdentity::ofPath(member.path()));
}

} // namespace

QVDuplicatesRemovingOperation::QVDuplicatesRemovingOperation()
{
    setToolName(QStringLiteral("Duplicates Finder"));
}

tw::Error QVDuplicatesRemovingOperation::changedFileError(const QString &path, tw::EntryVerdict verdict)
{
    return tw::Error(kErrorDomain, kChangedFile,
                     QStringLiteral("\"%1\" was not removed: it %2.").arg(path, tw::verdictReason(verdict)));
}

tw::Error QVDuplicatesRemovingOperation::sameFileAsKeptError(const QString &path, const QString &keptPath)
{
    return tw::Error(kErrorDomain, kSameFileAsKept,
                     QStringLiteral("\"%1\" was not removed: it is the same file as \"%2\", which is kept.")
                         .arg(path, keptPath));
}

tw::Error QVDuplicatesRemovingOperation::noKeptCopyError(const QString &path, const QStringList &keptCopies)
{
    return tw::Error(kErrorDomain, kNoKeptCopy,
                     QStringLiteral("\"%1\" was not removed: no copy kept of its group is still the file that was "
                                    "compared (%2).")
                         .arg(path, keptCopies.join(QStringLiteral("; "))));
}

bool QVDuplicatesRemovingOperation::isRefusal(const tw::Error &error)
{
    return error.domain == kErrorDomain
        && (error.code == kChangedFile || error.code == kSameFileAsKept || error.code == kNoKeptCopy);
}

const QVDuplicatesRemovingOperation::KeptCopies &QVDuplicatesRemovingOperation::keptCopies(const QVDuplicateItem::Ptr &head)
{
    if (!m_givenKnown) {
        for (const OPXQuickCleanupItem::Ptr &item : checkedItems())
            m_given.insert(item.get());
        m_givenKnown = true;
    }
    const auto known = m_keptCopies.constFind(head.get());
    if (known != m_keptCopies.constEnd())
        return *known;
    KeptCopies copies;
    for (const QVDuplicateItem::Ptr &member : head->childObjects()) {
        if (m_given.contains(member.get()))
            continue;
        const QString path = member->path();
        const tw::EntryVerdict verdict = verdictNow(*member);
        if (verdict == tw::EntryVerdict::Same)
            copies.anyStillCompared = true;
        else
            copies.changed.append(QStringLiteral("\"%1\" %2").arg(path, tw::verdictReason(verdict)));
        // Followed: a kept path that leads to the file by a link reaches it all the same.
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            copies.reached.push_back({st.st_dev, st.st_ino, path});
    }
    return *m_keptCopies.insert(head.get(), std::move(copies));
}

void QVDuplicatesRemovingOperation::sendRequest(const OPXQuickCleanupItem::Ptr &item)
{
    const auto member = std::dynamic_pointer_cast<QVDuplicateItem>(item);
    const QVDuplicateItem::Ptr head = member ? member->parent() : nullptr;
    tw::OptionalError refusal;
    if (member) {
        const tw::EntryVerdict verdict = verdictNow(*member);
        if (verdict != tw::EntryVerdict::Same)
            refusal = changedFileError(item->path(), verdict);
    }
    if (!refusal && head) {
        const KeptCopies &kept = keptCopies(head);
        if (!kept.anyStillCompared) {
            refusal = noKeptCopyError(item->path(), kept.changed);
        } else {
            // The member's file is the one the search met: its device and inode.
            const tw::EntryIdentity compared = member->identity();
            for (const KeptFile &file : kept.reached) {
                if (file.device == dev_t(compared.device) && file.inode == ino_t(compared.inode)) {
                    refusal = sameFileAsKeptError(item->path(), file.path);
                    break;
                }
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
