#pragma once

#include "booking/record_tid_data.h"
#include "booking/slot_booking.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

class SettingsStore;
class SqlConnection;
class TVXAdoQuery;

// A proposal as the booking list shows it: "Måndagen den 27 augusti 2012 kl: 08:30".
QString PrelBokningItemText(const QDate &datum, int period, int periodLength);

// One listed proposal: its text and its position among the rows of the search.
struct PrelBokningItem
{
    QString text;
    int position = 0;
};

struct PrelBokningSearch
{
    bool failed = false; // the database failed; `message` says so
    int found = 0;       // rows of the code, listed or not
    QList<PrelBokningItem> items;
    QString message;
};

struct PrelBokningChoice
{
    enum class Outcome { NothingMarked, Saved, NotSaved, Failed };
    Outcome outcome = Outcome::Failed;
    RecordTidDataType booking;
    SlotBookingResult slotResult; // why it was not saved
    QString message;              // a failure's sentence for the patient
    bool cardPrinted = true;      // false when no time card came out for the saved booking
};

// Preliminary bookings by code: the search for the code's proposals still free in TB (checked
// against the booking plan TBSCH when the clinic wants it) and the booking of the one the patient
// marks. The booking, the delete of every proposal of the code and the commit are one transaction
// on Database1: a code can be booked once only, and its proposals go with the booking.
class PrelBokningar
{
public:
    struct Callbacks
    {
        // Asked whether a booking too long for its stretch may be shortened.
        std::function<bool()> shorten;
        // After the commit: the time card and the notification; true only when a card came out.
        std::function<bool(const RecordTidDataType &booking)> booked;
        // Shows a box of the booking routines (the messages module unless set).
        std::function<void(const SlotBookingResult &result)> report;
        // Opens the connections again after a database error; true when the server had dropped
        // them and they are open again, so one more try is worth it.
        std::function<bool(const QString &reason)> reconnect;
    };

    PrelBokningar(SqlConnection *database1,
                  TVXAdoQuery *qgetprelbok,
                  SlotBooking *slotBooking,
                  SettingsStore *settings,
                  Callbacks callbacks);

    // Leaves the query open with the code's rows for Choose. A connection the server dropped is
    // opened again and the search made once more.
    PrelBokningSearch Search(const QString &code, int periodLength, const QString &clinicNr);
    // The row at `position` of the search (-1: nothing marked).
    PrelBokningChoice Choose(int position, int periodLength, const QString &clinicNr);

    SmsSettings ReadSmsSettings(const QString &clinicNr);

private:
    PrelBokningSearch searchOnce(const QString &code, int periodLength, const QString &clinicNr);
    bool fitsBookingPlan(TVXAdoQuery &query);
    void report(const SlotBookingResult &result);
    PrelBokningChoice book(const RecordTidDataType &booking, const QString &code);
    bool retryAfter(const QString &reason);
    PrelBokningChoice bookOnce(const RecordTidDataType &booking, const QString &code);
    bool codeStillProposed(const QString &code);

    SqlConnection *m_database1;
    TVXAdoQuery *m_query;
    SlotBooking *m_slots;
    SettingsStore *m_settings;
    Callbacks m_callbacks;
};
