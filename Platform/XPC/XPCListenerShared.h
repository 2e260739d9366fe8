#pragma once
// What a listener and its peer connections count together, on the
// listener's thread: peers served, each user's slots, buffered bytes and
// descriptors, and how fast each user may open connections.

#include "Platform/XPC/XPCListener.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <sys/types.h>

namespace tw::xpc {

class PeerConnection;

struct Listener::Shared {
    int peers = 0;  // peers being served, root's included
    int pooled = 0; // of which not root's: the slots of kMaximumPeers
    QList<PeerConnection *> pool;
    // Users other than root: connections authorising or served, and bytes
    // received that are not yet a whole frame.
    QHash<uid_t, int> slotsByUser;
    QHash<uid_t, qint64> bufferedByUser;
    // Users other than root: descriptors of their connections still open,
    // each user's and all together.
    QHash<uid_t, int> descriptorsByUser;
    int othersDescriptors = 0;
    // Users other than root: new connections they may still open now.
    struct Allowance {
        double connections = Listener::kConnectionBurstPerUser;
        qint64 at = 0;         // ms of `clock` when last topped up
        qint64 warnedAt = -1;  // when its refusals were last logged
    };
    QHash<uid_t, Allowance> allowances;
    QElapsedTimer clock;

    // What all users but root may hold together: the descriptor limit less a
    // reserve for root's connections and the helper's own work.
    static int othersDescriptorLimit();
    // Whether a new connection of `uid` (not root) may be taken in; counts
    // it against the user's allowance when so.
    bool admits(uid_t uid);
    // A descriptor of `uid` (not root) taken in by admits() is closed.
    void released(uid_t uid);
};

} // namespace tw::xpc
