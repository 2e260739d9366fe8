#pragma once
// Drives one uninstaller tab: a column browser over the tab's tree (the
// tool's root under the tab's key, looked up on every reload), the row cell,
// and the preview column shown for a leaf that has a parent and a URL.
//
// browserClick re-evaluates the tool's Remove button (unless a scan or a
// removal runs) and repaints the check states; reloadBrowser coalesces the
// requests of one turn of the loop into one full reload; reloadBrowerColumn
// re-reads the root and the nodes of the current selection (columns 0 to L).
//
// Main thread. The tool owns its controllers; a controller owns its browser's
// model and preview (the browser widget itself is placed by the tool).

#include "Classes/Plugins/Uninstaller/Nodes/QVFileSystemNode.h"

#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QStringList>

class OPXZuriZodarezerazCell;
class QColumnView;
class QVBrowserPreviewViewController;
class QVFileSystemTreeModel;
class QVZuriZodarezerazPlugin;

class QVBaseTabController : public QObject {
    Q_OBJECT

public:
    QVBaseTabController(const QString &key, QVZuriZodarezerazPlugin *delegate, QWidget *browserParent);
    ~QVBaseTabController() override;

    QString key() const { return m_key; }
    QVFileSystemNode::Ptr rootNode() const;
    QColumnView *browser() const { return m_browser; }
    QVFileSystemTreeModel *model() const { return m_model; }
    OPXZuriZodarezerazCell *cell() const { return m_cell; }
    QVBrowserPreviewViewController *previewController() const { return m_preview; }

    void browserClick();
    void updateInterface();
    void reloadBrowser();
    // Answers how many lists were re-read (the columns reloaded).
    int reloadBrowerColumn();
    int reloadCount() const { return m_reloadCount; }
    int columnReloadCount() const { return m_columnReloadCount; }

    // Clears the preview when the node it shows has left the tab's tree (a
    // removal); answers whether it did.
    bool clearPreviewOfRemovedNode();

    // The node at a browser index (null for an invalid one).
    QVFileSystemNode::Ptr nodeAtIndex(const QModelIndex &index) const;
    // The path of the index's node in a list, empty when it has no URL.
    QStringList pathsForIndex(const QModelIndex &index) const;

protected:
    QVFileSystemTreeModel *m_model;

private:
    void selectionChanged(const QModelIndex &current);
    void revealPreview();

    QString m_key;
    QPointer<QVZuriZodarezerazPlugin> m_delegate;
    QColumnView *m_browser;
    OPXZuriZodarezerazCell *m_cell;
    QVBrowserPreviewViewController *m_preview;
    bool m_reloadPending = false;
    int m_reloadCount = 0;
    int m_columnReloadCount = 0;
};

// The Plugins tab: categories that found nothing are unchecked and disabled.
class QVPluginsController : public QVBaseTabController {
    Q_OBJECT

public:
    QVPluginsController(const QString &key, QVZuriZodarezerazPlugin *delegate, QWidget *browserParent);
};
