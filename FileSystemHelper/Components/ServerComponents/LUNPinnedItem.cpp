/*
 * Ties a checked identity to an open descriptor and later tells whether a name still leads to that
 * item. pin() must succeed first, since the later comparisons read the descriptor it keeps.
 */
#include "LUNPinnedItem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

bool LUNPinnedItem::pin(int folderFd, const QByteArray &name, const LUNItemIdentity &as)
{
    // Dropped first, so a failed pin leaves nothing held rather than the previous item.
    fd.reset();
    if (name.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    ScopedFd opened(::openat(folderFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const std::optional<LUNItemIdentity> held = opened.valid() ? LUNItemIdentity::of(opened.get()) : std::nullopt;
    if (!held)
        return false;
    // The comparison uses the opened descriptor, not the name, so a swap after the open cannot
    // affect it.
    if (!held->sameEntry(as)) {
        errno = EAGAIN;
        return false;
    }
    fd = std::move(opened);
    checked = as;
    return true;
}

std::optional<LUNItemIdentity> LUNPinnedItem::now() const
{
    if (!fd.valid()) {
        errno = EBADF;
        return std::nullopt;
    }
    return LUNItemIdentity::of(fd.get());
}

std::optional<LUNItemIdentity> LUNPinnedItem::at(int folderFd, const QByteArray &name) const
{
    const std::optional<LUNItemIdentity> standing = LUNItemIdentity::at(folderFd, name);
    const std::optional<LUNItemIdentity> held = standing ? now() : std::nullopt;
    if (!held || !standing->sameEntry(*held))
        return std::nullopt;
    return standing;
}

bool LUNPinnedItem::isAsCheckedAt(int folderFd, const QByteArray &name) const
{
    const std::optional<LUNItemIdentity> standing = at(folderFd, name);
    // The owner and size come from the check, while at() compares the entry with the held item as
    // it is now.
    return standing && standing->owner == checked.owner
        && (standing->type == S_IFDIR || standing->size == checked.size);
}
