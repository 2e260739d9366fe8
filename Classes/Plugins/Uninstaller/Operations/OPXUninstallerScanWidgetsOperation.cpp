/*
 * Lists one folder, a single level deep, on a worker, and gives the root its new children on the
 * main thread. The list is built aside and handed over whole, so the root never holds a partial
 * one.
 */
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanWidgetsOperation.h"

#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/Dispatch.h"

void OPXUninstallerScanWidgetsOperation::main()
{
    const QVDefaultRootNode::Ptr root = m_root;
    if (!root)
        return;
    QList<QVFileSystemNode::Ptr> children;
    // Taken before the folder is read, so that no entry is seen earlier than the time recorded
    // with it.
    const qint64 scanStarted = tw::scanStartNow();
    tw::DirectoryEnumerator walker(root->path(), tw::DirectoryEnumerator::SkipsSubdirectoryDescendants);
    walker.setCancellationCheck([this] { return isCancelled(); });
    walker.walk([this, &children, scanStarted](const tw::DirectoryEntry &entry) {
        auto child = QVDefaultRootNode::nodeWithURL(QUrl::fromLocalFile(entry.path));
        // What the list shows of it, for a removal to take only that.
        child->recordListedSize(scanStarted, [this] { return isCancelled(); });
        children.append(child);
        return tw::DirectoryEnumerator::Action::Continue;
    });
    tw::dispatch::mainAsync([root, children] { root->setChildObjects(children); });
}
