/*
 * Serves the peer network's settings from a SettingsStore, reading the store on every call so that
 * a change is seen at the next read. The server name and subnets are name fields, and the numbers
 * are counters of the "WINSOCKET" section. Only the server name is written back.
 */
#pragma once

#include "booking/settings_store.h"
#include "messaging/peer_settings.h"

// The peer network's shared rows, read from the clinic's settings store each time.
class KioskPeerSettings : public PeerSettings
{
public:
    explicit KioskPeerSettings(SettingsStore &store)
        : m_store(store)
    {}

    QString serverName() override
    {
        return m_store.GetFieldCounterName(QStringLiteral("WINSOCKETSERVERNAME"));
    }
    void setServerName(const QString &hostName) override
    {
        m_store.SetFieldCounterName(QStringLiteral("WINSOCKETSERVERNAME"), hostName);
    }
    int port() override
    {
        return m_store.GetFieldCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"));
    }
    int maxConnections() override
    {
        return m_store.GetFieldCounter(QStringLiteral("WINSOCKET"),
                                       QStringLiteral("MAXCONNECTIONS"));
    }
    int idleSeconds() override
    {
        return m_store.GetFieldCounter(QStringLiteral("WINSOCKET"), QStringLiteral("IDLESECONDS"));
    }
    int maxConnectionsPerAddress() override
    {
        return m_store.GetFieldCounter(QStringLiteral("WINSOCKET"),
                                       QStringLiteral("MAXPERADDRESS"));
    }
    QString allowedSubnets() override
    {
        return m_store.GetFieldCounterName(QStringLiteral("WINSOCKETSUBNETS"));
    }

private:
    // Held by reference: the store must outlive this object.
    SettingsStore &m_store;
};
