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
};
