/*
 * Counts the cleaners that are scanning or removing by keeping each as a pointer in a set, with
 * the set's size as the counter. Scan state arrives through notifications from any sender,
 * removing state through the signal of cleaners passed to observe(). A change signal goes out only
 * when a set really changed. Both routes share m_watched, so a cleaner's destruction is connected
 * once, whichever route meets it first.
 */
#include "OPXQuickCleanupActivity.h"

#include "OPXQuickCleanupPlugin.h"
#include "Platform/Foundation/NotificationCenter.h"

OPXQuickCleanupActivity::OPXQuickCleanupActivity(QObject *parent) : QObject(parent)
{
    auto &center = tw::NotificationCenter::defaultCenter();
    center.addObserver(this, OPXQuickCleanupPlugin::kPluginDidStartNotification, nullptr,
                       [this](const tw::Notification &notification) { scanDidStart(notification.object); });
    center.addObserver(this, OPXQuickCleanupPlugin::kPluginDidStopNotification, nullptr,
                       [this](const tw::Notification &notification) { scanDidStop(notification.object); });
}

OPXQuickCleanupActivity::~OPXQuickCleanupActivity()
{
    // The handlers capture a bare `this`, so they must be gone before the object is.
    tw::NotificationCenter::defaultCenter().removeObserver(this);
}

void OPXQuickCleanupActivity::observe(OPXQuickCleanupPlugin *cleaner)
{
    if (!cleaner)
        return;
    // Observing a cleaner twice connects this twice, but the second call for the same change finds
    // the set already updated and emits nothing.
    connect(cleaner, &OPXQuickCleanupPlugin::removingChanged, this,
            [this, cleaner](bool removing) { removingDidChange(cleaner, removing); });
    if (!m_watched.contains(cleaner)) {
        m_watched.insert(cleaner);
        connect(cleaner, &QObject::destroyed, this, [this](QObject *gone) { forget(gone); });
    }
    // A removal already under way sent its signal before the connection was made, so it is counted
    // here.
    if (cleaner->isRemoving())
        removingDidChange(cleaner, true);
}

void OPXQuickCleanupActivity::scanDidStart(QObject *sender)
{
    if (m_scanning.contains(sender))
        return;
    m_scanning.insert(sender);
    // A null sender is counted like any other key but has no destruction to watch; only a stop
    // with a null sender takes it out.
    if (sender && !m_watched.contains(sender)) {
        m_watched.insert(sender);
        connect(sender, &QObject::destroyed, this, [this](QObject *gone) { forget(gone); });
    }
    emit scanningCounterChanged(scanningInProgressCounter());
}

void OPXQuickCleanupActivity::scanDidStop(QObject *sender)
{
    if (!m_scanning.remove(sender))
        return;
    emit scanningCounterChanged(scanningInProgressCounter());
}

void OPXQuickCleanupActivity::removingDidChange(QObject *cleaner, bool removing)
{
    // QSet::insert() does not tell whether the value was new, hence the contains() test; remove()
    // does tell.
    const bool changed = removing ? (m_removing.contains(cleaner) ? false : (m_removing.insert(cleaner), true))
                                  : m_removing.remove(cleaner);
    if (changed)
        emit removingCounterChanged(removingInProgressCounter());
}

void OPXQuickCleanupActivity::forget(QObject *cleaner)
{
    // The object is already being destroyed, so the pointer serves only as a key. It must leave
    // m_watched too: a later cleaner at the same address would otherwise pass for watched and
    // never be connected.
    m_watched.remove(cleaner);
    if (m_scanning.remove(cleaner))
        emit scanningCounterChanged(scanningInProgressCounter());
    if (m_removing.remove(cleaner))
        emit removingCounterChanged(removingInProgressCounter());
}
