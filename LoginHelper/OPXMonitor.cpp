/*
 * Ties a monitor's running state to its stored settings: a change of its key starts or stops it,
 * and turning it on is only a save that comes back by that path once the monitor observes its
 * preferences.
 */
#include "LoginHelper/OPXMonitor.h"

#include "Platform/Foundation/UserDefaults.h"

OPXMonitor::OPXMonitor(QObject *parent) : QObject(parent) {}

OPXMonitor::~OPXMonitor() = default;

void OPXMonitor::turnOn()
{
    OPXPreferences prefs = preferences();
    prefs.setEnabled(true);
    prefs.save();
}

void OPXMonitor::showButtonHint(bool hovered, const QString &hint)
{
    m_row.hintShown = hovered;
    if (hovered && !hint.isEmpty())
        m_row.hintLabel = hint;
    publishRow();
}

void OPXMonitor::observePreferences()
{
    // A second connection would apply each change twice.
    if (!m_observing) {
        m_observing = true;
        connect(&tw::UserDefaults::standard(), &tw::UserDefaults::valueChanged, this, [this](const QString &key) {
            if (key == preferencesKey())
                applyPreferences();
        }, Qt::DirectConnection);
    }
    applyPreferences();
}

void OPXMonitor::applyPreferences()
{
    if (preferences().enabled())
        start();
    else
        stop();
    // Runs after the start or stop, also for a disabled monitor, so the hook sees the new state.
    preferencesDidApply();
}
