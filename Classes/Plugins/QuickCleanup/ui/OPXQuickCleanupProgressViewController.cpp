/*
 * Lists the enabled cleaners while they scan and decides when the scan is over. Receiving a driver
 * starts the run: managerDidChange() takes the list of cleaners, registers for their notices and
 * calls the driver's scan(). The notices redraw the screen, and each stop notice also leads to
 * checkCompletion(), which wants a finished driver and an account of each listed cleaner. stop()
 * then records the result and starts a single-shot timer, whose transit() asks the tool for the
 * results screen.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupProgressViewController.h"

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPreferences.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupCells.h"
#include "Common/LUNByteCountFormatter.h"
#include "Platform/Desktop/UserNotifications.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Design/OPXDesignDefines.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXPluginHeaderView.h"
#include "core/ui/Controls/OPXQtDesign.h"
#include "core/ui/Controls/OPXView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

OPXQuickCleanupProgressViewController::OPXQuickCleanupProgressViewController(QWidget *parent)
    : OPXQuickCleanupViewController(parent)
    , m_titleView(new OPXPluginHeaderView(QSize(600, kHeaderHeight), this))
    , m_yellowColorBox(new OPXView(this))
    , m_tableView(new QTableWidget(this))
    , m_spaceLabel(new QLabel(this))
    , m_stopButton(new OPXColoredButton(this))
    , m_timer(new QTimer(this))
    , m_finishCheck(new QTimer(this))
{
    // Started only by stopAll() and ended by stop(). It repeats, so a check made too early is made
    // again 100 ms later.
    m_finishCheck->setInterval(100);
    connect(m_finishCheck, &QTimer::timeout, this, &OPXQuickCleanupProgressViewController::checkCompletion);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &OPXQuickCleanupProgressViewController::transit);

    m_titleView->setLogoNamed(QStringLiteral("quick-cleanup-logo"));
    m_titleView->setFixedHeight(kHeaderHeight);
    m_titleView->setTitle(localized(QStringLiteral("63re80xj53-name"), QStringLiteral("Quick Cleanup")));
    m_stopButton->setText(localized(QStringLiteral("Stop All")));
    m_yellowColorBox->setBackgroundColor(OPXToQColor(OPXDesignDefines::yellowBoxColor()));
    m_yellowColorBox->setFixedHeight(6);

    m_tableView->setColumnCount(3);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionResizeMode(PluginColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(ProgressColumn, QHeaderView::Fixed);
    m_tableView->horizontalHeader()->setSectionResizeMode(SizeColumn, QHeaderView::Fixed);
    m_tableView->setColumnWidth(ProgressColumn, 48);
    m_tableView->setColumnWidth(SizeColumn, 110);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false);
    // The table does not take ownership of its delegates, so they are given the table as parent.
    m_tableView->setItemDelegateForColumn(PluginColumn, new OPXPluginGroupCellDelegate(m_tableView));
    m_tableView->setItemDelegateForColumn(ProgressColumn, new OPXProgressCellDelegate(m_tableView));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_spaceLabel, 1);
    bottom->addWidget(m_stopButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleView);
    layout->addWidget(m_yellowColorBox);
    layout->addWidget(m_tableView, 1);
    auto *bottomBox = new QWidget(this);
    bottomBox->setLayout(bottom);
    layout->addWidget(bottomBox);

    connect(m_stopButton, &QAbstractButton::clicked, this, &OPXQuickCleanupProgressViewController::stopAll);
}

OPXQuickCleanupProgressViewController::~OPXQuickCleanupProgressViewController()
{
    m_timer->stop();
    m_finishCheck->stop();
    // The registered callbacks capture this object and must be gone before it is. The call also
    // walks m_plugins, so the cleaners have to be alive still.
    removeObserver();
}

// May be called after stop() has already begun the 500 ms wait, as happens when no cleaner is
// enabled; the running timer is then restarted with 0. Turning the delay on does not lengthen a
// wait already begun.
void OPXQuickCleanupProgressViewController::setNeedTransitionDelay(bool delay)
{
    m_needTransitionDelay = delay;
    if (!delay && m_timer->isActive())
        m_timer->start(0);
}

void OPXQuickCleanupProgressViewController::managerDidChange()
{
    // Must run while m_plugins still holds the old cleaners, because it disconnects the progress
    // objects of that list.
    removeObserver();
    m_plugins = QCManager() ? QCManager()->enabledPlugins() : QList<OPXQuickCleanupPlugin *>();
    // The rows must exist before update(), since reloadRow() places its items in them.
    m_tableView->setRowCount(int(m_plugins.size()));
    // Registered before scan() starts the cleaners: a missed stop notice would leave its cleaner
    // out of m_stopped and the screen waiting.
    addObserver();
    if (QCManager())
        QCManager()->scan();
    update();
    // A new run starts at the first cleaner.
    m_tableView->scrollToTop();
    // With no cleaner to run nothing will ever announce a stop.
    if (m_plugins.isEmpty())
        stop();
}

// Null for a row outside the list, which lets reloadRow() ignore a queued update whose row no
// longer exists.
OPXQuickCleanupPlugin *OPXQuickCleanupProgressViewController::pluginAtIndex(int row) const
{
    return (row >= 0 && row < m_plugins.size()) ? m_plugins.at(row) : nullptr;
}

bool OPXQuickCleanupProgressViewController::isTransitionPending() const
{
    return m_timer->isActive();
}

void OPXQuickCleanupProgressViewController::update()
{
    // The button goes off once the move to the results is pending; stop() therefore starts the
    // timer before it calls update().
    m_stopButton->setEnabled(!isTransitionPending());
    m_titleView->setSubtitle(subtitleString());
    m_titleView->setInfo(infoString());
    m_spaceLabel->setText(spaceString());
    m_stopButton->sizeToFit();
    reloadTable();
}

QString OPXQuickCleanupProgressViewController::infoString() const
{
    quint64 completed = 0;
    quint64 enabled = 0;
    if (QCManager()) {
        for (OPXQuickCleanupPlugin *plugin : QCManager()->enabledPlugins()) {
            ++enabled;
            if (plugin->isCompleted())
                ++completed;
        }
    }
    // The two "%lu" are filled in order (QString::replace would fill both at once).
    QString text = localized(QStringLiteral("%lu out of %lu item(s) completed"));
    // For 2 of 5 the first pass gives "2 out of %lu" and the second "2 out of 5". A translation
    // that lacks a placeholder simply goes without that number.
    for (const quint64 value : {completed, enabled}) {
        const qsizetype at = text.indexOf(QStringLiteral("%lu"));
        if (at >= 0)
            text.replace(at, 3, QString::number(value));
    }
    return text;
}

// The order of the tests matters: being disabled outranks the scan state, and cancellation is
// looked at only once the cleaner has finished. A cleaner still waiting for its turn matches none
// of them and reads as not scanned.
QString OPXQuickCleanupProgressViewController::subtitle(const OPXQuickCleanupPlugin &plugin)
{
    if (!plugin.isEnabled())
        return localized(QStringLiteral("Skipped - not selected to run as a part of quick cleanup!"));
    if (plugin.isScanning())
        return localized(QStringLiteral("Scan is in progress…"));
    if (plugin.isFinished())
        return localized(plugin.isCancelled() ? QStringLiteral("Scan has been cancelled")
                                              : QStringLiteral("Scan has completed"));
    return localized(QStringLiteral("Not scanned"));
}

// The dashes keep a skipped cleaner apart from one that ran and found zero bytes.
QString OPXQuickCleanupProgressViewController::sizeText(const OPXQuickCleanupPlugin &plugin)
{
    if (!plugin.isEnabled())
        return QStringLiteral("--");
    return LUNByteCountFormatter::stringFromByteCount(qint64(plugin.itemsSize()), 0);
}

// The type of the value carries the state: invalid for a disabled cleaner, an image name for a
// completed one, a fraction for the others.
QVariant OPXQuickCleanupProgressViewController::progressValue(const OPXQuickCleanupPlugin &plugin)
{
    if (!plugin.isEnabled())
        return {};
    if (plugin.isCompleted())
        return plugin.itemsCount() > 0 ? QStringLiteral("WarningYellowCircle") : QStringLiteral("GreenTick");
    const LUNProgress::Ptr progress = plugin.progress();
    const double fraction = progress ? progress->fractionCompleted() : 0.0;
    // Held below 1 so that the progress does not look full before isCompleted() says so: 0.4 stays
    // 0.4, while 1.0 becomes 0.99.
    return std::min(fraction, 0.99);
}

void OPXQuickCleanupProgressViewController::reloadTable()
{
    for (int row = 0; row < m_plugins.size(); ++row)
        reloadRow(row);
}

void OPXQuickCleanupProgressViewController::reloadRow(int row)
{
    OPXQuickCleanupPlugin *plugin = pluginAtIndex(row);
    if (!plugin)
        return;
    // Creates a cell's item on first use and returns the same one on later reloads. The table owns
    // the items once they are set.
    auto itemAt = [this, row](int column) {
        QTableWidgetItem *item = m_tableView->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            m_tableView->setItem(row, column, item);
        }
        return item;
    };
    QTableWidgetItem *name = itemAt(PluginColumn);
    name->setText(plugin->name());
    name->setIcon(iconNamed(plugin->iconName()));
    name->setData(OPXPluginGroupCellDelegate::kSubtitleRole, subtitle(*plugin));
    itemAt(ProgressColumn)->setData(kProgressRole, progressValue(*plugin));
    QTableWidgetItem *size = itemAt(SizeColumn);
    size->setText(sizeText(*plugin));
    size->setTextAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    m_tableView->setRowHeight(row, 52);
}

void OPXQuickCleanupProgressViewController::addObserver()
{
    // No sender is named in these registrations, so the handlers use n.object to tell which
    // cleaner a notice concerns.
    tw::NotificationCenter &center = tw::NotificationCenter::defaultCenter();
    center.addObserver(this, OPXQuickCleanupPlugin::kPluginDidStartNotification, nullptr,
                       [this](const tw::Notification &n) {
                           if (auto *plugin = qobject_cast<OPXQuickCleanupPlugin *>(n.object))
                               m_started.insert(plugin);
                           pluginDidStart(n.object);
                       });
    center.addObserver(this, OPXQuickCleanupPlugin::kPluginDidStopNotification, nullptr,
                       [this](const tw::Notification &n) {
                           // Recorded before pluginDidStop(), whose completion check looks in
                           // m_stopped. The other way round, the last cleaner would still count as
                           // running and its notice would not end the scan.
                           if (auto *plugin = qobject_cast<OPXQuickCleanupPlugin *>(n.object))
                               m_stopped.insert(plugin);
                           pluginDidStop();
                       });
    center.addObserver(this, OPXQuickCleanupPlugin::kPluginDidAddItemNotification, nullptr,
                       [this](const tw::Notification &) { update(); });
    for (int row = 0; row < m_plugins.size(); ++row) {
        LUNProgress::Ptr progress = m_plugins.at(row)->progress();
        if (progress) {
            // The queued connection brings the reload to this object's thread even if the count
            // changes on another. The captured row stays right because removeObserver() cuts the
            // connection before m_plugins is replaced.
            connect(progress.get(), &LUNProgress::completedUnitCountChanged, this,
                    [this, row] { reloadRow(row); }, Qt::QueuedConnection);
        }
    }
}

void OPXQuickCleanupProgressViewController::removeObserver()
{
    tw::NotificationCenter::defaultCenter().removeObserver(this);
    for (OPXQuickCleanupPlugin *plugin : m_plugins) {
        if (LUNProgress::Ptr progress = plugin->progress())
            disconnect(progress.get(), nullptr, this, nullptr);
    }
}

void OPXQuickCleanupProgressViewController::pluginDidStart(QObject *sender)
{
    // A sender that is not in this list gives -1; the table is then not scrolled, but the screen
    // is still redrawn.
    const qsizetype row = m_plugins.indexOf(qobject_cast<OPXQuickCleanupPlugin *>(sender));
    if (row >= 0)
        m_tableView->scrollTo(m_tableView->model()->index(int(row), 0));
    // The header follows: a scan whose cleaners were only queued when it was
    // drawn read as not scanning.
    update();
}

void OPXQuickCleanupProgressViewController::pluginDidStop()
{
    update();
    checkCompletion();
}

// Tells whether each listed cleaner is accounted for; an empty list gives true. countsUnstarted
// reports that the answer rests on a cancelled cleaner with no start notice seen so far. If two
// cleaners have announced their stop and a third was cancelled in the queue, the result is true
// with the flag set. The flag has meaning only when the result is true.
bool OPXQuickCleanupProgressViewController::everyCleanerHasStopped(bool *countsUnstarted) const
{
    // A cleaner's operation reads finished before its last items and its stop
    // notice have reached this thread: a cleaner that ran has stopped once it
    // has also announced its stop. One cancelled while it waited for its turn
    // never runs and announces nothing.
    if (countsUnstarted)
        *countsUnstarted = false;
    for (OPXQuickCleanupPlugin *plugin : m_plugins) {
        if (m_stopped.contains(plugin))
            continue;
        // A cancelled cleaner that did start is not excused here: its last items may still be on
        // their way, so its stop notice is awaited.
        if (plugin->isCancelled() && plugin->isFinished() && !m_started.contains(plugin)) {
            if (countsUnstarted)
                *countsUnstarted = true;
            continue;
        }
        return false;
    }
    return true;
}

// Runs on each stop notice and on each tick after Stop All. m_didComplete keeps later calls from
// finishing the same scan twice.
void OPXQuickCleanupProgressViewController::checkCompletion()
{
    if (m_didComplete || !QCManager() || !QCManager()->isFinished())
        return;
    bool countsUnstarted = false;
    if (!everyCleanerHasStopped(&countsUnstarted))
        return;
    // Every cleaner has announced its stop, so nothing is outstanding and no second look is
    // needed.
    if (!countsUnstarted) {
        stop();
        return;
    }
    // A cleaner that did run has posted its start notice before its operation
    // finished: look again once the notices queued so far have arrived.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // All conditions are tested again because the queued notices may have changed them. If
            // a start notice has arrived meanwhile, its cleaner is in m_started, the answer turns
            // false, and its stop notice will bring the next check. Several such calls can be
            // queued; the first to succeed sets m_didComplete.
            if (!m_didComplete && QCManager() && QCManager()->isFinished() && everyCleanerHasStopped()) {
                update();
                stop();
            }
        },
        Qt::QueuedConnection);
}

// Ends the screen's part of the scan; it does not halt the cleaners, which is the work of
// stopAll(). The flag is set first so that any later check returns at once. Without a driver the
// stored result is 0.
void OPXQuickCleanupProgressViewController::stop()
{
    m_didComplete = true;
    m_finishCheck->stop();
    sendCompletionNote();
    m_timer->stop();
    m_timer->start(m_needTransitionDelay ? 500 : 0);
    update();
    OPXQuickCleanupPreferences::setLastScanResult(QCManager() ? QCManager()->itemsSize() : 0);
}

// Only asks the driver to stop. The screen stays until checkCompletion() finds the cleaners done,
// so a cancelled scan also passes through stop() and moves on to the results.
void OPXQuickCleanupProgressViewController::stopAll()
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"),
               QStringLiteral("quickCleanupStopAllScansButton"));
    if (QCManager())
        QCManager()->stop();
    m_stopButton->setEnabled(false);
    // Cleaners cancelled before their turn announce no stop: look for them.
    if (!m_didComplete)
        m_finishCheck->start();
}

void OPXQuickCleanupProgressViewController::sendCompletionNote()
{
    tw::UserNotification note;
    note.title = localized(QStringLiteral("Quick Cleanup"));
    note.subtitle = localized(QStringLiteral("Scan has been completed"));
    note.soundName = tw::UserNotification::kDefaultSoundName;
    tw::UserNotificationCenter::defaultCenter().deliverNotification(note);
}

// The tool ignores this action when another screen has taken the box in the meantime.
void OPXQuickCleanupProgressViewController::transit()
{
    sendAction(ResultsAction);
}
