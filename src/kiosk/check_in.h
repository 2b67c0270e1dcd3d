#pragma once

#include "kiosk/check_in_decision.h"

#include <QString>

#include <functional>

class SettingsStore;
class SqlConnection;
class TVXAdoQuery;

// What a check-in needs besides the database: the window shows the delay notice and the
// message, the peer network carries the notifications.
struct CheckInCallbacks
{
    std::function<void(int minutes)> showDelayWindow;
    std::function<void(const QString &message, CheckInColours colours)> showMessage;
    std::function<void(const QString &text)> sendText;
};

// The check-in by personal number against the appointment book: today's bookings, the
// decision, the arrival mark (TB.TYP "2") and the notifications. Errors are swallowed: the
// patient then sees nothing new and the transaction stays open until the countdown ends.
class CheckInService
{
public:
    struct Queries
    {
        TVXAdoQuery *bookings;   // today's bookings of a personal number
        TVXAdoQuery *patients;   // patients by personal number
        TVXAdoQuery *bookingRow; // one booking row, updatable
    };

    CheckInService(SqlConnection *database1, const Queries &queries, SettingsStore *settings,
                   CheckInCallbacks callbacks);

    // Returns the decision taken (outcome None after an error), for the window and for tests.
    CheckInDecision CheckInPatient(const QString &number, int periodLength, const QString &clinicNr);

private:
    QList<CheckInBooking> readBookings(const QString &pattern, const QDate &today);
    PatientMatches readPatients(const QString &pattern);
    CheckInSettings readSettings(int periodLength, const QString &clinicNr);
    void registerArrival(const CheckInBooking &booking);
    void closeQueries();

    SqlConnection *m_database1;
    Queries m_queries;
    SettingsStore *m_settings;
    CheckInCallbacks m_callbacks;
};
