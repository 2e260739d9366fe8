#pragma once
// Base of every Quick Cleanup scan. A scan is an operation on the driver's
// queue; its routine is run(), on a worker thread, and follows one shape:
// freeze() (1 s), collect what is to be examined and set the progress's
// total, then for each thing examined test isCancelled(), add to the
// completed count and hand each found item to didFindItem().
//
// didFindItem() pauses the worker 4 ms, then hands the item to the delegate on
// the main thread. Items reach the delegate one call at a time, in the order
// they were found, and each call keeps the operation and the item alive; the
// delegate is read only when the call runs (a delegate that is a QObject and
// has been destroyed by then is skipped).
//
// The two pauses (freeze and the per-item pause) are the scans' pacing; tests
// and benchmarks switch them off process-wide with setPacingEnabled(false).
//
// The execution observer, when set, is told (on the worker thread) that the
// routine is about to run; hasExecuted() says afterwards whether it ran (a scan
// cancelled before it started never runs). The bare base finds nothing.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"
#include "Common/LUNProgress.h"
#include "Platform/Foundation/Operation.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class OPXQuickCleanupOperation;

class OPXQuickCleanupOperationDelegate {
public:
    virtual ~OPXQuickCleanupOperationDelegate() = default;
    // Main thread.
    virtual void quickCleanupOperationDidFindItem(OPXQuickCleanupOperation *operation,
                                                  const OPXQuickCleanupItem::Ptr &item) = 0;
};

class OPXQuickCleanupOperation : public tw::Operation {
public:
    OPXQuickCleanupOperation();
    ~OPXQuickCleanupOperation() override;

    // Names the scan skips (exact, case-sensitive); empty unless a subclass sets it.
    QStringList ignoreList() const;
    void setIgnoreList(const QStringList &names);
    bool ignoreListContainsItem(const QString &name) const;

    // The owning cleaner's progress, set before the operation is queued.
    LUNProgress::Ptr progress() const;
    void setProgress(const LUNProgress::Ptr &progress);

    // Not owned.
    OPXQuickCleanupOperationDelegate *delegate() const;
    void setDelegate(OPXQuickCleanupOperationDelegate *delegate);

    void setExecutionObserver(std::function<void()> observer);
    bool hasExecuted() const { return m_executed.load(); }

    // Blocks the calling thread for 1 s (when pacing is on).
    void freeze();
    // Pauses 4 ms (when pacing is on), then schedules the delegate call on the
    // main thread. The product's own files never get through (see
    // OPXProductFiles.h): an item that is one is dropped, a leftover keeps
    // only its other paths (and is measured again).
    // Also records the item's entry as listed (recordListedEntry), unless
    // the scan already did.
    void didFindItem(const OPXQuickCleanupItem::Ptr &item);
    // When run() began (tw::scanStartNow), the start every listed entry of
    // this scan carries.
    qint64 scanStarted() const;

    static void setPacingEnabled(bool enabled);
    static bool isPacingEnabled();

    void main() final;

protected:
    // The scan's routine; the base does nothing.
    virtual void run() {}

    // Adds one to the progress's completed count (no progress: nothing).
    void advanceProgress();

private:
    static bool keepOnlyOthersFiles(const OPXQuickCleanupItem::Ptr &item);

    mutable QMutex m_mutex;
    QStringList m_ignoreList;
    LUNProgress::Ptr m_progress;
    OPXQuickCleanupOperationDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject; // set when the delegate is a QObject
    bool m_delegateIsObject = false;
    std::function<void()> m_executionObserver;
    std::atomic<bool> m_executed{false};
    std::atomic<qint64> m_scanStarted{0};
};
