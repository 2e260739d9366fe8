/*
 * Lists file extensions with their default applications as a background search finds them, and
 * lets the user filter the list and change a default. scan creates m_operation, whose callbacks
 * open the progress strip, feed batches into the model and finally reset the pointer; while it is
 * set, no second search starts. Filter buttons and the search text become predicates that the
 * model applies to its rows. A press on an edit button opens one chooser popover and marks its
 * row, and the popover's destruction undoes both.
 */
#include "Classes/Plugins/DefaultApps/ui/QVDefaultAppPlugin.h"

#include "Classes/Plugins/DefaultApps/QVDefaultAppFilter.h"
#include "Classes/Plugins/DefaultApps/ui/OPXDefaultAppEditViewController.h"
#include "Classes/Plugins/LoginItems/ui/QVApplicationOpenPanel.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/OPXOwnCopyQuestion.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXElidingButton.h"
#include "core/ui/Controls/OPXGradientToolbar.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Lists/OPXTableMenu.h"

#include <QAbstractTableModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kHeaderHeight = 126;
constexpr int kRowHeight = 39;
// Height at which the filter panel's opening animation ends.
constexpr int kFilterPanelHeight = 105;

void analytics(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

// Lower-cases everything first, so "From AppStore" becomes "From Appstore". Just white space
// starts a new word: in "(video" the bracket uses up the start and the v stays small.
QString capitalizedWords(const QString &text)
{
    QString result = text.toLower();
    bool start = true;
    for (QChar &c : result) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return result;
}
} // namespace

// The table's rows: the found objects that pass the filter, by extension.
class QVDefaultAppTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A flat table: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_arranged.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_arranged.size())
            return {};
        // Rows go through m_arranged, which holds positions in m_objects.
        const QVDefaultAppObject &object = m_objects.at(m_arranged.at(index.row()));
        if (role == OPXDefaultAppObjectRole)
            return QVariant::fromValue(object);
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? object.extension() : object.defaultAppName();
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return tw::localizedString(section == 0 ? QStringLiteral("extension") : QStringLiteral("application"));
    }

    // The predicates are left as they are, so a filter still set applies to objects added
    // afterwards.
    void clear()
    {
        beginResetModel();
        m_objects.clear();
        m_known.clear();
        m_arranged.clear();
        endResetModel();
    }
    // Takes one batch of the search. An object equal to one already known is skipped, so the first
    // one found stays; then the whole list is filtered and sorted again.
    void add(const QList<QVDefaultAppObject> &objects)
    {
        for (const QVDefaultAppObject &object : objects) {
            if (m_known.contains(object))
                continue;
            m_known.insert(object);
            m_objects.append(object);
        }
        rearrange();
    }
    void setPredicates(const QList<QVDefaultAppFilter::Predicate> &predicates)
    {
        m_predicates = predicates;
        rearrange();
    }
    // Rebuilds the rows inside a model reset, so views drop their selection. With txt, png and avi
    // found in that order and png filtered out, m_arranged is first 0, 2 and after sorting 2, 0,
    // which shows avi before txt. Equal extensions keep the order in which they were found.
    void rearrange()
    {
        beginResetModel();
        m_arranged.clear();
        for (qsizetype i = 0; i < m_objects.size(); ++i)
            if (QVDefaultAppFilter::passes(m_predicates, m_objects.at(i)))
                m_arranged.append(i);
        std::stable_sort(m_arranged.begin(), m_arranged.end(), [this](qsizetype a, qsizetype b) {
            return m_objects.at(a).extension().compare(m_objects.at(b).extension(), Qt::CaseInsensitive) < 0;
        });
        endResetModel();
    }
    // Gives a pointer into m_objects, so changes through it reach the stored object. It is null
    // for a row outside the filtered list, and must not be kept across add or clear, which can
    // move or remove the objects.
    QVDefaultAppObject *objectAt(int row)
    {
        return row >= 0 && row < m_arranged.size() ? &m_objects[m_arranged.at(row)] : nullptr;
    }
    // Both columns are reported because the edit colour fills both cells.
    void rowChanged(int row) { emit dataChanged(index(row, 0), index(row, 1)); }
    // Repaints the rows without filtering or sorting them again, so they keep their places after a
    // default was changed.
    void reloadAll() { emit dataChanged(index(0, 0), index(rowCount() - 1, 1)); }
    QList<QVDefaultAppObject> objects() const { return m_objects; }

private:
    // In the order found, whether or not the filter shows them.
    QList<QVDefaultAppObject> m_objects;
    // The objects already added, for the duplicate check in add.
    QSet<QVDefaultAppObject> m_known;
    // For each visible row, the position of its object in m_objects.
    QList<qsizetype> m_arranged;
    QList<QVDefaultAppFilter::Predicate> m_predicates;
};

// The model exists from here on, while the widgets are made in loadView, so tableModel and
// extensions can be called before the view is loaded.
QVDefaultAppPlugin::QVDefaultAppPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
    , m_menuController(new OPXTableMenuController(this))
    , m_model(new QVDefaultAppTableModel(this))
{
    m_menuController->setDataSource(this);
}

void QVDefaultAppPlugin::loadView()
{
    m_titleView = new OPXPluginHeaderView(QSize(600, kHeaderHeight), this);
    m_toolbarView = new OPXGradientToolbar(this);
    m_searchTextField = new QLineEdit(m_toolbarView);
    m_refreshButton = new QPushButton(m_toolbarView);
    m_clearAllFilters = new QPushButton(this);
    m_showFilterButton = new QPushButton(m_toolbarView);
    m_filterPanel = new QWidget(this);
    m_filterTypesBox = new QGroupBox(m_filterPanel);
    m_filterKindBox = new QGroupBox(m_filterPanel);
    m_tableView = new QTableView(this);
    m_progressView = new OPXPluginProgressView(600, this);
    m_numberTextLabel = new QLabel(m_toolbarView);
    m_numberLabel = new QLabel(m_toolbarView);

    // Filter buttons carry their bit in the "tag" property. In a narrow
    // window their titles end in "…" rather than lose both ends.
    const auto addButtons = [](QGroupBox *box, const QStringList &names) {
        auto *layout = new QHBoxLayout(box);
        for (int i = 0; i < names.size(); ++i) {
            auto *button = new OPXElidingButton(box);
            button->setObjectName(names.at(i));
            button->setCheckable(true);
            // Tags run from 1 to 3 in each box, so the first button stands for bit 1 (mask value
            // 2) and bit 0 stays unused.
            button->setProperty("tag", i + 1);
            layout->addWidget(button);
        }
    };
    // The order matters: updateLocalization assigns the titles by index.
    addButtons(m_filterTypesBox, {QStringLiteral("imagesButton"), QStringLiteral("moviesButton"), QStringLiteral("documentsButton")});
    addButtons(m_filterKindBox, {QStringLiteral("appStoreButton"), QStringLiteral("applesButton"), QStringLiteral("witoutAppButton")});
    auto *filterLayout = new QHBoxLayout(m_filterPanel);
    filterLayout->addWidget(m_filterTypesBox);
    filterLayout->addWidget(m_filterKindBox);
    filterLayout->addStretch(1);
    filterLayout->addWidget(m_clearAllFilters, 0, Qt::AlignBottom);
    // Sets minimum and maximum height to 0, the closed state from which showFilters raises the
    // maximum.
    m_filterPanel->setFixedHeight(0);
    m_filterPanel->hide();

    m_tableView->setModel(m_model);
    // The table does not own its delegates, so each gets the table as its parent.
    m_tableView->setItemDelegateForColumn(0, new OPXDefaultAppExtensionCell(m_tableView));
    auto *applicationCell = new OPXDefaultAppApplicationCell(m_tableView);
    applicationCell->setTableDelegate(this);
    m_tableView->setItemDelegateForColumn(1, applicationCell);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setColumnWidth(0, 260);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_showFilterButton->setCheckable(true);
    m_searchTextField->setClearButtonEnabled(true);
    m_progressView->setIndeterminate(true);
    m_progressView->setFixedHeight(1);

    auto *toolbar = new QHBoxLayout(m_toolbarView);
    toolbar->setContentsMargins(12, 6, 12, 6);
    toolbar->addWidget(m_showFilterButton);
    toolbar->addWidget(m_numberTextLabel);
    toolbar->addWidget(m_numberLabel);
    toolbar->addStretch(1);
    toolbar->addWidget(m_refreshButton);
    toolbar->addWidget(m_searchTextField);
    m_titleView->setFixedHeight(kHeaderHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleView);
    layout->addWidget(m_toolbarView);
    layout->addWidget(m_progressView);
    layout->addWidget(m_filterPanel);
    layout->addWidget(m_tableView, 1);

    // Needs every widget and filter button created above, since it sets their titles by index.
    updateLocalization();

    connect(m_refreshButton, &QPushButton::clicked, this, &QVDefaultAppPlugin::refresh);
    // clicked comes from a press, not from setChecked, so the setChecked calls in showFilters,
    // clearAllFilters and layoutShowFilterButton do not lead back into these slots.
    connect(m_showFilterButton, &QPushButton::clicked, this, [this](bool on) { showFilters(on); });
    connect(m_clearAllFilters, &QPushButton::clicked, this, &QVDefaultAppPlugin::clearAllFilters);
    for (QAbstractButton *button : typeButtons() + kindButtons())
        connect(button, &QAbstractButton::clicked, this, &QVDefaultAppPlugin::updateFilters);
    connect(m_searchTextField, &QLineEdit::textChanged, this, &QVDefaultAppPlugin::updateFilters);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        // Below the last row indexAt gives an invalid index with row -1, for which
        // pathsForMenuController finds no object and returns no paths.
        m_menuController->setProperty("clickedRow", m_tableView->indexAt(position).row());
        auto *menu = new OPXTableMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setController(m_menuController);
        menu->popup(m_tableView->viewport()->mapToGlobal(position));
    });
}

QVDefaultAppPlugin::~QVDefaultAppPlugin()
{
    if (m_popover) {
        // Disconnected first, otherwise deleting the popover would call popoverDidClose on a tool
        // that is being destroyed.
        disconnect(m_popover, nullptr, this, nullptr);
        delete m_popover;
    }
    // A search ends with its tool, so nothing of it (the walker the tool gave
    // it included) runs on after the tool has gone. A running one stops at
    // its next path and is waited for (it never waits on the main thread);
    // one still queued is only cancelled: it then skips its work, or, when it
    // started just now, sees the cancel before it makes a walker. Waiting for
    // a queued one could wait for other tools' long work on the shared queue.
    if (m_operation) {
        // The delegate is removed before the cancel, so the ending search has no tool to report
        // to.
        m_operation->setDelegate(nullptr);
        m_operation->cancel();
        if (m_operation->isExecuting())
            m_operation->waitUntilFinished();
    }
}

QString QVDefaultAppPlugin::identifier() const
{
    return kOPXDefaultAppsPluginIdentifier;
}

QString QVDefaultAppPlugin::name() const
{
    return localized(QStringLiteral("33xx00xx33-name"));
}

QString QVDefaultAppPlugin::iconName() const
{
    return QStringLiteral("DefaultApplications_cleaner_plugin24x24");
}

QString QVDefaultAppPlugin::screenName() const
{
    return QStringLiteral("DefaultApplicationMain");
}

QAbstractItemModel *QVDefaultAppPlugin::tableModel() const
{
    return m_model;
}

// The whole result of the search, not just the rows that pass the filter.
QList<QVDefaultAppObject> QVDefaultAppPlugin::extensions() const
{
    return m_model->objects();
}

// Empty until loadView has made the box. Direct children come in the order they were created, on
// which the titles by index rely.
QList<QAbstractButton *> QVDefaultAppPlugin::typeButtons() const
{
    if (!m_filterTypesBox)
        return {};
    return m_filterTypesBox->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<QAbstractButton *> QVDefaultAppPlugin::kindButtons() const
{
    if (!m_filterKindBox)
        return {};
    return m_filterKindBox->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
}

// Null while no chooser is open.
OPXDefaultAppEditViewController *QVDefaultAppPlugin::editViewController() const
{
    return m_popover ? m_popover->findChild<OPXDefaultAppEditViewController *>() : nullptr;
}

void QVDefaultAppPlugin::updateLocalization()
{
    OPXMakeLinkButton(m_refreshButton, tw::localizedString(QStringLiteral("Refresh")), Qt::AlignRight);
    OPXMakeLinkButton(m_clearAllFilters, tw::localizedString(QStringLiteral("Clear all filters")), Qt::AlignRight);
    m_filterTypesBox->setTitle(tw::localizedString(QStringLiteral("Type")).toUpper());
    m_filterKindBox->setTitle(tw::localizedString(QStringLiteral("Relevance")).toUpper());
    const QStringList typeTitles{QStringLiteral("pictures"), QStringLiteral("video"), QStringLiteral("documents")};
    const QStringList kindTitles{QStringLiteral("From AppStore"), QStringLiteral("From Apple"), QStringLiteral("Without application")};
    // Button i of each box gets title i, so the third kind button, witoutAppButton, reads "Without
    // Application" when the text is not translated.
    for (int i = 0; i < 3; ++i) {
        typeButtons().at(i)->setText(capitalizedWords(tw::localizedString(typeTitles.at(i))));
        kindButtons().at(i)->setText(capitalizedWords(tw::localizedString(kindTitles.at(i))));
    }
    m_numberTextLabel->setText(tw::localizedString(QStringLiteral("Number of file extensions:")));
    m_progressView->setInfo(tw::localizedString(QStringLiteral("Gathering system information… Please wait")));
    // The escape is the Cyrillic letter that looks like an x; a typed Latin x would make a
    // different image name.
    m_titleView->setLogoNamed(QStringLiteral("Default-appl128\u0445128"));
    m_titleView->setTitle(name());
    m_titleView->setSubtitle(tw::localizedString(QStringLiteral("Default Application second row title")));
    m_titleView->setInfo(tw::localizedString(QStringLiteral("Default Application third row title")));
    layoutShowFilterButton();
}

// Runs through both titles once so that the minimum width covers the wider one, and ends unchecked
// with "Show filters". The panel itself is not touched.
void QVDefaultAppPlugin::layoutShowFilterButton()
{
    m_showFilterButton->setChecked(true);
    updateShowFilterButtonTitle();
    m_showFilterButton->setChecked(false);
    updateShowFilterButtonTitle();
}

void QVDefaultAppPlugin::updateShowFilterButtonTitle()
{
    const int before = m_showFilterButton->sizeHint().width();
    const bool on = m_showFilterButton->isChecked();
    m_showFilterButton->setText(tw::localizedString(on ? QStringLiteral("Hide filters") : QStringLiteral("Show filters")));
    m_showFilterButton->setIcon(QIcon::fromTheme(on ? QStringLiteral("go-up") : QStringLiteral("go-down")));
    const int after = m_showFilterButton->sizeHint().width();
    // The minimum can grow but not shrink, so the toolbar does not shift when the title changes:
    // widths of 90 before and 84 after leave a minimum of 90.
    m_showFilterButton->setMinimumWidth(std::max({before, after, m_showFilterButton->minimumWidth()}));
}

void QVDefaultAppPlugin::showFilters(bool on)
{
    analytics(QStringLiteral("defaultApplicationFilterDropdownButton"));
    m_showFilterButton->setChecked(on);
    auto *animation = new QPropertyAnimation(m_filterPanel, "maximumHeight", m_filterPanel);
    animation->setDuration(100);
    // Starts from the height on screen, so a panel that is partly open moves on from there instead
    // of jumping.
    animation->setStartValue(m_filterPanel->isVisible() ? m_filterPanel->height() : 0);
    animation->setEndValue(on ? kFilterPanelHeight : 0);
    m_filterPanel->setMinimumHeight(0);
    // Shown for closing as well, as the movement has to be seen; the finished handler hides the
    // panel once it has shrunk to 0.
    m_filterPanel->setVisible(true);
    connect(animation, &QPropertyAnimation::finished, m_filterPanel, [this, on] { m_filterPanel->setVisible(on); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    updateShowFilterButtonTitle();
}

// The first appearance starts the search; later ones just raise the priority of a search that is
// still running. The priority is set after scan, which chooses its own from isVisible.
void QVDefaultAppPlugin::pluginsViewDidAppear()
{
    if (isFirstScan())
        scan();
    if (m_operation)
        m_operation->setThreadPriority(0.5);
}

// A running search goes on while the tool is hidden, at a lower priority.
void QVDefaultAppPlugin::pluginsViewDidDisappear()
{
    if (m_operation)
        m_operation->setThreadPriority(0.1);
}

void QVDefaultAppPlugin::refresh()
{
    analytics(QStringLiteral("defaultApplicationRefreshLabel"));
    scan();
}

void QVDefaultAppPlugin::scan()
{
    // Two whole-disk walks at once help nobody: a running search ends first.
    if (m_operation)
        return;
    // The search fills the screen and shows its progress there.
    loadViewIfNeeded();
    OPXPluginViewController::scan();
    m_scanStart = QDateTime::currentDateTimeUtc();
    if (m_showFilterButton->isChecked())
        showFilters(false);
    // Must come before the model is cleared: it finds the marked row by its number and switches
    // off the edit state there.
    cancelCurrentEditing();
    m_model->clear();
    m_operation = OPXDefaultAppEnumeratorSearch::searchOperationWithQueue(&secondaryQueue());
    // The delegate, engine and priority are set before searchInScope starts the search.
    m_operation->setDelegate(this);
    // OPXApplicationsSearchEngine is used unless an engine was set in m_engineClass.
    m_operation->setSearchAlgorithmClass(m_engineClass ? m_engineClass : OPXSearchEngineClass(&OPXApplicationsSearchEngine::searchEngineWithURL));
    m_operation->setThreadPriority(isVisible() ? 0.5 : 0.1);
    // Enabled again in defaultApplicationsDidEndSearching.
    m_refreshButton->setEnabled(false);
    m_operation->searchInScope(m_searchRoot);
}

// Tells the preferences about the search; when there is no shared preferences controller this does
// nothing, and so does scanDidFinish.
void QVDefaultAppPlugin::scanDidStart()
{
    if (auto *preferences = QVPellamyPreferencesController::sharedInstance())
        preferences->informGeneralSettingsControllerScanDidStart();
}

void QVDefaultAppPlugin::scanDidFinish()
{
    if (auto *preferences = QVPellamyPreferencesController::sharedInstance())
        preferences->informGeneralSettingsControllerScanDidFinish();
}

void QVDefaultAppPlugin::startScanning()
{
    m_progressView->startAnimation();
    m_progressView->setFixedHeight(57);
}

void QVDefaultAppPlugin::stopScanning()
{
    m_progressView->stopAnimation();
    m_progressView->setFixedHeight(1);
}

void QVDefaultAppPlugin::defaultApplicationsWillBeginSearching()
{
    startScanning();
    scanDidStart();
    // Empties the predicates before the first batch comes in, so a filter from before the search
    // does not hide what is found.
    clearAllFilters();
    m_searchTextField->setEnabled(false);
    setScanning(true);
}

void QVDefaultAppPlugin::defaultAppDidFindApp(const QList<QVDefaultAppObject> &objects)
{
    m_model->add(objects);
}

void QVDefaultAppPlugin::defaultApplicationsDidEndSearching()
{
    stopScanning();
    scanDidFinish();
    m_searchTextField->setEnabled(true);
    // Cleared before searchEnded is emitted, so a slot of that signal can call scan and get past
    // its check for a running search.
    m_operation.reset();
    m_refreshButton->setEnabled(true);
    // Counts the extensions found, not the rows left by a filter.
    m_numberLabel->setText(QString::number(quint64(m_model->objects().size())));
    setScanning(false);
    // Milliseconds become seconds: 2500 is reported as 2.5.
    trackTiming(QStringLiteral("Application data"), QStringLiteral("application summary info"),
                QStringLiteral("first load"), double(lastScanDate().msecsTo(QDateTime::currentDateTime())) / 1000.0);
    emit searchEnded();
}

// Builds one bit per checked button: tags 1 and 3 checked give 2 + 8 = 10, none checked gives 0. A
// button without the property reads as tag 0.
quint64 QVDefaultAppPlugin::makeFilterTypeForButtons(const QList<QAbstractButton *> &buttons)
{
    quint64 mask = 0;
    for (QAbstractButton *button : buttons) {
        const int tag = button->property("tag").toInt();
        // Shifting a 64-bit value by a negative count or by more than 63 is undefined in C++.
        if (tag < 0 || tag > 63)
            continue;
        if (button->isChecked())
            mask |= quint64(1) << tag;
        else
            mask &= ~(quint64(1) << tag);
    }
    return mask;
}

void QVDefaultAppPlugin::updateFilters()
{
    applyFilterWithFileType(makeFilterTypeForButtons(typeButtons()), makeFilterTypeForButtons(kindButtons()),
                            m_searchTextField->text());
}

void QVDefaultAppPlugin::applyFilterWithFileType(quint64 typeMask, quint64 kindMask, const QString &searchString)
{
    const auto predicates = QVDefaultAppFilter::predicates(typeMask, kindMask, searchString);
    QPointer<QVDefaultAppPlugin> self(this);
    // The predicates are built at once and applied later on the main thread, by which time the
    // tool may be gone, hence the guarded pointer. filtersApplied follows when the rows are
    // already rearranged.
    tw::dispatch::mainAsync([self, predicates] {
        if (!self)
            return;
        self->m_model->setPredicates(predicates);
        emit self->filtersApplied();
    });
}

// Works at once, unlike updateFilters: unchecking from code emits no clicked, so the model is
// given its empty predicates here directly, and filtersApplied is not emitted.
void QVDefaultAppPlugin::clearAllFilters()
{
    for (QAbstractButton *button : typeButtons() + kindButtons())
        button->setChecked(false);
    m_model->setPredicates({});
}

void QVDefaultAppPlugin::tableViewDidSelectedButtonInCell(QAbstractItemView *, OPXDefaultAppApplicationCell *, qint64 row)
{
    // m_chooserOpen allows one chooser at a time; popoverDidClose clears it. The row check also
    // lets displayEditPopoverForObject use the row's object without testing for null.
    if (row < 0 || row >= m_model->rowCount() || m_chooserOpen)
        return;
    m_chooserOpen = true;
    const QRect cell = m_tableView->visualRect(m_model->index(int(row), 1));
    // QRect::right is the last column inside the rectangle, hence the + 1: a cell from 260 to 659
    // gives a strip from 621 to 659, 39 wide.
    const QRect strip(cell.right() - 39 + 1, cell.top(), 39, cell.height());
    displayEditPopoverForObject(int(row), strip);
    editIndexDidClicked(int(row));
}

void QVDefaultAppPlugin::displayEditPopoverForObject(int row, const QRect &fromFrame)
{
    analytics(QStringLiteral("defaultApplicationEditAssociation"));
    // A copy, because the handlers below outlive this call and the model may be cleared or
    // rearranged before they run. The row must be valid.
    const QVDefaultAppObject object = *m_model->objectAt(row);
    // A popup closes on a press outside it, and closing deletes it together with the chooser, its
    // child.
    auto *popover = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *chooser = new OPXDefaultAppEditViewController(popover);
    chooser->setDefaultObject(object);
    QPointer<QVDefaultAppPlugin> self(this);
    chooser->setChooseOtherHandler([self, object] {
        if (self)
            self->openOtherApplication(object);
    });
    chooser->setUpdateDefaultAppForExtensionHandler(
        [self, object](const QString &path, const QString &, tw::UserFileChange &change) {
            // The change is made on a temporary copy, as the captured object is const inside the
            // lambda. It does not need the tool; repainting the rows does.
            const bool made = QVDefaultAppObject(object).setDefaultApplicationPath(path, change);
            if (self)
                self->m_model->reloadAll();
            return made;
        });
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chooser);
    // Taken after setDefaultObject, which may have widened the chooser for a long title.
    popover->resize(chooser->size());
    // Tied to destruction rather than to a button, so the row's edit state and m_chooserOpen are
    // reset however the popover goes away.
    connect(popover, &QObject::destroyed, this, [self] {
        if (self)
            self->popoverDidClose();
    });
    // Opens to the left of the strip, moved inside the screen's free area
    // where it would reach past an edge (a row near the bottom).
    const QPoint anchor = m_tableView->viewport()->mapToGlobal(fromFrame.topLeft());
    // The popover's right edge meets the strip's left edge and their middles line up: with the
    // anchor at 800, 500, a strip 39 high and a popover of 360 by 260, the corner is at 440, 389.
    const QRect frame(QPoint(anchor.x() - popover->width(), anchor.y() + fromFrame.height() / 2 - popover->height() / 2),
                      popover->size());
    const QScreen *screen = m_tableView->screen();
    popover->move(OPXAlert::placedInside(frame, screen ? screen->availableGeometry() : QRect()));
    m_popover = popover;
    popover->show();
}

void QVDefaultAppPlugin::popoverDidClose()
{
    cancelCurrentEditing();
    m_chooserOpen = false;
}

// Keeps at most one row marked through m_lastEditIndex. A click on 3 marks it; a click on 5 then
// unmarks 3 and marks 5; a second click on 5 unmarks it and leaves none.
void QVDefaultAppPlugin::editIndexDidClicked(std::optional<int> row)
{
    if (!row)
        return;
    if (m_lastEditIndex == row) {
        invertEditStateOfRow(*row);
        m_lastEditIndex.reset();
        return;
    }
    if (m_lastEditIndex)
        invertEditStateOfRow(*m_lastEditIndex);
    invertEditStateOfRow(*row);
    m_lastEditIndex = row;
}

// Passing the marked row itself takes the branch for a repeated click, which unmarks it. With no
// row marked the argument is empty and nothing happens.
void QVDefaultAppPlugin::cancelCurrentEditing()
{
    editIndexDidClicked(m_lastEditIndex);
}

// Flips the flag on the object stored in the model, then has the row repainted. A row that no
// longer exists is ignored.
void QVDefaultAppPlugin::invertEditStateOfRow(int row)
{
    if (QVDefaultAppObject *object = m_model->objectAt(row)) {
        object->setIsEditingNow(!object->isEditingNow());
        m_model->rowChanged(row);
    }
}

// Asks for an application and makes it the default of the given object. The closures hold a copy
// of that object, so they do not depend on the popover it came from.
void QVDefaultAppPlugin::openOtherApplication(const QVDefaultAppObject &object)
{
    QPointer<QVDefaultAppPlugin> self(this);
    QVApplicationOpenPanel::chooseApplication(this, [self, object](const QString &path) {
        // Without a chosen path nothing is changed and no alert appears.
        if (path.isEmpty())
            return;
        // The row shows the default that took; a link to a file that is not
        // the user's in the way is asked about, and a change not made says why.
        OPXOwnCopyQuestion::run(
            [object, path](tw::UserFileChange &change) {
                return QVDefaultAppObject(object).setDefaultApplicationPath(path, change);
            },
            [self](bool made, const QString &reason) {
                // The rows are repainted whether or not the change was made, if the tool still
                // exists; the alert below does not need the tool.
                if (self)
                    self->m_model->reloadAll();
                if (!made && !reason.isEmpty())
                    QVAlertFactory::alertForMainAppWindowWithTitle(
                        QStringLiteral("The default application could not be changed."), reason);
            });
    });
}

QStringList QVDefaultAppPlugin::pathsForMenuController(OPXTableMenuController *controller)
{
    const QVariant clicked = controller ? controller->property("clickedRow") : QVariant();
    // Without a controller, or before a context menu has set the property, the row is -1 and the
    // list is empty. An extension without a default application also gives an empty list.
    const int row = clicked.isValid() ? clicked.toInt() : -1;
    QVDefaultAppObject *object = m_model->objectAt(row);
    if (!object)
        return {};
    const QString path = object->defaultApplicationPath();
    return path.isEmpty() ? QStringList() : QStringList{path};
}
