/*
 * Shows what the cleanup tool is doing and offers one button to act on it. Everything visible
 * comes from stateFor, which turns the tool's two busy flags and the driver's two sizes into a
 * title, a button and a link. After setQuickCleanup binds a tool, its flag signals go through
 * flagChanged, which moves the progress counters and then redraws graph, title and button. Removal
 * and selection notices arrive separately through the notification center. A click runs the action
 * that updateActionButton last stored, so the button's text and its effect change together.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupStatusViewController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupProgresStatusViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupResultsViewController.h"
#include "Classes/Plugins/Status/ui/OPXDiskUsageStatusViewController.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Hardware/DiskFigures.h"
#include "Platform/Hardware/Volumes.h"
#include "core/OPXConstants.h"
#include "core/Formatters/OPXLastDateAccessTransformer.h"
#include "core/ui/Controls/OPXActiveTextField.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/MainWindow/OPXMainWindow.h"

#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QString loc(const char *key)
{
    return tw::localizedString(QString::fromUtf8(key));
}
} // namespace

// The rows are tested in order and the first match wins. Each of the first three needs a tool, so
// without one the last row applies whatever the other arguments are.
OPXQuickCleanupStatusViewController::State OPXQuickCleanupStatusViewController::stateFor(
    bool hasTool, bool scanning, bool removing, quint64 itemsSize, quint64 checkedSize)
{
    if (hasTool && scanning)
        return {QStringLiteral("Scanning… Please wait"), QStringLiteral("Stop Scan"), ButtonAction::StopScan, true,
                false, true};
    // A removal cannot be interrupted from here, so the button is disabled and also carries no
    // action.
    if (hasTool && removing)
        return {QStringLiteral("Removing items… Please wait"), QStringLiteral("Please wait…"), ButtonAction::None,
                false, false, true};
    // What was found decides the row, and what is marked decides only whether the button works.
    // With itemsSize 5000 and checkedSize 0 the box reads "Clean Now" with the button disabled,
    // while the results link stays visible so that something can be marked.
    if (hasTool && itemsSize != 0)
        return {QStringLiteral("Safely clean Junk on your Mac"), QStringLiteral("Clean Now"), ButtonAction::Remove,
                checkedSize != 0, true, false};
    return {QStringLiteral("Scan your Mac for Junk"), QStringLiteral("Start Scan"), ButtonAction::Scan, true, false,
            false};
}

// Children are created with this box or the graph stack as parent, so Qt deletes them with it. The
// stack has to be constructed before the two chart views that take it as parent, which the
// declaration order in the class ensures.
OPXQuickCleanupStatusViewController::OPXQuickCleanupStatusViewController(QWidget *parent)
    : OPXLinedView(parent)
    , m_actionButton(new OPXColoredButton(this))
    , m_viewScanResults(new OPXActiveTextField(this))
    , m_titleTextField(new QLabel(this))
    , m_graphStack(new QStackedWidget(this))
    , m_diskView(new QChartView(m_graphStack))
    , m_progressView(new QChartView(m_graphStack))
    , m_diskUsageController(new OPXDiskUsageStatusViewController(this))
    , m_quickCleanupProgressController(new OPXQuickCleanupProgresStatusViewController(this))
    , m_systemDriveNameLabel(new QLabel(this))
    , m_lastScanLabel(new QLabel(this))
    , m_lastScanTimer(new QTimer(this))
{
    tw::NotificationCenter &center = tw::NotificationCenter::defaultCenter();
    // Each removal notice counts as one finished task, measured against the checkedCount that
    // flagChanged sets when a removal begins. Scans do not count this way: they take their
    // progress from the driver's finishedCount.
    center.addObserver(this, OPXQuickCleanupPlugin::kPluginDidRemoveItemNotification, nullptr,
                       [this](const tw::Notification &) {
                           m_quickCleanupProgressController->setAmountOfCompletedTasks(
                               m_quickCleanupProgressController->amountOfCompletedTasks() + 1);
                           currentViewController()->update();
                       });
    // Marking items changes checkedSize, which affects only whether the button is enabled, so the
    // title and the graph need no refresh here.
    center.addObserver(this, OPXQuickCleanupPlugin::kSelectionDidChangeNotification, nullptr,
                       [this](const tw::Notification &) { updateActionButton(); });

    setBackgroundColor(QColor::fromRgbF(0.98, 0.98, 0.98, 1));
    setLineMask(OPXLineTop | OPXLineBottom);
    m_actionButton->makePurple();
    m_actionButton->setText(loc("Start Scan"));
    m_viewScanResults->setStringValue(loc("View scan results"));
    QFont titleFont = m_titleTextField->font();
    titleFont.setPixelSize(20);
    m_titleTextField->setFont(titleFont);
    // Beside the link and the button of a scan's results the heading takes
    // a second line where one is not enough.
    m_titleTextField->setWordWrap(true);
    m_lastScanLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // A chart view starts with a default chart of its own, which setChart
    // hands back rather than deleting.
    for (auto [view, chart] : {std::pair{m_diskView, m_diskUsageController->graph()},
                               std::pair{m_progressView, m_quickCleanupProgressController->graph()}}) {
        // The default chart has to be fetched before setChart, because afterwards chart() returns
        // the new one and the old one could no longer be deleted. The view takes ownership of the
        // graph, which its controller still hands out through graph().
        QChart *initial = view->chart();
        view->setChart(chart);
        if (initial != chart)
            delete initial;
    }
    for (QChartView *view : {m_diskView, m_progressView}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(90);
        view->setStyleSheet(QStringLiteral("background: transparent"));
        m_graphStack->addWidget(view);
    }

    auto *top = new QHBoxLayout;
    top->addWidget(m_titleTextField, 1);
    top->addWidget(m_viewScanResults);
    top->addWidget(m_actionButton);
    auto *lines = new QHBoxLayout;
    lines->addWidget(m_systemDriveNameLabel, 1);
    lines->addWidget(m_lastScanLabel, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 12, 30, 12);
    layout->addLayout(top);
    layout->addWidget(m_graphStack, 1);
    layout->addLayout(lines);

    // Only the interval is set here, 60,000 ms or one minute. updateGraphTitles starts and stops
    // the timer according to whether the tool is busy.
    m_lastScanTimer->setInterval(60 * 1000);
    connect(m_lastScanTimer, &QTimer::timeout, this, &OPXQuickCleanupStatusViewController::updateLastScanDate);
    connect(m_actionButton, &QAbstractButton::clicked, this, &OPXQuickCleanupStatusViewController::actionButtonClicked);
    connect(m_viewScanResults, &OPXActiveTextField::clicked, this, &OPXQuickCleanupStatusViewController::viewResults);

    // The ancestors are walked when the link is clicked, not now, so the box may be placed in its
    // window after construction. If no ancestor is a main window, the click does nothing.
    m_selectPlugin = [this](const QString &identifier) {
        for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
            if (auto *window = qobject_cast<OPXMainWindow *>(widget)) {
                window->selectPluginViewWithIdentifier(identifier);
                return;
            }
        }
    };

    // setupGraph runs first because it updates the disk controller, whose volume() setupUI then
    // prints. No tool is bound yet, so the box starts with the disk graph and "Start Scan".
    setupGraph();
    setupUI();
}

OPXQuickCleanupStatusViewController::~OPXQuickCleanupStatusViewController()
{
    // The observer callbacks capture this, so they must be gone before the object is.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

void OPXQuickCleanupStatusViewController::setQuickCleanup(OPXQuickCleanupPluginViewController *tool)
{
    // Drops the old tool's signals, which would otherwise keep driving the box. It also prevents
    // doubled connections when the same tool is bound again. If the old tool was already deleted,
    // the QPointer is null and Qt has removed the connections itself.
    if (m_quickCleanup)
        disconnect(m_quickCleanup, nullptr, this, nullptr);
    m_quickCleanup = tool;
    // Both controllers must get the driver before setupGraph and setupUI, since currentState reads
    // its sizes through the progress controller. A null tool gives them a null driver, and the box
    // falls back to offering a scan.
    std::shared_ptr<OPXQuickCleanupManager> manager = tool ? tool->sharedQCManager() : nullptr;
    m_diskUsageController->setQcManager(manager);
    m_quickCleanupProgressController->setQcManager(manager);
    m_diskUsageController->update();
    m_quickCleanupProgressController->update();
    setupGraph();
    setupObservers();
    setupUI();
}

void OPXQuickCleanupStatusViewController::setupObservers()
{
    if (!m_quickCleanup)
        return;
    // Starts from the tool's present flags, so that the first signal is compared with the true
    // earlier value.
    m_scanning = m_quickCleanup->isScanning();
    m_removing = m_quickCleanup->isRemoving();
    connect(m_quickCleanup, &OPXPluginViewController::scanningChanged, this, [this](bool scanning) {
        // The signal carries only the new value, while flagChanged needs both to tell a start from
        // a step or an end. The old one must be kept before it is overwritten.
        const bool old = m_scanning;
        m_scanning = scanning;
        flagChanged(true, old, scanning);
    });
    connect(m_quickCleanup, &OPXPluginViewController::removingChanged, this, [this](bool removing) {
        const bool old = m_removing;
        m_removing = removing;
        flagChanged(false, old, removing);
    });
    connect(m_quickCleanup, &OPXQuickCleanupPluginViewController::contentViewControllerChanged, this, [this] {
        // A new screen may carry a new driver (the command line replaces it).
        std::shared_ptr<OPXQuickCleanupManager> manager = m_quickCleanup->sharedQCManager();
        // The driver is handed over only when it differs, so an ordinary change of screen leaves
        // the controllers' binding alone.
        if (manager.get() != m_diskUsageController->qcManager()) {
            m_diskUsageController->setQcManager(manager);
            m_quickCleanupProgressController->setQcManager(manager);
        }
        currentViewController()->update();
        setupGraph();
        setupUI();
    });
}

// Turns a flag's change into progress. An end resets the counters, a start sets the number of
// tasks, and a repeated true during a scan means one more step. With 4 enabled cleaners, false to
// true sets 4 to do, and a later true to true with finishedCount 3 shows 3 of 4. A repeated true
// during a removal changes no counter, because the removal notices do that. Without a driver the
// numbers are 0.
void OPXQuickCleanupStatusViewController::flagChanged(bool isScanningKey, bool oldValue, bool newValue)
{
    OPXQuickCleanupManager *manager = m_quickCleanupProgressController->qcManager();
    if (oldValue && !newValue) {
        m_quickCleanupProgressController->reset();
    } else if (oldValue && newValue && isScanningKey) {
        m_quickCleanupProgressController->setAmountOfCompletedTasks(manager ? manager->finishedCount() : 0);
    } else if (!oldValue && newValue && isScanningKey) {
        m_quickCleanupProgressController->setAmountOfTasksToDo(manager ? quint64(manager->enabledPlugins().size()) : 0);
    } else if (!oldValue && newValue) {
        m_quickCleanupProgressController->setAmountOfTasksToDo(manager ? manager->checkedCount() : 0);
    }
    currentViewController()->update();
    setupGraph();
    setupUI();
}

// Asks the tool directly instead of using m_scanning and m_removing, which exist only to supply
// the old values for flagChanged. After the tool is gone, the QPointer is null and the disk graph
// is chosen.
OPXBaseStatusViewController *OPXQuickCleanupStatusViewController::currentViewController() const
{
    if (m_quickCleanup && (m_quickCleanup->isRemoving() || m_quickCleanup->isScanning()))
        return m_quickCleanupProgressController;
    return m_diskUsageController;
}

QChartView *OPXQuickCleanupStatusViewController::hostingView() const
{
    return qobject_cast<QChartView *>(m_graphStack->currentWidget());
}

// A missing driver counts as nothing found and nothing marked, so an idle box without one offers a
// scan.
OPXQuickCleanupStatusViewController::State OPXQuickCleanupStatusViewController::currentState() const
{
    OPXQuickCleanupManager *manager = m_quickCleanupProgressController->qcManager();
    return stateFor(m_quickCleanup != nullptr, m_quickCleanup && m_quickCleanup->isScanning(),
                    m_quickCleanup && m_quickCleanup->isRemoving(), manager ? manager->itemsSize() : 0,
                    manager ? manager->checkedSize() : 0);
}

// Changes neither the button's text nor m_action; those are set in updateActionButton.
void OPXQuickCleanupStatusViewController::updateUI()
{
    OPXQuickCleanupManager *manager = m_quickCleanupProgressController->qcManager();
    if (m_quickCleanup && !m_quickCleanup->isRemoving() && !m_quickCleanup->isScanning() && manager &&
        manager->containsCheckedItems())
        m_actionButton->setEnabled(true);
}

// Both controllers are refreshed, including the one whose graph is hidden. The volume line comes
// last because it prints the disk controller's volume().
void OPXQuickCleanupStatusViewController::update()
{
    m_diskUsageController->update();
    m_quickCleanupProgressController->update();
    updateGraphTitles();
}

void OPXQuickCleanupStatusViewController::setupGraph()
{
    OPXBaseStatusViewController *current = currentViewController();
    // The page is switched before its controller is updated, so the fresh figures go to the graph
    // being shown.
    m_graphStack->setCurrentWidget(current == m_diskUsageController ? m_diskView : m_progressView);
    current->update();
    if (QChart *chart = current->graph())
        chart->setMargins(QMargins(0, 0, 0, 0));
    m_graphStack->currentWidget()->update();
}

void OPXQuickCleanupStatusViewController::setupUI()
{
    updateTitle();
    // The text must be set before the width is fixed, since the size hint depends on it. A hint of
    // 140 gives a width of 180, and a hint of 230 stays 230.
    updateActionButton();
    // The button keeps its centre and is at least 180 wide.
    m_actionButton->setFixedWidth(std::max(m_actionButton->sizeHint().width(), 180));
}

void OPXQuickCleanupStatusViewController::updateTitle()
{
    m_titleTextField->setText(tw::localizedString(currentState().title));
    updateGraphTitles();
}

void OPXQuickCleanupStatusViewController::updateGraphTitles()
{
    // While the tool is busy the line under the graph is blank. The timer has to stop as well, or
    // its next tick would fill in the last scan label again.
    if (m_quickCleanup && (m_quickCleanup->isScanning() || m_quickCleanup->isRemoving())) {
        m_lastScanTimer->stop();
        m_systemDriveNameLabel->clear();
        m_lastScanLabel->clear();
        return;
    }
    // The volume's own name and its total in the unit base of the bar below.
    const QString name = tw::volumeDisplayNameForPath(tw::startupVolumePath());
    const double total = double(m_diskUsageController->volume().size);
    // The label shows rich text, so a name containing "<" or "&" must be escaped to appear as
    // written. Passing both values to one arg call also keeps a "%2" inside the name from being
    // taken for the second placeholder.
    m_systemDriveNameLabel->setText(
        QStringLiteral("<b>%1</b>: %2")
            .arg(name.toHtmlEscaped(), OPXDiskUsageStatusViewController::byteCountText(total).toHtmlEscaped()));
    // Starting a running timer restarts it, so the next tick comes a full minute after this
    // refresh.
    m_lastScanTimer->start();
    updateLastScanDate();
}

bool OPXQuickCleanupStatusViewController::isLastScanTimerActive() const
{
    return m_lastScanTimer->isActive();
}

void OPXQuickCleanupStatusViewController::updateLastScanDate()
{
    // The date is read again at every tick, so the phrase follows both the clock and a newly
    // stored scan. An invalid date is shown as "--".
    const QDateTime date = OPXQuickCleanupPreferences::lastScanDate();
    const QString phrase =
        date.isValid() ? OPXLastDateAccessTransformer::relativePhrase(date, tw::Clock::now()) : QStringLiteral("--");
    m_lastScanLabel->setText(QStringLiteral("<b>%1</b> %2").arg(loc("Last scan:").toHtmlEscaped(), phrase.toHtmlEscaped()));
}

void OPXQuickCleanupStatusViewController::updateActionButton()
{
    const State state = currentState();
    m_actionButton->setText(tw::localizedString(state.buttonTitle));
    // Stored for actionButtonClicked, so a click does what the button was last showing even if the
    // tool's state has moved on since.
    m_action = state.action;
    m_actionButton->setEnabled(state.buttonEnabled);
    m_viewScanResults->setVisible(state.showsResultsLink);
}

void OPXQuickCleanupStatusViewController::actionButtonClicked()
{
    switch (m_action) {
    case ButtonAction::StopScan:
        stopScan();
        break;
    case ButtonAction::Remove:
        remove();
        break;
    case ButtonAction::Scan:
        scan();
        break;
    case ButtonAction::None:
        break;
    }
}

void OPXQuickCleanupStatusViewController::viewResults()
{
    // setSelectPluginHandler can install an empty function, and calling one would throw.
    if (m_selectPlugin)
        m_selectPlugin(kOPXQuickCleanupPluginIdentifier);
}

void OPXQuickCleanupStatusViewController::scan()
{
    if (m_quickCleanup)
        m_quickCleanup->scanWithoutDealy();
}

void OPXQuickCleanupStatusViewController::stopScan()
{
    // Only asks the driver to stop. The box itself changes later, when the tool reports through
    // scanningChanged.
    if (OPXQuickCleanupManager *manager = m_quickCleanupProgressController->qcManager())
        manager->stop();
}

void OPXQuickCleanupStatusViewController::remove()
{
    // Clears earlier progress first, because the removal notices add to whatever count is there.
    m_quickCleanupProgressController->reset();
    if (!m_quickCleanup)
        return;
    // The removal belongs to the results screen, so nothing is removed while the tool shows
    // another screen.
    if (auto *results = qobject_cast<OPXQuickCleanupResultsViewController *>(m_quickCleanup->currentScreen()))
        results->remove();
}
