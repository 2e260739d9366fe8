/*
 * Shows the registered tools as a grouped list beside a stack holding their views. Tool rows carry
 * a pointer to their tool, and that pointer is the link between list and registry: itemForPlugin()
 * searches for it, and reloadPlugin() and selectPlugin() depend on that search. A click in the
 * list and a request by identifier both end in selectPlugin(), the one place that changes the
 * shown tool.
 */
#include "Classes/AppDelegate/ui/OPXInterimMainWindow.h"

#include "Platform/Foundation/StringTable.h"
#include "core/OPXConstants.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "core/ui/Plugins/QVPluginManager.h"

#include <QListWidget>
#include <QLocale>
#include <QSplitter>
#include <QStackedWidget>

namespace {
// Item data role holding a row's tool. Group headers leave it unset, which is how they are told
// from tool rows.
constexpr int kPluginRole = Qt::UserRole + 1;
}

OPXInterimMainWindow::OPXInterimMainWindow(QVPluginManager *pluginManager, QWidget *parent)
    : QMainWindow(parent), m_pluginManager(pluginManager), m_list(new QListWidget), m_stack(new QStackedWidget)
{
    setWindowTitle(kOPXProductName);
    resize(960, 640);

    // Only the first countOfPluginTypes() groups get a header; with a count of 2, later
    // identifiers in the list are left out.
    const QStringList groups = QVPluginManager::pluginTypes().mid(0, m_pluginManager->countOfPluginTypes());
    for (const QString &group : groups) {
        // Group identifiers double as the keys of their titles.
        auto *header = new QListWidgetItem(tw::localizedString(group), m_list);
        header->setFlags(Qt::NoItemFlags);
        for (OPXPluginViewController *tool : m_pluginManager->listOfPluginsForType(group)) {
            auto *row = new QListWidgetItem(m_list);
            row->setData(kPluginRole, QVariant::fromValue(static_cast<QObject *>(tool)));
            m_stack->addWidget(tool);
            // Has to follow setData(): reloadPlugin() finds the row through that role and would
            // otherwise leave it without a title.
            reloadPlugin(tool);
        }
    }

    auto *splitter = new QSplitter;
    splitter->addWidget(m_list);
    splitter->addWidget(m_stack);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    // Connected after the list is filled, so adding rows cannot select a tool.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        if (!current)
            return;
        auto *tool = qobject_cast<OPXPluginViewController *>(current->data(kPluginRole).value<QObject *>());
        // A header yields a null tool, and the tool already shown is not selected a second time.
        if (tool && tool != m_selectedPlugin)
            selectPlugin(tool);
    });
}

OPXInterimMainWindow::~OPXInterimMainWindow()
{
    // The registry owns the tools: take them out before the stack deletes its children.
    for (OPXPluginViewController *tool : m_pluginManager->plugins()) {
        if (tool->parentWidget()) {
            // removeWidget() leaves the stack as the tool's parent; only setParent(nullptr) keeps
            // the stack from deleting it.
            m_stack->removeWidget(tool);
            tool->setParent(nullptr);
        }
    }
}

void OPXInterimMainWindow::selectPluginViewWithIdentifier(const QString &identifier)
{
    if (OPXPluginViewController *tool = m_pluginManager->pluginWithIdentifier(identifier))
        selectPlugin(tool);
}

void OPXInterimMainWindow::selectPlugin(OPXPluginViewController *plugin)
{
    // Choosing the tool already shown sends it no disappearance, though its appearance and
    // tracking are repeated below.
    if (m_selectedPlugin && m_selectedPlugin != plugin)
        m_selectedPlugin->pluginsViewDidDisappear();
    plugin->pluginsViewDidAppear();
    m_selectedPlugin = plugin;
    m_stack->setCurrentWidget(plugin);
    if (QListWidgetItem *row = itemForPlugin(plugin)) {
        // Without the blocker, moving the current row would run the selection handler from inside
        // this method.
        const QSignalBlocker blocker(m_list);
        m_list->setCurrentItem(row);
    }
    plugin->track();
}

void OPXInterimMainWindow::reloadPlugin(OPXPluginViewController *plugin)
{
    QListWidgetItem *row = itemForPlugin(plugin);
    if (!row)
        return;
    QString title = plugin->name();
    // In an English locale, 1572864 bytes during a scan give "Name  (1.50 MiB)  …"; with no items
    // and no scan the plain name remains.
    if (plugin->itemsSize() > 0)
        title += QStringLiteral("  (%1)").arg(QLocale().formattedDataSize(qint64(plugin->itemsSize())));
    if (plugin->isScanning())
        title += QStringLiteral("  …");
    row->setText(title);
    row->setToolTip(plugin->name());
    row->setIcon(plugin->icon());
}

// `plugin` must not be null: a header's unset role reads as null and would match. A tool without a
// row gives null.
QListWidgetItem *OPXInterimMainWindow::itemForPlugin(OPXPluginViewController *plugin) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *row = m_list->item(i);
        if (row->data(kPluginRole).value<QObject *>() == plugin)
            return row;
    }
    return nullptr;
}
