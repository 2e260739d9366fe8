#pragma once
// The status item: an icon in the desktop's tray (QSystemTrayIcon) that
// reports clicks and, where the tray tells it, where it lies on the screen.
// Without a tray the item stays hidden (logged once) and shows itself when
// a tray appears. A fake for tests plays clicks and places the item.
// Main thread.

#include <QIcon>
#include <QObject>
#include <QRect>

class QSystemTrayIcon;
class QTimer;

namespace tw {

class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StatusItem() override = default;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // The item's rectangle on the screen; empty when the tray does not say.
    virtual QRect geometry() const = 0;
    virtual bool isVisible() const = 0;

signals:
    void clicked();
};

class TrayStatusItem : public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(QObject *parent = nullptr);
    ~TrayStatusItem() override;
    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &text) override;
    QRect geometry() const override;
    bool isVisible() const override;

private:
    void showWhenTrayAppears();
    QSystemTrayIcon *m_tray;
    QTimer *m_retry;
};

class FakeStatusItem : public StatusItem {
    Q_OBJECT
public:
    using StatusItem::StatusItem;
    void setIcon(const QIcon &icon) override { m_icon = icon; }
    void setToolTip(const QString &) override {}
    QRect geometry() const override { return m_geometry; }
    bool isVisible() const override { return true; }
    void setGeometry(const QRect &rect) { m_geometry = rect; }
    void click() { emit clicked(); }
    QIcon icon() const { return m_icon; }

private:
    QIcon m_icon;
    QRect m_geometry;
};

} // namespace tw
