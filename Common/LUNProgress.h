#pragma once
// A progress counter for scans, removals and restores: a total and a completed
// count of units, a fraction, cancel and pause with handlers, and optional
// children whose counts a parent sums.
//
// Progresses are shared (std::shared_ptr); create them with the static
// factories. Any progress may join the process-wide registry of current
// progresses (becomeCurrent / resignCurrent); the registry holds its members
// until they resign. The shared current progress (currentProgress()) speaks
// for the registry as a whole: its fraction is over every registered
// progress, it is cancellable only when each of them is, and cancel, pause
// and resign pass on to each of them.
//
// Threads: every operation may be called from any thread. Counts and flags are
// atomic; the handlers run synchronously on the thread that calls cancel() or
// pause(); the count signals are emitted on the thread that changes the count.
// lock()/unlock() take the progress's own recursive lock, for callers that
// count from several threads (std::lock_guard<LUNProgress> works).

#include "LUNCommonExport.h"

#include <QList>
#include <QObject>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class LUNCOMMON_EXPORT LUNProgress : public QObject, public std::enable_shared_from_this<LUNProgress> {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<LUNProgress>;
    using Handler = std::function<void()>;

    // An ordinary progress: cancellable, not paused, not pausable, counts 0.
    LUNProgress();
    // A parent over `subprogresses`: every flag off (so not cancellable until
    // told), counts summed from the children, and its completed count kept as
    // the sum of theirs while it exists.
    explicit LUNProgress(const QList<Ptr> &subprogresses);
    ~LUNProgress() override;

    static Ptr progress();
    // Until currentProgress() is first called, the first progress made here
    // also fills the shared current progress slot.
    static Ptr progressWithTotalUnitCount(qint64 totalUnitCount);
    static Ptr progressWithSubprogresses(const QList<Ptr> &subprogresses);
    // The first call stores a fresh progress in the slot; every call returns it.
    static Ptr currentProgress();

    void becomeCurrent();
    // Removes every occurrence from the registry; for the shared current
    // progress, every registered progress resigns first.
    void resignCurrent();

    double fractionCompleted() const;
    // Completed over total summed across the members that are not cancelled;
    // 0 when none is left or when the total sums to 0.
    double calculateFractionCompletedForProgresses(const QList<Ptr> &progresses) const;

    void cancel();
    void pause();

    bool isCancellable() const;
    void setCancellable(bool cancellable) { m_cancellable.store(cancellable); }
    bool isCancelled() const { return m_cancelled.load(); }
    void setCancelled(bool cancelled) { m_cancelled.store(cancelled); }
    bool isPaused() const { return m_paused.load(); }
    void setPaused(bool paused) { m_paused.store(paused); }
    bool isPausable() const { return m_pausable.load(); }
    void setPausable(bool pausable) { m_pausable.store(pausable); }
    bool isIndeterminate() const { return totalUnitCount() < 0 || completedUnitCount() < 0; }

    qint64 totalUnitCount() const { return m_total.load(); }
    // Also sets the completed count to 0, without announcing that change.
    void setTotalUnitCount(qint64 total);
    qint64 completedUnitCount() const { return m_completed.load(); }
    void setCompletedUnitCount(qint64 completed);

    QVariantMap userInfo() const;
    void setUserInfo(const QVariantMap &userInfo);
    Handler cancellationHandler() const;
    void setCancellationHandler(Handler handler);
    Handler pausingHandler() const;
    void setPausingHandler(Handler handler);
    QList<Ptr> subprogresses() const;
    void setSubprogresses(const QList<Ptr> &subprogresses);

    // Coding: only the two counts travel, under "totalUnitCount" and
    // "completedUnitCount". Decoding makes a fresh progress as progress() does.
    void encodeWithCoder(QVariantMap &coder) const;
    static Ptr initWithCoder(const QVariantMap &coder);

    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    bool try_lock() { return m_lock.try_lock(); }

    // Registered progresses, in order of registration (a progress registered
    // twice appears twice). For diagnostics and tests.
    static QList<Ptr> registeredProgresses();

Q_SIGNALS:
    void completedUnitCountChanged(qint64 completedUnitCount);
    void totalUnitCountChanged(qint64 totalUnitCount);

private:
    bool isSharedCurrent() const;
    void childCompletedUnitCountChanged();

    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_cancellable{true};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_pausable{false};
    std::atomic<qint64> m_total{0};
    std::atomic<qint64> m_completed{0};

    mutable std::mutex m_fieldMutex; // guards the object values below
    QVariantMap m_userInfo;
    Handler m_cancellationHandler;
    Handler m_pausingHandler;
    QList<Ptr> m_subprogresses;

    mutable std::recursive_mutex m_lock;
};
