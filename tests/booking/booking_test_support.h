#pragma once

#include "booking/slot_plan.h"
#include "support/test_databases.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// A day of an appointment book written as "period:length:status" rows separated by commas.
QList<DayRow> ParseDay(const QString &text);
QString DayText(const QList<DayRow> &day);

// Why the rows do not tile the stretch from the first to the end of the last (empty: they do):
// an overlap, a gap or a length below one.
QString TilingFault(const QList<DayRow> &day);

// Writes the day's rows into the book table (TB or TBSCH) of a backend.
void WriteDay(TestDatabases &databases,
              TestBackend backend,
              const QString &table,
              int book,
              const QDate &day,
              const QList<DayRow> &rows);
// Reads the whole day back, in period order.
QList<DayRow> ReadDay(TestDatabases &databases,
                      TestBackend backend,
                      const QString &table,
                      int book,
                      const QDate &day);

// The clinic's zone for the process: the book's times are local times, and tests read them as a
// Swedish clinic's wall clock does.
void UseClinicZone(const QByteArray &zone = QByteArrayLiteral("Europe/Stockholm"));
