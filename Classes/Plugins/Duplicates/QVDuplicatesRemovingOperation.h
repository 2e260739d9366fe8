#pragma once
// The removal of the Duplicates Finder: the standard removal of checked items,
// except that a member is not sent, and is answered at once as failed (so it
// stays in its group), when
//  - its file is no longer the one the scan compared (its size, device, inode
//    or modification time differ, or it is gone), or
//  - it is now the very file a kept member of its group reaches (one device
//    and inode, through a bind mount, a hard link or a link made since the
//    scan): removing it would take the copy the user keeps. Kept members are
//    those of the member's group that the removal was not given.
//
// Main thread, as the requests are sent.

#include "Classes/Plugins/Duplicates/QVDuplicateItem.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"

#include <QHash>
#include <QSet>
#include <sys/types.h>
#include <utility>
#include <vector>

class QVDuplicatesRemovingOperation : public OPXBaseRemovingOperation {
public:
    // The error a changed file is answered with.
    static tw::Error changedFileError(const QString &path);
    // The error a member that is the same file as the kept `keptPath` is
    // answered with.
    static tw::Error sameFileAsKeptError(const QString &path, const QString &keptPath);

protected:
    void sendRequest(const OPXQuickCleanupItem::Ptr &item) override;

private:
    struct KeptFile {
        dev_t device = 0;
        ino_t inode = 0;
        QString path;
    };
    // The files the kept members of `head` reach now (each looked up once per
    // removal).
    const std::vector<KeptFile> &keptFiles(const QVDuplicateItem::Ptr &head);

    QSet<const OPXQuickCleanupItem *> m_given; // the removal's items, once known
    bool m_givenKnown = false;
    QHash<const QVDuplicateItem *, std::vector<KeptFile>> m_keptFiles;
};
