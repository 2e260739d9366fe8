#include "Classes/Plugins/Uninstaller/ui/QVBaseTabController.h"

#include "Classes/Plugins/Uninstaller/QVFileSystemTreeModel.h"
#include "Classes/Plugins/Uninstaller/ui/OPXZuriZodarezerazCell.h"
#include "Classes/Plugins/Uninstaller/ui/QVZuriZodarezerazPlugin.h"
#include "core/ui/Browser/QVBrowserPreviewViewController.h"
#include "core/ui/Controls/OPXColoredButton.h"

#include <QColumnView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTimer>

QVBaseTabController::QVBaseTabController(const QString &key, QVZuriZodarezerazPlugin *delegate, QWidget *browserParent)
    : QObject(delegate)
    , m_key(key)
    , m_delegate(delegate)
    , m_browser(new QColumnView(browserParent))
    , m_cell(new OPXZuriZodarezerazCell(m_browser))
    , m_preview(new QVBrowserPreviewViewController)
{
    m_model = new QVFileSystemTreeModel([this] { return rootNode(); }, this);
    m_browser->setObjectName(key);
    m_browser->setModel(m_model);
    m_browser->setItemDelegate(m_cell);
    m_browser->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_browser->setPreviewWidget(m_preview); // the browser owns it from here
    m_browser->setResizeGripsVisible(true);
    connect(m_browser, &QColumnView::clicked, this, [this] { browserClick(); });
    connect(m_cell, &OPXZuriZodarezerazCell::checkStateToggled, this, [this] { browserClick(); });
    connect(m_browser->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { selectionChanged(current); });
    connect(m_browser->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_preview->representedObject())
            revealPreview();
    });
}

QVBaseTabController::~QVBaseTabController() = default;

QVFileSystemNode::Ptr QVBaseTabController::rootNode() const
{
    return m_delegate ? m_delegate->rootNodeObjects().value(m_key) : nullptr;
}

QVFileSystemNode::Ptr QVBaseTabController::nodeAtIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    QVFileSystemNode *node = m_model->nodeForIndex(index);
    if (!node || !node->parent())
        return nullptr;
    for (const auto &child : node->parent()->childObjects()) {
        if (child.get() == node)
            return child;
    }
    return nullptr;
}

QStringList QVBaseTabController::pathsForIndex(const QModelIndex &index) const
{
    const QVFileSystemNode::Ptr node = nodeAtIndex(index);
    if (!node || node->URL().isEmpty())
        return {};
    return {node->path()};
}

void QVBaseTabController::selectionChanged(const QModelIndex &current)
{
    const QVFileSystemNode::Ptr node = nodeAtIndex(current);
    if (!node || node->isDirectory() || node->URL().isEmpty()) {
        m_preview->clear();
        return;
    }
    m_preview->setRepresentedObject(node, QVIconForNode(node->iconName(), node->path()), true, node->displayName());
    revealPreview();
}

// The browser keeps the selected row's column in view, not the preview's
// after it: while a preview is shown the browser stays scrolled to its end,
// also when the preview's column comes in after the selection.
void QVBaseTabController::revealPreview()
{
    QScrollBar *bar = m_browser->horizontalScrollBar();
    bar->setValue(bar->maximum());
}

bool QVBaseTabController::clearPreviewOfRemovedNode()
{
    const auto shown = std::static_pointer_cast<QVFileSystemNode>(m_preview->representedObject());
    if (!shown)
        return false;
    // A node still in the tree reaches the tab's root through its parents;
    // a removed one (or one under a removed folder) does not.
    const QVFileSystemNode::Ptr root = rootNode();
    const QVFileSystemNode *top = shown.get();
    while (top->parent())
        top = top->parent();
    if (root && top == root.get())
        return false;
    m_preview->clear();
    return true;
}

void QVBaseTabController::browserClick()
{
    if (m_delegate && !m_delegate->isScanning()) {
        const QVFileSystemNode::Ptr root = rootNode();
        m_delegate->removeButton()->setEnabled(root && root->isCheckedOneOfChildItems());
    }
    m_model->refreshCheckStates();
}

void QVBaseTabController::updateInterface()
{
    reloadBrowerColumn();
    if (m_delegate && !m_delegate->isScanning()) {
        const QVFileSystemNode::Ptr root = rootNode();
        m_delegate->removeButton()->setEnabled(root && root->isCheckedOneOfChildItems());
    }
}

void QVBaseTabController::reloadBrowser()
{
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadPending = false;
        ++m_reloadCount;
        m_model->reloadAll();
    });
}

int QVBaseTabController::reloadBrowerColumn()
{
    ++m_columnReloadCount;
    QList<QVFileSystemNode *> selected;
    for (QModelIndex index = m_browser->currentIndex(); index.isValid(); index = index.parent())
        selected.prepend(m_model->nodeForIndex(index));
    // A removal may have taken nodes of the selection out of the tree. The
    // browser goes back to the deepest one still in it before their rows go:
    // a column left open on a row that goes would show the root's list, as
    // if it were that node's.
    const QVFileSystemNode *expected = m_model->nodeForIndex({});
    qsizetype inTree = 0;
    while (inTree < selected.size() && expected && selected.at(inTree)->parent() == expected)
        expected = selected.at(inTree++);
    if (expected && rootNode().get() == m_model->nodeForIndex({}) && inTree < selected.size()) {
        selected.resize(inTree);
        if (inTree > 0) {
            m_browser->setCurrentIndex(m_model->indexForNode(selected.last()));
        } else {
            m_browser->selectionModel()->clear();
            m_browser->setRootIndex({}); // the first column alone
        }
    }
    return m_model->reloadNodes(selected);
}

QVPluginsController::QVPluginsController(const QString &key, QVZuriZodarezerazPlugin *delegate,
                                         QWidget *browserParent)
    : QVBaseTabController(key, delegate, browserParent)
{
    m_model->setDisablesEmptyCategories(true);
}
