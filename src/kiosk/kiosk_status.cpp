/*
 * Turns a KioskHealth record into the ordered name and value pairs of a status answer, and
 * measures uptime from a clock started while the program loads. Each field gives one pair: empty,
 * invalid or negative values become "none", and flags become "yes" or "no".
 */
#include "kiosk/kiosk_status.h"

#include <QElapsedTimer>

namespace {

// Started when the program is loaded, before the window.
const QElapsedTimer kProcessClock = [] {
    QElapsedTimer clock;
    clock.start();
    return clock;
}();

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString databaseText(DatabaseAnswer answer)
{
    switch (answer) {
    case DatabaseAnswer::Answered:
        return QStringLiteral("reachable");
    case DatabaseAnswer::NotAnswering:
        return QStringLiteral("not-answering");
    // Failed, like any value not listed, falls through to "unreachable".
    case DatabaseAnswer::Failed:
        break;
    }
    return QStringLiteral("unreachable");
}

} // namespace

StatusPairs KioskStatusPairs(const KioskHealth &health)
{
    return {
            {QStringLiteral("version"), health.version},
            {QStringLiteral("clinic"),
             health.clinic.isEmpty() ? QStringLiteral("none") : health.clinic},
            {QStringLiteral("database"), databaseText(health.database)},
            {QStringLiteral("last_checkin"),
             health.lastCheckIn.isValid() ? health.lastCheckIn.toString(Qt::ISODate)
                                          : QStringLiteral("none")},
            {QStringLiteral("offline"), yesNo(health.offline)},
            {QStringLiteral("journal"), QString::number(health.journalLength)},
            {QStringLiteral("journal_oldest"),
             health.journalOldestSeconds >= 0 ? QString::number(health.journalOldestSeconds)
                                              : QStringLiteral("none")},
            {QStringLiteral("peer_role"),
             health.peerServer ? QStringLiteral("server") : QStringLiteral("client")},
            {QStringLiteral("peer_connected"), yesNo(health.peerConnected)},
            {QStringLiteral("printer_port"), health.printerPort},
            {QStringLiteral("printer_open"), yesNo(health.printerOpen)},
            {QStringLiteral("style"), health.style},
            {QStringLiteral("speech"), health.speech},
            {QStringLiteral("audio"), health.audio},
            {QStringLiteral("uptime"), QString::number(health.uptimeSeconds)},
            {QStringLiteral("attention"),
             health.attention.isEmpty() ? QStringLiteral("none")
                                        : health.attention.join(QLatin1Char(','))},
    };
}

qint64 ProcessUptimeSeconds()
{
    // Milliseconds are truncated to whole seconds, so 1999 ms reports 1.
    return kProcessClock.elapsed() / 1000;
}
