#pragma once
// Looks at peers' processes (the program a process runs, the files of its
// code) on threads other than the listener's, so that a look that never ends
// holds up nothing of the listener's. A file on a mount that does not answer
// (a user's FUSE file system that stopped) keeps the thread that looks at it
// waiting in a system call, and nothing can stop that thread.
//
// Looks are counted by user. The uids of a subordinate range (/etc/subuid,
// under HardwareRoots' etc) count together, as one user's: whoever the range
// belongs to runs processes under all of them at will. Each user's looks run
// on at most kMaximumThreadsPerUser threads of its own, one look after
// another in the order they were asked; a thread left without work waits a
// moment for the user's next look before it ends.
//
// Each look gets a bound from when it was asked: when it passes without an
// answer, the look is given up and its caller learns so at once. A look still
// waiting for a thread is dropped; a thread still in it is stuck: it goes on
// alone, holding nothing but its own small state, and takes the user's next
// look once its call ends (its answer is dropped). A user all of whose
// threads are stuck gets no further look until one ends; while users other
// than root hold kMaximumStuckOthers stuck looks together, a user holding one
// of them gets none either. A user none of whose looks is stuck is never
// refused for the looks of others, stuck or not, under however many uids.
// Root's looks count only against root's own.
//
// Lives on the listener's thread; start() and every answer are on it. The
// looks themselves run elsewhere and must be thread-safe.

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/types.h>

class QTimer;

namespace tw::xpc {

class PeerLooks : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultBoundMs = 5000;
    static constexpr int kMaximumThreadsPerUser = 4;
    static constexpr int kMaximumStuckOthers = 256;

    // A look: empty when it found nothing against the peer, else why not.
    using Look = std::function<QString()>;
    // The look's answer, or nullopt when it did not answer within the bound.
    using Answer = std::function<void(const std::optional<QString> &answer)>;

    explicit PeerLooks(QObject *parent = nullptr);
    // Answers not yet given are dropped, looks not yet begun too; threads
    // still looking end alone.
    ~PeerLooks() override;

    // Starts `look` for a peer of `uid`; `answer` is called once, later, on
    // this object's thread, unless `context` is gone by then. False (and no
    // call) when the user may have no further look now, or no thread could
    // be started.
    bool start(uid_t uid, const QObject *context, Look look, Answer answer);

    // Looks asked from then on.
    void setBound(int milliseconds) { m_boundMs = milliseconds; }
    // Looks of the user `uid` counts as (its range's owner for a subordinate
    // uid) given up as stuck whose thread has not ended yet.
    int stuckLooksOf(uid_t uid) const;

    struct Hub;
    struct Pending;

private:
    void deliverAnswers();
    void giveUpLate();
    void giveUp(const std::shared_ptr<Pending> &pending);
    void armTimer();

    std::shared_ptr<Hub> m_hub;
    int m_boundMs = kDefaultBoundMs;
    QElapsedTimer m_clock;
    QTimer *m_timer = nullptr;
    // Looks asked and not yet answered, by the time their bound passes.
    std::multimap<qint64, std::shared_ptr<Pending>> m_deadlines;
};

} // namespace tw::xpc
