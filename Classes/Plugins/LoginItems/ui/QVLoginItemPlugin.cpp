/*
 * Keeps the session's login items in two lists, a scanned one without the product's own entries
 * and a filtered one that the table shows, and turns clicks into changes of the underlying list.
 * scan() refills both lists and reloadTableView() makes the model read them, so they run in that
 * order after an addition, a removal or an outside change. Typing in the search field filters on a
 * serial queue instead, and a generation counter decides whether the result may still replace the
 * rows. Removing and hiding go through changeItems(), while adding inserts into the list directly.
 */
#include "Classes/Plugins/LoginItems/ui/QVLoginItemPlugin.h"

#include "Classes/Plugins/LoginItems/QVLoginItemsFilter.h"
#include "Classes/Plugins/LoginItems/ui/QVApplicationOpenPanel.h"
#include "Classes/Plugins/LoginItems/ui/QVLoginItemCell.h"
#include "Classes/Plugins/LoginItems/ui/QVMouseTrackingTableView.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/LaunchServices/ApplicationFacts.h"
#include "Platform/LaunchServices/SessionLoginItems.h"
#include "Platform/LaunchServices/Workspace.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/OPXConstants.h"
#include "core/ui/Alerts/OPXOwnCopyQuestion.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXBottomBarView.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXGradientToolbar.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Lists/OPXTableMenu.h"

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
constexpr int kHeaderHeight = 126;
constexpr int kRowHeight = 20;

// Cuts at the last dot, and only when something stands before it: "a.b.desktop" gives "a.b", while
// ".hidden" (dot at 0) and a name without a dot (-1) come back whole.
QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}
} // namespace

// The table's rows: the tool's filtered items, read from the list on each
// request.
class QVLoginItemTableModel : public QAbstractTableModel {
public:
    explicit QVLoginItemTableModel(QVLoginItemPlugin *tool) : QAbstractTableModel(tool), m_tool(tool) {}

    // The begin/end pair is empty because the rows already live in the tool: the reset only makes
    // the views ask for everything again.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A valid parent is a cell, and cells of a table have no children, so it gets 0 rows.
        return parent.isValid() ? 0 : int(m_tool->m_filteredLoginItemsList.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        // The check box needs this flag for a click on it to reach setData(); the other columns
        // keep the base flags.
        if (index.column() == QVLoginItemPlugin::HideColumn)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        if (section == QVLoginItemPlugin::TitleColumn)
            return tw::localizedString(QVLoginItemPlugin::kTitleColumn);
        if (section == QVLoginItemPlugin::HideColumn)
            return tw::localizedString(QVLoginItemPlugin::kHideColumn);
        if (section == QVLoginItemPlugin::StartsColumn)
            return tw::localizedString(QVLoginItemPlugin::kStartsColumn);
        return {};
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The tool replaces its rows before the model is reset, so an index can briefly point past
        // the end. The lookup then gives an empty string and the cell shows nothing.
        const QString item = m_tool->sharedFileListItemAtIndex(index.row());
        tw::SessionLoginItems *list = m_tool->list();
        if (item.isEmpty() || !list)
            return {};
        if (index.column() == QVLoginItemPlugin::TitleColumn) {
            switch (role) {
            case Qt::DisplayRole:
                return list->displayName(item);
            case Qt::DecorationRole: {
                // An absolute path is loaded as a file, and any other value is looked up as an
                // icon name in the theme. A null result falls back to the generic icon.
                const QString icon = list->iconName(item);
                QIcon image = QFileInfo(icon).isAbsolute() ? QIcon(icon) : QIcon::fromTheme(icon);
                if (image.isNull())
                    image = QIcon::fromTheme(tw::SessionLoginItems::kGenericIcon);
                return image;
            }
            case Qt::ForegroundRole:
                // A target that is missing, or an item this session does not
                // start: kept, greyed.
                return m_tool->URLForSharedFileListItem(item).isEmpty() || !list->notStartedReason(item).isEmpty()
                    ? QVariant(QBrush(Qt::gray))
                    : QVariant();
            case Qt::ToolTipRole: {
                const QString why = list->notStartedReason(item);
                return why.isEmpty() ? list->targetPath(item)
                                     : tw::localizedString(QStringLiteral("Not started in this session: %1")).arg(why);
            }
            default:
                return {};
            }
        }
        if (index.column() == QVLoginItemPlugin::HideColumn && role == Qt::CheckStateRole)
            return list->isHidden(item) ? Qt::Checked : Qt::Unchecked;
        if (index.column() == QVLoginItemPlugin::StartsColumn && role == Qt::DisplayRole) {
            const QString why = list->notStartedReason(item);
            return why.isEmpty() ? tw::localizedString(QStringLiteral("Yes"))
                                 : tw::localizedString(QStringLiteral("No: %1")).arg(why);
        }
        return {};
    }

    // True means that the change was handed to changeItems(), not that it succeeded: a refusal is
    // reported there by an alert. The item is captured by name, since its row may differ when the
    // callback runs.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (index.column() != QVLoginItemPlugin::HideColumn || role != Qt::CheckStateRole || !m_tool->list())
            return false;
        const QString item = m_tool->sharedFileListItemAtIndex(index.row());
        if (item.isEmpty())
            return false;
        // Only Qt::Checked (2) hides the item; unchecked (0) and partially checked (1) both show
        // it.
        const bool hidden = value.toInt() == Qt::Checked;
        m_tool->changeItems(
            {item},
            [hidden](tw::SessionLoginItems &list, const QString &changed, tw::UserFileChange &change) {
                return list.setHidden(changed, hidden, &change);
            },
            tw::localizedString(QStringLiteral("The login item could not be changed.")), [this, item] {
                m_tool->scan();
                // The rescan may have moved the item or left it out of the filtered rows, which
                // gives -1 and no signal. For row 4 the signal covers cells (4, 0) to (4, 2).
                const int row = int(m_tool->m_filteredLoginItemsList.indexOf(item));
                if (row >= 0)
                    emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1), {Qt::CheckStateRole});
            });
        return true;
    }

private:
    QVLoginItemPlugin *m_tool;
};

// Runs before loadView(), so the widget pointers are still null: the first scan() uses an empty
// search text and leaves the Remove button alone.
QVLoginItemPlugin::QVLoginItemPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
    , m_menuController(new OPXTableMenuController(this))
    , m_model(new QVLoginItemTableModel(this))
{
    // The list, its watcher and the rows live without the screen: every
    // change still posts the applications summary.
    m_menuController->setDataSource(this);
    m_list = tw::SessionLoginItems::create();
    if (m_list) {
        // Connected and started before the first scan, so that a change made while the list is
        // being read can still be reported.
        connect(m_list.get(), &tw::SessionLoginItems::changed, this, &QVLoginItemPlugin::loginItemsChanged);
        m_list->startObserving();
    }
    scan();
    reloadTableView();
}

void QVLoginItemPlugin::loadView()
{
    m_titleView = new OPXPluginHeaderView(QSize(600, kHeaderHeight), this);
    m_toolbar = new OPXGradientToolbar(this);
    m_searchTextField = new QLineEdit(m_toolbar);
    m_tableView = new QVMouseTrackingTableView(this);
    m_bottomViewWithButtons = new OPXBottomBarView(this);
    m_quickLook = new QPushButton(m_bottomViewWithButtons);
    m_addButton = new OPXColoredButton(m_bottomViewWithButtons);
    m_removeButton = new OPXColoredButton(m_bottomViewWithButtons);

    // What the interface would hold.
    m_tableView->setModel(m_model);
    // Only the name column gets the special cell; the others keep the view's default delegate,
    // which draws the check box and the plain text.
    m_tableView->setItemDelegateForColumn(TitleColumn, new QVLoginItemCell(m_tableView));
    m_tableView->setLoginItemDelegate(this);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // This stops editors from opening. The hide check box still toggles, because the delegate
    // handles that click as a mouse event and not as an edit.
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_tableView->horizontalHeader()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(HideColumn, QHeaderView::ResizeToContents);
    m_tableView->horizontalHeader()->setSectionResizeMode(StartsColumn, QHeaderView::ResizeToContents);
    m_tableView->setShowGrid(false);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_searchTextField->setObjectName(QStringLiteral("searchTextField"));
    m_searchTextField->setClearButtonEnabled(true);
    m_searchTextField->setPlaceholderText(tw::localizedString(QStringLiteral("Search")));
    // Provisional titles, so that layoutButtons() has something to measure before the localized
    // ones are set.
    m_addButton->setText(QStringLiteral("Add"));
    m_removeButton->setText(QStringLiteral("Remove"));
    m_addButton->makePurple();

    auto *toolbarLayout = new QHBoxLayout(m_toolbar);
    toolbarLayout->setContentsMargins(12, 6, 12, 6);
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(m_searchTextField);
    auto *bottom = new QHBoxLayout(m_bottomViewWithButtons);
    bottom->setContentsMargins(12, 8, 12, 8);
    bottom->addWidget(m_quickLook);
    bottom->addStretch(1);
    bottom->addWidget(m_addButton);
    bottom->addWidget(m_removeButton);
    m_titleView->setFixedHeight(kHeaderHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleView);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_tableView, 1);
    layout->addWidget(m_bottomViewWithButtons);

    // The Quick Look title, then the buttons laid out with the titles they
    // have so far (the column titles come from the model).
    m_quickLook->setText(tw::localizedString(QStringLiteral("Quick Look")));
    layoutButtons();

    // A new table has no selection, so Remove starts out disabled.
    setEnabledStateOfRemoveButton();

    // The escape is the Cyrillic letter that looks like a Latin x. Typing a plain x here would ask
    // for a different name.
    m_titleView->setLogoNamed(QStringLiteral("Login-themes128\u0445128"));
    m_titleView->setTitle(name());
    m_titleView->setSubtitle(tw::localizedString(QStringLiteral("StartUp Items second row title")));
    m_titleView->setInfo(tw::localizedString(QStringLiteral("StartUp Items third row title")));

    // Set after layoutButtons(), so the common minimum width comes from the provisional titles. It
    // is a lower bound only, and the layout may still give a button more room.
    m_addButton->setText(tw::localizedString(QStringLiteral("Add")));
    m_removeButton->setText(tw::localizedString(QStringLiteral("Remove")));

    connect(m_addButton, &QAbstractButton::clicked, this, &QVLoginItemPlugin::add);
    connect(m_removeButton, &QAbstractButton::clicked, this, &QVLoginItemPlugin::remove);
    connect(m_quickLook, &QAbstractButton::clicked, this, &QVLoginItemPlugin::quickLook);
    connect(m_searchTextField, &QLineEdit::textChanged, this, &QVLoginItemPlugin::controlTextDidChange);
    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would not watch that one.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QVLoginItemPlugin::setEnabledStateOfRemoveButton);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, &QVLoginItemPlugin::tableContextMenu);
}

QVLoginItemPlugin::~QVLoginItemPlugin()
{
    // Filterings still queued finish against the list before it goes.
    m_applySearchStringSerialQueue.reset();
    // The table must not read rows that are already gone.
    if (m_tableView) {
        // Left to the QObject base, the table would be deleted as a child only after this class's
        // members, including the row lists, were destroyed.
        m_tableView->setModel(nullptr);
        delete m_tableView;
    }
}

QString QVLoginItemPlugin::identifier() const
{
    return kOPXLoginItemsPluginIdentifier;
}

QString QVLoginItemPlugin::name() const
{
    return localized(QStringLiteral("22xx00xx22-name"));
}

QString QVLoginItemPlugin::iconName() const
{
    return QStringLiteral("Login_cleaner_plugin24x24");
}

QString QVLoginItemPlugin::screenName() const
{
    return QStringLiteral("StartUpItemsMain");
}

QAbstractTableModel *QVLoginItemPlugin::tableModel() const
{
    return m_model;
}

// Resizes the buttons to their titles, keeping the right edges of Quick Look and Add in place, and
// gives Add and Remove the width of the wider one. QRect::right() is left + width - 1, hence the +
// 1: a right edge of 99 and a width of 40 give x = 60, covering 60 to 99.
void QVLoginItemPlugin::layoutButtons()
{
    const int quickLookRight = m_quickLook->geometry().right();
    m_quickLook->adjustSize();
    m_quickLook->move(quickLookRight - m_quickLook->width() + 1, m_quickLook->y());

    const int addRight = m_addButton->geometry().right();
    m_addButton->sizeToFit();
    m_removeButton->sizeToFit();
    const int width = std::max(m_addButton->width(), m_removeButton->width());
    m_addButton->setMinimumWidth(width);
    m_removeButton->setMinimumWidth(width);
    m_addButton->resize(width, m_addButton->height());
    m_removeButton->resize(width, m_removeButton->height());
    m_addButton->move(addRight - width + 1, m_addButton->y());
}

// The helper is matched by its item name, the product by its display name without extension; both
// comparisons are exact. Uses m_list unchecked, so the caller must have made sure that there is
// one, as scan() does.
bool QVLoginItemPlugin::isOwnItem(const QString &item) const
{
    if (item == kOPXLoginHelperBundleIdentifier + QStringLiteral(".desktop"))
        return true;
    return withoutExtension(m_list->displayName(item)) == kOPXProductName;
}

// Filters on the calling thread, so both lists are consistent on return, but does not tell the
// model: callers follow with a reload or a dataChanged signal. Without a list the old rows stay as
// they are.
void QVLoginItemPlugin::scan()
{
    if (!m_list)
        return;
    QStringList kept;
    for (const QString &item : m_list->snapshot()) {
        if (!isOwnItem(item))
            kept.append(item);
    }
    m_loginItemsList = kept;
    applySearchString(m_searchTextField ? m_searchTextField->text() : QString());
    setEnabledStateOfRemoveButton();
}

// Filters at once, without the queue, and leaves the reload to the caller.
void QVLoginItemPlugin::applySearchString(const QString &text)
{
    ++m_filterGeneration; // a queued filtering of older rows is dropped
    QStringList names;
    // Display names are looked up only when there is a text to match. In both cases names must
    // keep the order and length of m_loginItemsList, because the filter answers with positions: 0
    // and 2 out of {a, b, c} give the rows {a, c}.
    if (!text.isEmpty() && m_list) {
        for (const QString &item : std::as_const(m_loginItemsList))
            names.append(m_list->displayName(item));
    } else {
        names = m_loginItemsList;
    }
    QStringList rows;
    for (const qsizetype index : QVLoginItemsFilter::apply(names, text))
        rows.append(m_loginItemsList.at(index));
    m_filteredLoginItemsList = rows;
}

// Filters off the main thread so that looking up the display names does not hold up typing. The
// rows on screen stay until the result comes back.
void QVLoginItemPlugin::controlTextDidChange()
{
    const QString text = m_searchTextField->text();
    if (!m_applySearchStringSerialQueue)
        m_applySearchStringSerialQueue = std::make_unique<tw::dispatch::SerialQueue>(kSearchQueueLabel);
    // With generations 5, 6 and 7 queued, each job still runs, but only the result of 7 is shown.
    // A scan() in the meantime raises the counter too, so a result built from older items is
    // dropped as well.
    const quint64 generation = ++m_filterGeneration;
    // The job gets its own copy of the items, as the main thread may replace m_loginItemsList
    // meanwhile. The list is passed as a bare pointer, which holds only because the destructor
    // ends the queue before m_list is destroyed.
    const QStringList items = m_loginItemsList;
    tw::SessionLoginItems *list = m_list.get();
    QPointer<QVLoginItemPlugin> self(this);
    m_applySearchStringSerialQueue->async([self, list, items, text, generation] {
        QStringList names;
        for (const QString &item : items)
            names.append(list ? list->displayName(item) : item);
        QStringList rows;
        for (const qsizetype index : QVLoginItemsFilter::apply(names, text))
            rows.append(items.at(index));
        tw::dispatch::mainAsync([self, rows, generation] {
            // Checked on the main thread, where the counter is also raised, so it needs no lock.
            // The tool may be gone by the time this runs.
            if (!self || self->m_filterGeneration != generation)
                return;
            self->m_filteredLoginItemsList = rows;
            self->reloadTableView();
        });
    });
}

void QVLoginItemPlugin::loginItemsChanged()
{
    scan();
    reloadTableView();
}

// Shows the rows as they stand, without scanning or filtering. The signal goes last, so listeners
// find the model already reset.
void QVLoginItemPlugin::reloadTableView()
{
    m_model->reload();
    postStatusScreenApplicationsSummaryChanged();
    emit tableReloaded();
}

void QVLoginItemPlugin::setEnabledStateOfRemoveButton()
{
    // Null while scan() runs from the constructor. The table is created before the button in
    // loadView(), so this test covers both.
    if (!m_removeButton)
        return;
    const bool selected = m_tableView->selectionModel() && m_tableView->selectionModel()->hasSelection();
    m_removeButton->setEnabled(selected);
}

// Any row outside the filtered list, such as the -1 used for "no row", gives an empty string,
// which callers treat as no item.
QString QVLoginItemPlugin::sharedFileListItemAtIndex(qint64 row) const
{
    if (row < 0 || row >= m_filteredLoginItemsList.size())
        return {};
    return m_filteredLoginItemsList.at(row);
}

QString QVLoginItemPlugin::selectedSharedFileListItem() const
{
    const QItemSelectionModel *selection = m_tableView ? m_tableView->selectionModel() : nullptr;
    if (!selection || !selection->hasSelection())
        return {};
    // The current row wins if it is selected. It need not be: a Ctrl-click that deselects a row
    // leaves it current. Then the last entry of selectedRows() is used, whose order is not
    // necessarily that of the table.
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row()))
        return sharedFileListItemAtIndex(current.row());
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? QString() : sharedFileListItemAtIndex(rows.constLast().row());
}

QString QVLoginItemPlugin::URLForSharedFileListItem(const QString &item) const
{
    if (item.isEmpty() || !m_list)
        return {};
    return m_list->resolve(item).value_or(QString());
}

void QVLoginItemPlugin::add()
{
    loadViewIfNeeded();
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), QStringLiteral("startupItemsAddButton"));
    if (!m_list)
        return;
    // Whether to insert after a selection is settled at the click, but which item that is gets
    // looked up once the panel has answered, since rows may have moved. If nothing is selected by
    // then, row stays -1 and the application goes first.
    const bool selectedAtClick = m_tableView->selectionModel()->hasSelection();
    QPointer<QVLoginItemPlugin> self(this);
    QVApplicationOpenPanel::chooseApplication(this, [self, selectedAtClick](const QString &path) {
        if (!self)
            return;
        qint64 row = -1;
        if (selectedAtClick) {
            const QString item = self->selectedSharedFileListItem();
            row = item.isEmpty() ? -1 : self->m_filteredLoginItemsList.indexOf(item);
        }
        self->insertApplication(path, selectedAtClick, row);
    });
    setEnabledStateOfRemoveButton();
}

void QVLoginItemPlugin::tableViewDidSelectedAddLoginItemButtonInCell(QVMouseTrackingTableView *, QVLoginItemCell *,
                                                                     qint64 row)
{
    if (!m_list)
        return;
    QPointer<QVLoginItemPlugin> self(this);
    QVApplicationOpenPanel::chooseApplication(this, [self, row](const QString &path) {
        if (!self)
            return;
        // Ignores the selection: the new item follows the row whose plus was clicked.
        self->insertApplication(path, true, row);
        self->setEnabledStateOfRemoveButton();
    });
}

void QVLoginItemPlugin::insertApplication(const QString &path, bool afterRow, qint64 row)
{
    if (!m_list)
        return;
    // The row is read when the panel ends; a row that is gone puts the item first.
    const QString after = afterRow ? sharedFileListItemAtIndex(row) : QString();
    // Listed under the application's own name, stored under its identity.
    m_list->insertURL(path, tw::applicationDisplayName(path), after);
    // The rescan decides what appears: an application whose name does not match the current search
    // text is in the list but not among the rows.
    scan();
    reloadTableView();
}

void QVLoginItemPlugin::remove()
{
    loadViewIfNeeded();
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("startupItemsRemoveButton"));
    QItemSelectionModel *selection = m_tableView->selectionModel();
    if (!selection->hasSelection()) {
        setEnabledStateOfRemoveButton();
        return;
    }
    QStringList items;
    // Collects names before anything is changed, because row numbers shift as items go. The walk
    // is from the bottom up, so selected rows 1 and 3 give the item of row 3 first.
    for (qint64 row = m_filteredLoginItemsList.size() - 1; row >= 0; --row) {
        if (selection->isRowSelected(int(row)))
            items.append(m_filteredLoginItemsList.at(row));
    }
    removeItems(items, [this] {
        // Runs after the rescan and reload, even if some items were refused; those stay listed but
        // are no longer selected.
        m_tableView->selectionModel()->clearSelection();
        setEnabledStateOfRemoveButton();
    });
}

void QVLoginItemPlugin::tableViewDidSelectedRemoveLoginItemButtonInCell(QVMouseTrackingTableView *,
                                                                        QVLoginItemCell *, qint64 row)
{
    if (row < 0 || !m_list)
        return;
    const QString item = sharedFileListItemAtIndex(row);
    // A row that is gone gives an empty list, not a list holding an empty name. The button is
    // refreshed by hand because a model reset clears the selection without emitting
    // selectionChanged.
    removeItems(item.isEmpty() ? QStringList() : QStringList{item}, [this] { setEnabledStateOfRemoveButton(); });
}

// Rescans and reloads before calling after, so that after sees the new rows.
void QVLoginItemPlugin::removeItems(const QStringList &items, const std::function<void()> &after)
{
    changeItems(
        items,
        [](tw::SessionLoginItems &list, const QString &item, tw::UserFileChange &change) {
            return list.moveToTrash(item, &change);
        },
        tw::localizedString(QStringLiteral("The login item could not be removed.")), [this, after] {
            scan();
            reloadTableView();
            after();
        });
}

// Tries change on each item, then hands over to OPXOwnCopyQuestion with one function that makes a
// pass and one that finishes. Take A, which succeeds, B, which needs an own copy, and C, which is
// refused: the first pass leaves B pending and C among the refusals. A second pass, with
// ownCopyAllowed set, tries B alone, and the alert at the end still names C.
void QVLoginItemPlugin::changeItems(const QStringList &items, const ItemChange &change, const QString &failureTitle,
                                    const std::function<void()> &after)
{
    // after() runs here too, so callers can rely on it to refresh their buttons.
    if (!m_list) {
        after();
        return;
    }
    // Every item is tried; those a link to a file not the user's is in the
    // way of wait for the one question, and are tried again only on OK.
    struct State {
        QStringList pending;
        QStringList refusals;
    };
    // Shared by both functions below, since the refusals of each pass must still be there when the
    // alert is built.
    auto state = std::make_shared<State>();
    state->pending = items;
    tw::SessionLoginItems *list = m_list.get();
    QPointer<QVLoginItemPlugin> self(this);
    OPXOwnCopyQuestion::run(
        [self, list, state, change](tw::UserFileChange &outcome) {
            // The tool owns the list, so this test has to come before any use of the bare list
            // pointer.
            if (!self)
                return false;
            QStringList links;
            // Empties pending while taking its items, so that this pass collects only what is
            // still blocked. The refusals are kept from pass to pass.
            const QStringList todo = std::exchange(state->pending, {});
            for (const QString &item : todo) {
                // A fresh record for each item keeps one item's reason or needsOwnCopy from
                // carrying over to the next; only the permission is passed on.
                tw::UserFileChange one;
                one.ownCopyAllowed = outcome.ownCopyAllowed;
                if (change(*list, item, one))
                    continue;
                if (one.needsOwnCopy) {
                    state->pending.append(item);
                    links.append(one.reason);
                } else if (!one.reason.isEmpty()) {
                    state->refusals.append(QStringLiteral("%1: %2").arg(list->displayName(item), one.reason));
                }
            }
            outcome.needsOwnCopy = !state->pending.isEmpty();
            outcome.reason = links.join(QLatin1Char(' '));
            return state->pending.isEmpty() && state->refusals.isEmpty();
        },
        [self, state, failureTitle, after](bool, const QString &) {
            if (!self)
                return;
            // Comes first, so the table is up to date when the alert opens. Items still pending,
            // as after a declined question, are not refusals and bring no alert.
            after();
            if (!state->refusals.isEmpty())
                QVAlertFactory::alertForMainAppWindowWithTitle(failureTitle, state->refusals.join(QLatin1Char('\n')));
        });
}

void QVLoginItemPlugin::quickLook()
{
    loadViewIfNeeded();
    // Opening a login item's target would start it: the items are shown in
    // the file manager instead.
    QList<int> rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // selectedRows() need not follow the table's order, so the rows are sorted to pass the paths
    // from top to bottom.
    std::sort(rows.begin(), rows.end());
    QStringList paths;
    for (const int row : std::as_const(rows)) {
        const QString path = URLForSharedFileListItem(sharedFileListItemAtIndex(row));
        // An item whose target is missing has no path and is skipped; if none is left, the file
        // manager is not opened.
        if (!path.isEmpty())
            paths.append(path);
    }
    if (!paths.isEmpty())
        tw::Workspace::shared()->activateFileViewerSelectingFiles(paths);
}

// Gives the menu at most one path, even when several rows are selected, and none if the target is
// missing.
QStringList QVLoginItemPlugin::pathsForMenuController(OPXTableMenuController *)
{
    const QString path = URLForSharedFileListItem(selectedSharedFileListItem());
    return path.isEmpty() ? QStringList() : QStringList{path};
}

void QVLoginItemPlugin::tableContextMenu(const QPoint &position)
{
    // For a scroll area this signal carries viewport coordinates, so the position goes to
    // indexAt() unchanged and is mapped to the screen through the viewport.
    const QModelIndex index = m_tableView->indexAt(position);
    // Clicking outside the selection selects just that row, while clicking inside it keeps a
    // selection of several rows.
    if (index.isValid() && !m_tableView->selectionModel()->isRowSelected(index.row()))
        m_tableView->selectRow(index.row());
    auto *menu = new OPXTableMenu(this);
    // popup() returns at once and each click makes a new menu, so the menu has to free itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setController(m_menuController);
    menu->popup(m_tableView->viewport()->mapToGlobal(position));
}
