#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The appointment book's time: a day is cut into periods of L minutes (DBINIT.PERIODLANGD);
// period p starts p * L minutes after midnight of the row's DATUM. Integer minutes throughout.

// "hh:mm" of period p ("%.2d:%.2d"): with L = 15, period 34 reads 08:30.
QString PeriodClockText(int period, int periodLength);

// Minutes after midnight at which period p starts.
int PeriodStartMinutes(int period, int periodLength);

// DATUM + p * L minutes, on the wall clock (as the book's own day arithmetic counts it).
QDateTime PeriodStart(const QDateTime &datum, int period, int periodLength);

// Minutes after midnight of a clock time, seconds ignored.
int MinutesAfterMidnight(const QTime &time);

// (hour * 60 + minute) div L. A period length of 0 or less (DBINIT unreadable) has no current
// period: -1.
int CurrentPeriod(const QTime &time, int periodLength);

// Midnight of a day, the value DATUM holds and is compared with.
QDateTime DayStart(const QDate &day);
