/*
 * Keeps the shredder's list in step with its controls and leads a press of Shred to the delegate,
 * which receives the paths to process. Paths from the panel or a drop go through addPaths, which
 * splits them by the engine's verdict into rows added at once and rows shown in the review sheet;
 * those accepted there return through addPathsForced. Changes to the list end in updateView, which
 * derives the check control, the Shred button, the summary and the reported size from the array
 * controller. m_starting locks the list during a start, and m_currentSheetController tells whether
 * a review sheet is holding drops off.
 */
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginListViewController.h"

#include "Classes/Plugins/Shredder/OPXShredderArrayAdditions.h"
#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "Classes/Plugins/Shredder/OPXShredderFormat.h"
#include "Classes/Plugins/Shredder/OPXShredderPluginPreferences.h"
#include "Classes/Plugins/Shredder/ui/OPXSecureLevelPopUpButton.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderOpenPanel.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginTableView.h"
#include "Common/LUNByteCountFormatter.h"
#include "Common/LUNUtil.h"
#include "Platform/Desktop/ui/QuickLook.h"
#include "Platform/Desktop/ui/QuickLookFollower.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/ui/Alerts/OPXAlert.h"
#include "core/ui/Alerts/QVAlertFactory.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}

void trackInteraction(const QString &label, const QVariant &value = {})
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label, value);
}

} // namespace

// Members are built in the order the class declares them: the array controller before the model
// that takes it, and the drop view before the table placed inside it. No delegate is set yet, so
// the updateView at the end reports no size.
OPXShredderPluginListViewController::OPXShredderPluginListViewController(QWidget *parent)
    : QWidget(parent),
      m_arrayController(new OPXShredderArrayController(this)),
      m_menuController(new OPXTableMenuController(this)),
      m_dropView(new OPXDraggingDestinationView(this)),
      m_titleView(new OPXPluginHeaderView(QSize(600, OPXPluginHeaderView::kHeight), this)),
      m_model(new OPXShredderTableModel(m_arrayController,
                                        {QStringLiteral("Check"), QStringLiteral("Icon"), QStringLiteral("Title"),
                                         QStringLiteral("Path"), QStringLiteral("Kind"), QStringLiteral("Size"),
                                         QStringLiteral("Reason")},
                                        this)),
      m_tableView(new OPXShredderPluginTableView(m_dropView)),
      m_checkControl(new OPXThreeStatePopup(this)),
      m_addButton(new QPushButton(this)),
      m_removeButton(new QPushButton(this)),
      m_removeAllButton(new QPushButton(this)),
      m_quickLookButton(new QPushButton(this)),
      m_startOverButton(new OPXColoredButton(this)),
      m_secureLevelButton(new OPXSecureLevelPopUpButton(this)),
      m_shredButton(new OPXColoredButton(this))
{
    m_titleView->setLogoNamed(QStringLiteral("ShredderPluginLogo"));
    m_shredButton->makePurple();
    m_arrayController->setDelegate(this);
    m_menuController->setDataSource(this);
    m_dropView->setDelegate(this);
    m_tableView->setShredderModel(m_model);
    new tw::QuickLookFollower(m_tableView, [this] { return selectedPaths(); });

    auto *menu = new QMenu(m_tableView);
    m_menuController->attachToMenu(menu);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling view the point arrives in viewport coordinates, so it is mapped from the
    // viewport; mapping from the table itself would be off by any header or frame.
    connect(m_tableView, &QWidget::customContextMenuRequested, menu,
            [this, menu](const QPoint &point) { menu->popup(m_tableView->viewport()->mapToGlobal(point)); });

    auto *dropLayout = new QVBoxLayout(m_dropView);
    dropLayout->setContentsMargins(0, 0, 0, 0);
    dropLayout->addWidget(m_tableView);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    auto *editRow = new QHBoxLayout;
    editRow->setSpacing(8);
    editRow->addWidget(m_checkControl);
    // Negative spacing takes 4 off the row's spacing of 8, leaving 4 on each side of the
    // separator.
    editRow->addSpacing(-4);
    editRow->addWidget(separator);
    editRow->addSpacing(-4);
    editRow->addWidget(m_addButton);
    editRow->addWidget(m_removeButton);
    editRow->addWidget(m_removeAllButton);
    editRow->addStretch();
    editRow->addWidget(m_quickLookButton);

    auto *actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    actionRow->addWidget(m_startOverButton);
    actionRow->addWidget(m_secureLevelButton);
    actionRow->addStretch();
    actionRow->addWidget(m_shredButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->addWidget(m_titleView);
    layout->addWidget(m_dropView, 1);
    layout->addLayout(editRow);
    layout->addSpacing(8);
    layout->addLayout(actionRow);

    connect(m_checkControl, &OPXThreeStatePopup::triggered, this,
            &OPXShredderPluginListViewController::checkControlAction);
    connect(m_model, &OPXShredderTableModel::checkToggled, this, &OPXShredderPluginListViewController::updateView);
    connect(m_addButton, &QPushButton::clicked, this, &OPXShredderPluginListViewController::addAction);
    connect(m_removeButton, &QPushButton::clicked, this, &OPXShredderPluginListViewController::removeSelectedItems);
    connect(m_removeAllButton, &QPushButton::clicked, this, &OPXShredderPluginListViewController::removeAllItems);
    connect(m_quickLookButton, &QPushButton::clicked, this, &OPXShredderPluginListViewController::quickLookAction);
    connect(m_startOverButton, &QAbstractButton::clicked, this, &OPXShredderPluginListViewController::startOverAction);
    connect(m_shredButton, &QAbstractButton::clicked, this, &OPXShredderPluginListViewController::shredButtonAction);
    // activated comes only from a choice by the user, so setting the level in code does not write
    // the preference or count as an interaction.
    connect(m_secureLevelButton, qOverload<int>(&QComboBox::activated), this,
            &OPXShredderPluginListViewController::secureLevelChanged);

    // The texts come first because layoutControls measures the buttons with them.
    setStrings();
    layoutControls();
    updateView();
}

// The array controller is a child of this widget and is destroyed only after this body has run.
// Clearing its delegate keeps it from calling back into an object whose own part is already gone.
OPXShredderPluginListViewController::~OPXShredderPluginListViewController()
{
    m_arrayController->setDelegate(nullptr);
}

void OPXShredderPluginListViewController::setStrings()
{
    m_titleView->setTitle(loc("Shredder"));
    m_titleView->setSubtitle(loc("Shredder description"));
    m_addButton->setText(loc("Add"));
    m_removeButton->setText(loc("Remove"));
    m_removeAllButton->setText(loc("Remove All"));
    m_quickLookButton->setText(loc("Quick Look"));
    m_startOverButton->setText(loc("Start Over"));
    m_shredButton->setText(loc("Shred"));
    m_secureLevelButton->setToolTip(loc("Secure level tooltip"));
    // The names belong to positions 0, 1 and 2, so they are set only when there are exactly three
    // levels; with another count the existing texts stay.
    if (m_secureLevelButton->count() == 3) {
        m_secureLevelButton->setItemText(0, loc("Quick"));
        m_secureLevelButton->setItemText(1, loc("Recommended"));
        m_secureLevelButton->setItemText(2, loc("Comprehensive"));
    }
}

void OPXShredderPluginListViewController::layoutControls()
{
    // Start Over, the level and Shred share the widest of their widths.
    m_startOverButton->sizeToFit();
    m_shredButton->sizeToFit();
    m_secureLevelButton->sizeToFit();
    // Width hints of 110, 160 and 90 give all three a minimum of 160. The hints follow the texts,
    // so new texts need a new pass.
    const int widest = qMax(m_secureLevelButton->sizeHint().width(),
                            qMax(m_startOverButton->sizeHint().width(), m_shredButton->sizeHint().width()));
    for (QWidget *widget : {static_cast<QWidget *>(m_startOverButton), static_cast<QWidget *>(m_secureLevelButton),
                            static_cast<QWidget *>(m_shredButton)})
        widget->setMinimumWidth(widest);
}

// --- The list ------------------------------------------------------------------

void OPXShredderPluginListViewController::addPaths(const QStringList &paths)
{
    // Listed paths are skipped; paths within one call are not compared with
    // each other. One set of the listed paths keeps a large drop linear.
    QSet<QString> listed;
    for (const OPXArrayController::Item &item : m_arrayController->content())
        listed.insert(item->path());
    QStringList fresh;
    for (const QString &path : paths) {
        if (!listed.contains(path))
            fresh.append(path);
    }
    // What each path shows now is what the list shows.
    const qint64 listedAt = fresh.isEmpty() ? 0 : tw::scanStartNow();
    // One call covers all fresh paths, and the loop matches states to paths by position, so fresh
    // must keep its order until then.
    const QList<quint64> states = OPXShredderEngine::sharedEngine()->stateForItemsAtPaths(fresh);
    QList<OPXShredderArrayController::ShredderItem> toAdd;
    QList<OPXShredderArrayController::ShredderItem> toReview;
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        const auto item = itemForPath(fresh.at(i), states.value(i, OPXShredderEngine::ItemStateNormal), listedAt);
        (item->isValid() ? toAdd : toReview).append(item);
    }
    // The sheet opens without blocking, so the valid items join the list while it shows. Of five
    // dropped paths, one already listed, one not valid and three valid, the sheet gets one and the
    // list three.
    reviewItems(toReview);
    addItems(toAdd);
}

// Skips the engine's verdict: the review sheet has already shown these paths, and addPaths would
// ask again and could bring the same sheet back.
void OPXShredderPluginListViewController::addPathsForced(const QStringList &paths)
{
    m_arrayController->addItemsWithPaths(paths, true);
    updateView();
}

// Builds the row but does not add it; the caller decides from isValid() between the list and the
// sheet. listedAt is one time for a whole addPaths call, taken before the engine is asked, so all
// items of one drop share it.
OPXShredderArrayController::ShredderItem OPXShredderPluginListViewController::itemForPath(const QString &path,
                                                                                          quint64 engineState,
                                                                                          qint64 listedAt) const
{
    const auto item = OPXShredderTableItem::itemWithPath(path, true, OPXShredderTableItem::StateNone,
                                                         OPXShredderTableItem::reasonForEngineState(engineState));
    item->setListedEntry(tw::ListedEntry::observe(path, listedAt));
    // "Unsafe" alone would not say what the item is to the system.
    if (item->reason() == OPXShredderTableItem::ReasonUnsafe) {
        const QString why = OPXShredderEngine::sharedEngine()->protectionReason(path);
        // Without an explanation from the engine the item keeps the reason text it already has.
        if (!why.isEmpty())
            item->setReasonValue(tw::localizedString(QStringLiteral("Unsafe: %1")).arg(why));
    }
    return item;
}

void OPXShredderPluginListViewController::addItems(const QList<OPXShredderArrayController::ShredderItem> &items)
{
    // A QList of one element type does not convert to a QList of another, so the items are copied
    // one by one into a list of the base type.
    QList<OPXArrayController::Item> rows(items.cbegin(), items.cend());
    m_arrayController->addItems(rows);
    updateView();
}

void OPXShredderPluginListViewController::removePath(const QString &path)
{
    m_arrayController->removeItemWithPath(path);
    updateView();
}

void OPXShredderPluginListViewController::leavePath(const QString &path, const QString &why)
{
    const auto item = OPXShredderArrayController::shredderItem(m_arrayController->itemWithPath(path));
    if (!item)
        return;
    item->setChecked(false);
    item->setReasonValue(why);
    updateView();
}

// selectedRows gives the rows selected across all columns, so a single selected cell does not
// count. Rows without an item are skipped, and without a selection model the result is empty.
QStringList OPXShredderPluginListViewController::selectedPaths() const
{
    QStringList paths;
    if (!m_tableView->selectionModel())
        return paths;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows()) {
        if (const auto item = m_model->itemAtRow(index.row()))
            paths.append(item->path());
    }
    return paths;
}

void OPXShredderPluginListViewController::removeSelectedItems()
{
    // selectedPaths builds its whole list before the first removal, so rows that shift during the
    // loop cannot lead to the wrong item.
    for (const QString &path : selectedPaths())
        m_arrayController->removeItemWithPath(path);
    updateView();
}

void OPXShredderPluginListViewController::removeAllItems()
{
    m_arrayController->removeAllItems();
    updateView();
}

// Reads the checked paths at the moment of the call, which is after the confirmation. A press
// without one passes the paths it captured to startShreddingPaths instead.
void OPXShredderPluginListViewController::startShredding()
{
    startShreddingPaths(pathsToProcess());
}

void OPXShredderPluginListViewController::startShreddingPaths(const QStringList &paths)
{
    if (m_delegate)
        m_delegate->shredderPluginListViewControllerDidSelectPaths(this, paths);
}

qint64 OPXShredderPluginListViewController::secureLevel() const
{
    return m_secureLevelButton->secureLevel();
}

bool OPXShredderPluginListViewController::containsItemsToProcess() const
{
    return m_arrayController->containsCheckedItems();
}

QStringList OPXShredderPluginListViewController::pathsToProcess() const
{
    return m_arrayController->checkedItemsPaths();
}

quint64 OPXShredderPluginListViewController::sizeToProcess() const
{
    return m_arrayController->checkedItemsSize();
}

int OPXShredderPluginListViewController::countToProcess() const
{
    return m_arrayController->checkedItemsCount();
}

// True for unchecked items too, unlike containsItemsToProcess.
bool OPXShredderPluginListViewController::containsPotentialItemsToProcess() const
{
    return m_arrayController->containsItems();
}

// --- View ----------------------------------------------------------------------

void OPXShredderPluginListViewController::updateView()
{
    // Everything below is read from the array controller, so callers change the list first and
    // call this afterwards.
    updateCheckControlState();
    m_shredButton->setEnabled(!m_starting && containsItemsToProcess());
    m_titleView->setInfo(messageForMoreInfo());
    m_model->refresh();
    if (m_delegate)
        m_delegate->shredderPluginListViewControllerDidUpdatePotentialSize(this, sizeToProcess());
}

void OPXShredderPluginListViewController::updateCheckControlState()
{
    const int checked = countToProcess();
    const int total = m_arrayController->totalItemsCount();
    int state = OPXThreeStatePopup::Mixed;
    // With 5 items, 0 checked gives Off, 5 give On and 2 give Mixed. Zero is tested first because
    // an empty list has 0 of 0 checked, which would otherwise show as On; it shows Off and the
    // control is disabled.
    if (checked == 0)
        state = OPXThreeStatePopup::Off;
    else if (checked == total)
        state = OPXThreeStatePopup::On;
    m_checkControl->setState(state);
    m_checkControl->setEnabled(!m_starting && total != 0);
}

QString OPXShredderPluginListViewController::messageForMoreInfo() const
{
    const int count = countToProcess();
    // Zero has its own sentence, so the plural form is chosen only for a count above it. For 3
    // checked items the format receives "3" and then their formatted size.
    if (count == 0)
        return loc("No items selected for removal");
    const QString format = LUNUtil::pluralizedString(QStringLiteral("SelectionDescription"), quint64(count));
    const QString size = LUNByteCountFormatter::stringFromByteCount(qint64(sizeToProcess()), 0);
    return OPXShredderFormat(format, {QString::number(count), size});
}

// --- Actions -------------------------------------------------------------------

void OPXShredderPluginListViewController::checkControlAction()
{
    const int state = m_checkControl->state();
    // Mixed changes no item. updateView then sets the control from the real counts, so choosing
    // Mixed with 5 of 5 checked puts it back to On.
    if (state == OPXThreeStatePopup::Off)
        m_arrayController->uncheckAll();
    else if (state == OPXThreeStatePopup::On)
        m_arrayController->checkAll();
    updateView();
}

void OPXShredderPluginListViewController::addAction()
{
    QPointer<OPXShredderPluginListViewController> self(this);
    ShredderPlugin::presentOpenPanel(this, [self](const QStringList &paths) {
        if (self)
            self->addPaths(paths);
    });
}

void OPXShredderPluginListViewController::quickLookAction()
{
    tw::showQuickLook(selectedPaths(), this);
}

void OPXShredderPluginListViewController::startOverAction()
{
    trackInteraction(QStringLiteral("shredderListStartOverButton"));
    // The list is emptied before the delegate hears of the end, so the delegate gets the new size
    // first and finds no items if it asks.
    m_arrayController->removeAllItems();
    updateView();
    if (m_delegate)
        m_delegate->shredderPluginListViewControllerDidFinish(this);
}

void OPXShredderPluginListViewController::setStarting(bool starting)
{
    m_starting = starting;
    // The check control and Shred are left out because they also depend on the contents;
    // updateView sets them from m_starting. Quick Look stays enabled, as it does not change the
    // list.
    for (QWidget *control : std::initializer_list<QWidget *>{m_tableView, m_addButton, m_removeButton,
                                                             m_removeAllButton, m_startOverButton, m_secureLevelButton})
        control->setEnabled(!starting);
    // When the lock is lifted while a review sheet is open, drops stay off until sheetDidEnd
    // restores them.
    if (starting)
        m_dropView->unregisterForDragging();
    else if (!m_currentSheetController)
        m_dropView->registerForDragging();
    updateView();
}

void OPXShredderPluginListViewController::shredButtonAction()
{
    if (m_starting)
        return;
    trackInteraction(QStringLiteral("shredderListShredButton"));
    // From the press until the run starts or is called off, nothing changes
    // the list: the helper check may wait for an administrator's consent.
    // Without a confirmation the press is the confirmation, so the paths are
    // those checked now.
    const bool prompt = OPXShredderPluginPreferences::preferences().shouldPrompt();
    const QStringList pressed = prompt ? QStringList() : pathsToProcess();
    // Must precede the question to the engine: if the answer came at once, its setStarting(false)
    // would be overwritten here and the controls would stay disabled.
    setStarting(true);
    QPointer<OPXShredderPluginListViewController> self(this);
    OPXShredderEngine::sharedEngine()->isAvailable([self, prompt, pressed](const tw::OptionalError &unavailable) {
        if (!self)
            return;
        if (unavailable) {
            self->setStarting(false);
            // Said out loud, with the reason: a silent stop would look like a hang.
            QVAlertFactory::alertForMainAppWindowWithTitle(QStringLiteral("Shredder could not start"),
                                                           unavailable->localizedDescription);
            return;
        }
        if (prompt) {
            // The lock stays on while the confirmation shows; the handler of the alert lifts it.
            self->confirmRemoval();
            return;
        }
        // The paths are handed over before the lock is lifted, so the controls cannot change the
        // list in between.
        self->startShreddingPaths(pressed);
        self->setStarting(false);
    });
}

// The stored level is the position in the button: 0 for Quick, 1 for Recommended, 2 for
// Comprehensive.
void OPXShredderPluginListViewController::secureLevelChanged(int index)
{
    trackInteraction(QStringLiteral("shredderListAlgorithmSelectionButton"), index);
    OPXShredderPluginPreferences::preferences().setSecureLevel(index);
}

void OPXShredderPluginListViewController::confirmRemoval()
{
    m_dropView->unregisterForDragging();
    OPXAlert *alert = removalConfirmation(true).release();
    QPointer<OPXShredderPluginListViewController> self(this);
    OPXAlertPresenter::beginSheet(alert, QVAlertFactory::keyWindow() ? QVAlertFactory::keyWindow() : window(),
                                  [self, alert](int returnCode) {
                                      // The choice not to be asked again is stored first, so it
                                      // holds whichever button was pressed and even if this screen
                                      // is gone. The next press then skips the alert.
                                      if (alert->isSuppressed())
                                          OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
                                      if (!self)
                                          return;
                                      if (returnCode == OPXAlertFirstButtonReturn)
                                          self->startShredding();
                                      // Reached after either answer. setStarting(false) restores
                                      // drops along with the controls; without a start in progress
                                      // only the drops turned off above need restoring.
                                      if (self->m_starting)
                                          self->setStarting(false);
                                      else
                                          self->m_dropView->registerForDragging();
                                  });
}

// --- Review sheet --------------------------------------------------------------

void OPXShredderPluginListViewController::reviewItems(const QList<OPXShredderArrayController::ShredderItem> &items)
{
    if (items.isEmpty())
        return;
    trackScreenView(QStringLiteral("ShredderItemsReview"));
    auto *controller = new OPXPathsReviewWindowController(items, window());
    controller->setDelegate(this);
    beginSheet(controller);
}

void OPXShredderPluginListViewController::beginSheet(OPXPathsReviewWindowController *controller)
{
    // One sheet at a time: a newer one replaces what an older one still shows.
    if (m_currentSheetController)
        m_currentSheetController->done(QDialog::Rejected);
    // Must follow done() on the older sheet: that emits finished at once, and sheetDidEnd then
    // turns drops back on and clears the pointer.
    m_dropView->unregisterForDragging();
    m_currentSheetController = controller;
    controller->setAttribute(Qt::WA_DeleteOnClose);
    // The comparison keeps a sheet that has been replaced from ending the state of the newer one.
    // Deletion on close is left to the dialog, after which the QPointer reads as null.
    connect(controller, &QDialog::finished, this, [this, controller] {
        if (m_currentSheetController == controller)
            sheetDidEnd();
    });
    controller->open();
}

void OPXShredderPluginListViewController::sheetDidEnd()
{
    m_currentSheetController = nullptr;
    m_dropView->registerForDragging();
}

void OPXShredderPluginListViewController::windowControllerDidAddPaths(OPXPathsReviewWindowController *,
                                                                      const QStringList &paths)
{
    addPathsForced(paths);
}

void OPXShredderPluginListViewController::draggingDestinationViewDidReceivePaths(OPXDraggingDestinationView *,
                                                                                 const QStringList &paths)
{
    addPaths(paths);
}

// A change to one item can alter the totals, so the whole view is recomputed.
void OPXShredderPluginListViewController::arrayControllerDidUpdateItem(OPXArrayController *,
                                                                       const std::shared_ptr<OPXListItem> &)
{
    updateView();
}

// The menu works on the selected rows, not on the checked ones.
QStringList OPXShredderPluginListViewController::pathsForMenuController(OPXTableMenuController *)
{
    return selectedPaths();
}
