/*
 * Picks the connection that gives way to a newcomer in two passes: first the earliest eligible one
 * that has sent nothing, else an idle one scanned from the newest, with -1 when none qualifies.
 */
#include "messaging/peer_eviction.h"

int ConnectionToEvict(const std::vector<EvictionCandidate> &connections,
                      const QDateTime &now,
                      qint64 idleMs)
{
    const int count = int(connections.size());
    for (int i = 0; i < count; ++i) {
        const EvictionCandidate &connection = connections[size_t(i)];
        if (connection.eligible && connection.lastHeard.isNull())
            return i;
    }
    int chosen = -1;
    // Scanning backward means the first unidentified idle peer found is the newest and returns at
    // once; otherwise chosen keeps the newest identified idle one.
    for (int i = count - 1; i >= 0; --i) {
        const EvictionCandidate &connection = connections[size_t(i)];
        if (!connection.eligible || connection.lastHeard.msecsTo(now) < idleMs)
            continue;
        if (!connection.identified)
            return i;
        if (chosen < 0)
            chosen = i;
    }
    return chosen;
}
