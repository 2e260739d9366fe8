#pragma once
// The removal of the Duplicates Finder: the standard removal of checked items,
// except that a member whose file is no longer the one the scan compared (its
// size, device, inode or modification time differ, or it is gone) is not sent
// and is answered at once as failed, so it stays in its group.

#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"

class QVDuplicatesRemovingOperation : public OPXBaseRemovingOperation {
public:
    // The error a changed file is answered with.
    static tw::Error changedFileError(const QString &path);

protected:
    void sendRequest(const OPXQuickCleanupItem::Ptr &item) override;
};
