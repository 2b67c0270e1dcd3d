#pragma once

#include "platform/remote_session.h"

#include <QByteArray>
#include <QString>

// A remote desktop session from a client computer of the given name, on the server TS01.
class ClientSession : public platform::RemoteSession
{
public:
    explicit ClientSession(QString clientName)
        : m_clientName(std::move(clientName))
    {}
    bool isRemoteSession() const override { return true; }
    QString localComputerName() const override { return QStringLiteral("TS01"); }
    std::optional<QString> citrixClientName() const override { return std::nullopt; }
    QString terminalServicesClientName() const override { return m_clientName; }

private:
    QString m_clientName;
};

// A loopback port nothing listens on right now.
quint16 FreePort();
// Whether a listener could take the port.
bool PortIsFree(quint16 port);

// Writes the bytes as the whole file, making its folder first.
bool WriteWholeFile(const QString &path, const QByteArray &bytes);
// The whole file; empty when it cannot be read.
QByteArray ReadWholeFile(const QString &path);
