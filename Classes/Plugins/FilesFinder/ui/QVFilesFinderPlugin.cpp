/*
 * Runs the screen where the user picks a preset in an outline, edits or reads how it searches, and
 * sees the files it found. The constructor loads the presets and makes the models; loadView later
 * builds the widgets, wires them and installs the observers, so some methods check for widgets
 * that don't exist yet. Selecting a preset passes its files to the results model and its
 * conditions to the editor, and edits flow back into custom presets. The scanning and removing
 * states drive the buttons and the progress strip. m_changingLock keeps the loading of the editor
 * from being taken for an edit.
 */
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"

#include "Classes/Plugins/FilesFinder/OPXFilesFinderFilterNamesFormatter.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderOutlineModel.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderResultsModel.h"
#include "Classes/Plugins/FilesFinder/ui/OPXHowToFilesFinderView.h"
#include "Classes/Plugins/FilesFinder/ui/QVPredicateEditor.h"
#include "Classes/Plugins/FilesFinder/HowTo/OPXFilesFinderHowToDataSource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Observe.h"
#include "Platform/Metadata/MetadataQuery.h"
#include "core/Analytics/OPXApplicationNotifications.h"
#include "core/OPXConstants.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXFormatterValidator.h"
#include "core/ui/Controls/OPXGradientToolbar.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXProgressViewAnimation.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

constexpr int kHeaderHeight = 126;

// A tree view whose group rows toggle on a click and are never selected.
class QVFilesFinderOutlineView : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    // Handles a press itself only on a row that can't be selected but has children: it flips the
    // expansion and skips the base class, so the selection stays as it was. Other presses, those
    // on blank space included, go on to QTreeView.
    void mousePressEvent(QMouseEvent *event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && !(model()->flags(index) & Qt::ItemIsSelectable) && model()->hasChildren(index)) {
            setExpanded(index, !isExpanded(index));
            return;
        }
        QTreeView::mousePressEvent(event);
    }
};

// Edits a custom preset's name in a field that takes only what the preset
// names formatter accepts.
class QVPresetNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class picks the editor from the value's type; for text that is a line edit, which
    // gets the validator. An editor of another type passes through unchanged. The field is the
    // validator's parent, so both are destroyed together.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *field = qobject_cast<QLineEdit *>(editor))
            field->setValidator(new OPXFormatterValidator(std::make_shared<OPXFilesFinderFilterNamesFormatter>(), field));
        return editor;
    }
};

} // namespace

QVFilesFinderPlugin::QVFilesFinderPlugin(QWidget *parent)
    : OPXPluginViewController(parent)
{
    // The presets are read now: the settings save writes them back whether
    // or not the tool was ever shown.
    m_model.createFilesFinderTree();
    m_outlineModel = new QVFilesFinderOutlineModel(&m_model, this);
    m_arrayController = new QVFilesFinderResultsModel(this);
    m_model.setRemoveResultsHandler([this](const QVChildFilesFinderCategory::Items &items) { removeFromList(items); });
    // Queued: the notification is posted while preferences are being set up,
    // and reading them back from inside that post would re-enter the set-up.
    tw::NotificationCenter::defaultCenter().addObserver(
        this, kOPXReloadNeedToCreateBackupsCheckBoxNotification, nullptr,
        [this](const tw::Notification &) { reloadNeedToCreateBackupsCheckBox(); }, true);
    // Copies the scanning state into the shared flags. The lambda holds its own copy of the
    // pointer, so it doesn't read the member through this.
    connect(this, &OPXPluginViewController::scanningChanged, this,
            [flags = m_flags](bool scanning) { flags->scanning.store(scanning); });
    // No scan has run yet, so there is none to wait for; startAnimations clears this and
    // stopAnimations sets it again.
    m_scaningStoppedInFact = true;
}

void QVFilesFinderPlugin::loadView()
{
    // The order matters: buildControls creates the widgets that the later calls use, and
    // awakeFromNib gives the editor its row templates before the editor's signals are connected,
    // so that set-up doesn't reach the handlers. The observers come last because their callbacks
    // touch the finished buttons.
    buildControls();
    awakeFromNib();

    // These three have nothing to act on until outlineViewSelectionDidChange sees a preset.
    m_scanButton->setEnabled(false);
    m_changeFolderButton->setEnabled(false);
    m_removeButton->setEnabled(false);
    m_viewWithProgressIndicator->setInfo(localized(QStringLiteral("Scanning\u2026 Please wait")));
    m_viewWithProgressIndicator->stopAnimation();

    connect(m_predicateEditor, &QVPredicateEditor::rowsDidChange, this, &QVFilesFinderPlugin::ruleEditorRowsDidChange);
    connect(m_predicateEditor, &QVPredicateEditor::predicateEdited, this, &QVFilesFinderPlugin::predicateEditorChanged);
    connectPresetCommands();
    connectList();
    connectResults();
    m_scanViewTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_topView->setLogoNamed(QStringLiteral("Files-finder128x128"));
    m_topView->setTitle(name());
    m_topView->setSubtitle(localized(QStringLiteral("Files Finder second row title")));
    m_topView->setInfo(localized(QStringLiteral("Files Finder third row title")));
    reloadNeedToCreateBackupsCheckBox();
    installObservers();
}

QVFilesFinderPlugin::~QVFilesFinderPlugin()
{
    // The alive flag drops before anything else is taken down, so code that checks it can tell
    // that the tool is going.
    m_flags->alive.store(false);
    if (m_metadataSearch) {
        // The query's finish runs tool code on its last worker: let it end first.
        m_metadataSearch->stop();
        // Blocks until the workers are done; without the stop above, the wait could last as long
        // as the whole search.
        m_metadataSearch->waitForWorkers();
    }
    // A detached table must not call back into a half-destroyed tool.
    if (m_scanViewTableView)
        m_scanViewTableView->setModel(nullptr);
}

// --- Identity ----------------------------------------------------------------

QString QVFilesFinderPlugin::identifier() const
{
    return kOPXFilesFinderPluginIdentifier;
}

QString QVFilesFinderPlugin::name() const
{
    return localized(QStringLiteral("1010xx00xx1010-name"));
}

QString QVFilesFinderPlugin::iconName() const
{
    return QStringLiteral("FilesFinder_cleaner_icon24x24");
}

QString QVFilesFinderPlugin::screenName() const
{
    // Without a preset the main screen's name is used. A preset whose subcategory is outside the
    // table gives an empty string instead.
    const auto preset = selectedFilesFinderCategory();
    if (!preset)
        return QStringLiteral("FilesFinderMain");
    return filesFinderScreenNameForSubcategory(preset->filesFinderSubcategory);
}

// The subcategory is the index into the list, so the order of the names must match the numbers
// that presets carry: 0 gives FilesFinderOldMovies, 13 gives FilesFinderCustom, and -1 or 14 gives
// an empty string.
QString QVFilesFinderPlugin::filesFinderScreenNameForSubcategory(qint32 subcategory)
{
    static const QStringList names = {
        QStringLiteral("FilesFinderOldMovies"),          QStringLiteral("FilesFinderAllMovies"),
        QStringLiteral("FilesFinder25LatestMovies"),     QStringLiteral("FilesFinderShortVideos"),
        QStringLiteral("FilesFinderOldMusic"),           QStringLiteral("FilesFinderOldest100"),
        QStringLiteral("FilesFinder50Latest"),           QStringLiteral("FilesFinderAudioBooks"),
        QStringLiteral("FilesFinderOldPhotos"),          QStringLiteral("FilesFinder50LargestDocuments"),
        QStringLiteral("FilesFinder50RecentDocuments"),  QStringLiteral("FilesFinder50LargestArchives"),
        QStringLiteral("FilesFinderApplications"),       QStringLiteral("FilesFinderCustom"),
    };
    return subcategory >= 0 && subcategory < names.size() ? names.at(subcategory) : QString();
}

// --- Building --------------------------------------------------------------------

void QVFilesFinderPlugin::buildControls()
{
    m_topView = new OPXPluginHeaderView(QSize(600, kHeaderHeight), this);

    // Left: the outline and its buttons.
    m_outlineView = new QVFilesFinderOutlineView(this);
    // The delegate is made a child of the view because setItemDelegate doesn't take ownership.
    m_outlineView->setItemDelegate(new QVPresetNameDelegate(m_outlineView));
    m_outlineView->setHeaderHidden(true);
    m_outlineView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_outlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_addButton = new QToolButton(this);
    m_addButton->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    m_addButton->setText(QStringLiteral("+"));
    m_removeButton = new QToolButton(this);
    m_removeButton->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    m_removeButton->setText(QStringLiteral("\u2212"));
    m_popUpButton = new QToolButton(this);
    m_popUpButton->setPopupMode(QToolButton::InstantPopup);
    auto *actions = new QMenu(m_popUpButton);
    // The texts serve as string table keys and are replaced in awakeFromNib; the object names stay
    // the same in each language, so the actions can be found by them.
    actions->addAction(QStringLiteral("Duplicate"))->setObjectName(QStringLiteral("duplicateAction"));
    actions->addAction(QStringLiteral("Rename"))->setObjectName(QStringLiteral("renameAction"));
    m_popUpButton->setMenu(actions);

    auto *outlineButtons = new QHBoxLayout;
    outlineButtons->setContentsMargins(0, 0, 0, 0);
    outlineButtons->addWidget(m_addButton);
    outlineButtons->addWidget(m_removeButton);
    outlineButtons->addWidget(m_popUpButton);
    outlineButtons->addStretch(1);
    auto *left = new QVBoxLayout;
    left->addWidget(m_outlineView, 1);
    left->addLayout(outlineButtons);

    // Right: the tab item's three views.
    m_tabViewItemForFiles = new QStackedWidget(this);
    m_tabViewItemForFiles->setObjectName(QStringLiteral("tabViewItemForFiles"));
    m_emptyView = new QWidget(m_tabViewItemForFiles);
    m_notCustomPresetsView = new OPXHowToFilesFinderView(m_tabViewItemForFiles);

    m_customPresetsView = new QWidget(m_tabViewItemForFiles);
    m_predicateEditor = new QVPredicateEditor;
    auto *editorScroll = new QScrollArea(m_customPresetsView);
    editorScroll->setWidgetResizable(true);
    // setWidget makes the scroll area the owner of the editor, which was created without a parent.
    editorScroll->setWidget(m_predicateEditor);
    m_limitLabel = new QLabel(m_customPresetsView);
    m_limitTextField = new QLineEdit(m_customPresetsView);
    m_limitTextField->setFixedWidth(80);
    auto *limitRow = new QHBoxLayout;
    limitRow->addWidget(m_limitLabel);
    limitRow->addWidget(m_limitTextField);
    limitRow->addStretch(1);
    auto *customLayout = new QVBoxLayout(m_customPresetsView);
    customLayout->addWidget(editorScroll, 1);
    customLayout->addLayout(limitRow);

    m_scanView = new QWidget(m_tabViewItemForFiles);
    m_scanViewTopView = new QWidget(m_scanView);
    m_popupSegmentedControl = new OPXThreeStatePopup(m_scanViewTopView);
    m_searchTextField = new QLineEdit(m_scanViewTopView);
    m_searchTextField->setObjectName(QStringLiteral("searchTextField"));
    m_searchTextField->setClearButtonEnabled(true);
    auto *topBand = new QHBoxLayout(m_scanViewTopView);
    topBand->setContentsMargins(4, 4, 4, 4);
    topBand->addWidget(m_popupSegmentedControl);
    topBand->addStretch(1);
    topBand->addWidget(m_searchTextField);
    m_scrollViewWithTableView = new QWidget(m_scanView);
    m_scanViewTableView = new QTableView(m_scrollViewWithTableView);
    // The model goes in before the column modes below: a header has no sections to size until a
    // model supplies them.
    m_scanViewTableView->setModel(m_arrayController);
    m_scanViewTableView->verticalHeader()->hide();
    // The check column as narrow as its box, names whole, the path taking the rest.
    QHeaderView *header = m_scanViewTableView->horizontalHeader();
    // The path is the model's last column, so stretching the last section is what widens it; a
    // column added after it would take the stretch instead.
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QVFilesFinderResultsModel::CheckColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(QVFilesFinderResultsModel::NameColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(QVFilesFinderResultsModel::SizeColumn, QHeaderView::ResizeToContents);
    // Cuts long texts in the middle, so that both the start of a path and the file name at its end
    // stay readable.
    m_scanViewTableView->setTextElideMode(Qt::ElideMiddle);
    m_emptyResultsLabel = new QLabel(localized(QStringLiteral("No files were found")), m_scrollViewWithTableView);
    m_emptyResultsLabel->setObjectName(QStringLiteral("emptyResultsLabel"));
    m_emptyResultsLabel->setAlignment(Qt::AlignCenter);
    m_emptyResultsLabel->hide();
    // The table and the label share one layout, and a hidden widget takes no room in it, so
    // showing one and hiding the other swaps them in place.
    auto *tableBand = new QVBoxLayout(m_scrollViewWithTableView);
    tableBand->setContentsMargins(0, 0, 0, 0);
    tableBand->addWidget(m_scanViewTableView);
    tableBand->addWidget(m_emptyResultsLabel);
    m_viewWithProgressIndicator = new OPXPluginProgressView(400, m_scanView);
    m_viewWithProgressIndicator->setFixedHeight(1);
    auto *scanLayout = new QVBoxLayout(m_scanView);
    scanLayout->setContentsMargins(0, 0, 0, 0);
    scanLayout->setSpacing(0);
    scanLayout->addWidget(m_scanViewTopView);
    scanLayout->addWidget(m_scrollViewWithTableView, 1);
    scanLayout->addWidget(m_viewWithProgressIndicator);

    // setCurrentWidget finds a page by its pointer, so it doesn't depend on this order; the first
    // page added is the one shown at the start.
    m_tabViewItemForFiles->addWidget(m_emptyView);
    m_tabViewItemForFiles->addWidget(m_notCustomPresetsView);
    m_tabViewItemForFiles->addWidget(m_customPresetsView);
    m_tabViewItemForFiles->addWidget(m_scanView);

    // Bottom bar.
    m_gradientBottomBarView = new OPXGradientToolbar(this);
    m_changeFolderButton = new OPXColoredButton(m_gradientBottomBarView);
    m_changeFolderButton->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
    m_changeFolderButton->setIconSize(QSize(18, 18));
    m_quickLookButton = new QPushButton(m_gradientBottomBarView);
    m_scanButton = new OPXColoredButton(m_gradientBottomBarView);
    m_scanViewRemoveButton = new OPXColoredButton(m_gradientBottomBarView);
    m_needToCreateBackupsCheckBox = new QCheckBox(m_gradientBottomBarView);
    auto *bar = new QHBoxLayout(m_gradientBottomBarView);
    bar->setContentsMargins(8, 6, 8, 6);
    bar->addWidget(m_changeFolderButton);
    bar->addWidget(m_quickLookButton);
    bar->addStretch(1);
    bar->addWidget(m_scanViewRemoveButton);
    bar->addSpacing(8);
    bar->addWidget(m_needToCreateBackupsCheckBox);
    bar->addWidget(m_scanButton);

    auto *middle = new QHBoxLayout;
    // The stretch is 1 to 3: when 1200 pixels are shared out, the outline side gets about 300 and
    // the tab area about 900.
    middle->addLayout(left, 1);
    middle->addWidget(m_tabViewItemForFiles, 3);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topView);
    layout->addLayout(middle, 1);
    layout->addWidget(m_gradientBottomBarView);
}

void QVFilesFinderPlugin::awakeFromNib()
{
    setCorrectStateOfCheckUncheckSegmentedControl();
    // The pull-down's face.
    m_popUpButton->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
    m_popUpButton->setIconSize(QSize(10, 10));

    // A view makes its selection model when it is given a model, so the connection below has to
    // come after this call. Setting another model later would replace the selection model and
    // leave the connection on the old one.
    m_outlineView->setModel(m_outlineModel);
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QVFilesFinderPlugin::outlineViewSelectionDidChange);
    m_tabViewItemForFiles->setCurrentWidget(m_emptyView);

    m_predicateEditor->setRowTemplates(creatAllRowTemplatesForPredicateEditor());
    m_predicateEditor->setCanRemoveAllRows(false);

    m_changeFolderButton->setText(localized(QStringLiteral("Change Folder")));
    m_limitLabel->setText(localized(QStringLiteral("Limit to")));
    m_scanViewRemoveButton->setText(localized(QStringLiteral("Remove")));
    m_needToCreateBackupsCheckBox->setText(localized(QStringLiteral("Create Backup")));
    m_quickLookButton->setText(localized(QStringLiteral("Quick Look")));
    m_gradientBottomBarView->setLineColor(QColor::fromRgbF(165 / 255.0f, 165 / 255.0f, 165 / 255.0f));
    m_gradientBottomBarView->setLineMask(3);
    // Each visible action is looked up by the text it holds now, which is then replaced, so this
    // must run just once: a second pass would look up the translation.
    for (QAction *action : m_popUpButton->menu()->actions()) {
        if (action->isVisible())
            action->setText(localized(action->text()));
    }
    // Runs after the captions are set, since it measures them.
    layoutButtons();
    m_scanButton->makePurple();
    m_notCustomPresetsView->howToStepsTableView()->setSpacing(0);
}

// Gives the scan button and the results' remove button one shared minimum width, the widest of the
// remove caption and the three scan titles, so that the bar doesn't shift when the title changes.
// With 80 for the remove caption and 60, 90 and 110 for the titles, both get 110.
void QVFilesFinderPlugin::layoutButtons()
{
    m_changeFolderButton->sizeToFit();
    m_scanViewRemoveButton->sizeToFit();
    int widest = m_scanViewRemoveButton->width();
    // The loop leaves its last title on the button, so Start Scan at the end of the list is also
    // the first caption.
    for (const char *title : {"Stop", "Rescan", "Start Scan"}) {
        m_scanButton->setText(localized(QString::fromLatin1(title)));
        m_scanButton->sizeToFit();
        widest = std::max(widest, m_scanButton->width());
    }
    m_scanButton->setMinimumWidth(widest);
    m_scanViewRemoveButton->setMinimumWidth(widest);
}

// --- Observers -------------------------------------------------------------------

void QVFilesFinderPlugin::initialize()
{
    OPXPluginViewController::initialize();
    // exchange returns the former value: false on the first call, which goes on to observe, and
    // true on later ones, which stop here so that the observer isn't added twice.
    if (std::exchange(m_observersInstalled, true))
        return;
    // The Status screen counts the applications anew once a removal ends.
    tw::observe(this, &OPXPluginViewController::isRemoving, &OPXPluginViewController::removingChanged, this,
                [](bool removing) {
                    if (!removing)
                        postStatusScreenApplicationsSummaryChanged();
                });
}

void QVFilesFinderPlugin::installObservers()
{
    using Tool = OPXPluginViewController;
    // A removal locks the controls when it starts. When it ends they are released first, and then
    // the outline is rebuilt with the same preset selected.
    tw::observe(this, &Tool::isRemoving, &Tool::removingChanged, this, [this](bool removing) {
        if (removing) {
            hideAllControlsBeforeRemoving();
            return;
        }
        showAllControlsAfterRemoving();
        reloadOutlineView();
    });
    // One button both starts and stops a scan, so its title follows the state. While
    // m_scanTitledOnce is unset, a false value gives Start Scan: the sequence false, true, false
    // gives Start Scan, Stop, Rescan.
    tw::observe(this, &Tool::isScanning, &Tool::scanningChanged, this, [this](bool scanning) {
        if (scanning) {
            m_scanButton->setText(localized(QStringLiteral("Stop")));
        } else if (!m_scanTitledOnce) {
            m_scanTitledOnce = true;
            m_scanButton->setText(localized(QStringLiteral("Start Scan")));
        } else {
            m_scanButton->setText(localized(QStringLiteral("Rescan")));
        }
    });
    // The passed value is ignored and both states are asked for, because the same lambda is
    // attached to both signals and the value alone doesn't say which state it belongs to.
    const auto updateRemoveButton = [this](bool) {
        m_removeButton->setEnabled(!isScanning() && !isRemoving() && hasSelectedObjects());
    };
    tw::observe(this, &Tool::isScanning, &Tool::scanningChanged, this, updateRemoveButton);
    tw::observe(this, &Tool::isRemoving, &Tool::removingChanged, this, updateRemoveButton);
    // A running scan doesn't disable the button, because that is when it serves as Stop.
    const auto updateScanButton = [this](bool) {
        m_scanButton->setEnabled(!isRemoving() && selectedFilesFinderCategory() != nullptr);
    };
    tw::observe(this, &Tool::isScanning, &Tool::scanningChanged, this, updateScanButton);
    tw::observe(this, &Tool::isRemoving, &Tool::removingChanged, this, updateScanButton);
}

// --- Shell hooks ---------------------------------------------------------------

void QVFilesFinderPlugin::pluginsViewDidAppear()
{
    // Files can be deleted while another tool is on screen, so the list is checked against the
    // disk when this one appears.
    cleanNonExistFilesInSelectedCategory();
}

void QVFilesFinderPlugin::pluginsViewDidDisappear()
{
    // Carries the editor's conditions into the preset when the view goes away, since
    // savePluginSettings writes the model and doesn't ask the editor.
    storeEditorPredicateInSelectedPreset();
}

void QVFilesFinderPlugin::savePluginSettings()
{
    tw::Error error;
    // A failed save is only logged; the caller isn't told.
    if (!m_model.savePluginSettings(&error))
        qWarning("The files finder presets could not be saved: %s", qPrintable(error.localizedDescription));
}

void QVFilesFinderPlugin::scanDidStart()
{
    setCorrectStateOfCheckUncheckSegmentedControl();
    QVPellamyPreferencesController::sharedInstance()->informGeneralSettingsControllerScanDidStart();
}

void QVFilesFinderPlugin::scanDidFinish()
{
    setCorrectStateOfCheckUncheckSegmentedControl();
    QVPellamyPreferencesController::sharedInstance()->informGeneralSettingsControllerScanDidFinish();
}

// --- The outline ------------------------------------------------------------------

QAbstractButton *QVFilesFinderPlugin::addButton() const
{
    return m_addButton;
}

QAbstractButton *QVFilesFinderPlugin::removeButton() const
{
    return m_removeButton;
}

// Rebuilds the outline, expands it and selects the same preset again by looking up its new index,
// as indexes from before the reload may no longer hold.
void QVFilesFinderPlugin::reloadOutlineView()
{
    const auto selected = selectedFilesFinderCategory();
    m_outlineModel->reload();
    m_outlineView->expandAll();
    if (selected) {
        // Without the blocker this selection would run outlineViewSelectionDidChange, which would
        // store the editor's conditions, reload the list and set the page anew, all for a preset
        // that hasn't changed.
        const QSignalBlocker blocker(m_outlineView->selectionModel());
        m_outlineView->selectionModel()->select(m_outlineModel->indexForPreset(selected), QItemSelectionModel::ClearAndSelect);
    }
}

void QVFilesFinderPlugin::back()
{
    m_tabViewItemForFiles->setCurrentWidget(m_notCustomPresetsView);
}

// Changing the selection emits selectionChanged, so outlineViewSelectionDidChange does the real
// work. If the preset is already selected, nothing changes and that handler doesn't run. A preset
// without a valid index is ignored.
void QVFilesFinderPlugin::selectPreset(const QVFilesFinderModel::PresetPtr &preset)
{
    const QModelIndex index = m_outlineModel->indexForPreset(preset);
    if (index.isValid())
        m_outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// Copies the editor's conditions into the selected preset. Nothing happens without a preset or
// before buildControls has made the editor, and an invalid predicate leaves the stored one as it
// was.
void QVFilesFinderPlugin::storeEditorPredicateInSelectedPreset()
{
    const auto preset = selectedFilesFinderCategory();
    if (!preset || !m_predicateEditor)
        return;
    // Only a custom preset's conditions can be edited.
    const auto group = preset->parent();
    if (!group || !group->isCustomPressets())
        return;
    const tw::Predicate predicate = m_predicateEditor->predicate();
    if (predicate.isValid())
        preset->setSearchPredicate(predicate);
}

void QVFilesFinderPlugin::outlineViewSelectionDidChange()
{
    // The preset being left keeps what the editor shows.
    storeEditorPredicateInSelectedPreset();
    // Cleared before the early return, so that selecting nothing, or a row without a preset,
    // leaves an empty list. The model's selected category and the page shown are not touched in
    // that case.
    setListContent({});
    const QModelIndexList rows = m_outlineView->selectionModel()->selectedIndexes();
    const auto preset = rows.isEmpty() ? nullptr : m_outlineModel->presetForIndex(rows.first());
    if (!preset)
        return;

    // Held to the end of the method. Loading the editor below may emit its change signals, which
    // lead to predicateEditorChanged; its tryLock then fails and it returns, so loaded conditions
    // aren't written back as an edit.
    QMutexLocker lock(&m_changingLock);
    // Must come before the clean-up below, which goes through removeFromList and so edits the
    // files of whichever preset is selected.
    m_model.setSelectedCategory(preset);
    track();
    m_scanButton->setEnabled(!isRemoving());
    const auto group = preset->parent();
    const bool custom = group && group->isCustomPressets();
    m_removeButton->setEnabled(custom);
    // The files have to be in the results model before the clean-up, since that walks the model's
    // content and not preset->files.
    setListContent(preset->files);
    m_predicateEditor->setObjectValue(preset->searchPredicate());
    cleanNonExistFilesInSelectedCategory();
    // Drops the steps of the preset shown before; they are filled again below only for a preset
    // outside the custom group.
    m_notCustomPresetsView->howToDataSource()->setLocalizedSteps({});
    m_tabViewItemForFiles->setCurrentWidget(m_emptyView);
    if (custom) {
        m_tabViewItemForFiles->setCurrentWidget(m_customPresetsView);
        m_limitTextField->setText(QString::number(preset->filesCountLimitOfSearch));
    } else {
        m_tabViewItemForFiles->setCurrentWidget(m_notCustomPresetsView);
        m_notCustomPresetsView->howToDataSource()->setLocalizedSteps(preset->arrayWithStringsThatExplainFilesSearching);
        m_notCustomPresetsView->filterDescriptionLabel()->setText(preset->localizedDescription);
    }
    // A preset that was already scanned shows its results instead of the page chosen above. So an
    // unscanned custom preset ends on the editor with Start Scan, and a scanned one on the results
    // with Rescan.
    if (preset->wasScaned)
        m_tabViewItemForFiles->setCurrentWidget(m_scanView);
    m_scanButton->setText(localized(preset->wasScaned ? QStringLiteral("Rescan") : QStringLiteral("Start Scan")));
    m_changeFolderButton->setEnabled(true);
}

void QVFilesFinderPlugin::ruleEditorRowsDidChange()
{
    predicateEditorChanged();
}

// Writes an edit into the selected custom preset at once; both editor signals end up here. It
// tries the lock instead of waiting, because a selection in progress holds it further up the same
// call chain and could not release it until this returns.
void QVFilesFinderPlugin::predicateEditorChanged()
{
    const auto preset = selectedFilesFinderCategory();
    const auto group = preset ? preset->parent() : nullptr;
    if (!group || !group->isCustomPressets())
        return;
    if (!m_changingLock.tryLock())
        return; // a selection is loading the editor
    const tw::Predicate predicate = m_predicateEditor->predicate();
    if (predicate.isValid())
        preset->setSearchPredicate(predicate);
    // 13 is the last index in filesFinderScreenNameForSubcategory, so an edited preset reports
    // FilesFinderCustom. It is set even when the predicate was invalid and not stored.
    preset->filesFinderSubcategory = 13;
    m_changingLock.unlock();
}

// --- The list ----------------------------------------------------------------------

void QVFilesFinderPlugin::setListContent(const QVChildFilesFinderCategory::Items &items)
{
    m_arrayController->setContent(items);
    setCorrectStateOfCheckUncheckSegmentedControl();
}

// The results model and the preset keep separate lists, so the items are removed from both;
// otherwise they would return when the preset is selected again and its files are loaded. The
// total size isn't updated here: the caller does that, as cleanNonExistFilesInSelectedCategory
// shows.
void QVFilesFinderPlugin::removeFromList(const QVChildFilesFinderCategory::Items &items)
{
    m_arrayController->removeItems(items);
    if (const auto preset = selectedFilesFinderCategory()) {
        for (const auto &item : items)
            preset->files.removeOne(item);
    }
}

void QVFilesFinderPlugin::cleanNonExistFilesInSelectedCategory()
{
    // Gathered first and removed in one go; when nothing is gone, the lists and the total size are
    // left alone.
    QVChildFilesFinderCategory::Items gone;
    for (const auto &item : m_arrayController->content()) {
        // exists follows a link and is false when the target is gone, so the second test keeps a
        // broken link in the list: the link itself is still on disk.
        if (!QFileInfo::exists(item->path()) && !QFileInfo(item->path()).isSymLink())
            gone.append(item);
    }
    if (gone.isEmpty())
        return;
    removeFromList(gone);
    updateTotalSize();
}

void QVFilesFinderPlugin::updateTotalSize()
{
    // The lock covers both the summing and the storing, so an older sum can't overwrite a newer
    // one.
    QMutexLocker lock(&m_totalSizeLock);
    setTotalSize(m_arrayController->totalSize());
}

bool QVFilesFinderPlugin::hasSelectedObjects() const
{
    // Selected here means ticked in the check column, not highlighted in the table.
    return m_arrayController->hasCheckedItems();
}

void QVFilesFinderPlugin::reloadNeedToCreateBackupsCheckBox()
{
    if (!m_needToCreateBackupsCheckBox)
        return; // read when the screens are made
    m_needToCreateBackupsCheckBox->setChecked(
        QVPellamyPreferencesController::sharedInstance()->needToCreateBackupsForFilesFinderPlugin());
}

// --- Control states ------------------------------------------------------------------

void QVFilesFinderPlugin::startAnimations()
{
    m_viewWithProgressIndicator->setIndeterminate(true);
    m_viewWithProgressIndicator->setInfo(localized(QStringLiteral("Scanning\u2026 Please wait")));
    m_viewWithProgressIndicator->startAnimation();
    // The scan button is left out because it works as Stop during a scan. The outline is locked so
    // that a click can't change the preset while it is being scanned.
    for (QWidget *control : std::initializer_list<QWidget *>{m_scanViewTableView, m_outlineView, m_searchTextField,
                                                             m_addButton, m_removeButton, m_popUpButton})
        control->setEnabled(false);
    m_scaningStoppedInFact = false;
    OPXProgressViewAnimation::showProgressView(m_viewWithProgressIndicator, m_scanViewTopView, m_scrollViewWithTableView, nullptr);
}

void QVFilesFinderPlugin::stopAnimations()
{
    m_scaningStoppedInFact = true;
    m_scanViewTableView->setEnabled(true);
    // installObservers reacts to this change by setting the scan and remove buttons. Keep it ahead
    // of the lines below, which set the same buttons again from the selected preset.
    setScanning(false);
    for (QWidget *control : std::initializer_list<QWidget *>{m_scanButton, m_outlineView, m_popupSegmentedControl,
                                                             m_changeFolderButton})
        control->setEnabled(true);
    // Follows the ticked results, so with nothing checked the button is off after a scan.
    m_scanViewRemoveButton->setEnabled(hasSelectedObjects());
    m_searchTextField->setEnabled(true);
    m_viewWithProgressIndicator->stopAnimation();
    m_addButton->setEnabled(true);
    const auto preset = selectedFilesFinderCategory();
    const auto group = preset ? preset->parent() : nullptr;
    // Only presets in the custom group can be removed; with no preset, or one from another group,
    // the button goes off.
    m_removeButton->setEnabled(group && group->isCustomPressets());
    m_popUpButton->setEnabled(true);
    OPXProgressViewAnimation::hideProgressView(m_viewWithProgressIndicator, m_scanViewTopView, m_scrollViewWithTableView, nullptr);
}

void QVFilesFinderPlugin::hideAllControlsBeforeRemoving()
{
    // Unlike a scan, a removal disables the scan button too, so it can't be stopped from there.
    for (QWidget *control : std::initializer_list<QWidget *>{m_changeFolderButton, m_popupSegmentedControl, m_scanButton,
                                                             m_scanViewRemoveButton, m_scanViewTableView, m_searchTextField,
                                                             m_addButton, m_removeButton, m_popUpButton})
        control->setEnabled(false);
    // A removal shows measured progress, so the bar starts at 0 and leaves the indeterminate style
    // of a scan.
    m_viewWithProgressIndicator->setProgress(0);
    m_viewWithProgressIndicator->setIndeterminate(false);
    m_viewWithProgressIndicator->setInfo(localized(QStringLiteral("Removing selected files\u2026")));
    m_viewWithProgressIndicator->startAnimation();
    m_needToCreateBackupsCheckBox->setEnabled(false);
    m_outlineView->setEnabled(false);
    OPXProgressViewAnimation::showProgressView(m_viewWithProgressIndicator, m_scanViewTopView, m_scrollViewWithTableView, nullptr);
}

void QVFilesFinderPlugin::showAllControlsAfterRemoving()
{
    // Releases what hideAllControlsBeforeRemoving locked, except m_scanViewRemoveButton, which is
    // not in this list and stays disabled here; stopAnimations sets it by the ticked results.
    for (QWidget *control : std::initializer_list<QWidget *>{m_needToCreateBackupsCheckBox, m_changeFolderButton,
                                                             m_popupSegmentedControl, m_scanButton, m_scanViewTableView,
                                                             m_searchTextField, m_addButton, m_removeButton, m_popUpButton})
        control->setEnabled(true);
    m_viewWithProgressIndicator->stopAnimation();
    m_viewWithProgressIndicator->setProgress(1.0);
    // Returns the bar to the indeterminate style that startAnimations uses.
    m_viewWithProgressIndicator->setIndeterminate(true);
    m_outlineView->setEnabled(true);
    OPXProgressViewAnimation::hideProgressView(m_viewWithProgressIndicator, m_scanViewTopView, m_scrollViewWithTableView, nullptr);
}
