/*
 * Carries out one removal across two threads. The worker in main() fixes the number of expected
 * answers, posts all the requests to the main thread and blocks on a condition variable. Each
 * answer comes back through the closure from requestAnswer() and the removing handler to
 * itemDidFinish(), and the one that reaches the expected count runs completeRemoval(), which wakes
 * the worker. Settings are guarded by m_mutex and the finished flag by m_waitMutex; the two are
 * not held together.
 */
#include "OPXBaseRemovingOperation.h"

#include "Platform/Foundation/Dispatch.h"
#include "core/Backups/QVFilesBackupUnit.h"

#include <QDebug>

const QString OPXBaseRemovingOperation::kUserInfoItemKey = QStringLiteral("userInfo");

// The standard handler can capture only a bare `this`, because shared_from_this() does not work
// inside a constructor. An owning pointer stored in a member would also keep the operation alive
// for good.
OPXBaseRemovingOperation::OPXBaseRemovingOperation()
    : m_progress(LUNProgress::progress())
    , m_removingHandler(standardRemovingHandler())
{
}

OPXBaseRemovingOperation::~OPXBaseRemovingOperation() = default;

bool OPXBaseRemovingOperation::needBackup() const
{
    // m_mutex is not recursive, so no accessor may be called while it is held; methods that need
    // several values call the accessors one after another.
    QMutexLocker lock(&m_mutex);
    return m_needBackup;
}

void OPXBaseRemovingOperation::setNeedBackup(bool needBackup)
{
    QMutexLocker lock(&m_mutex);
    m_needBackup = needBackup;
}

std::shared_ptr<QVFilesBackupUnit> OPXBaseRemovingOperation::backupUnit() const
{
    QMutexLocker lock(&m_mutex);
    return m_backupUnit;
}

void OPXBaseRemovingOperation::setBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &unit)
{
    QMutexLocker lock(&m_mutex);
    m_backupUnit = unit;
}

QList<OPXQuickCleanupItem::Ptr> OPXBaseRemovingOperation::checkedItems() const
{
    QMutexLocker lock(&m_mutex);
    return m_checkedItems;
}

void OPXBaseRemovingOperation::setCheckedItems(const QList<OPXQuickCleanupItem::Ptr> &items)
{
    QMutexLocker lock(&m_mutex);
    m_checkedItems = items;
}

LUNProgress::Ptr OPXBaseRemovingOperation::progress() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

void OPXBaseRemovingOperation::setProgress(const LUNProgress::Ptr &progress)
{
    QMutexLocker lock(&m_mutex);
    m_progress = progress;
}

OPXBaseRemovingOperation::CompletionHandler OPXBaseRemovingOperation::completionHandler() const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy, so the caller runs the handler with the mutex released and the handler may
    // use the accessors itself.
    return m_completionHandler;
}

void OPXBaseRemovingOperation::setCompletionHandler(CompletionHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_completionHandler = std::move(handler);
}

OPXBaseRemovingOperation::DidRemoveHandler OPXBaseRemovingOperation::didRemoveHandler() const
{
    QMutexLocker lock(&m_mutex);
    return m_didRemoveHandler;
}

void OPXBaseRemovingOperation::setDidRemoveHandler(DidRemoveHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_didRemoveHandler = std::move(handler);
}

OPXBaseRemovingOperation::RemovingHandler OPXBaseRemovingOperation::removingHandler() const
{
    QMutexLocker lock(&m_mutex);
    return m_removingHandler;
}

void OPXBaseRemovingOperation::setRemovingHandler(RemovingHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_removingHandler = std::move(handler);
}

// Turns true slightly before the removal is over: with 3 items the third answer brings the
// progress to 3/3 while completionHandler has yet to run. The flag covers the cases the progress
// cannot, such as a removal whose counts were replaced.
bool OPXBaseRemovingOperation::isRemovalFinished() const
{
    {
        std::lock_guard lock(m_waitMutex);
        if (m_completed)
            return true;
    }
    const LUNProgress::Ptr counter = progress();
    return counter && counter->fractionCompleted() == 1.0;
}

OPXBaseRemovingOperation::RemovingHandler OPXBaseRemovingOperation::standardRemovingHandler()
{
    // Every request's answer goes through a wrapper that holds the operation
    // (sendRequest), so `this` is alive whenever this handler runs.
    return [this](const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo) {
        itemDidFinish(url, error, userInfo);
    };
}

void OPXBaseRemovingOperation::beginProgress(qint64 total)
{
    // Has to be set before any request goes out. With 0 still expected, the first answer would
    // give 1 >= 0 and end the removal early. The progress must not be null by now.
    m_expectedAnswers = total;
    m_answers = 0;
    const LUNProgress::Ptr counter = progress();
    counter->setCancellable(false);
    counter->setTotalUnitCount(total);
    counter->becomeCurrent();
}

void OPXBaseRemovingOperation::waitForCompletion()
{
    std::unique_lock lock(m_waitMutex);
    // The predicate returns at once if completeRemoval() ran before the wait began, and it ignores
    // spurious wake-ups. Never wait here on the main thread, since the completion has to run
    // there.
    m_waitCondition.wait(lock, [this]() { return m_completed; });
}

OPXRemovalRequests::Completion OPXBaseRemovingOperation::requestAnswer()
{
    auto self = std::static_pointer_cast<OPXBaseRemovingOperation>(shared_from_this());
    // Read once per request, so a handler set later does not affect requests already made. A
    // replacement handler must still lead to itemDidFinish() or count the answer itself, or the
    // worker keeps waiting.
    const RemovingHandler handler = removingHandler();
    return [self, handler](const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo) {
        if (handler)
            handler(url, error, userInfo);
    };
}

tw::Error OPXBaseRemovingOperation::missingBackupUnitError()
{
    return tw::Error(QStringLiteral("OPXErrorDomain"), 2, QStringLiteral("The operation couldn't be completed"));
}

QString OPXBaseRemovingOperation::toolName() const
{
    QMutexLocker lock(&m_mutex);
    return m_toolName;
}

void OPXBaseRemovingOperation::setToolName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_toolName = name;
}

void OPXBaseRemovingOperation::logRemovalFailure(const QString &path, const tw::Error &error) const
{
    // The three-argument arg() fills all places in one pass, so a path that itself contains "%3"
    // is logged as it is.
    qCritical().noquote()
        << QStringLiteral("%1 failed to remove '%2'. %3").arg(toolName(), path, error.localizedDescription);
}

void OPXBaseRemovingOperation::sendRemoval(const QUrl &url, const OPXRemovalRequests::Completion &answer,
                                           const QVariantMap &userInfo, const std::optional<tw::ListedEntry> &listed)
{
    if (!needBackup()) {
        OPXRemovalRequests::current().removeListed(url, listed, answer, userInfo);
        return;
    }
    if (const auto unit = backupUnit()) {
        OPXRemovalRequests::current().moveListedIntoBackup(unit, url, listed, answer, userInfo);
        return;
    }
    // This answer runs before sendRemoval() returns. If it is the last one, the completion handler
    // is called from inside the loop that sends the requests.
    answer(url, missingBackupUnitError(), userInfo);
}

// With 3 answers expected the results are false, false, true. The return value rests on m_answers
// alone, so it stays right even when the progress was not advanced.
bool OPXBaseRemovingOperation::countAnswer()
{
    {
        const LUNProgress::Ptr counter = progress();
        std::lock_guard<LUNProgress> lock(*counter);
        // The comparison and the increment happen under one lock, and the test keeps the completed
        // count from passing a total that was lowered meanwhile.
        if (counter->completedUnitCount() < counter->totalUnitCount())
            counter->setCompletedUnitCount(counter->completedUnitCount() + 1);
    }
    // The removal ends by its own count: the progress is the cleaner's, and a
    // scan started meanwhile replaces its counts.
    return ++m_answers >= m_expectedAnswers;
}

std::optional<tw::RemovalOutcome> OPXBaseRemovingOperation::pathOutcome(const QVariantMap &userInfo, bool failed,
                                                                       quint64 size)
{
    const std::optional<tw::RemovalOutcome> answered = tw::RemovalOutcome::fromReply(userInfo);
    // A failed path without an outcome in its reply gives nothing, not an outcome of zero. A path
    // that went without error and kept nothing is rebuilt as one entry: a `size` of 500 gives a
    // single remove(500), whatever the reply counted.
    if (failed || (answered && answered->keptAnything()))
        return answered;
    tw::RemovalOutcome whole;
    whole.remove(size);
    return whole;
}

void OPXBaseRemovingOperation::joinPathOutcome(OPXQuickCleanupItem &item, const std::optional<tw::RemovalOutcome> &path)
{
    if (!path)
        return;
    // Adds to what earlier paths left on the item, unlike itemDidFinish(), which replaces it. An
    // item none of whose paths had an outcome keeps none, which differs from an empty one.
    tw::RemovalOutcome joined = item.removalOutcome().value_or(tw::RemovalOutcome{});
    joined.add(*path);
    item.setRemovalOutcome(joined);
}

void OPXBaseRemovingOperation::completeRemoval()
{
    {
        // The lock covers the test alone, so the hook and the handler below can call
        // isRemovalFinished() without a deadlock. Testing here and setting the flag at the end
        // works because the calls come one at a time on the main thread.
        std::lock_guard lock(m_waitMutex);
        if (m_completed)
            return;
    }
    removalWillComplete();
    // The restore point is no longer being filled, whatever the outcome.
    QVFilesBackupUnit::setBusy(backupUnit(), false);
    if (CompletionHandler handler = completionHandler()) {
        const auto unit = backupUnit();
        handler(unit ? OPXRemovalRequests::current().creationDate(unit) : QDateTime());
    }
    progress()->resignCurrent();
    {
        // Set last, so that a waiting worker cannot leave main() before the completion handler has
        // returned and the progress has been resigned.
        std::lock_guard lock(m_waitMutex);
        m_completed = true;
    }
    m_waitCondition.notify_all();
}

void OPXBaseRemovingOperation::removalWillComplete() {}

void OPXBaseRemovingOperation::main()
{
    // One snapshot serves both the total and the loop below, so a later setCheckedItems() cannot
    // make the requests differ from the expected answers. An override of sendRequest() has to
    // bring exactly one counted answer per item under this total.
    const QList<OPXQuickCleanupItem::Ptr> items = checkedItems();
    beginProgress(items.size());

    // Keeps the operation alive until the posted block has run. This matters most without items,
    // where main() returns before completeRemoval() is called.
    auto self = std::static_pointer_cast<OPXBaseRemovingOperation>(shared_from_this());
    if (items.isEmpty()) {
        // Nothing to wait for: the worker is done once the completion is queued.
        tw::dispatch::mainAsync([self]() { self->completeRemoval(); });
        return;
    }

    // Requests are made on the main thread, where the file manager and the
    // backup store live; all of them at once, in order.
    tw::dispatch::mainAsync([self, items]() {
        for (const OPXQuickCleanupItem::Ptr &item : items)
            self->sendRequest(item);
    });
    waitForCompletion();
}

void OPXBaseRemovingOperation::sendRequest(const OPXQuickCleanupItem::Ptr &item)
{
    const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(item)}};
    // Without a unit for a backup the item stays where it is and the removal
    // goes on with the next one.
    sendRemoval(item->URL(), requestAnswer(), userInfo, item->removalEntry());
}

void OPXBaseRemovingOperation::itemDidFinish(const QUrl &url, const tw::OptionalError &error,
                                             const QVariantMap &userInfo)
{
    if (error)
        logRemovalFailure(url.toLocalFile(), *error);

    // Counted before the handlers run, so didRemoveHandler already sees this answer in the
    // progress. The result is held back until the end, so completionHandler comes after the last
    // didRemoveHandler.
    const bool last = countAnswer();

    OPXQuickCleanupItem::Ptr item = OPXQuickCleanupItem::fromVariant(userInfo.value(kUserInfoItemKey));
    if (!item) {
        // The answer lost the caller's user-info: find the item by its URL.
        for (const OPXQuickCleanupItem::Ptr &candidate : checkedItems()) {
            if (candidate->URL() == url) {
                item = candidate;
                break;
            }
        }
    }
    // Stays null when neither the user-info nor a URL matches; didRemoveHandler is then still
    // called, with a null item, and must allow for it.
    if (item)
        item->setRemovalOutcome(tw::RemovalOutcome::fromReply(userInfo));
    if (DidRemoveHandler handler = didRemoveHandler())
        handler(item, error);

    if (last)
        completeRemoval();
}
