/*
 * Reads the figures of the startup volume at intervals and shows them in a row, with a warning and
 * a notification when space runs low. update() is the whole cycle: it calls the reader, stores
 * m_volume, redraws, checks for a notification and arms a single-shot timer for the next reading.
 * The reading happens in place on the calling thread, so no result is left to arrive after stop().
 * Launches and exits of the main application change only the button and mouse state.
 */
#include "LoginHelper/OPXDiskMonitor.h"

#include "Common/LUNByteCountFormatter.h"
#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXHelperStrings.h"
#include "LoginHelper/OPXMainAppLauncher.h"
#include "LoginHelper/OPXMonitorRules.h"
#include "LoginHelper/OPXUserNotificationCenter.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/OPXConstants.h"
#include "Platform/Hardware/Volumes.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Hardware/HardwareRoots.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString bytes(quint64 count)
{
    return LUNByteCountFormatter::stringFromByteCount(qint64(count), 0);
}
QString fill(QString format, const QStringList &arguments)
{
    // Each argument takes the first %@ still present: "%@ used of %@" with 40 GB and 100 GB
    // becomes "40 GB used of 100 GB". Arguments beyond the last placeholder are dropped.
    for (const QString &argument : arguments) {
        const int at = format.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        format.replace(at, 2, argument);
    }
    return format;
}
} // namespace

OPXDiskMonitor::OPXDiskMonitor(OPXUserNotificationCenter *gateway, Reader reader, QObject *parent)
    : OPXMonitor(parent), m_gateway(gateway), m_reader(reader ? std::move(reader) : Reader([](const QString &path) {
          // A failed reading becomes default figures; update() and updateView() treat size 0 as no
          // reading.
          return tw::diskFigures(path).value_or(tw::DiskFigures{});
      }))
{
    // Single-shot, because update() picks a new interval after every reading.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &OPXDiskMonitor::update);

    OPXMonitorRow &row = mutableRow();
    row.iconName = QStringLiteral("DiskIcon");
    row.linkText = OPXHelperLocalizedString(QStringLiteral("Turn ON"));
    row.topLabel = startupVolumeName(volumePath());
    row.middleLabel = OPXHelperLocalizedString(QStringLiteral("Monitoring is OFF"));
    row.indicatorHidden = true;
    row.rightLabelHidden = true;
    row.bottomLabelHidden = true;
    row.button1Image = QStringLiteral("Disk");
    row.button2Image = QStringLiteral("Monitor");

    auto &workspace = tw::WorkspaceNotifications::shared();
    connect(&workspace, &tw::WorkspaceNotifications::didLaunchApplication, this, [this](const QVariantMap &info) {
        if (info.value(tw::kApplicationBundleIdentifierKey).toString() == kOPXMainApplicationBundleIdentifier)
            applyMainApplicationRunning(true);
    });
    connect(&workspace, &tw::WorkspaceNotifications::didTerminateApplication, this, [this](const QVariantMap &info) {
        if (info.value(tw::kApplicationBundleIdentifierKey).toString() == kOPXMainApplicationBundleIdentifier)
            applyMainApplicationRunning(false);
    });
    observePreferences();
}

OPXDiskMonitor::~OPXDiskMonitor() = default;

QString OPXDiskMonitor::preferencesKey() const
{
    return kOPXDiskMonitorKey;
}

QString OPXDiskMonitor::volumePath()
{
    return tw::startupVolumePath();
}

QString OPXDiskMonitor::startupVolumeName(const QString &path)
{
    if (const auto mount = tw::mountForPath(path)) {
        // Both sides are resolved to the real device node, since either may be a link:
        // /dev/mapper/root and a label link can both end at /dev/dm-0. A source that is no
        // existing path, such as overlay, resolves to an empty string and leaves the generic name.
        const QString device = QFileInfo(mount->source).canonicalFilePath();
        const QDir labels(tw::HardwareRoots::current().dev + QStringLiteral("/disk/by-label"));
        if (!device.isEmpty()) {
            // QDir::System is needed because the links lead to device nodes, which a plain listing
            // of files leaves out.
            for (const QFileInfo &link : labels.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
                if (link.canonicalFilePath() == device)
                    return tw::decodeUdevLabel(link.fileName());
            }
        }
    }
    return OPXHelperLocalizedString(QStringLiteral("Startup Disk"));
}

OPXUserNotificationCenter &OPXDiskMonitor::gateway() const
{
    return m_gateway ? *m_gateway : OPXUserNotificationCenter::sharedCenter();
}

bool OPXDiskMonitor::start()
{
    if (m_started)
        return true;
    // Has to precede update(), which does nothing on a stopped monitor.
    m_started = true;
    OPXMonitorRow &row = mutableRow();
    row.linkHidden = true;
    row.indicatorHidden = false;
    row.middleLabel.clear();
    row.bottomLabelHidden = false;
    row.bottomLabel = OPXHelperLocalizedString(QStringLiteral("Analyzing..."));
    row.rightLabelHidden = false;
    row.rightLabel.clear();
    publishRow();
    update();
    return true;
}

bool OPXDiskMonitor::stop()
{
    if (!m_started)
        return true;
    m_started = false;
    OPXMonitorRow &row = mutableRow();
    row.linkHidden = false;
    row.indicatorHidden = true;
    row.middleLabel = OPXHelperLocalizedString(QStringLiteral("Monitoring is OFF"));
    row.bottomLabelHidden = true;
    row.bottomLabel.clear();
    row.rightLabelHidden = true;
    row.rightLabel.clear();
    row.badge = false;
    row.tracksMouse = false;
    // Ends the cycle: with no timer pending and m_started cleared, readings resume only through
    // start().
    m_timer.stop();
    publishRow();
    return true;
}

void OPXDiskMonitor::update()
{
    if (!m_started)
        return;
    m_volume = m_reader(volumePath());
    updateView();
    checkNotification();
    const quint64 threshold = preferences().threshold();
    // In seconds: with no figures the next try comes after 60, that is 60000 ms; otherwise the
    // interval depends on the threshold and the free space.
    const int interval = m_volume.size == 0 ? 60 : OPXMonitorRules::diskNextUpdateInterval(threshold, m_volume.free);
    // Starting a running timer restarts it, so an update between two readings moves the next one
    // instead of adding a second cycle.
    m_timer.start(interval * 1000);
}

void OPXDiskMonitor::updateView()
{
    const OPXPreferences prefs = preferences();
    // Size 0 gives a level of NaN instead of a division by zero; used 30 and whole() 40 give 0.75.
    const quint64 size = m_volume.size, freeSize = m_volume.free;
    OPXMonitorRow &row = mutableRow();
    // The share the Status screen's bar draws: df's Use%.
    row.level = size == 0 || m_volume.whole() == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                  : double(m_volume.used) / double(m_volume.whole());
    // Colour, badge and bottom text all follow from this one answer, so they cannot disagree.
    const bool low = OPXMonitorRules::diskIsLow(prefs.notifies(), freeSize, prefs.threshold(), size);
    row.redText = low;
    row.badge = low;
    if (low) {
        row.tint = OPXMonitorRules::TintRed;
        // When the looked-up string has no %@, fill() returns it as it is and the threshold is not
        // shown.
        row.bottomLabel = fill(OPXHelperLocalizedString(QStringLiteral("Low on disk space")), {bytes(prefs.threshold())});
    } else {
        row.tint = OPXMonitorRules::TintBlue;
        row.bottomLabel = fill(OPXHelperLocalizedString(QStringLiteral("%@ used of %@")),
                               {bytes(m_volume.used), bytes(size)});
    }
    // Asked anew at each reading, which corrects the state should a launch or exit notice have
    // been missed.
    m_mainAppRunning = OPXMainAppLauncher::sharedInstance().isRunning();
    row.tracksMouse = !m_mainAppRunning;
    row.buttonsHidden = m_mainAppRunning;
    row.rightLabel = fill(OPXHelperLocalizedString(QStringLiteral("%@ free")), {bytes(freeSize)});
    publishRow();
}

void OPXDiskMonitor::checkNotification()
{
    OPXPreferences prefs = preferences();
    if (!OPXMonitorRules::diskShouldNotify(prefs.notifies(), m_volume.free, prefs.threshold(), m_volume.size,
                                           prefs.lastNotificationDate(), tw::Clock::now()))
        return;
    OPXUserNotification n;
    n.title = OPXHelperLocalizedString(QStringLiteral("Running low on disk space"));
    n.informativeText = OPXHelperLocalizedString(QStringLiteral("Run Quick Cleanup now to recover disk space."));
    n.actionButtonTitle = OPXHelperLocalizedString(QStringLiteral("Launch"));
    n.userInfo = {{kOPXAnalyticsCategoryKey, kOPXNotificationsAnalyticsCategory},
                  {kOPXAnalyticsLabelKey, QStringLiteral("Low disk space warning")}};
    // The date is saved before delivery, so the reading that the save sets off is judged against
    // the new date.
    prefs.setLastNotificationDate(tw::Clock::now());
    prefs.save(); // fires the settings observation: one more reading follows
    gateway().deliverNotification(n);
}

void OPXDiskMonitor::applyMainApplicationRunning(bool running)
{
    // Applied at once, without waiting for the next timed reading.
    OPXMonitorRow &row = mutableRow();
    m_mainAppRunning = running;
    row.tracksMouse = !running;
    row.buttonsHidden = running;
    publishRow();
}

void OPXDiskMonitor::buttonHovered(int button)
{
    const QString hint = button == 1   ? OPXHelperLocalizedString(QStringLiteral("Review your disk usage"))
                         : button == 2 ? OPXHelperLocalizedString(QStringLiteral("Scan your disk for Junk"))
                                       : QString();
    showButtonHint(true, hint);
}

void OPXDiskMonitor::buttonUnhovered(int)
{
    showButtonHint(false, QString());
}

void OPXDiskMonitor::buttonAction(int button)
{
    // Button 1 opens disk usage and 2 the cleanup, in step with the hints in buttonHovered();
    // change both together.
    if (button == 1)
        OPXMainAppLauncher::sharedInstance().launchWithArguments(OPXMonitorRules::diskUsageArguments());
    else if (button == 2)
        OPXMainAppLauncher::sharedInstance().launchWithArguments(OPXMonitorRules::diskCleanupArguments());
}
