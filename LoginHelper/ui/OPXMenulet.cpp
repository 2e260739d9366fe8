/*
 * Builds the drop-down from pairs of monitor and row view and connects it to the status item.
 * m_rows and m_monitors run in parallel: index i in one belongs to index i in the other. The
 * directory watcher, the mount watcher and a timer all call foldersChanged(), which adds rows for
 * folders that have appeared and lays the content out again. Opening and closing the menu switches
 * the monitors on and off.
 */
#include "LoginHelper/ui/OPXMenulet.h"

#include "LoginHelper/OPXDirectoryMonitor.h"
#include "LoginHelper/OPXDiskMonitor.h"
#include "LoginHelper/OPXHelperStrings.h"
#include "LoginHelper/OPXSamplingMonitor.h"
#include "LoginHelper/ui/OPXMenuletViewController.h"
#include "LoginHelper/ui/OPXMonitorRowView.h"
#include "LoginHelper/ui/OPXPreferencesWindowController.h"
#include "LoginHelper/ui/OPXRowControls.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Hardware/MountWatcher.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QTimer>

namespace {

int &folderRefreshInterval()
{
    // One value for the whole process, read when a menulet is constructed.
    static int interval = OPXMenulet::kFolderRefreshMilliseconds;
    return interval;
}

} // namespace

OPXMenulet::OPXMenulet(OPXUserNotificationCenter *gateway, std::unique_ptr<tw::StatusItem> item, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_creationWatcher(new QFileSystemWatcher(this))
{
    m_content = new QWidget();
    m_menuContent = new OPXMenuletViewController(m_content);
    connect(m_menuContent, &OPXMenuletViewController::didAction, this, &OPXMenulet::menuletViewControllerDidAction);

    // These three take indexes 0 to 2; addAppearedFolders() relies on that when it puts the trash
    // at 3.
    insertMonitor(std::make_unique<OPXDiskMonitor>(gateway), OPXMonitorRowView::DiskRow, 0);
    insertMonitor(std::make_unique<OPXProcessorMonitor>(), OPXMonitorRowView::DiskRow, 1);
    insertMonitor(std::make_unique<OPXMemoryMonitor>(), OPXMonitorRowView::DiskRow, 2);
    addAppearedFolders();
    // The content gets its size before the status item controller receives it; that controller
    // does not exist yet, which is why layOutRows() tests for it.
    layOutRows();

    m_statusItemController = std::make_unique<OPXStatusItemController>(
        m_content,
        OPXStatusBarImage(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), QGuiApplication::palette().color(QPalette::Window)),
        std::move(item));
    m_statusItemController->setDelegate(this);
    connect(m_creationWatcher, &QFileSystemWatcher::directoryChanged, this, &OPXMenulet::foldersChanged);
    // A volume's trash comes and goes with the volume, whatever its file
    // system; one made on a volume already mounted is found at the next
    // refresh.
    auto *mounts = new tw::MountWatcher(this);
    connect(mounts, &tw::MountWatcher::mountsChanged, this, &OPXMenulet::foldersChanged);
    m_folderRefresh = new QTimer(this);
    m_folderRefresh->setInterval(folderRefreshInterval());
    connect(m_folderRefresh, &QTimer::timeout, this, &OPXMenulet::foldersChanged);
    m_folderRefresh->start();
}

void OPXMenulet::setFolderRefreshInterval(int milliseconds)
{
    // Zero or a negative value restores the default. A menulet that already exists keeps its
    // timer's interval.
    folderRefreshInterval() = milliseconds > 0 ? milliseconds : kFolderRefreshMilliseconds;
}

void OPXMenulet::foldersChanged()
{
    // Rows are added but not removed while the menulet lives, so comparing the counts is enough to
    // see whether a new layout is needed.
    const size_t before = m_monitors.size();
    if (m_trash)
        m_trash->refreshFolders(); // a trash folder made since joins the row
    addAppearedFolders();
    if (m_monitors.size() != before)
        layOutRows();
}

void OPXMenulet::insertMonitor(std::unique_ptr<OPXMonitor> monitor, int kind, int index)
{
    // The row keeps working with this raw pointer after the move below, because moving the
    // unique_ptr does not move the monitor.
    auto *row = new OPXMonitorRowView(OPXMonitorRowView::Kind(kind), monitor.get(), kWidth, m_content);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    row->show();
    m_rows.insert(index, row);
    m_monitors.insert(m_monitors.begin() + index, std::move(monitor));
}

void OPXMenulet::addAppearedFolders()
{
    if (!m_trash) {
        // create() may return null, in which case the row is tried again at the next
        // foldersChanged().
        if (auto trash = OPXDirectoryMonitor::create(OPXDirectoryMonitor::TrashDirectory, m_gateway)) {
            m_trash = trash.get();
            // Index 3 keeps the trash ahead of the downloads even if it appears later: a downloads
            // row at 3 then moves to 4.
            insertMonitor(std::move(trash), OPXMonitorRowView::DirectoryRow, 3);
        }
    }
    if (!m_hasDownloads) {
        if (auto downloads = OPXDirectoryMonitor::create(OPXDirectoryMonitor::DownloadsDirectory, m_gateway)) {
            insertMonitor(std::move(downloads), OPXMonitorRowView::DirectoryRow, int(m_monitors.size()));
            m_hasDownloads = true;
        }
    }
    // Runs even when no row was added, because part of a missing path may have been created and
    // the watch has to move down.
    watchMissingFolders();
}

void OPXMenulet::watchMissingFolders()
{
    // The watch list is rebuilt from scratch; the emptiness tests here and at the end avoid Qt's
    // warning about empty lists.
    if (!m_creationWatcher->directories().isEmpty())
        m_creationWatcher->removePaths(m_creationWatcher->directories());
    QStringList expected;
    // Every trash folder still missing, also while the row counts the others.
    for (const QString &folder : OPXDirectoryMonitor::expectedFolders(OPXDirectoryMonitor::TrashDirectory)) {
        if (!QFileInfo(folder).isDir())
            expected += folder;
    }
    if (!m_hasDownloads)
        expected += OPXDirectoryMonitor::expectedFolders(OPXDirectoryMonitor::DownloadsDirectory);
    // Each missing folder's nearest existing ancestor: its change is the
    // next step of the path being made.
    QStringList watched;
    for (QString path : expected) {
        // With only /v existing, /v/a/b climbs to /v/a and then /v, which is watched. Once a is
        // made, the change brings us back here and /v/a is watched instead.
        while (!path.isEmpty() && !QFileInfo(path).isDir()) {
            const QString parent = QFileInfo(path).absolutePath();
            // The root is its own parent; the empty path ends the loop there.
            path = parent == path ? QString() : parent;
        }
        // Several missing folders can share one ancestor, which is watched once.
        if (!path.isEmpty() && !watched.contains(path))
            watched << path;
    }
    if (!watched.isEmpty())
        m_creationWatcher->addPaths(watched);
}

void OPXMenulet::layOutRows()
{
    const int rowCount = int(m_rows.size());
    m_content->resize(kWidth, rowCount * OPXMonitorRowView::kHeight + OPXMenuletViewController::kHeight);
    int y = 0;
    for (int i = 0; i < rowCount; ++i) {
        m_rows[i]->move(0, y);
        // The monitor's origin must match its row's position, so both are set from the same y.
        m_monitors[size_t(i)]->setOrigin(QPointF(0, y));
        y += OPXMonitorRowView::kHeight;
    }
    m_menuContent->setGeometry(0, y, kWidth, OPXMenuletViewController::kHeight);
    // The window does not follow its content, so it is resized here when rows are added later.
    if (m_statusItemController && m_statusItemController->menuWindow())
        m_statusItemController->menuWindow()->resize(m_content->size());
}

OPXMenulet::~OPXMenulet()
{
    // The rows hold raw pointers to the monitors, so the window that owns them is destroyed before
    // the monitors are cleared.
    m_preferences.reset();
    m_statusItemController.reset(); // the window owns the content and its rows
    m_monitors.clear();
}

QList<OPXMonitor *> OPXMenulet::monitors() const
{
    QList<OPXMonitor *> list;
    for (const auto &monitor : m_monitors)
        list.append(monitor.get());
    return list;
}

void OPXMenulet::menuletViewControllerDidAction(int code)
{
    // 1 shows the name and version, 2 the preferences; any other code just closes the menu.
    if (code == 1) {
        const tw::Bundle bundle = tw::Bundle::mainBundle();
        const QString name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
        const QString version = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString();
        auto *box = new QMessageBox(QMessageBox::Information, name, QStringLiteral("%1 %2").arg(name, version));
        // Without a product image the box keeps its standard information icon.
        if (const QIcon product = OPXProductImage(); !product.isNull())
            box->setIconPixmap(product.pixmap(64, 64));
        // show() returns at once and nothing here keeps the pointer, so the box deletes itself
        // when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        box->raise();
    } else if (code == 2) {
        // Created on first use and kept, so later requests bring the same window forward.
        if (!m_preferences)
            m_preferences = std::make_unique<OPXPreferencesWindowController>();
        m_preferences->show();
        m_preferences->raise();
        m_preferences->activateWindow();
    }
    m_statusItemController->closeMenu();
}

void OPXMenulet::statusItemControllerWillOpenMenu()
{
    m_menuContent->menuWillOpen();
    // Monitors are active only between opening and closing; a row added while the menu is open has
    // its monitor switched on at the next opening.
    for (const auto &monitor : m_monitors)
        monitor->setActive(true);
}

void OPXMenulet::statusItemControllerDidCloseMenu()
{
    for (const auto &monitor : m_monitors)
        monitor->setActive(false);
}
