#pragma once
// The removal of Disk Usage's checked nodes: the shared removal, sending each
// node's own bytes (nativeURL), so a name that is not UTF-8 is removed as it
// was listed. The nodes given are the ones the user chose; as the removal
// starts (worker thread) they are checked against the disk
// (QVDiskUsageRemovalPlan), and only the plan's nodes are sent. Everything
// else is OPXBaseRemovingOperation's.

#include "Classes/Plugins/DiskUsage/QVDiskUsageRemovalPlan.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"

#include <QMutex>

class QVDiskUsageRemovingOperation : public OPXBaseRemovingOperation {
public:
    void main() override;
    // The plan the removal follows (empty until it has started).
    QVDiskUsageRemovalPlan plan() const;

protected:
    void sendRequest(const OPXQuickCleanupItem::Ptr &item) override;

private:
    mutable QMutex m_planMutex;
    QVDiskUsageRemovalPlan m_plan;
};
