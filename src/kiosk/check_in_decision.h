#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// One row of the booking query of a check-in.
struct CheckInBooking
{
    int period = 0;     // TB.PERIOD
    int idnr = 0;       // TB.IDNR, the appointment book
    QDate datum;        // TB.DATUM
    QVariant datumRead; // TB.DATUM as the database gave it: the arrival names that very row
    QString btext;      // TB.BTEXT
    QString tidbokben;  // TIDBDATA.TIDBOKBEN, the caregiver
    QString fornamn;    // KUNDER.F_RNAMN
    QString efternamn;  // KUNDER.EFTERNAMN
    int patientnr = 0;  // KUNDER.PATIENTNR
    int nrPeriods = 0;  // TB.NRPERIODS
};

enum class CheckInOutcome {
    None, // nothing to tell (an error, or a next booking on another day)
    NotAPatient,
    NoBookingKnownPatient,
    NoBookingSeveralPatients,
    TooMany,
    LateContactReception,
    LittleLate,
    TooEarly,
    OnTime,
    NotCompleted, // the database failed: the patient is sent to reception
};

// Which colours the message box takes.
enum class CheckInColours { Unchanged, Warning, Late, Early };

struct CheckInSettings
{
    int periodLength = 0;      // minutes per appointment-book period
    int lateDelayTime = -1;    // LATEDELAYTIME
    int ankomstDelayTime = -1; // ANKOMSTDELAYTIME
    // Minutes an appointment book runs late (TIDBOKLATE of its IDNR); -1 when missing.
    std::function<int(int idnr)> bookDelay;
};

struct CheckInDecision
{
    CheckInOutcome outcome = CheckInOutcome::None;
    CheckInColours colours = CheckInColours::Unchanged;
    int bookingIndex = -1;   // the booking judged, in the rows given
    int delayNotice = 0;     // minutes for the delay notice; 0 shows none
    int earlyMinutes = 0;    // too early: minutes to wait before checking in again
    QString latenessText;    // late: how late, for the message
    QString bookingTimeText; // early and on time: the booking's start, hh:mm
    bool registerArrival = false;
};

// The patients matching the number when no booking was found.
struct PatientMatches
{
    int count = 0;
    QString firstFornamn; // F_RNAMN of the first match
};

// Decides a check-in from today's booking rows, the time and the settings. A period length of
// 0 decides nothing. Patient matches are asked for only when there are no booking rows.
CheckInDecision DecideCheckIn(const QList<CheckInBooking> &rows,
                              const QDateTime &now,
                              const CheckInSettings &settings,
                              const std::function<PatientMatches()> &patientMatches);

// The outcome in words, for the log.
const char *CheckInOutcomeName(CheckInOutcome outcome);

// The answer when the check-in could not be completed: nothing was registered.
CheckInDecision NotCompletedDecision();

// How late a patient is, as the late message says it; empty when not late.
QString LatenessText(int startMinutes, int nowMinutes);
// The message for the patient, every fixed piece translated.
QString CheckInMessage(const CheckInDecision &decision,
                       const QList<CheckInBooking> &rows,
                       const PatientMatches &patients);
// The same for an arrival registered while the database was away: one line more says that
// reception has it.
QString OfflineCheckInMessage(const CheckInDecision &decision, const QList<CheckInBooking> &rows);
