#include "Platform/XPC/XPCPeerLooks.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <mutex>
#include <system_error>
#include <thread>

namespace tw::xpc {

// What the looks' threads share with the object; they outlive it.
struct PeerLooks::Hub {
    std::mutex mutex;
    PeerLooks *owner = nullptr; // cleared when the object goes
    QHash<uid_t, int> stuckByUser;
    int othersThreads = 0;      // threads of users other than root, stuck or not
};

struct PeerLooks::Pending {
    enum class State { Looking, Answered, Stuck };
    uid_t uid = 0;
    // Under the hub's mutex:
    State state = State::Looking;
    QString answer;
    // On the object's thread only:
    QPointer<const QObject> context;
    Answer done;
};

PeerLooks::PeerLooks(QObject *parent) : QObject(parent), m_hub(std::make_shared<Hub>())
{
    m_hub->owner = this;
}

PeerLooks::~PeerLooks()
{
    std::lock_guard lock(m_hub->mutex);
    m_hub->owner = nullptr;
}

int PeerLooks::stuckLooksOf(uid_t uid) const
{
    std::lock_guard lock(m_hub->mutex);
    return m_hub->stuckByUser.value(uid);
}

bool PeerLooks::start(uid_t uid, const QObject *context, Look look, Answer answer)
{
    auto pending = std::make_shared<Pending>();
    pending->uid = uid;
    pending->context = context;
    pending->done = std::move(answer);
    {
        std::lock_guard lock(m_hub->mutex);
        if (m_hub->stuckByUser.value(uid) >= kMaximumStuckPerUser)
            return false;
        if (uid != 0 && m_hub->othersThreads >= kMaximumOthersThreads)
            return false;
        if (uid != 0)
            ++m_hub->othersThreads;
    }
    // The thread holds the hub and its own state, never this object.
    auto run = [hub = m_hub, pending, look = std::move(look)] {
        const QString found = look();
        std::lock_guard lock(hub->mutex);
        if (pending->uid != 0)
            --hub->othersThreads;
        if (pending->state == Pending::State::Stuck) {
            if (--hub->stuckByUser[pending->uid] <= 0)
                hub->stuckByUser.remove(pending->uid);
            return;
        }
        pending->state = Pending::State::Answered;
        pending->answer = found;
        if (PeerLooks *owner = hub->owner)
            QMetaObject::invokeMethod(owner, [owner, pending] { owner->answered(pending); }, Qt::QueuedConnection);
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error &) {
        std::lock_guard lock(m_hub->mutex);
        if (uid != 0)
            --m_hub->othersThreads;
        return false;
    }
    QTimer::singleShot(m_boundMs, this, [this, pending] { giveUp(pending); });
    return true;
}

void PeerLooks::answered(const std::shared_ptr<Pending> &pending)
{
    QString answer;
    {
        std::lock_guard lock(m_hub->mutex);
        answer = pending->answer;
    }
    if (pending->done && pending->context)
        std::exchange(pending->done, {})(answer);
}

void PeerLooks::giveUp(const std::shared_ptr<Pending> &pending)
{
    {
        std::lock_guard lock(m_hub->mutex);
        if (pending->state != Pending::State::Looking)
            return;
        pending->state = Pending::State::Stuck;
        ++m_hub->stuckByUser[pending->uid];
    }
    qWarning("Service connection: a look at a process of user %d did not end in %d ms; given up",
             int(pending->uid), m_boundMs);
    if (pending->done && pending->context)
        std::exchange(pending->done, {})(std::nullopt);
}

} // namespace tw::xpc
