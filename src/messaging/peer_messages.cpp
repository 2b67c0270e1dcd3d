#include "messaging/peer_messages.h"

#include "core/formats.h"

#include <algorithm>
#include <limits>

QString PeerGreeting(const QString &workstationName)
{
    return kClientComputerNameTag + QStringLiteral("NUVO 4.50.0 on ") + workstationName;
}

QString ComputerNameAnswer(const QString &workstationName)
{
    return kClientComputerNameTag + workstationName;
}

QString UpdateNotice(const QDate &date, int bookNumber)
{
    return QStringLiteral("UPDATE:") + FormatShortDate(date) + QLatin1Char(',')
           + QString::number(bookNumber);
}

QString PatientIVantrumNotice(const QString &patientNumber)
{
    return QStringLiteral("¤PATIENTIVANTRUM:") + patientNumber
           + QStringLiteral(":PATIENTIVANTRUM¤");
}

QString OfflineArrivalNotice(const QString &patientNumber, const QDate &date, int bookNumber)
{
    return QStringLiteral("¤OFFLINEANKOMST:") + patientNumber + QLatin1Char(',')
           + FormatShortDate(date) + QLatin1Char(',') + QString::number(bookNumber)
           + QStringLiteral(":OFFLINEANKOMST¤");
}

QString StaffNotice(const QString &text)
{
    return QStringLiteral("¤PERSONALINFO:") + text + QStringLiteral(":PERSONALINFO¤");
}

quint16 EffectivePeerPort(int setting)
{
    if (setting > 1 && setting <= std::numeric_limits<quint16>::max())
        return static_cast<quint16>(setting);
    return kDefaultPeerPort;
}

int EffectiveMaxPeerConnections(int setting)
{
    return setting >= 2 ? setting : kDefaultMaxPeerConnections;
}

int EffectivePeerIdleSeconds(int setting)
{
    return setting > 0 ? setting : kDefaultPeerIdleSeconds;
}

int EffectiveMaxPeerConnectionsPerAddress(int setting, int maxConnections)
{
    return setting > 0 ? setting : std::max(2, maxConnections / 4);
}

QString TrimControls(const QString &text)
{
    const auto isBlank = [](QChar c) { return c.unicode() <= u' '; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> PeerIdentification(const QString &text)
{
    if (!text.toUpper().contains(kClientComputerNameTag))
        return std::nullopt;
    // The name starts at the 20th character, where it follows the tag in a well-formed text.
    return text.mid(kClientComputerNameTag.size());
}

bool IsServerRoleOrder(const QString &text)
{
    // A receiver trims blanks and control characters and compares the rest whole, so any run
    // of relayed texts it could take as the order is made of texts that trim to pieces of it.
    const QString trimmed = TrimControls(text);
    return !trimmed.isEmpty() && kBecomeServer.contains(trimmed);
}
