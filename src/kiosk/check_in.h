#pragma once

#include "database/connection_recovery.h"
#include "kiosk/check_in_decision.h"

#include <QString>

#include <functional>
#include <memory>

class OfflineArrivals;
class SettingsCounters;
class SettingsStore;
class SqlConnection;
class TVXAdoQuery;

// What a check-in needs besides the database: the window shows the delay notice and the
// message, the peer network carries the notifications, the connections are brought back
// after a database error.
struct CheckInCallbacks
{
    std::function<void(int minutes)> showDelayWindow;
    std::function<void(const QString &message, CheckInColours colours)> showMessage;
    std::function<void(const QString &text)> sendText;
    // Closes and opens the database connections again after an error.
    std::function<ReconnectResult(const QString &reason)> reconnect;
    // The clinic's settings section as the check-in has just read it, for those who keep it.
    std::function<void(const QString &section, const SettingsCounters &counters)> keepSettings;
};

// The check-in by personal number against the appointment book: today's bookings, the
// decision, the arrival mark (TB.TYP "2") and the notifications. The patient is told only what
// happened: a greeting that says the arrival is registered comes after the commit, and a
// database error answers "contact reception" (the error goes to the log).
//
// A clinic's database may be across the network, where every statement is a round trip the
// patient waits for: the reads run without a transaction of their own, the settings come in one
// statement and only when there is a booking to judge, and the arrival is one update in a short
// write transaction.
class CheckInService
{
public:
    struct Queries
    {
        TVXAdoQuery *bookings; // today's bookings of a personal number
        TVXAdoQuery *patients; // patients by personal number
    };

    CheckInService(SqlConnection *database1,
                   const Queries &queries,
                   SettingsStore *settings,
                   CheckInCallbacks callbacks);
    ~CheckInService();

    // Every call ends with one message to the patient. Returns the decision taken, for the
    // window and for tests.
    CheckInDecision
    CheckInPatient(const QString &number, int periodLength, const QString &clinicNr);

    // Runs the check-in's reads once for a number nobody has, so that the server has its
    // statements prepared and its catalogue read before the first patient. Shows nothing; a
    // failure only goes to the log (the first check-in then meets it).
    void WarmUp(int periodLength, const QString &clinicNr);

    // Where check-ins go while the database is away (it does not answer within the deadline,
    // cannot be reached, or is locked by another program): decided from the day's snapshot and
    // kept in the journal. Without it such a patient is sent to reception.
    void setOffline(OfflineArrivals *offline) { m_offline = offline; }

private:
    struct Reading
    {
        QList<CheckInBooking> rows;
        PatientMatches patients;
        CheckInDecision decision;
    };

    Reading readAndRegister(const QString &number, int periodLength, const QString &clinicNr);
    QList<CheckInBooking> readBookings(const QString &number, const QDate &today);
    PatientMatches readPatients(const QString &number);
    CheckInSettings readSettings(int periodLength, const QString &clinicNr);
    void registerArrival(const CheckInBooking &booking);
    void prepareArrival(const QVariant &idnr, const QVariant &datum, const QVariant &period);
    void tell(const Reading &reading);
    CheckInDecision notCompleted();
    CheckInDecision
    checkInOffline(const QString &number, int periodLength, const QString &clinicNr);
    void tellOffline(const Reading &reading);
    void closeQueries();

    SqlConnection *m_database1;
    Queries m_queries;
    SettingsStore *m_settings;
    CheckInCallbacks m_callbacks;
    std::unique_ptr<TVXAdoQuery> m_arrival; // TB.TYP "2" on one booking row
    OfflineArrivals *m_offline = nullptr;
};
