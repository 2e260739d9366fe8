/*
 * Runs a list of maintenance tasks and shows the state of each in a table, with a progress band
 * and one button below. useTasks() has to come first, as it fills the table, the identifier-to-row
 * map and the executor; performScan() then starts the run. beginExecuting() may ask about open
 * applications, after which the executor reports back through taskStarted(), taskFinished() and
 * runCompleted(). m_cancelRequested and m_lastFailure gather what happened on the way and decide
 * the closing message.
 */
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceProgressViewController.h"

#include "Classes/Plugins/Maintenance/OPXMaintenanceNotifications.h"
#include "Classes/Plugins/Maintenance/OPXMaintenancePreferences.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceResultCell.h"
#include "Classes/Plugins/Maintenance/ui/OPXMaintenanceTaskRowsModel.h"
#include "Classes/Plugins/Maintenance/ui/OPXOpenedApplicationsDialog.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/LaunchServices/Workspace.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/XPC/LUNHelperProtocol.h"
#include "core/ui/Boxed/OPXNavigationController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXLinedView.h"
#include "core/ui/Controls/OPXPluginProgressView.h"
#include "core/ui/Controls/OPXProgressViewAnimation.h"
#include "core/ui/Controls/OPXQtDesign.h"
#include "core/ui/Controls/OPXSpinner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}

void trackInteraction(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

// An error without its own text gets a generic one built from its domain and code, so the label
// does not end in a bare colon.
QString descriptionOf(const tw::Error &error)
{
    return error.localizedDescription.isEmpty() ? LUNHelperProtocol::genericErrorDescription(error.domain, error.code)
                                                : error.localizedDescription;
}

constexpr int kTopBarHeight = 64;
constexpr int kBottomBarHeight = 60;

} // namespace

// Launches the applications listed in the preferences, once per process: the static flag makes the
// call from each later screen return at once.
void OPXMaintenanceProgressViewController::initialize()
{
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    const QStringList identifiers =
        OPXMaintenancePreferences::userDefaults().stringArrayForKey(kOPXMaintenanceFakeBundleIdentifierKey);
    for (const QString &identifier : identifiers)
        tw::Workspace::shared()->launchApplicationWithBundleIdentifier(identifier);
}

// Builds the widgets only; rows and tasks come later through useTasks(). The bars, the band and
// the middle view sit in no layout of this widget, so layoutBars() has to place them.
OPXMaintenanceProgressViewController::OPXMaintenanceProgressViewController(QWidget *parent)
    : OPXBoxedNavigationViewController(parent),
      m_tasksExecutor(std::make_unique<OPXMaintenanceTasksExecutor>()),
      m_arrayController(new OPXMaintenanceTaskRowsModel(this)), m_topBar(new OPXLinedView(this)),
      m_titleLabel(new QLabel(m_topBar)), m_middleView(new QWidget(this)), m_tableView(new QTableView(m_middleView)),
      m_progressView(new OPXPluginProgressView(400, this)), m_bottomBar(new QWidget(this)),
      m_currentStateLabel(new QLabel(m_bottomBar)), m_stopTasksButton(new OPXColoredButton(m_bottomBar))
{
    initialize();
    setObjectName(QStringLiteral("OPXMaintenanceProgressViewController"));
    m_topBar->setLineMask(2);
    m_titleLabel->setFont(OPXToQFont(OPXDesignDefines::titleFont()));
    m_titleLabel->setText(loc("Maintenance"));
    auto *top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(20, 0, 20, 0);
    top->addWidget(m_titleLabel);

    m_tableView->setModel(m_arrayController);
    m_tableView->setItemDelegate(new OPXMaintenanceResultCell(m_tableView));
    m_tableView->horizontalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(56);
    m_tableView->setShowGrid(false);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *middle = new QVBoxLayout(m_middleView);
    middle->setContentsMargins(20, 0, 20, 0);
    middle->addWidget(m_tableView);

    m_currentStateLabel->setText(loc("Running Maintenance Tasks..."));
    m_stopTasksButton->makePurple();
    auto *bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(20, 0, 20, 0);
    bottom->addWidget(m_currentStateLabel, 1);
    bottom->addWidget(m_stopTasksButton);
    // One button has two roles, chosen at the moment of the click: state 1 cancels the run, any
    // other state leaves the screen.
    connect(m_stopTasksButton, &QAbstractButton::clicked, this, [this] {
        if (m_buttonState == 1)
            stopRemovingAllTasksAction();
        else
            continueAction();
    });
    updateRunButtonForRemovingState(1);
    resize(700, 500);
    trackScreenView(screenName());
}

// A screen destroyed in mid-run never reaches stopAnimation(), so it reports the end of scanning
// here. Without this, listeners would go on showing the tool as busy.
OPXMaintenanceProgressViewController::~OPXMaintenanceProgressViewController()
{
    if (m_running)
        tw::NotificationCenter::defaultCenter().postNotification(kOPXMaintenancePluginScaningStateNotification, nullptr,
                                                                 {{kOPXMaintenanceScanningStateKey, false}});
}

const QList<OPXTaskUIObject> &OPXMaintenanceProgressViewController::rows() const
{
    return m_arrayController->rows();
}

void OPXMaintenanceProgressViewController::resizeEvent(QResizeEvent *event)
{
    OPXBoxedNavigationViewController::resizeEvent(event);
    layoutBars();
}

// At 700 by 500 the top bar takes y 0 to 64 and the bottom bar starts at 440. With the band hidden
// it is 1 high at 439 and the middle view is 375 high; with the band shown it is 57 high at 383
// and the middle view shrinks to 319.
void OPXMaintenanceProgressViewController::layoutBars()
{
    const int w = width();
    const int h = height();
    m_topBar->setGeometry(0, 0, w, kTopBarHeight);
    m_bottomBar->setGeometry(0, h - kBottomBarHeight, w, kBottomBarHeight);
    const int band = m_bandShown ? 57 : 1;
    m_progressView->setGeometry(0, h - kBottomBarHeight - band, w, band);
    m_middleView->setGeometry(0, kTopBarHeight, w, h - kBottomBarHeight - band - kTopBarHeight);
}

// Works on a copy of the rows, reset to Pending with no error, so results of an earlier run do not
// show. Each row needs a task object, and identifiers should be unique: a repeated one overwrites
// the map entry, and the callbacks would then find the later row only.
void OPXMaintenanceProgressViewController::useTasks(const QList<OPXTaskUIObject> &rows)
{
    QList<OPXTaskUIObject> prepared = rows;
    m_arrayContent.clear();
    for (qsizetype i = 0; i < prepared.size(); ++i) {
        prepared[i].progressState = OPXTaskUIObject::Pending;
        prepared[i].completitionError.reset();
        const QString identifier = prepared[i].representedObject->taskIdentifier();
        m_arrayContent.insert(identifier, i);
        // A spinner is made once per identifier and kept for later calls. Its parent is the
        // viewport, because reloadTable() places it with rectangles in viewport coordinates.
        if (!m_spinners.contains(identifier)) {
            auto *spinner = new OPXSpinner(m_tableView->viewport());
            spinner->setFixedSize(24, 24);
            spinner->hide();
            m_spinners.insert(identifier, spinner);
        }
        m_tasksExecutor->addTask(prepared[i].representedObject);
    }
    m_arrayController->setRows(prepared);
    // The bar is fixed on or off, not shown on demand: four rows go without it, five have it.
    m_tableView->setVerticalScrollBarPolicy(prepared.size() > 4 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// The cancel flag is cleared before the start, since isRunFailure() and the closing message both
// read it.
void OPXMaintenanceProgressViewController::performScan()
{
    m_cancelRequested = false;
    beginExecuting();
}

QList<tw::RunningApplication> OPXMaintenanceProgressViewController::fakeRunnedApplications()
{
    QList<tw::RunningApplication> applications;
    const auto service = tw::RunningApplications::shared();
    for (const QString &identifier :
         OPXMaintenancePreferences::userDefaults().stringArrayForKey(kOPXMaintenanceFakeBundleIdentifierKey))
        applications.append(service->runningApplicationsWithBundleIdentifier(identifier));
    return applications;
}

// Collects the running applications that the tasks want closed. If any application named in the
// preferences is running, that list is used alone and the tasks are not asked. Otherwise each task
// contributes by bundle identifier and by program name, the second for programs found through
// their executable.
QList<tw::RunningApplication> OPXMaintenanceProgressViewController::listOfApplicationsToBeClosed() const
{
    const QList<tw::RunningApplication> fake = fakeRunnedApplications();
    if (!fake.isEmpty())
        return fake;
    QList<tw::RunningApplication> applications;
    const auto service = tw::RunningApplications::shared();
    for (const OPXTaskUIObject &row : rows()) {
        for (const QString &identifier : row.representedObject->bundleIdentifiersToBeQuittedBeforeClean())
            applications.append(service->runningApplicationsWithBundleIdentifier(identifier));
        const QStringList programs = row.representedObject->programNamesToBeQuittedBeforeClean();
        // With no names nothing could match, so the walk over the process directory is skipped.
        if (!programs.isEmpty())
            applications.append(runningProgramsNamed(programs));
    }
    return applications;
}

// Finds programs by executable file name: it walks the numeric entries of the process directory
// and reads where each exe link points. The results carry just a process id and a path, so callers
// cannot count on a bundle identifier.
QList<tw::RunningApplication> OPXMaintenanceProgressViewController::runningProgramsNamed(const QStringList &names)
{
    QList<tw::RunningApplication> programs;
    const QString procRoot = tw::HardwareRoots::current().proc;
    for (const QString &entry : QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // Entries such as "self" or "sys" do not parse as a number and are skipped; "1234" is
        // taken as process 1234.
        if (!numeric || pid <= 0)
            continue;
        QString executable = QFile::symLinkTarget(procRoot + QLatin1Char('/') + entry + QStringLiteral("/exe"));
        // Linux adds this suffix of 10 characters when the file of a running program has been
        // removed or replaced, as in an upgrade. "/usr/bin/app (deleted)" becomes "/usr/bin/app",
        // so the program is still recognised.
        if (executable.endsWith(QLatin1String(" (deleted)")))
            executable.chop(10);
        // A link that cannot be read gives an empty path and is passed over. Names are compared
        // whole and with case, against the file name without its directory.
        if (executable.isEmpty() || !names.contains(QFileInfo(executable).fileName()))
            continue;
        tw::RunningApplication program;
        program.processIdentifier = pid;
        program.executablePath = executable;
        programs.append(program);
    }
    return programs;
}

// Filters a snapshot of the running applications, so the result follows the order of that snapshot
// and not of the identifiers passed in.
QList<tw::RunningApplication>
OPXMaintenanceProgressViewController::bundleIdentifiersToBeQuited(const QStringList &bundleIdentifiers) const
{
    QList<tw::RunningApplication> applications;
    for (const tw::RunningApplication &application : tw::RunningApplications::shared()->runningApplications()) {
        if (bundleIdentifiers.contains(application.bundleIdentifier))
            applications.append(application);
    }
    return applications;
}

void OPXMaintenanceProgressViewController::beginExecuting()
{
    // Nothing here resets the flag, so a screen runs its tasks once. It is set before the dialog
    // opens, which also stops a second call that arrives while the dialog waits.
    if (m_started)
        return;
    m_started = true;
    // 1 means go ahead, and it stands when no application has to be closed and no dialog is shown.
    int answer = 1;
    const QList<tw::RunningApplication> applications = listOfApplicationsToBeClosed();
    if (!applications.isEmpty()) {
        OPXOpenedApplicationsDialog dialog(window());
        // Events are still handled while the dialog waits for its answer, so this screen can be
        // destroyed meanwhile. No member may be touched before the check that follows.
        QPointer<OPXMaintenanceProgressViewController> self(this);
        answer = dialog.showWindowWithApplicationsList(applications);
        if (!self)
            return;
        // Kept for runCompleted(), which starts these applications again.
        m_listOfAppsToReopen = dialog.listOfAppsToReopen();
    }
    startAnimation();
    updateRunButtonForRemovingState(1);
    if (answer == 1) {
        // The executor's callbacks may come when the screen is gone, so each goes through the weak
        // pointer and does nothing in that case.
        QPointer<OPXMaintenanceProgressViewController> self(this);
        m_tasksExecutor->executeAll(
            [self](const QString &identifier) {
                if (self)
                    self->taskStarted(identifier);
            },
            [self](OPXMaintenanceObject *task, const tw::OptionalError &error) {
                if (self)
                    self->taskFinished(task, error);
            },
            [self](const tw::OptionalError &error) {
                if (self)
                    self->runCompleted(error);
            });
        return;
    }
    // The user declined: each row is marked finished with this one error and the executor is
    // emptied, so no task runs. The path still ends in runCompleted(), which gives
    // startAnimation() its matching stopAnimation() and turns the button into "Continue".
    const tw::Error declined(QStringLiteral("OPXErrorDomain"), -3000, QStringLiteral("Canceled by user"));
    for (OPXTaskUIObject &row : m_arrayController->rows()) {
        row.progressState = OPXTaskUIObject::Finished;
        row.completitionError = declined;
    }
    m_tasksExecutor->cleanAllTasks();
    m_lastFailure = declined;
    // The rows were changed in place through a reference, which the table does not notice by
    // itself.
    reloadTable();
    runCompleted(declined);
}

// Gives -1 for an identifier that useTasks() did not register; callers must test for it before
// indexing.
qsizetype OPXMaintenanceProgressViewController::rowIndexForTask(const QString &taskIdentifier) const
{
    return m_arrayContent.value(taskIdentifier, -1);
}

void OPXMaintenanceProgressViewController::taskStarted(const QString &taskIdentifier)
{
    const qsizetype index = rowIndexForTask(taskIdentifier);
    if (index < 0)
        return;
    OPXTaskUIObject &row = m_arrayController->rows()[index];
    row.progressState = OPXTaskUIObject::Running;
    reloadTable();
    // The button follows the running task: it is disabled during one that cannot be cancelled and
    // comes back with the next that can, or at the end of the run.
    m_stopTasksButton->setEnabled(row.representedObject->cancelable());
}

// Counts each report, even one whose task has no row, so the bar keeps moving: 2 reports of 5 rows
// give 0.4. With no rows the fraction is set to 1.0, which avoids a division by zero.
void OPXMaintenanceProgressViewController::taskFinished(OPXMaintenanceObject *task, const tw::OptionalError &error)
{
    ++m_finishedCount;
    const qsizetype total = rows().size();
    m_progressView->setProgress(total > 0 ? double(m_finishedCount) / double(total) : 1.0);
    const qsizetype index = task ? rowIndexForTask(task->taskIdentifier()) : -1;
    if (index >= 0) {
        OPXTaskUIObject &row = m_arrayController->rows()[index];
        row.progressState = OPXTaskUIObject::Finished;
        row.completitionError = error;
    }
    // A later success does not clear this, and a later failure replaces it, so the closing message
    // names the most recent failure.
    if (isRunFailure(error))
        m_lastFailure = error;
    reloadTable();
}

// Decides whether an error counts against the run. The skip code is excused only after a cancel;
// without one it is judged by OPXMaintenanceObject::isFailure() like other errors.
bool OPXMaintenanceProgressViewController::isRunFailure(const tw::OptionalError &error) const
{
    // The tasks a cancel skipped did not fail: the user stopped them.
    if (m_cancelRequested && error && error->domain == QLatin1String("OPXErrorDomain")
        && error->code == OPXMaintenanceTasksExecutor::kSkippedTaskCode)
        return false;
    return OPXMaintenanceObject::isFailure(error);
}

// Picks the closing message by rank: the executor's final error, then the last failure of a single
// task, then the cancel, then "Done". So if one task failed and the user cancelled afterwards, the
// failure is what the label shows.
void OPXMaintenanceProgressViewController::runCompleted(const tw::OptionalError &error)
{
    stopAnimation();
    const bool lastFailed = isRunFailure(error);
    if (lastFailed)
        m_currentStateLabel->setText(tw::stringWithFormat(QStringLiteral("%@: %@"), {loc("Error"), descriptionOf(*error)}));
    else if (m_lastFailure)
        m_currentStateLabel->setText(
            tw::stringWithFormat(QStringLiteral("%@: %@"), {loc("Error"), descriptionOf(*m_lastFailure)}));
    else if (m_cancelRequested)
        m_currentStateLabel->setText(loc("Canceled: the tasks after the one that was running did not run."));
    else
        m_currentStateLabel->setText(loc("Done"));
    updateRunButtonForRemovingState(0);
    // With no rows the last index would be -1, hence the test.
    if (!rows().isEmpty())
        m_tableView->scrollTo(m_arrayController->index(int(rows().size()) - 1));
    // Only a failure in the final error keeps the closed applications closed. A failed task along
    // the way, or a cancel, does not stop them from being reopened.
    if (!lastFailed) {
        for (const QString &bundle : std::as_const(m_listOfAppsToReopen))
            tw::Workspace::shared()->launchApplication(bundle, std::nullopt); // failures ignored
    }
    // Set before the signal, so that a slot connected to it already finds the run finished.
    m_finished = true;
    emit runFinished();
}

// Must be paired with stopAnimation(): it marks the run as going on, which the destructor relies
// on, and tells listeners that scanning has begun.
void OPXMaintenanceProgressViewController::startAnimation()
{
    m_progressView->setIndeterminate(false);
    m_progressView->setInfo(loc("Working... Please wait"));
    m_progressView->setProgress(0);
    // Set before the animation starts, so a resize during it already lays out the bars for the
    // taller band.
    m_bandShown = true;
    OPXProgressViewAnimation::showProgressView(m_progressView, m_topBar, m_middleView, m_bottomBar);
    m_running = true;
    tw::NotificationCenter::defaultCenter().postNotification(kOPXMaintenancePluginScaningStateNotification, nullptr,
                                                             {{kOPXMaintenanceScanningStateKey, true}});
}

void OPXMaintenanceProgressViewController::stopAnimation()
{
    m_bandShown = false;
    OPXProgressViewAnimation::hideProgressView(m_progressView, m_topBar, m_middleView, m_bottomBar);
    m_running = false;
    tw::NotificationCenter::defaultCenter().postNotification(kOPXMaintenancePluginScaningStateNotification, nullptr,
                                                             {{kOPXMaintenanceScanningStateKey, false}});
    // A task that cannot be cancelled, or the cancel itself, may have left the button disabled. It
    // has to work again now, as it is about to become the way out of the screen.
    m_stopTasksButton->setEnabled(true);
}

// State 1 labels the button "Cancel all tasks", any other state "Continue". The stored state is
// what the click handler reads, so label and action change together. The two texts differ in
// length, hence the new size at the end.
void OPXMaintenanceProgressViewController::updateRunButtonForRemovingState(int state)
{
    m_buttonState = state;
    m_stopTasksButton->setText(state == 1 ? loc("Cancel all tasks") : loc("Continue"));
    if (state == 0)
        m_stopTasksButton->makePurple();
    m_stopTasksButton->sizeToFit();
}

void OPXMaintenanceProgressViewController::stopRemovingAllTasksAction()
{
    trackInteraction(QStringLiteral("maintenanceStopButton"));
    // Set before cancelAllTasks(), so that tasks reported as skipped during that call are already
    // recognised as the user's doing and not as failures.
    m_cancelRequested = true;
    // A task is not stopped halfway: the one running goes on to its end,
    // and the user is told so while it does.
    const QString canceling = loc("Canceling: the running task finishes first; the tasks after it will not run.");
    m_currentStateLabel->setText(canceling);
    m_progressView->setInfo(canceling);
    // Prevents a second cancel while the running task finishes; stopAnimation() enables the button
    // again.
    m_stopTasksButton->setEnabled(false);
    m_tasksExecutor->cancelAllTasks();
}

// Leaves the screen by popping it from its navigation stack, and does nothing when it is in none.
// The click comes from a button inside the popped screen, so the screen must outlive this call.
void OPXMaintenanceProgressViewController::continueAction()
{
    trackInteraction(QStringLiteral("maintenanceContinueButton"));
    if (OPXNavigationController *navigation = navigationController()) {
        OPXViewControllerHandle popped = navigation->popViewControllerAnimated(true); // deleted later
    }
}

OPXSpinner *OPXMaintenanceProgressViewController::spinnerForTask(const QString &taskIdentifier) const
{
    return m_spinners.value(taskIdentifier);
}

// Refreshes the table after a change of row state. The spinners are widgets laid over the table
// and not part of its painting, so they must be placed, shown and hidden by hand: a Running row
// shows its spinner, the others hide theirs.
void OPXMaintenanceProgressViewController::reloadTable()
{
    m_arrayController->reload();
    const auto &all = rows();
    for (qsizetype i = 0; i < all.size(); ++i) {
        OPXSpinner *spinner = m_spinners.value(all.at(i).representedObject->taskIdentifier());
        if (!spinner)
            continue;
        if (all.at(i).progressState == OPXTaskUIObject::Running) {
            // visualRect() answers in viewport coordinates, which are also the spinner's own, so
            // the status rectangle can be used without conversion.
            const QRect cell = m_tableView->visualRect(m_arrayController->index(int(i)));
            spinner->setGeometry(OPXMaintenanceResultCell::statusImageRect(cell));
            spinner->show();
        } else {
            spinner->hide();
        }
    }
}
