#pragma once
// The Widgets and Preferences tabs' scan: the root's folder listed one level
// deep, hidden entries included, one unchecked QVDefaultRootNode per entry.
// The list replaces the root's children on the main thread in one step; a
// folder that cannot be read gives an empty list. Cancellation ends the
// listing early and hands over what was listed. Each node carries its size
// and its entry as the scan saw it, a folder with what the walk that sized it
// saw inside (QVFileSystemNode::recordListedSize), and when the scan began,
// so that a removal takes only that.
//
// Threads: created and given its root on the main thread; main() on a worker.

#include "Classes/Plugins/Uninstaller/Nodes/QVDefaultRootNode.h"
#include "Platform/Foundation/Operation.h"

class OPXUninstallerScanWidgetsOperation : public tw::Operation {
public:
    QVDefaultRootNode::Ptr rootNode() const { return m_root; }
    void setRootNode(const QVDefaultRootNode::Ptr &root) { m_root = root; }

    void main() override;

private:
    QVDefaultRootNode::Ptr m_root;
};
