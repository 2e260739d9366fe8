#pragma once
// The removal of Disk Usage's checked nodes: the shared removal, sending each
// node's own bytes (nativeURL), so a name that is not UTF-8 is removed as it
// was listed. The nodes given are the ones the user chose; as the removal
// starts (worker thread) they are checked against the disk
// (QVDiskUsageRemovalPlan), and only the plan's nodes are sent. A folder the
// plan takes whole carries what the scan listed below it, made from the tree
// (QVDiskUsageFileNode::listingBelow), so the helper takes nothing else in it.
// Everything else is OPXBaseRemovingOperation's.

#include "Classes/Plugins/DiskUsage/QVDiskUsageRemovalPlan.h"
#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"

#include <QHash>
#include <QMutex>

class QVDiskUsageRemovingOperation : public OPXBaseRemovingOperation {
public:
    void main() override;
    // From the plan the removal follows (nothing until it has started): the
    // size found on disk for a node it sends, and the chosen entries it keeps
    // with why.
    quint64 bytesOf(const QVDiskUsageFileNode *node) const;
    QList<QVDiskUsageRemovalPlan::Kept> kept() const;
    // The nodes it sends, in the plan's (tree) order.
    QList<QVDiskUsageFileNode::Ptr> planned() const;

protected:
    void sendRequest(const OPXQuickCleanupItem::Ptr &item) override;

private:
    mutable QMutex m_planMutex;
    QHash<const QVDiskUsageFileNode *, quint64> m_bytes;
    QList<QVDiskUsageRemovalPlan::Kept> m_kept;
    QList<QVDiskUsageFileNode::Ptr> m_planned;
    // The planned folders' listings, each let go once its request is made.
    QHash<const QVDiskUsageFileNode *, std::shared_ptr<const tw::FolderListing>> m_inside;
};
