#pragma once
// Base of the Quick Cleanup cleaners. A cleaner holds the items its scan
// found (in arrival order) and sums over them, runs its scan operation on the
// driver's queue, announces the scan's start and stop, each found item and
// each removed item, and removes the marked items, into a restore point first
// when its backup switch is on. A subclass supplies its scan operation, its
// identity and texts, its backup switch and, where the standard one does not
// fit, its removal operation.
//
// Notifications (tw::NotificationCenter::defaultCenter(), main thread, the
// cleaner as object):
//   "PluginDidStart"   the scan began executing (not posted when the cleaner
//                      is removing at that moment)
//   "PluginDidStop"    the scan stopped executing; always after every
//                      "PluginDidAddItem" of that scan
//   "PluginDidAddItem" {"Item": item} after the item was appended
//   "PluginQuickCleanupDidRemoveItem" {"Item": item} after a removal finished
//                      with the item and dropped it from the list, plus
//                      {"OPXErrorDomain": tw::Error} when its request failed
// Items travel as OPXQuickCleanupItem::Ptr in the QVariant. The screens post
// "PluginQuickCleanupSelectionDidChange" (no object) when marks change; the
// cleaner never does.
//
// Main thread only; the scan and the removal's wait run on worker threads.
// The cleaner owns its items and its progress; the operations it starts hold
// the cleaner weakly.

#include "OPXQuickCleanupItem.h"
#include "Operations/OPXQuickCleanupOperation.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/Error.h"
#include "core/Backups/QVBackupOwner.h"
#include "core/Plugins/OPXPluginInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class OPXBaseRemovingOperation;
class QVPellamyPreferencesController;
class QVFilesBackupUnit;
namespace tw {
class OperationQueue;
}

class OPXQuickCleanupPlugin : public QObject, public OPXQuickCleanupOperationDelegate, public OPXPluginInfo {
    Q_OBJECT
    Q_PROPERTY(bool removing READ isRemoving NOTIFY removingChanged)

public:
    static const QString kPluginDidStartNotification;
    static const QString kPluginDidStopNotification;
    static const QString kPluginDidAddItemNotification;
    static const QString kPluginDidRemoveItemNotification;
    static const QString kSelectionDidChangeNotification;
    static const QString kItemKey;  // "Item"
    static const QString kErrorKey; // "OPXErrorDomain"

    explicit OPXQuickCleanupPlugin(QObject *parent = nullptr);
    ~OPXQuickCleanupPlugin() override;

    // Identity and texts; the base answers empty strings.
    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    // The tooltip text.
    virtual QString info() const;
    // One localised sentence saying what the cleaner removes.
    virtual QString description() const;
    // The identity a restore point of this cleaner carries.
    QVBackupOwner backupOwner() const { return OPXBackupOwnerForPlugin(*this); }

    // Whether to back up before removing; every cleaner decides where the
    // switch lives. Base: a flag of the cleaner, NO at first.
    virtual bool doesBackup() const;
    virtual void setDoesBackup(bool doesBackup);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isRemoving() const { return m_removing; }

    // Where scans run; set by the driver (unset: the shared background queue).
    tw::OperationQueue *queue() const { return m_queue; }
    void setQueue(tw::OperationQueue *queue) { m_queue = queue; }
    LUNProgress::Ptr progress() const { return m_progress; }
    // The current or last scan; null before the first.
    std::shared_ptr<OPXQuickCleanupOperation> operation() const { return m_operation; }

    // Items.
    void reset();
    void addItem(const OPXQuickCleanupItem::Ptr &item);
    // Drops every item equal to `item` (same URL).
    void removeItem(const OPXQuickCleanupItem::Ptr &item);
    const QList<OPXQuickCleanupItem::Ptr> &items() const { return m_items; }
    quint64 itemsCount() const { return quint64(m_items.size()); }
    quint64 itemsSize() const;
    // The items whose checkState is exactly 1, in list order.
    QList<OPXQuickCleanupItem::Ptr> checkedItems() const;
    quint64 checkedCount() const;
    quint64 checkedSize() const;
    bool containsCheckedItems() const;
    // Bytes of the items the current or last removal actually took away
    // (failed items are not counted); reset when a removal starts.
    quint64 reclaimedSize() const { return m_reclaimedSize; }

    // Scan state.
    bool isScanning() const;
    bool isFinished() const;
    bool isCancelled() const;
    bool isCompleted() const { return isFinished() && !isCancelled(); }

    // Starts a scan unless one is queued or running.
    void scan();
    void stop();
    // Removes the marked items; nothing happens when none is marked.
    void remove();
    void removeItems(const QList<OPXQuickCleanupItem::Ptr> &items);

    void quickCleanupOperationDidFindItem(OPXQuickCleanupOperation *operation,
                                          const OPXQuickCleanupItem::Ptr &item) override;

    // The preferences facade the cleaners report to and read their switches
    // from: the shared one unless a test installs another (not owned).
    static QVPellamyPreferencesController *preferencesController();
    static void setPreferencesController(QVPellamyPreferencesController *controller);

signals:
    void removingChanged(bool removing);

protected:
    virtual std::shared_ptr<OPXQuickCleanupOperation> createOperation() const;
    virtual std::shared_ptr<OPXBaseRemovingOperation> createRemovingOperation() const;

    virtual void scanDidStart();
    virtual void scanDidFinish();
    virtual void didStart();
    virtual void didStop();
    virtual void didAddItem(const OPXQuickCleanupItem::Ptr &item);
    virtual void didRemoveItem(const OPXQuickCleanupItem::Ptr &item, const tw::OptionalError &error);

    void setRemoving(bool removing);

private:
    void quickCleanupOperationDidStart(const std::shared_ptr<OPXQuickCleanupOperation> &operation);
    void quickCleanupOperationDidStop(const std::shared_ptr<OPXQuickCleanupOperation> &operation);

    QList<OPXQuickCleanupItem::Ptr> m_items;
    std::shared_ptr<OPXQuickCleanupOperation> m_operation;
    tw::OperationQueue *m_queue = nullptr;
    LUNProgress::Ptr m_progress;
    bool m_doesBackup = false;
    bool m_enabled = false;
    bool m_removing = false;
    quint64 m_reclaimedSize = 0;
};
