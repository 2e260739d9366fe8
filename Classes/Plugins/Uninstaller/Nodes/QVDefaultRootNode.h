#pragma once
// A node of the Widgets and Preferences tabs (their roots and entries): named
// by its last path component without the extension (Foo.wdgt → Foo), never
// opened in the browser.

#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"

class QVDefaultRootNode : public QVFileSystemNode {
public:
    using Ptr = std::shared_ptr<QVDefaultRootNode>;
    using QVFileSystemNode::QVFileSystemNode;

    static Ptr nodeWithURL(const QUrl &url) { return std::make_shared<QVDefaultRootNode>(url); }

    QString stringValue() const override { return QVDeletingPathExtension(QVLastPathComponent(URL())); }
    bool isDirectory() const override { return false; }

protected:
    bool isOfKind(const QVFileSystemNode &other) const override
    {
        return dynamic_cast<const QVDefaultRootNode *>(&other) != nullptr;
    }
};
