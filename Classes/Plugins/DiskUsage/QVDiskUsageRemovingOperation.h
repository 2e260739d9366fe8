#pragma once
// The removal of Disk Usage's checked nodes: the shared removal, sending each
// node's own bytes (nativeURL), so a name that is not UTF-8 is removed as it
// was listed. Everything else is OPXBaseRemovingOperation's.

#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"

class QVDiskUsageRemovingOperation : public OPXBaseRemovingOperation {
protected:
    void sendRequest(const OPXQuickCleanupItem::Ptr &item) override;
};
