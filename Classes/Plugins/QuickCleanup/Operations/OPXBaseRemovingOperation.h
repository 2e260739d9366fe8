#pragma once
// Takes the marked items of one cleaner away: each item is moved into the
// backup unit (needBackup) or removed outright, both through the privileged
// file manager, so files of other users and of the system can go too.
//
// The owner sets the handlers, the items, the progress and (for a backup) the
// unit, then adds the operation to the shared background queue. The routine
// (worker thread) sets the progress's total to the number of items, makes it
// current and not cancellable, sends every request at once on the main
// thread, and waits until every request has been answered. Each answer, on
// the main thread, is logged when it failed, counted on the progress under
// the progress's lock, handed to didRemoveHandler (with its error, if any),
// and the last one calls completionHandler with the unit's creation date
// (null without a unit) and resigns the progress.
//
// An item's request carries what the scan showed of it (removalEntry), so
// only that goes; what the helper says stayed is set on the item
// (OPXQuickCleanupItem::removalOutcome) before didRemoveHandler sees it.
//
// Every answer counts, failed or not, so the progress ends at exactly 1 and
// the wait always ends once every request is answered. Without items the
// removal finishes at once: completionHandler is called on the main thread
// and nothing is sent. One removal is one pass; the operation is not reused.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"
#include "Common/LUNProgress.h"
#include "OPXRemovalRequests.h"
#include "Platform/Foundation/Operation.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <atomic>
#include <condition_variable>
#include <mutex>

class OPXBaseRemovingOperation : public tw::Operation {
public:
    using CompletionHandler = std::function<void(const QDateTime &backupDate)>;
    using DidRemoveHandler = std::function<void(const OPXQuickCleanupItem::Ptr &item, const tw::OptionalError &error)>;
    using RemovingHandler = OPXRemovalRequests::Completion;

    // The user-info key under which each request carries its item.
    static const QString kUserInfoItemKey;

    OPXBaseRemovingOperation();
    ~OPXBaseRemovingOperation() override;

    bool needBackup() const;
    void setNeedBackup(bool needBackup);
    std::shared_ptr<QVFilesBackupUnit> backupUnit() const;
    void setBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &unit);
    QList<OPXQuickCleanupItem::Ptr> checkedItems() const;
    void setCheckedItems(const QList<OPXQuickCleanupItem::Ptr> &items);
    LUNProgress::Ptr progress() const;
    void setProgress(const LUNProgress::Ptr &progress);

    // Main thread; set both before the operation runs.
    CompletionHandler completionHandler() const;
    void setCompletionHandler(CompletionHandler handler);
    DidRemoveHandler didRemoveHandler() const;
    void setDidRemoveHandler(DidRemoveHandler handler);
    // The per-item answer given to every request; the standard one is set by
    // the constructor.
    RemovingHandler removingHandler() const;
    void setRemovingHandler(RemovingHandler handler);

    // The tool the removal's log lines name; "Quick Cleanup" by default.
    QString toolName() const;
    void setToolName(const QString &name);

    // Every item answered (the progress's fraction is exactly 1).
    bool isRemovalFinished() const;

    void main() override;

protected:
    // Sends the request of one item; main thread. Subclasses that change what
    // one item means override it.
    virtual void sendRequest(const OPXQuickCleanupItem::Ptr &item);
    // Counts one answer and calls the handlers; main thread.
    void itemDidFinish(const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo);

    // The pieces every removal shares, for subclasses that count something
    // other than items.
    // Worker thread: the progress becomes current, not cancellable, with
    // `total` units.
    void beginProgress(qint64 total);
    // Blocks the worker until completeRemoval() has run.
    void waitForCompletion();
    // An answer to pass to the requests: it holds the operation and hands
    // every answer to removingHandler().
    OPXRemovalRequests::Completion requestAnswer();
    // Removes the file, or moves it into the backup unit when needBackup;
    // without a unit to take it, it stays and `answer` gets the error at once.
    // `listed`: what the scan showed of it (OPXQuickCleanupItem::removalEntry),
    // so that only that goes; the answer's user-info then says what stayed.
    void sendRemoval(const QUrl &url, const OPXRemovalRequests::Completion &answer, const QVariantMap &userInfo,
                     const std::optional<tw::ListedEntry> &listed = std::nullopt);
    // The failure of an item that needs a backup while there is no unit.
    static tw::Error missingBackupUnitError();
    // Logs an item or folder that could not be removed, naming the tool.
    void logRemovalFailure(const QString &path, const tw::Error &error) const;
    // Counts one answer on the progress under its lock; true for the answer
    // that completes the removal (the last of the total given to
    // beginProgress, whatever a scan of the same cleaner does meanwhile to the
    // shared progress). Main thread.
    bool countAnswer();
    // What the answer of one path of an item standing for several (a
    // leftover's path, a language's folder) adds to the item's outcome: a
    // path that went whole (no error, nothing kept) as one entry of its
    // listed `size` (a move into a restore point counts nothing itself),
    // else what the answer's outcome says went and stayed, if anything.
    static std::optional<tw::RemovalOutcome> pathOutcome(const QVariantMap &userInfo, bool failed, quint64 size);
    // Adds `path` (pathOutcome) to the item's outcome.
    static void joinPathOutcome(OPXQuickCleanupItem &item, const std::optional<tw::RemovalOutcome> &path);
    // Calls removalWillComplete(), clears the unit's busy mark, calls
    // completionHandler (with the unit's creation date), resigns the progress and lets the worker go; only the
    // first call does anything. Main thread.
    void completeRemoval();
    // Main thread, once, just before completionHandler; nothing by default.
    virtual void removalWillComplete();

private:
    RemovingHandler standardRemovingHandler();

    mutable QMutex m_mutex; // guards the values below
    bool m_needBackup = false;
    std::shared_ptr<QVFilesBackupUnit> m_backupUnit;
    QList<OPXQuickCleanupItem::Ptr> m_checkedItems;
    LUNProgress::Ptr m_progress;
    CompletionHandler m_completionHandler;
    DidRemoveHandler m_didRemoveHandler;
    RemovingHandler m_removingHandler;
    QString m_toolName = QStringLiteral("Quick Cleanup");

    std::atomic<qint64> m_expectedAnswers{0};
    std::atomic<qint64> m_answers{0};

    mutable std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;
    bool m_completed = false; // the completion handler has run
};
