#pragma once
// A node of the Plugins tab: the root (URL "/"), a category (no URL; a title
// and an icon name of its own) or a plug-in. Deleting children never prunes
// upwards, so a category stays in the tree once it is empty.

#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"

class QVPluginsRootNode : public QVFileSystemNode {
public:
    using Ptr = std::shared_ptr<QVPluginsRootNode>;
    using QVFileSystemNode::QVFileSystemNode;

    static Ptr nodeWithURL(const QUrl &url) { return std::make_shared<QVPluginsRootNode>(url); }

    QString rootTitle() const { return m_rootTitle; }
    void setRootTitle(const QString &title) { m_rootTitle = title; }
    QString icon() const { return m_icon; }
    void setIcon(const QString &iconName) { m_icon = iconName; }

    // With a URL: the last path component without its extension; without: the title.
    QString stringValue() const override
    {
        return URL().isEmpty() ? m_rootTitle : QVDeletingPathExtension(QVLastPathComponent(URL()));
    }
    bool isDirectory() const override { return countChildren() > 0; }
    QString iconName() const override { return URL().isEmpty() ? m_icon : QString(); }
    void deleteChildNodes(const QList<QVFileSystemNode *> &nodes) override { removeChildNodes(nodes); }

protected:
    bool isOfKind(const QVFileSystemNode &other) const override
    {
        return dynamic_cast<const QVPluginsRootNode *>(&other) != nullptr;
    }

private:
    QString m_rootTitle = QStringLiteral("");
    QString m_icon;
};
