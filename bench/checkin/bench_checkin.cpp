// A patient's check-in from "Ok" to the committed arrival, on a PostgreSQL demonstration
// database of 100,000 patients: the kiosk's check-in against the same statements run bare
// through QSqlQuery (today's bookings, the three settings reads in their own transactions, the
// booking row, the TYP update, the commit), prepared anew each time and prepared once and kept,
// call by call in one run. Prints the median and the 99th percentile of each.
// The server comes from NUVO_BENCH_PG or NUVO_TEST_PG ("host=... port=... dbname=... user=...
// password=..."); the database nuvo_bench_<patients> is created on it the first time (or with
// --rebuild) and kept for later runs.
#include "common/bench_util.h"
#include "common/pg_bench.h"

#include "booking/named_queries.h"
#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "kiosk/check_in.h"
#include "suite/clock.h"
#include "suite/messages.h"
#include "suite/sql_connection.h"
#include "suite/suite_cipher.h"
#include "suite/suite_error.h"
#include "suite/vx_ado_query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

// A patient at the kiosk, keyed at the start of the first booking of the day.
struct Arrival
{
    QString personnr;
    QDateTime at;
};

// The day with the most bookings: the database may have been made on another day.
QDate busiestDay(SqlConnection &db)
{
    TVXAdoQuery query;
    query.setConnection(&db);
    query.setSQL(QStringLiteral("SELECT DATUM, COUNT(*) AS N FROM TB WHERE PERIOD > 0 "
                                "AND BOKLOPNR > 0 GROUP BY DATUM ORDER BY N DESC"));
    query.Open();
    if (query.IsEmpty())
        throw SuiteError(QStringLiteral("the database holds no bookings"));
    return query.FieldByName(QStringLiteral("DATUM")).AsDateTime().date();
}

QList<Arrival> arrivalsOf(SqlConnection &db, const QDate &day, int periodLength, int count)
{
    TVXAdoQuery query;
    query.setConnection(&db);
    query.setSQL(QStringLiteral(
            "SELECT KUNDER.PERSONNR, MIN(TB.PERIOD) AS FIRSTPERIOD FROM KUNDER, TB, TIDBDATA "
            "WHERE TB.BOKLOPNR = KUNDER.PATIENTNR AND TB.IDNR = TIDBDATA.TIDBOKNR "
            "AND TIDBDATA.AVDRESORD <> 'T' AND TB.DATUM = :datum AND TB.PERIOD > 0 "
            "GROUP BY KUNDER.PERSONNR ORDER BY KUNDER.PERSONNR"));
    query.setParameter(QStringLiteral("datum"), DayStart(day));
    query.Open();
    QList<Arrival> arrivals;
    for (; !query.Eof() && arrivals.size() < count; query.Next()) {
        const int start = PeriodStartMinutes(
                query.FieldByName(QStringLiteral("FIRSTPERIOD")).AsInteger(), periodLength);
        arrivals.append({query.FieldByName(QStringLiteral("PERSONNR")).AsString(),
                         DayStart(day).addSecs(start * 60)});
    }
    return arrivals;
}

// The same statements as the kiosk's check-in, written directly against QSqlQuery: prepared
// anew for every check-in, or prepared once and kept.
class BareCheckIn
{
public:
    BareCheckIn(QSqlDatabase database1, QSqlDatabase database2, bool keepPrepared)
        : m_db1(database1)
        , m_db2(database2)
        , m_keep(keepPrepared)
    {}

    bool checkIn(const Arrival &arrival)
    {
        m_db1.transaction();
        QSqlQuery &bookings = prepared(m_bookings, m_db1, bench::sqlOf(NamedQuerySql::wwQuery16));
        bookings.bindValue(QStringLiteral(":personnr"),
                           QString(QLatin1Char('%') + arrival.personnr + QLatin1Char('%')));
        bookings.bindValue(QStringLiteral(":datum"), DayStart(arrival.at.date()));
        bookings.bindValue(QStringLiteral(":period"), 0);
        if (!bookings.exec() || !bookings.next()) {
            m_db1.rollback();
            return false;
        }
        const int period = bookings.value(0).toInt();
        const int idnr = bookings.value(1).toInt();
        const QVariant datum = bookings.value(2);
        bench::readAll(bookings);
        setting(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("LATEDELAYTIME"));
        setting(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("ANKOMSTDELAYTIME"));
        setting(QStringLiteral("TIDBOKLATE"), QString::number(idnr));
        QSqlQuery &row = prepared(m_row, m_db1, bench::sqlOf(NamedQuerySql::Query1));
        bindRow(row, idnr, datum, period);
        row.exec();
        bench::readAll(row);
        QSqlQuery &update = prepared(m_update,
                                     m_db1,
                                     QStringLiteral("UPDATE TB SET TYP = '2' WHERE IDNR = :idnr "
                                                    "AND DATUM = :datum AND PERIOD = :period"));
        bindRow(update, idnr, datum, period);
        const bool updated = update.exec();
        return m_db1.commit() && updated;
    }

private:
    QSqlQuery &
    prepared(std::unique_ptr<QSqlQuery> &slot, const QSqlDatabase &db, const QString &sql)
    {
        if (!slot || !m_keep) {
            slot = std::make_unique<QSqlQuery>(db);
            slot->prepare(sql);
        }
        return *slot;
    }

    static void bindRow(QSqlQuery &query, int idnr, const QVariant &datum, int period)
    {
        query.bindValue(QStringLiteral(":idnr"), idnr);
        query.bindValue(QStringLiteral(":datum"), datum);
        query.bindValue(QStringLiteral(":period"), period);
    }

    void setting(const QString &section, const QString &key)
    {
        const QString sql = bench::sqlOf(NamedQuerySql::IniData);
        QSqlQuery *kept = m_keep ? &prepared(m_setting, m_db2, sql) : nullptr;
        bench::directGetFieldCounter(m_db2, kept, sql, section, key);
    }

    QSqlDatabase m_db1;
    QSqlDatabase m_db2;
    bool m_keep;
    std::unique_ptr<QSqlQuery> m_bookings;
    std::unique_ptr<QSqlQuery> m_row;
    std::unique_ptr<QSqlQuery> m_update;
    std::unique_ptr<QSqlQuery> m_setting;
};

using Contender = std::function<void(const Arrival &)>;

// Call by call, each contender going first in turn, so a busy moment weighs on all alike.
QList<QList<double>>
measure(int calls, const QList<Arrival> &arrivals, const QList<Contender> &contenders)
{
    QList<QList<double>> samples(contenders.size());
    FixedClock clock;
    ScopedClock scoped(clock);
    for (int i = 0; i < calls; ++i) {
        const Arrival &arrival = arrivals.at(i % arrivals.size());
        clock.set(arrival.at);
        for (qsizetype turn = 0; turn < contenders.size(); ++turn) {
            const qsizetype c = (i + turn) % contenders.size();
            QElapsedTimer timer;
            timer.start();
            contenders[c](arrival);
            samples[c].append(timer.nsecsElapsed() / 1e6);
        }
    }
    return samples;
}

void printPercentiles(const char *what, const QList<double> &ours, const QList<double> &baseline)
{
    const QByteArray median = QByteArray(what) + ", median";
    const QByteArray tail = QByteArray(what) + ", 99th percentile";
    printRatio(
            median.constData(), percentile(ours, 0.5), percentile(baseline, 0.5), "ms", "<= 1.3x");
    printRatio(
            tail.constData(), percentile(ours, 0.99), percentile(baseline, 0.99), "ms", "<= 1.3x");
}

// Keeps the arrivals the kiosk registers, so every measured call ends in a committed arrival.
QList<Arrival>
registeredArrivals(const QList<Arrival> &candidates, CheckInService &ours, int periodLength)
{
    QList<Arrival> kept;
    FixedClock clock;
    ScopedClock scoped(clock);
    for (const Arrival &arrival : candidates) {
        clock.set(arrival.at);
        if (ours.CheckInPatient(arrival.personnr, periodLength, QString()).registerArrival)
            kept.append(arrival);
    }
    return kept;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bench::Options options = bench::parseOptions(
            app, QStringLiteral("calls"), QStringLiteral("Check-ins of each kind"), 1000);
    const int patients = options.patients;
    const int calls = options.count;
    bench::Server server;
    if (!bench::serverFromEnvironment("bench_checkin", patients, &server))
        return 1;
    try {
        MessageRecorder quiet;
        CreateSuiteCipher(SuiteKey());
        bench::prepareDatabase(server, patients, options.rebuild);
        bench::KioskConnections connections(server.database);
        NamedQueries &queries = connections.queries;
        int notifications = 0;
        CheckInCallbacks callbacks;
        callbacks.showDelayWindow = [](int) {};
        callbacks.showMessage = [](const QString &, CheckInColours) {};
        callbacks.sendText = [&](const QString &) { ++notifications; };
        CheckInService ours(&connections.database1,
                            {queries.wwQuery16, queries.Query2, queries.Query1},
                            &connections.settings,
                            std::move(callbacks));
        BareCheckIn fresh(
                connections.database1.database(), connections.database2.database(), false);
        BareCheckIn kept(connections.database1.database(), connections.database2.database(), true);
        const int periodLength = ReadPeriodLength(*queries.wwQuery17);
        const QDate day = busiestDay(connections.database1);
        const QList<Arrival> arrivals = registeredArrivals(
                arrivalsOf(connections.database1, day, periodLength, 100), ours, periodLength);
        if (arrivals.isEmpty())
            throw SuiteError(QStringLiteral("no booking of %1 checks in").arg(day.toString()));
        for (const Arrival &arrival : arrivals) {
            if (!fresh.checkIn(arrival) || !kept.checkIn(arrival))
                throw SuiteError(QStringLiteral("the bare check-in found no booking"));
        }
        std::printf("PostgreSQL, %d patients, %lld patients of %s checked in %d times each way\n\n",
                    patients,
                    qlonglong(arrivals.size()),
                    qPrintable(day.toString(Qt::ISODate)),
                    calls);
        notifications = 0;
        const QList<QList<double>> samples
                = measure(calls,
                          arrivals,
                          {[&](const Arrival &arrival) {
                               ours.CheckInPatient(arrival.personnr, periodLength, QString());
                           },
                           [&](const Arrival &arrival) { fresh.checkIn(arrival); },
                           [&](const Arrival &arrival) { kept.checkIn(arrival); }});
        printPercentiles("Check-in", samples.at(0), samples.at(1));
        printPercentiles("  kept-prepared baseline", samples.at(0), samples.at(2));
        if (notifications != 2 * calls)
            throw SuiteError(QStringLiteral("%1 notifications for %2 check-ins")
                                     .arg(notifications)
                                     .arg(calls));
    } catch (const SuiteError &error) {
        std::fprintf(stderr, "bench_checkin: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
