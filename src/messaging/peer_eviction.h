#pragma once

#include <QDateTime>

#include <vector>

// What the relay knows of one accepted connection when the listener is full.
struct EvictionCandidate
{
    // False for the server's own client and for connections outside the group that must make
    // room (another address's, when one address is at its share).
    bool eligible = true;
    // When the peer last sent a text to relay or first said who it is; null: nothing at all yet.
    QDateTime lastHeard;
    // The peer has said which workstation it is.
    bool identified = false;
};

// Which connection makes room for a newcomer, in the order they came; -1: none may go.
// First one that has said nothing at all since it came, the longest-standing first: a
// workstation greets as soon as it connects. Otherwise one silent for `idleMs`, a peer that never
// identified itself before one that did, and the latest to come first: a workstation connected
// since the morning that has had nothing to say is more likely the clinic's own than one that
// came during a flood.
int ConnectionToEvict(const std::vector<EvictionCandidate> &connections,
                      const QDateTime &now,
                      qint64 idleMs);
