#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One row of an appointment book's day as the booking logic sees it: the periods it covers and
// whether it is a free stretch (STATUS 0).
struct DayRow
{
    int period = 0;
    int nrperiods = 0;
    int status = 0;

    int end() const { return period + nrperiods; } // first period after the row
    bool isFree() const { return status == 0; }
    bool covers(int p) const { return period <= p && p < end(); }
    friend bool operator==(const DayRow &a, const DayRow &b)
    {
        return a.period == b.period && a.nrperiods == b.nrperiods && a.status == b.status;
    }
};

// The book table of a booking status: 0, 1, 4 and 5 live in TB, 3 in TBSCH; any other status
// has no table (empty).
QString BookTableForStatus(int status);

// How a booking at period p for n periods is carved out of a day's rows, or why it cannot be.
// The rows are those of the day in period order, as read; indexes in the plan point into them.
struct CarvingPlan
{
    enum class Refusal {
        None,
        BadLength,     // n < 1 or p < 0
        RowNotFree,    // the row at p is a booking
        RunsPastFree,  // the booking runs into a booking, a gap or past the following free stretch
        NoFreeStretch, // no free stretch before p ("Ingen tom post!")
        NotInside,     // the free stretch before p ends before p
    };
    struct Change
    {
        int row = -1; // index of the changed or deleted row
        int period = 0;
        int nrperiods = 0;
    };

    Refusal refusal = Refusal::None;
    // The row at p takes the booking (-1: the booking is a new row at p).
    int bookingRow = -1;
    int bookingLength = 0;
    QList<Change> changes; // free rows that shrink, move or grow
    QList<int> deletes;    // free rows swallowed whole
    // A new free stretch after the booking (nrperiods 0: none).
    DayRow newFree;

    bool ok() const { return refusal == Refusal::None; }
};

CarvingPlan PlanBooking(const QList<DayRow> &day, int p, int n);

// The rows of the day after the plan is carried out, in period order; the booking has `status`.
QList<DayRow> ApplyPlan(const QList<DayRow> &day, const CarvingPlan &plan, int p, int status);

// Whether a booking at p for n periods fits a free stretch of the day. A row starting at p long
// enough fits at once (a free one only, when freeOnly). Otherwise the free stretch that covers p
// fits when it reaches p + n, or, when it does not and `shorten` agrees, the booking is
// shortened to the stretch's end (`n` is changed) and fits.
bool BookingFits(const QList<DayRow> &day,
                 int p,
                 int &n,
                 bool freeOnly,
                 const std::function<bool()> &shorten);

// The SMS settings of the current clinic, as read (-1: missing).
struct SmsSettings
{
    int type = -1;        // ("ZENTRAStdSMSType", "AntalTimmar")
    int dayBefore = -1;   // ("ZENTRAStdSMSDay", "DayBefore")
    int hour = -1;        // ("ZENTRAStdSMSTime", "Hour"): position in the hour list
    int minute = -1;      // ("ZENTRAStdSMSTime", "Min"): position in the minute list
    int hoursBefore = -1; // ("ZENTRAStdSMSTime", "AntalTimmar")
};

// The hour list "06" .. "23", "00" .. "05" and the minute list "00", "05" .. "55".
QStringList SmsHourList();
QStringList SmsMinuteList();

// When the reminder of a booking starting at `bookingTime` is sent, in its zone (the book's times
// are the clinic's local time). Days and hours before the booking are counted on the wall clock;
// a send time the clocks skip in spring becomes the first minute after the skip.
QDateTime SmsSendTime(const QDateTime &bookingTime, const SmsSettings &settings);
