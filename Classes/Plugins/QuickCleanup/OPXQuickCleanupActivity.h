#pragma once
// Quick Cleanup's scanning and removing state, as the tool shows it in the
// sidebar: scanning while some cleaner's scan has started and not stopped
// ("PluginDidStart" / "PluginDidStop" from any sender), removing while some
// observed cleaner's removing flag is on.
//
// The counters are kept per cleaner, so they never go below zero and one
// cleaner's unbalanced notice cannot end another's state: a stop without a
// start (a scan that began while its cleaner was removing) or a removing flag
// set twice counts nothing.
//
// Main thread only. Watches cleaners without owning them; a destroyed
// cleaner drops out of both counts.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class OPXQuickCleanupPlugin;

class OPXQuickCleanupActivity : public QObject {
    Q_OBJECT

public:
    explicit OPXQuickCleanupActivity(QObject *parent = nullptr);
    ~OPXQuickCleanupActivity() override;

    // Follows the cleaner's removing flag from now on.
    void observe(OPXQuickCleanupPlugin *cleaner);

    quint64 scanningInProgressCounter() const { return quint64(m_scanning.size()); }
    quint64 removingInProgressCounter() const { return quint64(m_removing.size()); }

signals:
    void scanningCounterChanged(quint64 count);
    void removingCounterChanged(quint64 count);

private:
    void scanDidStart(QObject *sender);
    void scanDidStop(QObject *sender);
    void removingDidChange(QObject *cleaner, bool removing);
    void forget(QObject *cleaner);

    QSet<QObject *> m_scanning;
    QSet<QObject *> m_removing;
    QSet<QObject *> m_watched; // destruction tracked
};
