#pragma once
// The Plugins tab's scan: nine categories (address book, contextual menus,
// dictionaries, iTunes, Quick Look, QuickTime, screen savers, Spotlight, web
// browser), each a QVPluginsRootNode without URL holding, flat, the plug-ins
// found in its folders (user's Library first). A plug-in is an entry whose
// extension is exactly one of "bundle", "plugin", "dictionary",
// "qlgenerator", "component", "saver", "mdimporter"; it is never searched
// inside, while other folders are searched. Categories that found nothing
// are kept. The nine categories replace the root's children on the main
// thread in one step. Cancellation stops each remaining search at its first
// entry; all nine categories are still handed over. Each plug-in carries its
// size and its entry as the scan saw it, a folder with what the walk that
// sized it saw inside (QVFileSystemNode::recordListedSize), and when the scan
// began, so that a removal takes only that.
//
// Threads: created and given its root on the main thread; main() on a worker.

#include "Classes/Plugins/Uninstaller/Nodes/QVPluginsRootNode.h"
#include "Platform/Foundation/Operation.h"

#include <QList>
#include <QUrl>

class OPXUninstallerScanPluginsOperation : public tw::Operation {
public:
    QVPluginsRootNode::Ptr rootNode() const { return m_root; }
    void setRootNode(const QVPluginsRootNode::Ptr &root) { m_root = root; }

    void main() override;

    // A category node (no URL) with the plug-ins of its folders.
    QVPluginsRootNode::Ptr pluginRootNode(const QString &title, const QList<QUrl> &pathes, const QString &icon);
    QList<QVFileSystemNode::Ptr> findReccurencePlugins(const QUrl &folder, const QVPluginsRootNode::Ptr &parentNode);
    static bool isPlugin(const QUrl &url);

private:
    QVPluginsRootNode::Ptr m_root;
    qint64 m_scanStarted = 0; // when the first category was looked at (tw::scanStartNow)
};
