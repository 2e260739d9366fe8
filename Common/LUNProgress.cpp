/*
 * Keeps unit counts and flags for single progresses, sums them for parents, and lets one shared
 * progress speak for all registered ones. A child's completed count reaches its parent through a
 * direct signal connection, and the parent's own signal carries it further up. The registry and
 * the shared slot are process-wide, each behind its own mutex. Walks over the registry use a copy,
 * so no member is called while the registry is locked. Handlers are likewise copied out before
 * they run.
 */
#include "Common/LUNProgress.h"

#include <algorithm>

namespace {

// The registry and the shared current progress slot live for the whole
// process (never destroyed, so late users at exit stay safe).
struct Globals {
    std::mutex registryMutex;
    QList<LUNProgress::Ptr> registry;

    std::mutex slotMutex;
    LUNProgress::Ptr current;
    bool currentRequested = false;
};

Globals &globals()
{
    static auto *g = new Globals;
    return *g;
}

// Walks work on a copy so members may join or leave (a resign fan-out does)
// while the walk is under way.
QList<LUNProgress::Ptr> registrySnapshot()
{
    auto &g = globals();
    std::lock_guard lock(g.registryMutex);
    return g.registry;
}

} // namespace

LUNProgress::LUNProgress()
{
    globals(); // the registry exists from the first progress on
}

LUNProgress::LUNProgress(const QList<Ptr> &subprogresses)
{
    // An ordinary member starts out cancellable, so the parent has to switch that off itself.
    m_cancellable.store(false);
    setSubprogresses(subprogresses);

    qint64 total = 0;
    qint64 completed = 0;
    for (const Ptr &child : subprogresses) {
        if (child) {
            total += child->totalUnitCount();
            completed += child->completedUnitCount();
        }
    }
    // The total must come first, because setting it resets the completed count to 0. Children at 3
    // of 10 and 2 of 5 give the parent 5 of 15. The connections made below follow completed counts
    // only.
    setTotalUnitCount(total);
    setCompletedUnitCount(completed);

    // Direct: the re-sum runs on the thread of the child that changed. The
    // connection goes with this parent, so a child that outlives it never
    // reaches a destroyed object.
    for (const Ptr &child : subprogresses) {
        if (child) {
            connect(child.get(), &LUNProgress::completedUnitCountChanged, this,
                    &LUNProgress::childCompletedUnitCountChanged, Qt::DirectConnection);
        }
    }
}

LUNProgress::~LUNProgress() = default;

LUNProgress::Ptr LUNProgress::progress()
{
    return progressWithTotalUnitCount(0);
}

LUNProgress::Ptr LUNProgress::progressWithTotalUnitCount(qint64 totalUnitCount)
{
    auto p = std::make_shared<LUNProgress>();
    p->setTotalUnitCount(totalUnitCount);
    auto &g = globals();
    std::lock_guard lock(g.slotMutex);
    // Filling the slot does not register the progress; that takes becomeCurrent().
    if (!g.current)
        g.current = p;
    return p;
}

LUNProgress::Ptr LUNProgress::progressWithSubprogresses(const QList<Ptr> &subprogresses)
{
    return std::make_shared<LUNProgress>(subprogresses);
}

LUNProgress::Ptr LUNProgress::currentProgress()
{
    auto &g = globals();
    std::lock_guard lock(g.slotMutex);
    // The flag decides, not an empty slot: a progress left here by a factory is replaced once, and
    // from then on the slot keeps the same object.
    if (!g.currentRequested) {
        g.currentRequested = true;
        g.current = std::make_shared<LUNProgress>();
    }
    return g.current;
}

bool LUNProgress::isSharedCurrent() const
{
    auto &g = globals();
    std::lock_guard lock(g.slotMutex);
    return g.current.get() == this;
}

QList<LUNProgress::Ptr> LUNProgress::registeredProgresses()
{
    return registrySnapshot();
}

void LUNProgress::becomeCurrent()
{
    // The registry needs an owning pointer, and there is none for a progress created on the stack.
    Ptr self = weak_from_this().lock();
    if (!self) {
        qWarning("LUNProgress: only a shared progress can become current");
        return;
    }
    auto &g = globals();
    std::lock_guard lock(g.registryMutex);
    // Duplicates are not filtered, so a progress registered twice counts twice in the shared sums.
    g.registry.append(self);
}

void LUNProgress::resignCurrent()
{
    // Keeps this progress alive while the registry lets go of it.
    Ptr self = weak_from_this().lock();
    if (isSharedCurrent()) {
        for (const Ptr &p : registrySnapshot()) {
            // The shared progress may itself be registered; calling it again from here would
            // recurse without end.
            if (p.get() != this)
                p->resignCurrent();
        }
    }
    auto &g = globals();
    // Taken only after the walk, since each member locks this non-recursive mutex in its own
    // resignCurrent().
    std::lock_guard lock(g.registryMutex);
    g.registry.removeIf([this](const Ptr &p) { return p.get() == this; });
}

double LUNProgress::fractionCompleted() const
{
    // Children take precedence over the registry, and the progress's own counts are used only when
    // neither applies.
    const QList<Ptr> children = subprogresses();
    if (!children.isEmpty())
        return calculateFractionCompletedForProgresses(children);
    if (isSharedCurrent())
        return calculateFractionCompletedForProgresses(registrySnapshot());
    const qint64 total = totalUnitCount();
    const qint64 completed = completedUnitCount();
    if (total == 0 || completed == 0)
        return 0.0;
    return double(completed) / double(total);
}

// Members weigh by their units: 5 of 10 and 0 of 30 give 5 / 40 = 0.125, not the average of their
// fractions. A cancelled member drops out of both sums, so its unfinished units do not hold the
// fraction down.
double LUNProgress::calculateFractionCompletedForProgresses(const QList<Ptr> &progresses) const
{
    std::lock_guard lock(m_lock);
    double total = 0.0;
    double completed = 0.0;
    bool any = false;
    for (const Ptr &p : progresses) {
        if (!p || p->isCancelled())
            continue;
        any = true;
        total += double(p->totalUnitCount());
        completed += double(p->completedUnitCount());
    }
    // A total of 0 gives 0, never an infinite or undefined quotient.
    if (!any || total == 0.0)
        return 0.0;
    return completed / total;
}

bool LUNProgress::isCancellable() const
{
    if (!isSharedCurrent())
        return m_cancellable.load();
    const QList<Ptr> members = registrySnapshot();
    // Reads the members' flags directly, because isCancellable() on a registered shared progress
    // would lead back here. An empty registry counts as cancellable.
    return std::none_of(members.begin(), members.end(),
                        [](const Ptr &p) { return !p->m_cancellable.load(); });
}

void LUNProgress::cancel()
{
    if (!isCancellable())
        return;
    // The shared progress only passes the call on: its own cancelled flag stays as it was and its
    // own handler does not run. Each member checks again whether it can be cancelled.
    if (isSharedCurrent()) {
        for (const Ptr &p : registrySnapshot()) {
            if (p.get() != this)
                p->cancel();
        }
        return;
    }
    // Set before the handler runs, so the handler already sees isCancelled() as true.
    m_cancelled.store(true);
    if (Handler handler = cancellationHandler())
        handler();
}

void LUNProgress::pause()
{
    // Unlike cancel(), this tests the progress's own flag even for the shared one, which after
    // passing the call on also switches itself.
    if (!m_pausable.load())
        return;
    if (isSharedCurrent()) {
        for (const Ptr &p : registrySnapshot()) {
            if (p.get() != this)
                p->pause();
        }
    }
    // A toggle: a second call resumes, and the same handler runs both times, so it has to read
    // isPaused() to tell which happened.
    m_paused.store(!m_paused.load());
    if (Handler handler = pausingHandler())
        handler();
}

void LUNProgress::setTotalUnitCount(qint64 total)
{
    m_total.store(total);
    m_completed.store(0);
    Q_EMIT totalUnitCountChanged(total);
}

void LUNProgress::setCompletedUnitCount(qint64 completed)
{
    m_completed.store(completed);
    Q_EMIT completedUnitCountChanged(completed);
}

void LUNProgress::childCompletedUnitCountChanged()
{
    // Held across sum and store, so that children changing on different threads cannot overwrite a
    // newer sum with an older one. The lock is recursive because the signal goes out while it is
    // held, and a receiver on this thread may lock the progress again.
    std::lock_guard lock(m_lock);
    // Summing afresh instead of adding differences stays right when a child's count goes down.
    qint64 sum = 0;
    for (const Ptr &child : subprogresses()) {
        if (child)
            sum += child->completedUnitCount();
    }
    setCompletedUnitCount(sum);
}

QVariantMap LUNProgress::userInfo() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_userInfo;
}

void LUNProgress::setUserInfo(const QVariantMap &userInfo)
{
    std::lock_guard lock(m_fieldMutex);
    m_userInfo = userInfo;
}

LUNProgress::Handler LUNProgress::cancellationHandler() const
{
    std::lock_guard lock(m_fieldMutex);
    // Returns a copy, so cancel() can run it with the mutex free and the handler may replace
    // itself.
    return m_cancellationHandler;
}

void LUNProgress::setCancellationHandler(Handler handler)
{
    std::lock_guard lock(m_fieldMutex);
    m_cancellationHandler = std::move(handler);
}

LUNProgress::Handler LUNProgress::pausingHandler() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_pausingHandler;
}

void LUNProgress::setPausingHandler(Handler handler)
{
    std::lock_guard lock(m_fieldMutex);
    m_pausingHandler = std::move(handler);
}

QList<LUNProgress::Ptr> LUNProgress::subprogresses() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_subprogresses;
}

void LUNProgress::setSubprogresses(const QList<Ptr> &subprogresses)
{
    std::lock_guard lock(m_fieldMutex);
    // Only replaces the list; counts and connections are set up by the parent constructor alone.
    m_subprogresses = subprogresses;
}

void LUNProgress::encodeWithCoder(QVariantMap &coder) const
{
    coder.insert(QStringLiteral("totalUnitCount"), totalUnitCount());
    coder.insert(QStringLiteral("completedUnitCount"), completedUnitCount());
}

LUNProgress::Ptr LUNProgress::initWithCoder(const QVariantMap &coder)
{
    Ptr p = progress();
    // Total before completed: the other way round, a stored 40 of 100 would come back as 0 of 100.
    // A missing key reads as 0.
    p->setTotalUnitCount(coder.value(QStringLiteral("totalUnitCount")).toLongLong());
    p->setCompletedUnitCount(coder.value(QStringLiteral("completedUnitCount")).toLongLong());
    return p;
}
