/*
 * Converts between period numbers and clock times of the book's day in integer minutes;
 * PeriodStart rolls minutes past a day's end onto the following date.
 */
#include "booking/time_model.h"

namespace {
constexpr int kMinutesPerDay = 24 * 60;
}

int PeriodStartMinutes(int period, int periodLength)
{
    return period * periodLength;
}

QString PeriodClockText(int period, int periodLength)
{
    const int minutes = PeriodStartMinutes(period, periodLength);
    const int hours = minutes / 60;
    // Hours are not wrapped: with L = 15, period 100 reads 25:00.
    return QString::asprintf("%.2d:%.2d", hours, minutes - 60 * hours);
}

QDateTime PeriodStart(const QDateTime &datum, int period, int periodLength)
{
    const int minutes = PeriodStartMinutes(period, periodLength);
    const QDateTime midnight = DayStart(datum.date());
    // With L = 15, period 100 is 1500 minutes: one day on, then 60 minutes left, so 01:00 on the
    // next date.
    const QDate day = midnight.date().addDays(minutes / kMinutesPerDay);
    const int rest = minutes % kMinutesPerDay;
    return QDateTime(day, QTime(rest / 60, rest % 60));
}

int MinutesAfterMidnight(const QTime &time)
{
    return time.hour() * 60 + time.minute();
}

int CurrentPeriod(const QTime &time, int periodLength)
{
    if (periodLength <= 0)
        return -1;
    return MinutesAfterMidnight(time) / periodLength;
}

QDateTime DayStart(const QDate &day)
{
    return QDateTime(day, QTime(0, 0));
}
