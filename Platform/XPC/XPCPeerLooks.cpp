/*
 * Runs a caller's function on a detached thread counted against one user, and brings its result,
 * or nullopt once the bound passes, back through the object's event loop. start() gives the look
 * to a new thread or to the user's queue and records a deadline. Hub::serve runs looks and gathers
 * answers in the hub, where a queued deliverAnswers picks them up; giveUpLate handles deadlines
 * that pass first. The two sides settle who ends a look through its state, changed under the hub's
 * mutex. Threads own the hub by shared pointer and reach the object only through hub->owner, so a
 * look may outlast the object.
 */
#include "Platform/XPC/XPCPeerLooks.h"

#include "Platform/Hardware/HardwareRoots.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <limits>
#include <semaphore>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace tw::xpc {
namespace {

// How long a thread left without work waits for its user's next look.
constexpr std::chrono::milliseconds kIdleThreadMs {1000};

// The subordinate uid ranges ("owner:first:count", a line), read again
// whenever the file changes.
class SubordinateRanges {
public:
    // What `uid` is counted as: its range's owner, or itself.
    QString userOf(uid_t uid)
    {
        // Decided before the file is consulted, so a range that happens to cover uid 0 can't make
        // root share another user's limits.
        if (uid == 0)
            return QStringLiteral("0");
        refresh();
        for (const Range &range : std::as_const(m_ranges)) {
            // The first test keeps the subtraction from wrapping, and subtracting avoids the
            // overflow that first + count could have. With "owner:100000:65536", uid 165535 gives
            // 65535 and is inside; 165536 gives 65536 and counts as itself.
            if (uid >= range.first && uid - range.first < range.count)
                return QStringLiteral("subordinate uids of ") + range.owner;
        }
        return QString::number(uid);
    }

private:
    struct Range {
        quint64 first = 0;
        quint64 count = 0;
        QString owner;
    };

    void refresh()
    {
        const QString path = HardwareRoots::current().etc + QStringLiteral("/subuid");
        struct stat info {};
        const bool exists = ::stat(QFile::encodeName(path).constData(), &info) == 0;
        // Two lookups in a row without a file also count as the same. The first call never does,
        // since m_path is still empty, so the file is read at least once.
        const bool same = exists == m_existed && path == m_path
            && (!exists
                || (info.st_dev == m_seen.st_dev && info.st_ino == m_seen.st_ino && info.st_size == m_seen.st_size
                    && info.st_mtim.tv_sec == m_seen.st_mtim.tv_sec && info.st_mtim.tv_nsec == m_seen.st_mtim.tv_nsec));
        if (same)
            return;
        m_path = path;
        m_existed = exists;
        m_seen = info;
        m_ranges.clear();
        QFile file(path);
        if (!exists || !file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray &line : file.read(1 << 20).split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(':');
            bool firstOk = false, countOk = false;
            Range range;
            if (fields.size() == 3 && !fields[0].isEmpty()) {
                range.first = fields[1].toULongLong(&firstOk);
                range.count = fields[2].toULongLong(&countOk);
                range.owner = QString::fromUtf8(fields[0]);
            }
            // A line without exactly three fields leaves both flags false and is skipped like one
            // with bad numbers; its uids then count one by one.
            if (firstOk && countOk && range.count > 0)
                m_ranges.append(range);
        }
    }

    QString m_path;
    bool m_existed = false;
    struct stat m_seen {};
    QList<Range> m_ranges;
};

} // namespace

struct PeerLooks::Pending {
    // A look goes from Waiting to Looking to Answered. giveUp ends it early instead: Waiting
    // becomes Dropped, Looking becomes Stuck. A look that gets a new thread skips Waiting.
    enum class State { Waiting, Looking, Answered, Stuck, Dropped };
    uid_t uid = 0;
    QString user;
    // Under the hub's mutex:
    State state = State::Waiting;
    Look look;
    QString answer;
    // On the object's thread only:
    QPointer<const QObject> context;
    Answer done;
    // Valid only while scheduled is true; other insertions and removals in the multimap leave it
    // usable.
    std::multimap<qint64, std::shared_ptr<Pending>>::iterator deadline;
    bool scheduled = false;
};

// What the looks' threads share with the object; they outlive it.
struct PeerLooks::Hub {
    struct User {
        int threads = 0; // stuck ones included
        int idle = 0;    // of which waiting for work
        int stuck = 0;
        std::deque<std::shared_ptr<Pending>> waiting;
        // Released once for each look handed to an idle thread. A semaphore,
        // not a condition variable: signalling one can wait until earlier
        // waiters have run, and the listener's thread signals it while
        // threads of a flood wait for the processor.
        std::shared_ptr<std::counting_semaphore<>> wake = std::make_shared<std::counting_semaphore<>>(0);
    };

    std::mutex mutex;
    PeerLooks *owner = nullptr; // cleared when the object goes
    QHash<QString, User> users;
    int othersStuck = 0;
    std::vector<std::shared_ptr<Pending>> answered; // not yet handed to the object
    // True while a deliverAnswers call is queued, so a burst of answers posts one call. It is
    // cleared in the same locked step that takes the answers, so a later answer posts anew.
    bool answersPosted = false;
    // The listener's thread only.
    SubordinateRanges ranges;

    // A user with nothing left to count needs no entry.
    void forgetIfUnused(const QString &user)
    {
        // Call with the mutex held. References into users must not be used afterwards, as the
        // entry may be gone.
        const auto it = users.constFind(user);
        if (it != users.constEnd() && it->threads == 0 && it->stuck == 0 && it->waiting.empty())
            users.erase(it);
    }

    // A thread of `user`'s looks: `pending` (begun when the thread was
    // made for it), then the user's next ones while it has any; ends after a
    // moment without one.
    static void serve(const std::shared_ptr<Hub> &hub, const QString &user, std::shared_ptr<Pending> pending)
    {
        std::unique_lock lock(hub->mutex);
        for (;;) {
            if (pending) {
                // A new thread may get the mutex only after its bound has passed. Its look is then
                // already Stuck and is not run; just the counts below are undone.
                if (pending->state == Pending::State::Looking)
                    pending->answer = runLook(lock, pending);
                // Read again because runLook releases the mutex, and giveUp may have changed the
                // state meanwhile.
                if (pending->state == Pending::State::Stuck) {
                    // Given up already: the thread is the user's again.
                    --hub->users[user].stuck;
                    if (pending->uid != 0)
                        --hub->othersStuck;
                } else if (hub->owner) {
                    pending->state = Pending::State::Answered;
                    hub->answered.push_back(pending);
                    if (!hub->answersPosted) {
                        hub->answersPosted = true;
                        PeerLooks *owner = hub->owner;
                        // Posted under the mutex: a non-null owner means the destructor has not
                        // passed its own lock, so the object still exists. Qt discards the queued
                        // call if the object is destroyed first.
                        QMetaObject::invokeMethod(owner, [owner] { owner->deliverAnswers(); }, Qt::QueuedConnection);
                    }
                }
                pending.reset();
            }
            User &state = hub->users[user];
            if (!hub->owner)
                state.waiting.clear(); // nobody would hear the answers
            if (!state.waiting.empty()) {
                pending = state.waiting.front();
                state.waiting.pop_front();
                pending->state = Pending::State::Looking;
                continue;
            }
            // Copied because the entry may move when the hash changes while the mutex is released.
            // For the same reason the counters below are looked up by key each time.
            const std::shared_ptr<std::counting_semaphore<>> wake = state.wake;
            const auto hasWork = [&] {
                const auto it = hub->users.constFind(user);
                return !hub->owner || (it != hub->users.constEnd() && !it->waiting.empty());
            };
            // Fixed once, so a wake that finds no work doesn't lengthen the wait. Such wakes
            // happen when a busy thread, or giveUp, took the look from the queue before the
            // signalled thread got the mutex.
            const auto until = std::chrono::steady_clock::now() + kIdleThreadMs;
            bool woken = hasWork();
            while (!woken) {
                ++hub->users[user].idle;
                lock.unlock();
                const bool signalled = wake->try_acquire_until(until);
                lock.lock();
                --hub->users[user].idle;
                // Checked even after a timeout: a look may have been queued between the timeout
                // and the relock, while this thread still counted as idle, and it would otherwise
                // be left behind.
                woken = hasWork();
                if (!signalled)
                    break; // the moment without work passed
            }
            User &after = hub->users[user];
            if (!woken || !hub->owner) {
                --after.threads;
                hub->forgetIfUnused(user);
                return;
            }
        }
    }

    // Runs the look without the lock.
    static QString runLook(std::unique_lock<std::mutex> &lock, const std::shared_ptr<Pending> &pending)
    {
        const Look look = std::exchange(pending->look, {});
        lock.unlock();
        QString found = look();
        lock.lock();
        return found;
    }
};

PeerLooks::PeerLooks(QObject *parent)
    : QObject(parent), m_hub(std::make_shared<Hub>()), m_timer(new QTimer(this))
{
    m_hub->owner = this;
    m_clock.start();
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PeerLooks::giveUpLate);
}

PeerLooks::~PeerLooks()
{
    std::lock_guard lock(m_hub->mutex);
    m_hub->owner = nullptr;
    // Wakes the idle threads so that they see the cleared owner and end now, not after their wait
    // runs out.
    for (const Hub::User &user : std::as_const(m_hub->users))
        user.wake->release(user.idle);
}

int PeerLooks::stuckLooksOf(uid_t uid) const
{
    const QString user = m_hub->ranges.userOf(uid);
    std::lock_guard lock(m_hub->mutex);
    return m_hub->users.value(user).stuck;
}

bool PeerLooks::start(uid_t uid, const QObject *context, Look look, Answer answer)
{
    auto pending = std::make_shared<Pending>();
    pending->uid = uid;
    // Done before locking, as the lookup touches the file system and would hold up the looks'
    // threads.
    pending->user = m_hub->ranges.userOf(uid);
    pending->look = std::move(look);
    pending->context = context;
    pending->done = std::move(answer);
    {
        std::lock_guard lock(m_hub->mutex);
        Hub::User &user = m_hub->users[pending->user];
        // With 256 stuck looks among other users, one who holds a single stuck look is refused,
        // while one who holds none goes on.
        const bool othersFull = uid != 0 && user.stuck > 0 && m_hub->othersStuck >= kMaximumStuckOthers;
        if (user.stuck >= kMaximumThreadsPerUser || othersFull) {
            m_hub->forgetIfUnused(pending->user);
            return false;
        }
        // Stuck threads count here too. With 4 threads, 3 of them stuck, a look is queued and runs
        // on whichever thread comes free first.
        if (user.idle > 0 || user.threads >= kMaximumThreadsPerUser) {
            user.waiting.push_back(pending);
            if (user.idle > 0)
                user.wake->release();
        } else {
            // A thread of its own: the look counts as begun from now.
            pending->state = Pending::State::Looking;
            ++user.threads;
            try {
                // The new thread blocks on the mutex until this block ends, so it sees the counts
                // and state set here.
                std::thread(&Hub::serve, m_hub, pending->user, pending).detach();
            } catch (const std::system_error &) {
                --user.threads;
                m_hub->forgetIfUnused(pending->user);
                return false;
            }
        }
    }
    // Even if the look has finished by now, its answer arrives as a queued call on this thread, so
    // the deadline is in place before deliverAnswers looks for it.
    pending->deadline = m_deadlines.emplace(m_clock.elapsed() + m_boundMs, pending);
    pending->scheduled = true;
    armTimer();
    return true;
}

void PeerLooks::armTimer()
{
    if (m_deadlines.empty()) {
        m_timer->stop();
        return;
    }
    const qint64 due = m_deadlines.begin()->first - m_clock.elapsed();
    // An overdue deadline gives 0 and fires on the next turn of the event loop. Firing early
    // because of the upper limit is harmless: giveUpLate finds nothing due and arms the timer
    // again.
    m_timer->start(int(qBound(qint64(0), due, qint64(std::numeric_limits<int>::max()))));
}

void PeerLooks::deliverAnswers()
{
    std::vector<std::shared_ptr<Pending>> batch;
    {
        std::lock_guard lock(m_hub->mutex);
        batch.swap(m_hub->answered);
        m_hub->answersPosted = false;
    }
    for (const std::shared_ptr<Pending> &pending : batch) {
        // False when the deadline passed after the answer was stored but before this call; giveUp
        // left such a look alone, so its real answer is still given here.
        if (pending->scheduled) {
            m_deadlines.erase(pending->deadline);
            pending->scheduled = false;
        }
        // Called without the mutex, so an answer may itself call start(). Moving the callback out
        // first keeps it from being called twice.
        if (pending->done && pending->context)
            std::exchange(pending->done, {})(pending->answer);
    }
    armTimer();
}

void PeerLooks::giveUpLate()
{
    const qint64 now = m_clock.elapsed();
    // The first entry is fetched anew each round, since a callback run by giveUp may add deadlines
    // through start().
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        const std::shared_ptr<Pending> pending = m_deadlines.begin()->second;
        m_deadlines.erase(m_deadlines.begin());
        pending->scheduled = false;
        giveUp(pending);
    }
    armTimer();
}

void PeerLooks::giveUp(const std::shared_ptr<Pending> &pending)
{
    {
        std::lock_guard lock(m_hub->mutex);
        switch (pending->state) {
        case Pending::State::Waiting: {
            Hub::User &user = m_hub->users[pending->user];
            std::erase(user.waiting, pending);
            pending->state = Pending::State::Dropped;
            pending->look = {};
            m_hub->forgetIfUnused(pending->user);
            break;
        }
        case Pending::State::Looking:
            pending->state = Pending::State::Stuck;
            // The thread stays in the user's thread count, so a stuck look keeps using up one of
            // the user's places until serve gets it back.
            ++m_hub->users[pending->user].stuck;
            if (pending->uid != 0)
                ++m_hub->othersStuck;
            break;
        default: // answered meanwhile: the answer is on its way
            return;
        }
    }
    qWarning("Service connection: a look at a process of user %d did not end in %d ms; given up",
             int(pending->uid), m_boundMs);
    if (pending->done && pending->context)
        std::exchange(pending->done, {})(std::nullopt);
}

} // namespace tw::xpc
