#pragma once
// Tells when the machine is about to power off or reboot: logind's
// PrepareForShutdown(true) on the system bus. Without a system bus, or
// without logind, it never fires (logged once at debug level).
//
// Main thread; the signal is delivered there.

#include <QObject>

class OPXPowerOffObserver : public QObject {
    Q_OBJECT

public:
    explicit OPXPowerOffObserver(QObject *parent = nullptr);

    // False when the system bus could not be reached.
    bool isObserving() const { return m_observing; }

signals:
    void willPowerOff();

private slots:
    void prepareForShutdown(bool starting);

private:
    bool m_observing = false;
};
