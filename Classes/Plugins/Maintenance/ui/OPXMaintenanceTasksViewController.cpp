/*
 * Builds the task list with its detail pane and hands the chosen tasks to a new run screen.
 * fillObjects() creates the tasks and adds a row for each; from then on a change of selection
 * refreshes the pane, and a switch or a task's sub-item count changes the row's selection state,
 * after which the model is reloaded and the count label and Run button are updated. The rows in
 * the model are the one source for all of this. Run copies the switched-on rows to the screen, and
 * the run starts after a short delay.
 */
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceTasksViewController.h"

#include "Classes/Plugins/Maintenance/OPXAllPeriodics.h"
#include "Classes/Plugins/Maintenance/OPXFlushDNSCache.h"
#include "Classes/Plugins/Maintenance/OPXLaunchServiceRebuilder.h"
#include "Classes/Plugins/Maintenance/OPXSpeedUpMail.h"
#include "Classes/Plugins/Maintenance/OPXSpotlightDatabaseRebuilder.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceAdditionalView.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceCell.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceProgressViewController.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceTaskRowsModel.h"
#include "Common/LUNUtil.h"
#include "Platform/Foundation/Observe.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/ui/Boxed/OPXNavigationController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Read once per list, while it is being constructed, so a factory set later affects only lists
// created afterwards.
OPXMaintenanceTasksViewController::TaskFactory g_taskFactory;

QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}

// Paired with the tasks by position in fillObjects(), so the order here must follow the order of
// the default tasks there.
const QStringList kListIdentifiers = {QStringLiteral("MaintenanceTasksScripts"),
                                      QStringLiteral("MaintenanceTasksLaunchServices"),
                                      QStringLiteral("MaintenanceTasksSpeedUpMail"),
                                      QStringLiteral("MaintenanceTasksSpotlight"), QStringLiteral("MaintenanceTasksDNS")};

} // namespace

void OPXMaintenanceTasksViewController::setTaskFactory(TaskFactory factory)
{
    g_taskFactory = std::move(factory);
}

// The table is created before the cell delegate, which takes it as its parent; the members must
// stay declared in that order.
OPXMaintenanceTasksViewController::OPXMaintenanceTasksViewController(QWidget *parent)
    : OPXBoxedNavigationViewController(parent), m_arrayController(new OPXMaintenanceTaskRowsModel(this)),
      m_tableView(new QTableView(this)), m_cell(new OPXMaintenanceCell(m_tableView)), m_titleLabel(new QLabel(this)),
      m_amountTasksLabel(new QLabel(this)), m_lastRunDateLabel(new QLabel(this)),
      m_lastRunDateValueLabel(new QLabel(this)), m_taskFullTitleLabel(new QLabel(this)),
      m_taskDescriptionLabel(new QLabel(this)), m_additionalViewContainer(new QWidget(this)),
      m_backButton(new QPushButton(this)), m_runTasksButton(new OPXColoredButton(this))
{
    setObjectName(QStringLiteral("OPXMaintenanceTasksViewController"));
    m_backButton->setText(loc("Back"));
    m_lastRunDateLabel->setText(loc("Last run date:"));
    m_titleLabel->setText(loc("Maintenance"));
    m_titleLabel->setFont(OPXToQFont(OPXDesignDefines::titleFont()));
    m_runTasksButton->setText(loc("Run"));
    m_runTasksButton->makePurple();
    m_runTasksButton->sizeToFit();
    QPalette linkPalette = m_amountTasksLabel->palette();
    linkPalette.setColor(QPalette::WindowText, OPXToQColor(OPXDesignDefines::linkColor()));
    m_amountTasksLabel->setPalette(linkPalette);
    m_taskFullTitleLabel->setFont(OPXSystemFont(16, true));
    m_taskFullTitleLabel->setWordWrap(true);
    m_taskDescriptionLabel->setWordWrap(true);

    m_tableView->setModel(m_arrayController);
    m_tableView->setItemDelegate(m_cell);
    m_tableView->horizontalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(68);
    m_tableView->setShowGrid(false);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setMinimumWidth(260);
    QPalette tablePalette = m_tableView->palette();
    tablePalette.setColor(QPalette::Base, OPXToQColor(OPXDesignDefines::lightBackgroundViewColor()));
    m_tableView->setPalette(tablePalette);

    auto *top = new QHBoxLayout;
    top->addWidget(m_titleLabel, 1);
    auto *lastRun = new QHBoxLayout;
    lastRun->setSpacing(8);
    lastRun->addWidget(m_lastRunDateLabel);
    lastRun->addWidget(m_lastRunDateValueLabel, 1);
    auto *detail = new QVBoxLayout;
    detail->addLayout(lastRun);
    detail->addWidget(m_taskFullTitleLabel);
    detail->addWidget(m_taskDescriptionLabel);
    detail->addWidget(m_additionalViewContainer, 1);
    // The layout installs itself on the container, which is how layout() finds it on the next line
    // and when additional views are added later.
    new QVBoxLayout(m_additionalViewContainer);
    m_additionalViewContainer->layout()->setContentsMargins(0, 0, 0, 0);
    auto *middle = new QHBoxLayout;
    middle->addWidget(m_tableView, 2);
    middle->addSpacing(16);
    middle->addLayout(detail, 3);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_backButton);
    bottom->addStretch(1);
    bottom->addWidget(m_amountTasksLabel);
    bottom->addSpacing(12);
    bottom->addWidget(m_runTasksButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);

    connect(m_cell, &OPXMaintenanceCell::stateChangedAction, this, &OPXMaintenanceTasksViewController::pluginStateChangedAction);
    connect(m_backButton, &QPushButton::clicked, this, &OPXMaintenanceTasksViewController::backAction);
    connect(m_runTasksButton, &QAbstractButton::clicked, this, &OPXMaintenanceTasksViewController::startSelectedTasksAction);
    // The selection model exists only since setModel() above, and setting another model would
    // replace it and lose this connection.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &OPXMaintenanceTasksViewController::tableViewSelectionDidChange);

    // Must come last: selecting the first row fires the connection just made, which fills the
    // labels and puts a view into the container's layout.
    fillObjects();
}

OPXMaintenanceTasksViewController::~OPXMaintenanceTasksViewController() = default;

const QList<OPXTaskUIObject> &OPXMaintenanceTasksViewController::rows() const
{
    return m_arrayController->rows();
}

void OPXMaintenanceTasksViewController::fillObjects()
{
    QList<std::shared_ptr<OPXMaintenanceObject>> tasks;
    if (g_taskFactory) {
        tasks = g_taskFactory();
    } else {
        tasks = {std::make_shared<OPXAllPeriodics>(), std::make_shared<OPXLaunchServiceRebuilder>(),
                 std::make_shared<OPXSpeedUpMail>(), std::make_shared<OPXSpotlightDatabaseRebuilder>(),
                 std::make_shared<OPXFlushDNSCache>()};
    }
    // value() gives an empty identifier past the end of the list, so a sixth task from a factory
    // would be shown but not tracked as a screen.
    for (qsizetype i = 0; i < tasks.size(); ++i)
        addNewTask(tasks.at(i), kListIdentifiers.value(i));
    // The first task is shown at once (its panel is built before anything
    // else asks for it).
    selectRow(0);
    updateAmountTasksLabel();
}

void OPXMaintenanceTasksViewController::addNewTask(const std::shared_ptr<OPXMaintenanceObject> &task,
                                                   const QString &uiIdentifier)
{
    OPXTaskUIObject row = OPXTaskUIObject::uiObjectWithTask(task);
    row.uiIdentifier = uiIdentifier;
    // Taken before the append, so it is the new row's own position. The observer below keeps it,
    // which holds as long as rows are only appended and never removed or reordered.
    const qsizetype index = rows().size();
    m_arrayController->appendRow(row);
    // Only a count of 0 touches the switch; a count rising again does not turn the task back on.
    // The reload and label update run for any count, as the cell may show it.
    tw::observe(task.get(), &OPXMaintenanceObject::countOfSelectedSubtasks,
                &OPXMaintenanceObject::countOfSelectedSubtasksChanged, this, [this, index](quint64 count) {
                    if (count == 0 && index < rows().size())
                        rows().at(index).setSelectionState(0);
                    m_arrayController->reload();
                    updateAmountTasksLabel();
                });
}

// Selecting the row that is already selected emits no selectionChanged, so the detail pane is not
// rebuilt then. The current index is moved separately, without touching the selection, so that
// keyboard movement starts from this row.
void OPXMaintenanceTasksViewController::selectRow(int row)
{
    if (row < 0 || row >= rows().size())
        return;
    m_tableView->selectionModel()->select(m_arrayController->index(row),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tableView->selectionModel()->setCurrentIndex(m_arrayController->index(row), QItemSelectionModel::NoUpdate);
}

void OPXMaintenanceTasksViewController::viewWillAppear()
{
    // Called directly because the selection need not have changed: the last-run date is read again
    // and the screen view is tracked again.
    tableViewSelectionDidChange();
}

// Points into the model's list, so it must not be kept across a change of the rows. It is nullptr
// when nothing is selected.
const OPXTaskUIObject *OPXMaintenanceTasksViewController::currentSelectedTask() const
{
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return nullptr;
    return &rows().at(selected.first().row());
}

// Gives nullptr until the task has been selected once, since its view is created only then.
QWidget *OPXMaintenanceTasksViewController::additionalViewForTask(const OPXMaintenanceObject *task) const
{
    return m_additionalViews.value(task);
}

void OPXMaintenanceTasksViewController::tableViewSelectionDidChange()
{
    const OPXTaskUIObject *row = currentSelectedTask();
    if (!row)
        return;
    const QDateTime date = row->lastRunnedDate();
    m_lastRunDateValueLabel->setText(date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::ShortFormat)
                                                    : loc("Unknown"));
    m_taskFullTitleLabel->setText(row->fullTitle);
    m_taskDescriptionLabel->setText(row->scriptDescription);

    OPXMaintenanceObject *task = row->representedObject.get();
    // Adds an empty entry on first use. The reference stays valid only while the hash is
    // unchanged, so nothing may add to m_additionalViews before the last use of view below.
    QPointer<QWidget> &view = m_additionalViews[task];
    // Only direct children are hidden: hiding nested widgets as well would leave them hidden when
    // their view is shown again.
    for (QWidget *child : m_additionalViewContainer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->hide();
    // Built once per task and then reused, so what the user set in it is kept. A view deleted
    // elsewhere reads as null through the QPointer and is built anew.
    if (!view) {
        view = createAdditionalView(task, m_additionalViewContainer);
        m_additionalViewContainer->layout()->addWidget(view);
    }
    view->show();
    if (!row->uiIdentifier.isEmpty())
        trackScreenView(row->uiIdentifier);
}

void OPXMaintenanceTasksViewController::pluginStateChangedAction(int index)
{
    if (index < 0 || index >= rows().size())
        return;
    selectRow(index);
    const OPXTaskUIObject &row = rows().at(index);
    // Any state other than 0 counts as on, so it flips to 0, and 0 flips to 1.
    const qint64 state = row.selectionState() == 0 ? 1 : 0;
    row.setSelectionState(state);
    // A task may have been switched off because its last sub-item was; without this it would be on
    // with nothing chosen in it.
    if (state == 1)
        row.representedObject->turnOnAllSubtasks();
    m_arrayController->reload();
    updateAmountTasksLabel();
}

void OPXMaintenanceTasksViewController::updateAmountTasksLabel()
{
    qint64 count = 0;
    // Adding up the states gives the number of tasks because the states set in this class are 0
    // and 1: 1, 0, 1, 1, 0 gives 3.
    for (const OPXTaskUIObject &row : rows())
        count += row.selectionState();
    // "1 task", "2 tasks": the template's plural form for the count, or the
    // template itself where the table has no forms for it.
    const QString kTemplate = QStringLiteral("%@ Tasks");
    // The count is clamped before the conversion, since a negative sum would become a huge
    // unsigned number.
    QString format = LUNUtil::pluralizedString(kTemplate, quint64(std::max<qint64>(count, 0)));
    if (format.startsWith(kTemplate))
        format = loc("%@ Tasks");
    m_amountTasksLabel->setText(tw::stringWithFormat(format, {QString::number(count)}));
    m_amountTasksLabel->adjustSize();
    // Every change of a switch ends in this method, which keeps Run in step with the selection.
    m_runTasksButton->setEnabled(!selectedTasks().isEmpty());
}

QList<OPXTaskUIObject> OPXMaintenanceTasksViewController::selectedTasks() const
{
    QList<OPXTaskUIObject> selected;
    for (const OPXTaskUIObject &row : rows()) {
        if (row.selectionState() != 0)
            selected.append(row);
    }
    return selected;
}

void OPXMaintenanceTasksViewController::startSelectedTasksAction()
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("maintenanceRunTasksButton"));
    startTasks(selectedTasks());
}

// Opens a new screen for each run. The rows are handed over before runScreenPushed is emitted, so
// a receiver sees a filled screen, and performScan() follows from the event loop, after this
// method has returned.
void OPXMaintenanceTasksViewController::startTasks(const QList<OPXTaskUIObject> &selected)
{
    if (selected.isEmpty())
        return; // an empty run would never start anything
    auto *screen = new OPXMaintenanceProgressViewController;
    if (OPXNavigationController *navigation = navigationController())
        navigation->pushViewController(screen, true);
    screen->useTasks(selected); // copies: they share the tasks
    emit runScreenPushed(screen);
    QPointer<OPXMaintenanceProgressViewController> target(screen);
    // With the screen as context the timer is dropped when the screen is deleted within the 300
    // ms, for instance by going back at once.
    QTimer::singleShot(kStartDelayMs, screen, [target] {
        if (target)
            target->performScan();
    });
    if (!navigationController())
        screen->setParent(this, Qt::Window); // no stack: owned by the list
}

void OPXMaintenanceTasksViewController::backAction()
{
    if (OPXNavigationController *navigation = navigationController()) {
        // The handle owns the popped list and would delete it at the end of this block, so
        // ownership is given up. Outside a navigation stack this method does nothing.
        OPXViewControllerHandle popped = navigation->popViewControllerAnimated(true);
        (void)popped.release(); // the welcome screen keeps this list
    }
}
