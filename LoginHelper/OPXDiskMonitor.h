#pragma once
// Watches the free space of the startup volume (tw::startupVolumePath).
// Reads it at start and then on a one-shot timer of 300 … 60 s that shortens
// as free space nears the threshold; shows the used share, "%@ used of %@"
// and "%@ free" (base 1000) in the figures the main window gives
// (tw::DiskFigures): used is df's "Used", free its "Avail" (the space the
// user can fill, which the threshold is compared with), the whole is the
// volume's size, and the bar is the share of Used + Avail the Status
// screen's bar draws. While notifying and below the threshold the row is red
// with a badge ("Low on disk space") and, at most once a day, the user is
// told "Running low on disk space" (the stamp is kept even when the gateway
// drops the notification). Its buttons open Disk Usage or a Quick Cleanup
// scan; they stay hidden while the main application runs.
//
// A volume that cannot be read (size 0) shows an empty bar and zero
// figures, no low state and no notification, and is read again in 60 s.
// Main thread.

#include "LoginHelper/OPXMonitor.h"
#include "Platform/Hardware/DiskFigures.h"
#include "Platform/Hardware/Volumes.h"

#include <QTimer>
#include <functional>
#include <optional>

class OPXUserNotificationCenter;

class OPXDiskMonitor : public OPXMonitor {
    Q_OBJECT
public:
    // One reading of a volume; all 0 for what cannot be read.
    using Reader = std::function<tw::DiskFigures(const QString &path)>;

    // A null gateway means the shared one.
    explicit OPXDiskMonitor(OPXUserNotificationCenter *gateway = nullptr, Reader reader = {},
                            QObject *parent = nullptr);
    ~OPXDiskMonitor() override;

    bool start() override;
    bool stop() override;
    bool isStarted() const override { return m_started; }
    void unload() override { m_timer.stop(); }
    QString preferencesKey() const override;

    void buttonHovered(int button) override;
    void buttonUnhovered(int button) override;
    void buttonAction(int button) override;

    // Runs one reading now (at start, on the timer, after a settings change).
    void update();
    tw::DiskFigures volume() const { return m_volume; }
    // Seconds until the pending reading; -1 when none is pending.
    int pendingInterval() const { return m_timer.isActive() ? m_timer.interval() / 1000 : -1; }

    static QString volumePath();
    // The file-system label of the volume's device, else "Startup Disk".
    static QString startupVolumeName(const QString &path);

protected:
    void preferencesDidApply() override { update(); }

private:
    void updateView();
    void checkNotification();
    void applyMainApplicationRunning(bool running);
    OPXUserNotificationCenter &gateway() const;

    OPXUserNotificationCenter *m_gateway;
    Reader m_reader;
    bool m_started = false;
    bool m_mainAppRunning = false;
    tw::DiskFigures m_volume;
    QTimer m_timer;
};
