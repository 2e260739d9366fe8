#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanWidgetsOperation.h"

#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/Dispatch.h"

void OPXUninstallerScanWidgetsOperation::main()
{
    const QVDefaultRootNode::Ptr root = m_root;
    if (!root)
        return;
    QList<QVFileSystemNode::Ptr> children;
    const qint64 scanStarted = tw::scanStartNow();
    tw::DirectoryEnumerator walker(root->path(), tw::DirectoryEnumerator::SkipsSubdirectoryDescendants);
    walker.setCancellationCheck([this] { return isCancelled(); });
    walker.walk([&children, scanStarted](const tw::DirectoryEntry &entry) {
        auto child = QVDefaultRootNode::nodeWithURL(QUrl::fromLocalFile(entry.path));
        // What the list shows of it, for a removal to take only that.
        if (const auto identity = tw::EntryIdentity::fromEntry(entry))
            child->setListedEntry(*identity, scanStarted);
        children.append(child);
        return tw::DirectoryEnumerator::Action::Continue;
    });
    tw::dispatch::mainAsync([root, children] { root->setChildObjects(children); });
}
