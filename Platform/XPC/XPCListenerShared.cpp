/*
 * Decides whether a new connection of a user other than root may be taken in, from a per-user
 * allowance that refills with time and two counts of open descriptors. A true from admits() spends
 * one connection of the allowance and raises both counts, so it needs exactly one released() when
 * that descriptor closes. The state has no lock and belongs to one thread.
 */
#include "Platform/XPC/XPCListenerShared.h"

#include <sys/resource.h>

namespace tw::xpc {

int Listener::Shared::othersDescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    const qint64 soft = qint64(qMin<rlim_t>(limit.rlim_cur, rlim_t(1) << 30));
    // A quarter of the limit, but at least 16 and at most 256, is held back: 1024 leaves 768, 40
    // leaves 24.
    return int(soft - qBound(qint64(16), soft / 4, qint64(256)));
}

bool Listener::Shared::admits(uid_t uid)
{
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    if (allowances.size() > 4096) {
        // Users back at their full burst need no entry.
        for (auto it = allowances.begin(); it != allowances.end();) {
            // 64 connections at 32 per second are back after 2000 ms, so dropping such an entry
            // loses only the time of its last warning.
            if (now - it->at >= 1000ll * kConnectionBurstPerUser / kConnectionsPerUserPerSecond)
                it = allowances.erase(it);
            else
                ++it;
        }
    }
    Allowance &allowance = allowances[uid];
    if (allowance.at == 0 && allowance.connections == kConnectionBurstPerUser)
        allowance.at = now;
    // Fractions count: 250 ms after running out, a user may open 8 more.
    allowance.connections = qMin<double>(kConnectionBurstPerUser,
                                         allowance.connections
                                             + double(now - allowance.at) * kConnectionsPerUserPerSecond / 1000.0);
    allowance.at = now;
    const char *over = nullptr;
    if (allowance.connections < 1)
        over = "opens connections faster than it may";
    else if (descriptorsByUser.value(uid) >= kMaximumPeersPerUser + kMaximumPendingPerUser)
        over = "holds as many connections as it may";
    else if (othersDescriptors >= othersDescriptorLimit())
        over = "would take descriptors kept for root";
    if (over) {
        // Once in a while: a flood must not flood the log too.
        if (allowance.warnedAt < 0 || now - allowance.warnedAt >= 10000) {
            allowance.warnedAt = now;
            qWarning("Service connection: user %d %s; closing its new connections for now", int(uid), over);
        }
        return false;
    }
    // Refused attempts return above and cost nothing.
    allowance.connections -= 1;
    ++descriptorsByUser[uid];
    ++othersDescriptors;
    return true;
}

void Listener::Shared::released(uid_t uid)
{
    --othersDescriptors;
    if (--descriptorsByUser[uid] <= 0)
        descriptorsByUser.remove(uid);
}

} // namespace tw::xpc
