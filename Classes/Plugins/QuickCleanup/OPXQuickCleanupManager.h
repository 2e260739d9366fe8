#pragma once
// The Quick Cleanup driver: the nine cleaners in their fixed order on one
// operation queue ("com.orlanex.QuickCleanup", two scans at a time), which of
// them take part, and sums over the enabled ones.
//
// Order: broken preferences, leftovers, leftover login items, universal
// binaries, languages, caches, logs, junk files, iOS photo cache.
//
// The enabled set is read once, at construction: an explicit identifier list
// enables exactly those cleaners; otherwise the keys of the "FastCleanUpPlugin"
// dictionary whose values have a non-zero integer value. A disabled cleaner is
// not scanned, stopped or counted in the sums and states; it is still reset,
// given the backup switch, and its items count in containsItems /
// containsCheckedItems.
//
// Main thread only. The driver owns its cleaners (as Qt children) and its
// queue; destroying it cancels the scans and waits for them to end.

#include "OPXQuickCleanupPlugin.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

namespace tw {
class OperationQueue;
}

class OPXQuickCleanupManager : public QObject {
    Q_OBJECT

public:
    static const QString kQueueName;           // "com.orlanex.QuickCleanup"
    static const QString kEnabledCleanersKey;  // "FastCleanUpPlugin"

    explicit OPXQuickCleanupManager(QObject *parent = nullptr);
    OPXQuickCleanupManager(const QStringList &identifiers, QObject *parent = nullptr);
    ~OPXQuickCleanupManager() override;

    // The enabled identifiers stored under "FastCleanUpPlugin".
    static QStringList _readIdentifiers();

    const QList<OPXQuickCleanupPlugin *> &plugins() const { return m_plugins; }
    QList<OPXQuickCleanupPlugin *> enabledPlugins() const;
    OPXQuickCleanupPlugin *pluginWithIdentifier(const QString &identifier) const;
    tw::OperationQueue &queue() const { return *m_queue; }

    quint64 itemsCount() const;
    quint64 checkedCount() const;
    quint64 itemsSize() const;
    quint64 checkedSize() const;
    // Bytes the enabled cleaners' current or last removals actually freed.
    quint64 reclaimedSize() const;
    quint64 finishedCount() const;
    bool isFinished() const;
    bool isCompleted() const;
    bool isScanning() const;
    bool containsItems() const;
    bool containsCheckedItems() const;

    void scan();
    void stop();
    void reset();
    void setDoesBackup(bool doesBackup);

private:
    std::unique_ptr<tw::OperationQueue> m_queue;
    QList<OPXQuickCleanupPlugin *> m_plugins;
};
