/*
 * Measures a set of folders and turns the total into a row, a badge and, where the kind has one, a
 * notification. A watcher's block, a settings change or start() leads to update(), which has the
 * calculator sum in the background; the result comes back through updateWithSize(), which stores
 * it, redraws the row and then checks for a notification. A DirectoryMonitor object supplies the
 * strings, key and launch arguments that differ by kind. Watchers are made in the constructor but
 * report only between start() and stop(), and m_started also decides whether a late result is
 * still used.
 */
#include "LoginHelper/OPXDirectoryMonitor.h"

#include "Common/LUNByteCountFormatter.h"
#include "LoginHelper/OPXHelperConstants.h"
#include "LoginHelper/OPXHelperStrings.h"
#include "LoginHelper/OPXMainAppLauncher.h"
#include "LoginHelper/OPXMonitorRules.h"
#include "LoginHelper/OPXUserNotificationCenter.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/LaunchServices/Trash.h"
#include "Platform/LaunchServices/WorkspaceNotifications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// An empty function means that the platform is asked. The static sits inside the function, so it
// is constructed on first use, and one resolver serves every monitor in the process.
std::function<QStringList()> &trashResolver()
{
    static std::function<QStringList()> resolver;
    return resolver;
}

// The user's trash folders, as the platform layer answers them for every
// part of the product that measures or empties the Trash: the home's and
// those of other volumes, as Quick Cleanup's junk counts them.
QStringList defaultTrashFolders()
{
    QStringList folders;
    for (const tw::TrashFolder &trash : tw::allTrashFolders())
        folders.append(trash.files);
    return folders;
}

QString bytes(quint64 count)
{
    return LUNByteCountFormatter::stringFromByteCount(qint64(count), 0);
}

} // namespace

QString TrashMonitor::preferencesKey() const { return kOPXTrashMonitorKey; }
QString TrashMonitor::buttonHint() const { return OPXHelperLocalizedString(QStringLiteral("Empty your Trash")); }
QStringList TrashMonitor::launchArguments() const { return OPXMonitorRules::trashArguments(); }

std::optional<OPXUserNotification> TrashMonitor::userNotification() const
{
    OPXUserNotification n;
    n.title = OPXHelperLocalizedString(QStringLiteral("Trash size is getting large"));
    n.informativeText = OPXHelperLocalizedString(QStringLiteral("Run Quick Cleanup now to empty Trash and other junk."));
    n.actionButtonTitle = OPXHelperLocalizedString(QStringLiteral("Launch"));
    n.userInfo = {{kOPXAnalyticsCategoryKey, kOPXNotificationsAnalyticsCategory},
                  {kOPXAnalyticsLabelKey, QStringLiteral("Trash size monitor")}};
    return n;
}

QString DownloadsMonitor::preferencesKey() const { return kOPXDownloadsMonitorKey; }
QString DownloadsMonitor::buttonHint() const { return OPXHelperLocalizedString(QStringLiteral("Review your disk usage")); }
QStringList DownloadsMonitor::launchArguments() const { return OPXMonitorRules::downloadsArguments(m_path); }

void OPXDirectoryMonitor::setTrashFolderResolver(std::function<QStringList()> resolver)
{
    trashResolver() = std::move(resolver);
}

QStringList OPXDirectoryMonitor::foldersForDirectory(Directory kind)
{
    // Downloads has one candidate; the Trash takes the resolver's list when one is set, else the
    // platform's. None of them needs to exist yet, as the loop below drops what does not.
    const QStringList candidates = kind != TrashDirectory
                                       ? QStringList{QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)}
                                   : trashResolver() ? trashResolver()()
                                                     : defaultTrashFolders();
    // A folder reached twice (the same path, one a link to the other, a bind
    // mount) is counted once.
    QStringList folders;
    QSet<QPair<quint64, quint64>> identities;
    for (const QString &path : candidates) {
        // stat() follows links, so with ~/.Trash linked to the freedesktop files folder both paths
        // give the same device and inode numbers, and only the one listed first is kept. A missing
        // path, or one that is no folder, is skipped.
        struct stat status {};
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        const QPair<quint64, quint64> identity{quint64(status.st_dev), quint64(status.st_ino)};
        if (identities.contains(identity))
            continue;
        identities.insert(identity);
        folders.append(path);
    }
    return folders;
}

QStringList OPXDirectoryMonitor::expectedFolders(Directory kind)
{
    if (kind != TrashDirectory)
        return {QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)};
    if (trashResolver())
        return trashResolver()();
    // An unset, empty or relative XDG_DATA_HOME falls back to ~/.local/share: the value "data"
    // gives ~/.local/share/Trash/files, while /srv/data gives /srv/data/Trash/files. Nothing here
    // checks that the folders exist.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return {dataHome + QStringLiteral("/Trash/files"), QDir::homePath() + QStringLiteral("/.Trash")};
}

std::unique_ptr<OPXDirectoryMonitor> OPXDirectoryMonitor::create(Directory kind, OPXUserNotificationCenter *gateway,
                                                                 int watcherLatencyMilliseconds)
{
    const QStringList paths = foldersForDirectory(kind);
    if (paths.isEmpty())
        return nullptr;
    return std::unique_ptr<OPXDirectoryMonitor>(new OPXDirectoryMonitor(kind, paths, gateway, watcherLatencyMilliseconds));
}

OPXDirectoryMonitor::OPXDirectoryMonitor(Directory kind, const QStringList &paths, OPXUserNotificationCenter *gateway,
                                         int latency)
    : m_kind(kind), m_paths(paths), m_gateway(gateway), m_latency(latency)
{
    m_calculator.setPaths(paths);
    const QString path = paths.value(0);
    // preferencesKey() and the button image below go through m_type, so it has to be set before
    // either is used.
    if (kind == TrashDirectory)
        m_type = std::make_unique<TrashMonitor>();
    else
        m_type = std::make_unique<DownloadsMonitor>(path);

    OPXMonitorRow &row = mutableRow();
    row.iconName = kind == TrashDirectory ? QStringLiteral("TrashIcon") : QStringLiteral("DownloadsFolder");
    // Either trash folder (~/.Trash, or the freedesktop one's "files") is "Trash".
    row.topLabel = kind == TrashDirectory ? QStringLiteral("Trash") : nameForPath(path);
    row.linkText = OPXHelperLocalizedString(QStringLiteral("Turn ON"));
    row.middleLabel.clear();
    row.bottomLabel = OPXHelperLocalizedString(QStringLiteral("Monitoring is OFF"));
    row.tracksButton1 = false;
    row.tracksButton2 = false;
    row.button2Image = m_type->buttonImage();
    row.rightLabelHidden = true;

    makeWatchers();

    // Both connections name this as context, so they end with the monitor. The identifier in the
    // info picks out the main application; launches and exits of others are ignored.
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

OPXDirectoryMonitor::~OPXDirectoryMonitor() = default;

// All or nothing: if one folder cannot be watched, the watchers already made are dropped, and
// start() then refuses because the list is empty.
bool OPXDirectoryMonitor::makeWatchers()
{
    m_watchers.clear();
    for (const QString &path : std::as_const(m_paths)) {
        auto watcher = OPXDirectoryWatcher::create(path, [this] { update(); }, m_latency);
        if (!watcher) {
            m_watchers.clear();
            return false;
        }
        m_watchers.push_back(std::move(watcher));
    }
    return !m_watchers.empty();
}

// Final for this object: with no watchers left start() answers false, and m_unloaded keeps
// refreshFolders() from making new ones. Unlike stop(), it leaves the row untouched.
void OPXDirectoryMonitor::unload()
{
    m_watchers.clear();
    m_started = false;
    m_unloaded = true;
}

void OPXDirectoryMonitor::refreshFolders()
{
    if (m_kind != TrashDirectory || m_unloaded)
        return;
    const QStringList paths = foldersForDirectory(m_kind);
    // The comparison includes the order. When no folder is left, the old list and its watchers
    // stay until one turns up again.
    if (paths == m_paths || paths.isEmpty())
        return;
    m_paths = paths;
    m_calculator.setPaths(paths);
    makeWatchers();
    // New watchers begin stopped, so a running monitor has to start them itself; update() then
    // replaces the total of the old folders.
    if (m_started) {
        for (const auto &watcher : m_watchers)
            watcher->start();
        update();
    }
}

QString OPXDirectoryMonitor::nameForPath(const QString &path)
{
    // ".Trash" becomes "Trash" and "..x" becomes ".x". A path ending in a slash would give an
    // empty name, since fileName() is what follows the last slash.
    QString name = QFileInfo(path).fileName();
    if (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name;
}

quint64 OPXDirectoryMonitor::entryCount(const QString &path)
{
    // Not recursive: a folder holding one subfolder with 500 files counts as 1.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
}

bool OPXDirectoryMonitor::start()
{
    if (isStarted())
        return true;
    if (m_watchers.empty())
        return false;
    for (const auto &watcher : m_watchers) {
        if (!watcher->start()) {
            for (const auto &started : m_watchers)
                started->stop();
            return false;
        }
    }
    // Set before update(), which returns at once while the monitor is stopped.
    m_started = true;
    update();
    OPXMonitorRow &row = mutableRow();
    row.linkHidden = true;
    row.sizeLabelHidden = false;
    row.redText = false;
    // These placeholders stand until the first result. Although update() already ran, its
    // completion is queued to the event loop and cannot arrive before this method returns.
    row.sizeLabel = OPXHelperLocalizedString(QStringLiteral("--"));
    row.bottomLabel = OPXHelperLocalizedString(QStringLiteral("Analyzing..."));
    publishRow();
    return true;
}

bool OPXDirectoryMonitor::stop()
{
    if (!isStarted())
        return true;
    for (const auto &watcher : m_watchers)
        watcher->stop();
    // A measure still running is not cancelled; if the monitor is still stopped when it ends, the
    // completion leaves the row alone.
    m_started = false;
    OPXMonitorRow &row = mutableRow();
    row.linkHidden = false;
    row.sizeLabelHidden = true;
    row.sizeLabel.clear();
    row.bottomLabel = OPXHelperLocalizedString(QStringLiteral("Monitoring is OFF"));
    row.badge = false;
    row.tracksButton2 = false;
    publishRow();
    return true;
}

void OPXDirectoryMonitor::update()
{
    if (!isStarted())
        return;
    if (m_calculator.isCalculating()) {
        // The running measure may predate the change (or the folders):
        // measure again once it is done.
        m_measureAgain = true;
        return;
    }
    m_measureAgain = false;
    // The calculator clears its flag before it calls this block, so the update() at the end can
    // begin a new measure. Ten changes during one measure set the same flag and share one further
    // measure. The block is not called once the calculator, a member, is gone, which keeps the
    // captured this valid.
    m_calculator.calculateWithCompletionBlock([this](quint64 size) {
        if (!isStarted())
            return;
        updateWithSize(size);
        if (m_measureAgain)
            update();
    });
}

void OPXDirectoryMonitor::updateWithSize(quint64 size)
{
    m_directorySize = size;
    updateView(size);
    checkNotification();
}

void OPXDirectoryMonitor::updateView(quint64 size)
{
    const OPXPreferences prefs = preferences();
    OPXMonitorRow &row = mutableRow();
    quint64 entries = 0;
    for (const QString &path : std::as_const(m_paths))
        entries += entryCount(path);
    const bool running = OPXMainAppLauncher::sharedInstance().isRunning();
    // With size 0 the button stays off even if there are entries, for instance three empty files:
    // the label then counts 3 items while the button is hidden.
    row.tracksButton2 = size != 0 && !running;
    row.buttonsHidden = !row.tracksButton2;
    row.sizeLabel = bytes(size);
    if (OPXMonitorRules::directoryIsOver(prefs.notifies(), size, prefs.threshold())) {
        row.badge = true;
        row.redText = true;
        QString text = OPXHelperLocalizedString(QStringLiteral("Overfilled (%@ threshold)"));
        row.bottomLabel = text.replace(QStringLiteral("%@"), bytes(prefs.threshold()));
    } else {
        row.badge = false;
        row.redText = false;
        QString text = OPXHelperPluralizedString(QStringLiteral("%lu items"), entries);
        row.bottomLabel = text.replace(QStringLiteral("%lu"), QString::number(entries));
    }
    publishRow();
}

void OPXDirectoryMonitor::checkNotification()
{
    OPXPreferences prefs = preferences();
    if (!OPXMonitorRules::directoryShouldNotify(prefs.notifies(), m_directorySize, prefs.threshold(),
                                                prefs.lastNotificationDate(), tw::Clock::now()))
        return;
    // Downloads has no notification, so this returns before the date is touched.
    const std::optional<OPXUserNotification> n = m_type->userNotification();
    if (!n)
        return;
    // Stored before delivery, so that the count which the save sets off already finds the new date
    // and does not notify a second time.
    prefs.setLastNotificationDate(tw::Clock::now());
    prefs.save(); // fires the settings observation: one more count follows
    (m_gateway ? *m_gateway : OPXUserNotificationCenter::sharedCenter()).deliverNotification(*n);
}

void OPXDirectoryMonitor::applyMainApplicationRunning(bool running)
{
    OPXMonitorRow &row = mutableRow();
    row.tracksButton2 = !running;
    row.buttonsHidden = running;
    publishRow();
}

void OPXDirectoryMonitor::buttonHovered(int button)
{
    showButtonHint(true, button == 2 ? m_type->buttonHint() : QString());
}

void OPXDirectoryMonitor::buttonUnhovered(int)
{
    showButtonHint(false, QString());
}

void OPXDirectoryMonitor::buttonAction(int button)
{
    // Other button numbers do nothing here.
    if (button == 2)
        OPXMainAppLauncher::sharedInstance().launchWithArguments(m_type->launchArguments());
}
