/*
 * Passes the status item's setters and queries straight to a QSystemTrayIcon, and polls with a
 * timer for a tray when none exists at construction.
 */
#include "Platform/Desktop/ui/StatusItem.h"

#include <QSystemTrayIcon>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace tw {

TrayStatusItem::TrayStatusItem(QObject *parent)
    : StatusItem(parent), m_tray(new QSystemTrayIcon(this)), m_retry(new QTimer(this))
{
    // Double and middle clicks have other reasons and are dropped here, so clicked() means a plain
    // click or a context-menu request.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
            emit clicked();
    });
    m_retry->setInterval(5000);
    connect(m_retry, &QTimer::timeout, this, &TrayStatusItem::showWhenTrayAppears);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->show();
    } else {
        spdlog::warn("No system tray: the status item stays hidden until one appears");
        m_retry->start();
    }
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::showWhenTrayAppears()
{
    // Runs every 5 seconds until a tray is found, then stops its own timer, so show() is called
    // once from here.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_retry->stop();
        m_tray->show();
    }
}

void TrayStatusItem::setIcon(const QIcon &icon) { m_tray->setIcon(icon); }
void TrayStatusItem::setToolTip(const QString &text) { m_tray->setToolTip(text); }
QRect TrayStatusItem::geometry() const { return m_tray->geometry(); }
bool TrayStatusItem::isVisible() const { return m_tray->isVisible(); }

} // namespace tw
