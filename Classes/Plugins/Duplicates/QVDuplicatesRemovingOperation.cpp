/*
 * Decides for each item to be removed whether it may go, and answers the request with an error
 * when it may not. sendRequest goes from cheap to costly: the member's own identity, then the
 * copies its group keeps, then whether a kept path reaches the very same file, and last a
 * comparison of bytes. The kept copies come from keptCopies, which works them out once per head
 * and remembers them in m_keptCopies. An item that passes, or is no QVDuplicateItem, goes on to
 * the base class.
 */
#include "QVDuplicatesRemovingOperation.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kErrorDomain = QStringLiteral("OPXErrorDomain");
enum RefusalCode { kChangedFile = 3, kSameFileAsKept = 4, kNoKeptCopy = 5 };

tw::EntryVerdict verdictNow(const QVDuplicateItem &member)
{
    return tw::verdict(member.identity(), tw::EntryIdentity::ofPath(member.path(), member.identity()));
}

// Whether two files, each still the one its identity names, hold the same
// bytes now, read side by side to the end.
bool holdSameBytes(const QString &one, const tw::EntryIdentity &oneIdentity, const QString &other,
                   const tw::EntryIdentity &otherIdentity)
{
    const int a = tw::openSameFile(AT_FDCWD, QFile::encodeName(one).constData(), oneIdentity);
    const int b = a < 0 ? -1 : tw::openSameFile(AT_FDCWD, QFile::encodeName(other).constData(), otherIdentity);
    constexpr size_t kChunk = 256 * 1024;
    const std::unique_ptr<char[]> buffer(b < 0 ? nullptr : new char[2 * kChunk]);
    bool same = b >= 0;
    // A read may return fewer bytes than asked. Filling up to the wanted size or the end keeps
    // both files at the same offset, so a short read is not taken for a difference.
    const auto fill = [](int fd, char *into, size_t wanted) -> ssize_t {
        size_t got = 0;
        while (got < wanted) {
            const ssize_t read = ::read(fd, into + got, wanted - got);
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0)
                return -1;
            if (read == 0)
                break;
            got += size_t(read);
        }
        return ssize_t(got);
    };
    while (same) {
        const ssize_t first = fill(a, buffer.get(), kChunk);
        const ssize_t second = fill(b, buffer.get() + kChunk, kChunk);
        // Counts are compared before bytes, so a failed read (-1) never reaches memcmp. Files of
        // 300 KiB and 256 KiB with the same beginning match in the first round and differ in the
        // second, 45056 bytes against 0.
        same = first >= 0 && first == second && std::memcmp(buffer.get(), buffer.get() + kChunk, size_t(first)) == 0;
        // 0 here means the end of the first file; same then says whether the second ended too, so
        // two empty files are equal.
        if (first <= 0)
            break;
    }
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    return same;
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
    // The items to be removed, taken once at the first call. They are compared by address, and a
    // member not among them is a kept copy.
    if (!m_givenKnown) {
        for (const OPXQuickCleanupItem::Ptr &item : checkedItems())
            m_given.insert(item.get());
        m_givenKnown = true;
    }
    // Later members of the group reuse this result, though a kept copy may change in between;
    // holdsSameContent opens a copy again by its identity before it counts.
    const auto known = m_keptCopies.constFind(head.get());
    if (known != m_keptCopies.constEnd())
        return *known;
    KeptCopies copies;
    for (const QVDuplicateItem::Ptr &member : head->childObjects()) {
        if (m_given.contains(member.get()))
            continue;
        const QString path = member->path();
        const tw::EntryVerdict verdict = verdictNow(*member);
        if (verdict == tw::EntryVerdict::Same) {
            copies.anyStillCompared = true;
            copies.compared.emplace_back(path, member->identity());
        } else
            copies.changed.append(QStringLiteral("\"%1\" %2").arg(path, tw::verdictReason(verdict)));
        // Followed: a kept path that leads to the file by a link reaches it all the same.
        struct stat st {};
        // Recorded whatever the verdict was, as a changed kept path may still lead to the member's
        // file. A path that stat cannot resolve is left out.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            copies.reached.push_back({st.st_dev, st.st_ino, path});
    }
    // The reference points into m_keptCopies, so it is to be used before the next call can insert.
    return *m_keptCopies.insert(head.get(), std::move(copies));
}

bool QVDuplicatesRemovingOperation::holdsSameContent(const QString &keptPath, const tw::EntryIdentity &kept,
                                                     const QString &path, const tw::EntryIdentity &member) const
{
    return holdSameBytes(keptPath, kept, path, member);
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
        // Also the case when all members of the group are to be removed: none is kept, so the
        // refusal carries an empty list.
        if (!kept.anyStillCompared) {
            refusal = noKeptCopyError(item->path(), kept.changed);
        } else {
            // The member's file is the one the search met: its device and inode.
            const tw::EntryIdentity compared = member->identity();
            for (const KeptFile &file : kept.reached) {
                // A hard link to the member's file, or a kept symbolic link to it: removal would
                // free nothing in the first case and leave the kept link dangling in the second.
                if (file.device == dev_t(compared.device) && file.inode == ino_t(compared.inode)) {
                    refusal = sameFileAsKeptError(item->path(), file.path);
                    break;
                }
            }
        }
        // A kept copy still holds what this one holds, read right before it
        // goes: what its times cannot tell, its bytes do.
        if (!refusal) {
            // One copy with equal bytes is enough, and the reading stops at it.
            const bool held = std::any_of(kept.compared.cbegin(), kept.compared.cend(), [&](const auto &copy) {
                return holdsSameContent(copy.first, copy.second, item->path(), member->identity());
            });
            if (!held) {
                QStringList changed = kept.changed;
                for (const auto &copy : kept.compared)
                    changed.append(QStringLiteral("\"%1\" holds other content now").arg(copy.first));
                refusal = noKeptCopyError(item->path(), changed);
            }
        }
    }
    if (refusal) {
        const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(item)}};
        // The item travels in userInfo, and the return below keeps a refused item from reaching
        // the base class.
        requestAnswer()(item->URL(), *refusal, userInfo);
        return;
    }
    OPXBaseRemovingOperation::sendRequest(item);
}
