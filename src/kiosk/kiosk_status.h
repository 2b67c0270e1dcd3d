#pragma once

#include "database/sql_connection.h"
#include "messaging/admin_channel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What staff learn from "STATUS?": is this kiosk well, and what does it serve.
struct KioskHealth
{
    QString version;
    QString clinic; // empty: no clinic chosen
    // How the database answered the status's own short probe.
    DatabaseAnswer database = DatabaseAnswer::Failed;
    QDateTime lastCheckIn; // the last arrival registered; invalid: none since the start
    // Check-ins answered from the day's snapshot, the arrivals waiting to be written and how
    // long the oldest has waited (-1: none).
    bool offline = false;
    int journalLength = 0;
    qint64 journalOldestSeconds = -1;
    bool peerServer = false;
    bool peerConnected = false;
    QString printerPort;
    bool printerOpen = false;
    QString style;
    // "ready", or what keeps the kiosk from speaking; the sound device, or "none".
    QString speech;
    QString audio;
    qint64 uptimeSeconds = 0;
    // What staff must settle (printer-setup-stale, relay-down, ...); empty: nothing.
    QStringList attention;
};

// The pairs in the order staff read them: version, clinic, database, last_checkin, offline,
// journal, journal_oldest (seconds, or "none"), peer_role,
// peer_connected, printer_port, printer_open, style, speech, audio, uptime, attention
// (comma-separated, or "none").
StatusPairs KioskStatusPairs(const KioskHealth &health);

// Seconds since the process started.
qint64 ProcessUptimeSeconds();
