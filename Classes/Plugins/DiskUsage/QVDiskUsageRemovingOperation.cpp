/*
 * Runs a removal on a worker thread while other threads may ask what it decided. main() turns the
 * user's choice into a plan, stores it under m_planMutex and hands the base class only the planned
 * nodes. For an item to be removed, sendRequest() then attaches the listing stored for it. The
 * getters return copies made under the same mutex.
 */
#include "Classes/Plugins/DiskUsage/QVDiskUsageRemovingOperation.h"

#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageFileNode.h"

void QVDiskUsageRemovingOperation::main()
{
    QList<QVDiskUsageFileNode::Ptr> chosen;
    for (const OPXQuickCleanupItem::Ptr &item : checkedItems()) {
        if (auto node = std::dynamic_pointer_cast<QVDiskUsageFileNode>(item))
            chosen.append(node);
    }
    // Decided as late as the removal allows: the disk as it is now.
    const QVDiskUsageRemovalPlan plan = QVDiskUsageRemovalPlan::make(chosen);
    // A folder the plan takes goes whole: with what the scan listed in it.
    QHash<const QVDiskUsageFileNode *, std::shared_ptr<const tw::FolderListing>> inside;
    // Making a listing walks the tree, so it happens before the mutex is taken and the getters do
    // not wait for it.
    for (const QVDiskUsageRemovalPlan::Item &item : plan.items) {
        if (item.node->isDirectory())
            inside.insert(item.node.get(), item.node->listingBelow());
    }
    {
        QMutexLocker lock(&m_planMutex);
        m_inside = std::move(inside);
        for (const QVDiskUsageRemovalPlan::Item &item : plan.items)
            m_bytes.insert(item.node.get(), item.bytes);
        m_kept = plan.kept;
        m_planned = plan.nodes();
    }
    QList<OPXQuickCleanupItem::Ptr> items;
    for (const QVDiskUsageFileNode::Ptr &node : plan.nodes())
        items.append(node);
    // The base removal works from the checked items, so the plan's nodes must replace the chosen
    // ones before it starts.
    setCheckedItems(items);
    OPXBaseRemovingOperation::main();
}

quint64 QVDiskUsageRemovingOperation::bytesOf(const QVDiskUsageFileNode *node) const
{
    QMutexLocker lock(&m_planMutex);
    // A node the plan does not send gives 0, as does a node asked about before the plan is stored.
    return m_bytes.value(node);
}

QList<QVDiskUsageRemovalPlan::Kept> QVDiskUsageRemovingOperation::kept() const
{
    QMutexLocker lock(&m_planMutex);
    return m_kept;
}

QList<QVDiskUsageFileNode::Ptr> QVDiskUsageRemovingOperation::planned() const
{
    QMutexLocker lock(&m_planMutex);
    return m_planned;
}

void QVDiskUsageRemovingOperation::sendRequest(const OPXQuickCleanupItem::Ptr &item)
{
    const auto node = std::dynamic_pointer_cast<QVDiskUsageFileNode>(item);
    const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(item)}};
    std::optional<tw::ListedEntry> listed = item->removalEntry();
    {
        QMutexLocker lock(&m_planMutex);
        const std::shared_ptr<const tw::FolderListing> inside = m_inside.take(node.get());
        if (listed && inside)
            listed->inside = inside;
    }
    sendRemoval(node ? node->nativeURL() : item->URL(), requestAnswer(), userInfo, listed);
}
