#pragma once

#include <QString>

// The shared rows of the peer network in the clinic's database: every workstation reads them
// to find the current server, and whichever becomes server writes its host name. Read fresh
// each time, because another workstation may have changed them.
class PeerSettings
{
public:
    virtual ~PeerSettings() = default;

    // WINSOCKETSERVERNAME: host name of the current server, empty when none is known.
    virtual QString serverName() = 0;
    virtual void setServerName(const QString &hostName) = 0;
    // WINSOCKET / PORT: the network's TCP port, -1 when the row is missing.
    virtual int port() = 0;

    // What the server lets in. A store without these rows keeps the defaults.
    // WINSOCKET / MAXCONNECTIONS: the most connections the server keeps; -1 when missing.
    virtual int maxConnections() { return -1; }
    // WINSOCKET / IDLESECONDS: how long a peer may say nothing before the server, when full,
    // may close its connection to let another in; -1 when missing.
    virtual int idleSeconds() { return -1; }
    // WINSOCKET / MAXPERADDRESS: the most connections the server keeps from one address;
    // -1 when missing.
    virtual int maxConnectionsPerAddress() { return -1; }
    // WINSOCKETSUBNETS: the clinic's networks the server lets peers in from, such as
    // "192.168.10.0/24, 10.1.0.0/16"; empty when every address is let in.
    virtual QString allowedSubnets() { return {}; }
};
