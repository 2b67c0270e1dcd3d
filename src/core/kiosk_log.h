#pragma once

#include <QLoggingCategory>
#include <QString>

// The kiosk's log, one category per subsystem. A clinic's technician reads it to see what
// happened behind the screen; a patient is never shown what goes here.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)  // nuvo.startup: the start-up steps
Q_DECLARE_LOGGING_CATEGORY(lcDb)       // nuvo.db: database errors, reconnects
Q_DECLARE_LOGGING_CATEGORY(lcCheckIn)  // nuvo.checkin: check-ins and their outcome
Q_DECLARE_LOGGING_CATEGORY(lcPeer)     // nuvo.peer: peer network roles and reconnects
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // nuvo.settings: registry, data link and language files
Q_DECLARE_LOGGING_CATEGORY(lcAdmin)    // nuvo.admin: the administration channel
Q_DECLARE_LOGGING_CATEGORY(lcProgress) // nuvo.progress: the progress display
Q_DECLARE_LOGGING_CATEGORY(lcBooking)  // nuvo.booking: preliminary bookings and bookings into slots
Q_DECLARE_LOGGING_CATEGORY(lcPrint)    // nuvo.print: time cards, printers and their set-ups
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // nuvo.update: the update client, the update server's relay
Q_DECLARE_LOGGING_CATEGORY(
        lcAttention) // nuvo.attention: what staff must settle, when it starts and ends
Q_DECLARE_LOGGING_CATEGORY(lcBoxes)  // nuvo.boxes: boxes shown and how they closed
Q_DECLARE_LOGGING_CATEGORY(lcScreen) // nuvo.screen: colours and sizes changed to stay readable
// nuvo.offline: check-ins while the database is away, the day's snapshot, the replay
Q_DECLARE_LOGGING_CATEGORY(lcOffline)

// A personal number as the log may show it: every character but the last four masked.
QString MaskPersonalNumber(const QString &number);

// Where the log goes: the journal when the kiosk runs under systemd (its standard error is the
// journal's stream), otherwise a size-capped rotating file in the per-user application data.
class KioskLog
{
public:
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    static constexpr int kKeptFiles = 3; // nuvo.log.1 .. nuvo.log.3 besides nuvo.log

    // Installs the message handler; the folder is the application-data folder unless given.
    static void install(const QString &folder = QString());
    // Back to Qt's own handler (tests).
    static void uninstall();
    // The file written when not under systemd; empty under systemd.
    static QString filePath();
    // True when standard error is connected to the journal.
    static bool toJournal();
};
