/*
 * Helpers for the booking tests that turn a day of book rows into the compact
 * "period:length:status" text and back, check that rows tile without a gap or overlap, and write
 * and read those rows in a test backend's book table. ReadDay returns rows in period order, which
 * is the order TilingFault needs because it compares each row only with the one before it.
 * WriteDay inserts rows as given and does not sort them.
 */
#include "booking/booking_test_support.h"

#include "booking/time_model.h"
#include "database/vx_ado_query.h"

#include <ctime>

QList<DayRow> ParseDay(const QString &text)
{
    QList<DayRow> day;
    // Empty pieces between commas are skipped. A missing or non-numeric field becomes 0 through
    // value() and toInt(), so "32:8" gives a row at 32 of length 8 with status 0.
    for (const QString &row : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = row.trimmed().split(QLatin1Char(':'));
        day.append({parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt()});
    }
    return day;
}

QString DayText(const QList<DayRow> &day)
{
    QStringList rows;
    for (const DayRow &row : day)
        rows.append(QStringLiteral("%1:%2:%3").arg(row.period).arg(row.nrperiods).arg(row.status));
    return rows.join(QLatin1Char(','));
}

QString TilingFault(const QList<DayRow> &day)
{
    // An empty list yields an empty string. Otherwise each row must start exactly at end() of the
    // row before it, so rows out of period order are reported as overlaps or gaps.
    for (int i = 0; i < day.size(); ++i) {
        // The length check comes first, so a row of length 0 is reported as such even where it
        // would also overlap.
        if (day[i].nrperiods < 1)
            return QStringLiteral("row at %1 has length %2")
                    .arg(day[i].period)
                    .arg(day[i].nrperiods);
        if (i > 0 && day[i].period < day[i - 1].end())
            return QStringLiteral("row at %1 overlaps the row before").arg(day[i].period);
        if (i > 0 && day[i].period > day[i - 1].end())
            return QStringLiteral("gap before the row at %1").arg(day[i].period);
    }
    return QString();
}

void WriteDay(TestDatabases &databases,
              TestBackend backend,
              const QString &table,
              int book,
              const QDate &day,
              const QList<DayRow> &rows)
{
    for (const DayRow &row : rows) {
        // BOKLOPNR is 0 for a free row (status 0) and 500 + period for any other row, e.g. 528 for
        // a booked row at period 28. LOPNR, FARG, TEKFARG and OMHANDETAGEN get fixed values.
        databases.exec(
                backend,
                QStringLiteral("INSERT INTO ") + table
                        + QStringLiteral(
                                " (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, LOPNR, FARG, "
                                "TEKFARG, OMHANDETAGEN) VALUES (:b, :d, :p, :n, :s, :k, 0, 0, 0, "
                                "'F')"),
                {{QStringLiteral("b"), book},
                 {QStringLiteral("d"), DayStart(day)},
                 {QStringLiteral("p"), row.period},
                 {QStringLiteral("n"), row.nrperiods},
                 {QStringLiteral("s"), row.status},
                 {QStringLiteral("k"), row.status == 0 ? 0 : 500 + row.period}});
    }
}

QList<DayRow> ReadDay(TestDatabases &databases,
                      TestBackend backend,
                      const QString &table,
                      int book,
                      const QDate &day)
{
    // The read goes through a connection of its own, named DayReader, not one of the connections
    // under test.
    auto connection = databases.open(backend, QStringLiteral("DayReader"));
    TVXAdoQuery query;
    query.setConnection(connection.get());
    query.setSQL(QStringLiteral("SELECT PERIOD, NRPERIODS, STATUS FROM ") + table
                 + QStringLiteral(" WHERE IDNR = :b AND DATUM = :d ORDER BY PERIOD"));
    query.setParameter(QStringLiteral("b"), book);
    query.setParameter(QStringLiteral("d"), DayStart(day));
    query.Open();
    QList<DayRow> rows;
    for (query.First(); !query.Eof(); query.Next())
        rows.append({query.FieldByName(QStringLiteral("PERIOD")).AsInteger(),
                     query.FieldByName(QStringLiteral("NRPERIODS")).AsInteger(),
                     query.FieldByName(QStringLiteral("STATUS")).AsInteger()});
    query.Close();
    return rows;
}

void UseClinicZone(const QByteArray &zone)
{
    // tzset makes the C library take up the new TZ in this running process, so local-time
    // conversions after the call use that zone.
    qputenv("TZ", zone);
    tzset();
}
