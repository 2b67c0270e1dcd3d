#pragma once

#include "core/suite_cipher.h"
#include "messaging/admin_channel.h"
#include "messaging/vx_message.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QTcpSocket>

#include <optional>

namespace nuvoadmin {

// The update server's version as it reports it (4500 for 4.50.0; 1260 for a server too old to
// know the question); throws SuiteError when it does not answer.
int AskServerVersion(const QString &host, quint16 port, int timeoutMs);

// A kiosk's answer through the relay: its status line, its workstation first.
struct KioskAnswer
{
    StatusPairs status;
    QString value(const QString &key) const;
};

struct RelayOutcome
{
    int reached = 0; // kiosks the server handed the command to
    QList<KioskAnswer> answers;
};

// The route through the update server's relay, which kiosks use from server version 4.50.0 on:
// nuvo-admin registers as the administration program, hands a command to every kiosk, and
// gathers the answers of the kiosks that give one (older kiosks act without answering).
// Every wait is bounded by the time-out; failures throw SuiteError.
class RelayRoute
{
public:
    RelayRoute(QString host, quint16 port, int timeoutMs);

    // "the update server relay srv01:108", as the output names the route.
    QString name() const;
    // Connects and registers.
    void open();
    // Hands the command to the kiosks; waits until every kiosk reached answered, or the time-out.
    RelayOutcome send(const QString &command);

private:
    // The next text from the server; nullopt when the time is up.
    std::optional<QString> nextText(const QDeadlineTimer &deadline);

    QString m_host;
    quint16 m_port;
    int m_timeoutMs;
    VeltrixCipher m_cipher;
    QTcpSocket m_socket;
    VXMessage::FrameReader m_reader;
};

} // namespace nuvoadmin
