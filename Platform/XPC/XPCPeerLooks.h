#pragma once
// Looks at peers' processes (the program a process runs, the files of its
// code) on threads of their own, so that a look that never ends holds up
// nothing of the listener's. A file on a mount that does not answer (a
// user's FUSE file system that stopped) keeps the thread that looks at it
// waiting in a system call, and nothing can stop that thread.
//
// Each look gets a bound: when it passes without an answer the look is given
// up as stuck. Its caller learns so at once; the thread goes on alone, holds
// nothing but its own small state, and ends whenever the call it waits in
// does (its answer is then dropped). Stuck looks are counted per user: a
// user with kMaximumStuckPerUser of them gets no further look until one
// ends, and users other than root together run at most kMaximumOthersThreads
// looks, stuck ones included. Root's looks count only against root's own.
//
// Lives on the listener's thread; start() and every answer are on it. The
// looks themselves run elsewhere and must be thread-safe.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace tw::xpc {

class PeerLooks : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultBoundMs = 5000;
    static constexpr int kMaximumStuckPerUser = 4;
    static constexpr int kMaximumOthersThreads = 256;

    // A look: empty when it found nothing against the peer, else why not.
    using Look = std::function<QString()>;
    // The look's answer, or nullopt when it did not answer within the bound.
    using Answer = std::function<void(const std::optional<QString> &answer)>;

    explicit PeerLooks(QObject *parent = nullptr);
    // Answers not yet given are dropped; threads still looking end alone.
    ~PeerLooks() override;

    // Starts `look` for a peer of `uid`; `answer` is called once, later, on
    // this object's thread, unless `context` is gone by then. False (and no
    // call) when the user may have no further look now, or no thread could
    // be started.
    bool start(uid_t uid, const QObject *context, Look look, Answer answer);

    // Looks started from then on.
    void setBound(int milliseconds) { m_boundMs = milliseconds; }
    // Looks of `uid` given up as stuck whose thread has not ended yet.
    int stuckLooksOf(uid_t uid) const;

    struct Hub;
    struct Pending;

private:
    void answered(const std::shared_ptr<Pending> &pending);
    void giveUp(const std::shared_ptr<Pending> &pending);

    std::shared_ptr<Hub> m_hub;
    int m_boundMs = kDefaultBoundMs;
};

} // namespace tw::xpc
