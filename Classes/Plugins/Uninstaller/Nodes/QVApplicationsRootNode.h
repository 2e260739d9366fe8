#pragma once
// A node of the Applications tab: the tab's root, each application and each
// file that belongs to an application. A folder names itself by its last
// path component, any other file by that component without its extension
// (com.example.foo.plist → com.example.foo); it opens in the browser when it
// has children; a property list shows the general preferences icon.

#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"

class QVApplicationsRootNode : public QVFileSystemNode {
public:
    using Ptr = std::shared_ptr<QVApplicationsRootNode>;
    using QVFileSystemNode::QVFileSystemNode;

    static Ptr nodeWithURL(const QUrl &url) { return std::make_shared<QVApplicationsRootNode>(url); }

    QString stringValue() const override;
    bool isDirectory() const override { return countChildren() > 0; }
    QString iconName() const override;

protected:
    bool isOfKind(const QVFileSystemNode &other) const override;
};
