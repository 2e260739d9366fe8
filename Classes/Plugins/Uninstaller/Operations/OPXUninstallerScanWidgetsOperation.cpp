#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanWidgetsOperation.h"

#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/Dispatch.h"

void OPXUninstallerScanWidgetsOperation::main()
{
    const QVDefaultRootNode::Ptr root = m_root;
    if (!root)
        return;
    QList<QVFileSystemNode::Ptr> children;
    tw::DirectoryEnumerator walker(root->path(), tw::DirectoryEnumerator::SkipsSubdirectoryDescendants);
    walker.setCancellationCheck([this] { return isCancelled(); });
    walker.walk([&children](const tw::DirectoryEntry &entry) {
        children.append(QVDefaultRootNode::nodeWithURL(QUrl::fromLocalFile(entry.path)));
        return tw::DirectoryEnumerator::Action::Continue;
    });
    tw::dispatch::mainAsync([root, children] { root->setChildObjects(children); });
}
