#include "Classes/Plugins/DiskUsage/QVDiskUsageRemovingOperation.h"

#include "Classes/Plugins/DiskUsage/Tree/QVDiskUsageFileNode.h"

void QVDiskUsageRemovingOperation::sendRequest(const OPXQuickCleanupItem::Ptr &item)
{
    const auto node = std::dynamic_pointer_cast<QVDiskUsageFileNode>(item);
    const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(item)}};
    sendRemoval(node ? node->nativeURL() : item->URL(), requestAnswer(), userInfo);
}
