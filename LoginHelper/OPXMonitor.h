#pragma once
// What every monitor of the status-menu helper answers: the menulet places
// its row and tells it whether the drop-down is open; the monitor starts and
// stops itself from its settings.
//
// A monitor keeps its settings as one dictionary under preferencesKey() in
// the helper's user defaults. After creation a monitor calls
// observePreferences(): from then on every change of that key, made by a
// save on the main thread, reads a fresh OPXPreferences and starts or stops
// the monitor synchronously, then runs preferencesDidApply() (the disk,
// Trash and Downloads monitors update there). The rule is applied once at
// once. The row's "Turn ON" link calls turnOn().
//
// The row itself is a widget of the ui library; the logic side knows the
// row only through the point it is placed at (origin()). Main thread.

#include "LoginHelper/OPXMonitorRow.h"
#include "LoginHelper/OPXPreferences.h"

#include <QObject>
#include <QPointF>

class OPXMonitor : public QObject {
    Q_OBJECT
public:
    explicit OPXMonitor(QObject *parent = nullptr);
    ~OPXMonitor() override;

    virtual void load() {}
    virtual void unload() {}
    // True when monitoring runs afterwards.
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool isStarted() const = 0;

    // The drop-down's state; monitors ignore it.
    bool isActive() const { return false; }
    void setActive(bool) {}

    virtual QString preferencesKey() const = 0;
    // A fresh copy of the stored settings on every call.
    OPXPreferences preferences() const { return OPXPreferences(preferencesKey()); }
    // The row's "Turn ON": stores "Enabled" YES, keeping the other entries.
    void turnOn();

    // Where the menulet placed the row (top-left coordinates of the content).
    QPointF origin() const { return m_origin; }
    void setOrigin(const QPointF &origin) { m_origin = origin; }

    // What the row shows; rowChanged() follows every change.
    const OPXMonitorRow &row() const { return m_row; }
    // The row's buttons (1 or 2): pointer over, pointer gone, clicked.
    virtual void buttonHovered(int button) { Q_UNUSED(button); }
    virtual void buttonUnhovered(int button) { Q_UNUSED(button); }
    virtual void buttonAction(int button) { Q_UNUSED(button); }

signals:
    void rowChanged();

protected:
    OPXMonitorRow &mutableRow() { return m_row; }
    void publishRow() { emit rowChanged(); }
    // The hint for a hovered button replaces the bottom text; an empty hint
    // leaves the old one.
    void showButtonHint(bool hovered, const QString &hint);

    void observePreferences();
    // Starts or stops by the stored "Enabled", then preferencesDidApply().
    void applyPreferences();
    virtual void preferencesDidApply() {}

private:
    OPXMonitorRow m_row;
    QPointF m_origin;
    bool m_observing = false;
};
