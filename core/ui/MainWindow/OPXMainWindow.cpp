/*
 * Joins a sidebar of tools to a stack of pages and keeps the two in step. A user's pick goes
 * through the selection model to sidebarShouldSelect, which runs the hooks and shows the page; the
 * base class then changes the selection, and its signal updates m_selectedPlugin. A selection made
 * by code sets m_programmaticSelection to skip that gate and shows the page itself. Tools are
 * borrowed: showing one moves its widget into the stack, and the destructor hands it back.
 */
#include "core/ui/MainWindow/OPXMainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "core/MainWindow/OPXMainWindowGeometry.h"
#include "core/MainWindow/OPXSidebarGeometry.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXNamedImage.h"
#include "core/ui/MainWindow/QVPellamyOutlineView.h"
#include "core/ui/MainWindow/QVPellamySidebarModel.h"
#include "core/ui/MainWindow/QVPluginCell.h"
#include "core/ui/Plugins/OPXPluginViewController.h"
#include "core/ui/Plugins/QVPluginManager.h"

// Every change of the sidebar's selection passes here. A change the user
// makes is first offered to the main window, which may refuse it (group
// rows) and runs the tools' hooks; the window's own programmatic selection
// passes straight through.
class OPXSidebarSelectionModel : public QItemSelectionModel {
public:
    OPXSidebarSelectionModel(QAbstractItemModel *model, OPXMainWindow *window)
        : QItemSelectionModel(model, window)
        , m_window(window)
    {
    }

    using QItemSelectionModel::select;
    // Qt's select() for a single index ends up here too, so clicks, keys and setCurrentIndex share
    // this gate. Returning early drops the whole command, its Clear part included, and so the old
    // selection stays.
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override
    {
        // ClearAndSelect contains Select and so counts as selecting; a plain Clear or Deselect
        // passes without asking.
        const bool selects = command & (QItemSelectionModel::Select | QItemSelectionModel::Toggle);
        if (selects && !selection.isEmpty() && !m_window->m_programmaticSelection) {
            // indexes() leaves out items that are disabled or not selectable. If none remain,
            // value(0) is an invalid index, which the window refuses.
            const QModelIndex target = selection.indexes().value(0);
            if (!m_window->sidebarShouldSelect(target))
                return;
        }
        QItemSelectionModel::select(selection, command);
    }

private:
    OPXMainWindow *m_window;
};

OPXMainWindow::OPXMainWindow(QVPluginManager *manager, OPXMainWindowServices services, QWidget *parent)
    : QMainWindow(parent)
    , m_manager(manager)
    , m_services(std::move(services))
{
    setWindowTitle(kOPXProductName);

    auto *central = new QWidget(this);
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *sidebar = new QWidget(central);
    sidebar->setObjectName(QStringLiteral("OPXSidebar"));
    auto *sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    m_logoView = new QLabel(sidebar);
    m_logoView->setObjectName(QStringLiteral("SideMenuLogo"));
    m_logoView->setAlignment(Qt::AlignCenter);
    m_logoView->setPixmap(OPXImageNamed(QStringLiteral("SideMenuLogo"), 48));
    m_logoView->setContentsMargins(0, 12, 0, 8);
    sidebarLayout->addWidget(m_logoView);

    m_outlineView = new QVPellamyOutlineView(sidebar);
    m_model = new QVPellamySidebarModel(manager, this);
    m_outlineView->setModel(m_model);
    // Must follow setModel(), which installs a selection model of its own and would replace this
    // one.
    m_outlineView->setSelectionModel(new OPXSidebarSelectionModel(m_model, this));
    m_cell = new QVPluginCell(this);
    m_outlineView->setItemDelegate(m_cell);
    // Needs m_cell, whose font measures the names, and counts the tools registered by now.
    m_outlineView->setFixedWidth(int(sidebarWidth()));
    sidebarLayout->addWidget(m_outlineView, 1);
    layout->addWidget(sidebar);

    m_tabView = new QStackedWidget(central);
    layout->addWidget(m_tabView, 1);
    setCentralWidget(central);
    const QSize available = screen() ? screen()->availableGeometry().size() : QSize();
    setMinimumSize(OPXMainWindowGeometry::minimumSize(available));
    resize(OPXMainWindowGeometry::initialSize(available));

    // Connected after the selection model was replaced; earlier, the signal would come from the
    // discarded one.
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this]() { sidebarSelectionDidChange(); });

    setUpMenu();
    QVAlertFactory::setMainWindow(this);
}

// The names are measured in the cell's font and the widest counts: advances of 80, 120 and 95 give
// 120. Without a registry the name part is 0 and the badge still gets its room.
qreal OPXMainWindow::sidebarWidth() const
{
    const QFontMetricsF metrics(m_cell->font());
    qreal longest = 0;
    if (m_manager) {
        for (OPXPluginViewController *plugin : m_manager->plugins())
            longest = std::max(longest, metrics.horizontalAdvance(plugin->name()));
    }
    // The widest badge a size can give ("999.9 MB").
    const qreal badge = metrics.horizontalAdvance(OPXSidebarGeometry::badgeString(999'900'000));
    return OPXSidebarGeometry::sidebarWidth(longest, badge);
}

// m_manager is a plain pointer that is read here, so the registry must still be alive when the
// window goes.
OPXMainWindow::~OPXMainWindow()
{
    // The registry owns the tools: take their pages and spinners back out of
    // the window before it deletes its children.
    if (m_manager) {
        for (OPXPluginViewController *plugin : m_manager->plugins()) {
            if (QProgressBar *spinner = plugin->cellProgressIndicator()) {
                // A spinner without a parent, or already under its tool, is out of the window's
                // reach and is left alone.
                if (spinner->parentWidget() && spinner->parentWidget() != plugin) {
                    spinner->hide();
                    spinner->setParent(plugin);
                }
            }
        }
    }
    // removeWidget() takes the page out of the stack but leaves its parent set, so without
    // setParent(nullptr) the window would still delete the tool. An entry is null when its tool is
    // already gone.
    for (const QPointer<QWidget> &page : std::as_const(m_tabs)) {
        if (page) {
            m_tabView->removeWidget(page);
            page->setParent(nullptr);
        }
    }
}

// More than a question: accepting a row runs the hooks and shows the page before true is returned,
// so call it just for a change that is about to happen.
bool OPXMainWindow::sidebarShouldSelect(const QModelIndex &target)
{
    // A group row is refused before anything else, so the tool that stays
    // on screen is not told that it disappears.
    if (!target.isValid() || m_model->isGroup(target))
        return false;
    OPXPluginViewController *incoming = m_model->pluginAt(target);
    if (!incoming)
        return false;

    // The base class has not applied the change yet, so this still reads the outgoing row.
    const QModelIndexList selected = m_outlineView->selectionModel()->selectedRows();
    if (!selected.isEmpty()) {
        if (m_model->isGroup(selected.first()))
            return false;
        if (OPXPluginViewController *outgoing = m_model->pluginAt(selected.first()))
            outgoing->pluginsViewDidDisappear();
    }
    selectPlugin(incoming);
    return true;
}

// An empty selection keeps the last tool, whose page is still on screen. On a user's pick this
// runs after the hooks, so during them m_selectedPlugin is still the outgoing tool.
void OPXMainWindow::sidebarSelectionDidChange()
{
    const QModelIndexList selected = m_outlineView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    if (OPXPluginViewController *plugin = m_model->pluginAt(selected.first()))
        m_selectedPlugin = plugin;
}

void OPXMainWindow::selectPluginViewWithIdentifier(const QString &identifier)
{
    if (identifier.isEmpty())
        return;
    const QModelIndex row = m_model->indexForIdentifier(identifier);
    if (!row.isValid())
        return;
    // The flag covers just this call, whose signals arrive before it returns. Without it the
    // outgoing tool would get its disappear hook and the new page would be shown twice; left set,
    // later clicks would select rows without showing their pages.
    m_programmaticSelection = true;
    m_outlineView->selectionModel()->setCurrentIndex(
        row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_programmaticSelection = false;
    // The selection-changed signal does not fire when the row was selected already.
    sidebarSelectionDidChange();
    selectPlugin(m_model->pluginAt(row));
}

// The tool is its own page, and addWidget() makes the stack its parent. The lookup is also null
// when an earlier page with this identifier was deleted, and the new widget then takes over the
// entry.
void OPXMainWindow::selectPlugin(OPXPluginViewController *plugin)
{
    if (!plugin)
        return;
    const QString identifier = plugin->identifier();
    QPointer<QWidget> page = m_tabs.value(identifier);
    if (!page) {
        page = plugin;
        m_tabView->addWidget(plugin);
        m_tabs.insert(identifier, page);
    }
    // A tool's screens are made the first time it is shown.
    plugin->loadViewIfNeeded();
    // The hook runs before the page becomes the current one, so it must not count on being on
    // screen. The screen view is recorded last.
    plugin->pluginsViewDidAppear();
    m_tabView->setCurrentWidget(page);
    plugin->track();
}

QWidget *OPXMainWindow::tabForIdentifier(const QString &identifier) const
{
    return m_tabs.value(identifier);
}

// Compares class names at run time, so a renamed class would make this false without a compiler
// error.
bool OPXMainWindow::isSelectedDiskUsagePlugin() const
{
    return m_selectedPlugin && m_selectedPlugin->inherits("QVDiskUsagePlugin");
}

bool OPXMainWindow::isSelectedZuriZodarezerazPlugin() const
{
    return m_selectedPlugin && m_selectedPlugin->inherits("QVZuriZodarezerazPlugin");
}

void OPXMainWindow::pluginDidChangeState(OPXPluginViewController *plugin)
{
    m_model->pluginDidChangeState(plugin);
}

void OPXMainWindow::expandAllRows()
{
    m_outlineView->expandAll();
}

void OPXMainWindow::installUserAttentionRequester(QVPellamyPreferencesController *preferences)
{
    if (!preferences)
        return;
    // The callback may outlive the window, so it holds a guarded pointer and does nothing once the
    // window is gone.
    QPointer<OPXMainWindow> self(this);
    preferences->setUserAttentionRequester([self](quint64 type) {
        // A duration of 0 keeps the alert until the window becomes active; other types get 1000
        // ms.
        if (self)
            QApplication::alert(self, type == 0 ? 0 : 1000);
    });
}

// Only a change of the minimised bit is recorded. Going from maximised to minimised gives
// "deactivated", while going from normal to maximised gives nothing.
void OPXMainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && m_services.trackEvent) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
        const bool isMinimized = windowState() & Qt::WindowMinimized;
        if (isMinimized != wasMinimized) {
            m_services.trackEvent(QStringLiteral("Application Activities"),
                                  isMinimized ? QStringLiteral("deactivated") : QStringLiteral("activated"),
                                  QStringLiteral("mainApplication"), QVariant());
        }
    }
    QMainWindow::changeEvent(event);
}

// Qt sends WindowUnblocked when no modal window blocks this one any longer, application-modal ones
// included.
bool OPXMainWindow::event(QEvent *event)
{
    // A window-modal sheet on this window has ended: record the shown tool's
    // screen again.
    if (event->type() == QEvent::WindowUnblocked && m_selectedPlugin)
        m_selectedPlugin->track();
    return QMainWindow::event(event);
}
