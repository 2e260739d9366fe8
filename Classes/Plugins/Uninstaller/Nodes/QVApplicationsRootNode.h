#pragma once
// A node of the Applications tab: the tab's root, each application and each
// file that belongs to an application. A file or folder is named by its whole
// file name (com.example.foo.plist); an application by the display name the
// scan gives it (its bundle's name), and it shows the icon the scan gives it.
// A node opens in the browser when it has children; a property list shows the
// general preferences icon.

#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"

#include <QStringList>

class QVApplicationsRootNode : public QVFileSystemNode {
public:
    using Ptr = std::shared_ptr<QVApplicationsRootNode>;
    using QVFileSystemNode::QVFileSystemNode;

    static Ptr nodeWithURL(const QUrl &url) { return std::make_shared<QVApplicationsRootNode>(url); }

    QString stringValue() const override;
    bool isDirectory() const override { return countChildren() > 0; }
    QString iconName() const override;

    // Set before the node reaches the main thread (the scan).
    void setDisplayName(const QString &name) { m_displayName = name; }
    void setIconName(const QString &name) { m_iconName = name; }
    // An application's files that another installed application also uses
    // (so not listed under it, and kept when it goes).
    QStringList sharedFilesKept() const { return m_sharedFilesKept; }
    void setSharedFilesKept(const QStringList &paths) { m_sharedFilesKept = paths; }
    // A launcher of the application (a desktop entry): the desktop id its
    // file stands for, whose lines of the user's MIME applications lists go
    // with it. Empty for any other file.
    QString desktopId() const { return m_desktopId; }
    void setDesktopId(const QString &id) { m_desktopId = id; }

protected:
    bool isOfKind(const QVFileSystemNode &other) const override;

private:
    QString m_displayName;
    QString m_iconName;
    QStringList m_sharedFilesKept;
    QString m_desktopId;
};
