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

#include <QMessageBox>

OPXMenulet::OPXMenulet(OPXUserNotificationCenter *gateway, std::unique_ptr<tw::StatusItem> item, QObject *parent)
    : QObject(parent)
{
    struct Entry {
        std::unique_ptr<OPXMonitor> monitor;
        OPXMonitorRowView::Kind kind;
    };
    std::vector<Entry> entries;
    entries.push_back({std::make_unique<OPXDiskMonitor>(gateway), OPXMonitorRowView::DiskRow});
    entries.push_back({std::make_unique<OPXProcessorMonitor>(), OPXMonitorRowView::DiskRow});
    entries.push_back({std::make_unique<OPXMemoryMonitor>(), OPXMonitorRowView::DiskRow});
    if (auto trash = OPXDirectoryMonitor::create(OPXDirectoryMonitor::TrashDirectory, gateway))
        entries.push_back({std::move(trash), OPXMonitorRowView::DirectoryRow});
    if (auto downloads = OPXDirectoryMonitor::create(OPXDirectoryMonitor::DownloadsDirectory, gateway))
        entries.push_back({std::move(downloads), OPXMonitorRowView::DirectoryRow});

    const int rowCount = int(entries.size());
    m_content = new QWidget();
    m_content->resize(kWidth, rowCount * OPXMonitorRowView::kHeight + OPXMenuletViewController::kHeight);
    int y = 0;
    for (Entry &entry : entries) {
        auto *row = new OPXMonitorRowView(entry.kind, entry.monitor.get(), kWidth, m_content);
        row->move(0, y);
        entry.monitor->setOrigin(QPointF(0, y));
        y += OPXMonitorRowView::kHeight;
        m_rows.append(row);
        m_monitors.push_back(std::move(entry.monitor));
    }
    m_menuContent = new OPXMenuletViewController(m_content);
    m_menuContent->setGeometry(0, y, kWidth, OPXMenuletViewController::kHeight);
    connect(m_menuContent, &OPXMenuletViewController::didAction, this, &OPXMenulet::menuletViewControllerDidAction);

    m_statusItemController = std::make_unique<OPXStatusItemController>(
        m_content, OPXHelperImage(QStringLiteral("StatusBarIconTemplate")), std::move(item));
    m_statusItemController->setDelegate(this);
}

OPXMenulet::~OPXMenulet()
{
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
    if (code == 1) {
        const tw::Bundle bundle = tw::Bundle::mainBundle();
        const QString name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
        const QString version = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString();
        auto *box = new QMessageBox(QMessageBox::Information, name, QStringLiteral("%1 %2").arg(name, version));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        box->raise();
    } else if (code == 2) {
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
    for (const auto &monitor : m_monitors)
        monitor->setActive(true);
}

void OPXMenulet::statusItemControllerDidCloseMenu()
{
    for (const auto &monitor : m_monitors)
        monitor->setActive(false);
}
