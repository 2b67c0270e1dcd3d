// The query component against the same statements run directly through QSqlQuery, on a
// PostgreSQL demonstration database of 1,000,000 patients, side by side in one run:
//   - GetFieldCounter round trips (its own transaction, the settings query, the look-up);
//   - the check-in's booking query of a personal number for today.
// The server comes from NUVO_BENCH_PG or NUVO_TEST_PG ("host=... port=... dbname=... user=...
// password=..."); the database nuvo_bench_<patients> is created on it the first time (or with
// --rebuild) and kept for later runs.
#include "common/bench_util.h"
#include "common/pg_bench.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "core/messages.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>

namespace {

// A personal number with a booking today, as the check-in would be given it.
QString personWithBookingToday(SqlConnection &db)
{
    TVXAdoQuery query;
    query.setConnection(&db);
    query.setSQL(QStringLiteral(
            "SELECT KUNDER.PERSONNR FROM KUNDER, TB, TIDBDATA WHERE TB.BOKLOPNR = KUNDER.PATIENTNR "
            "AND TB.IDNR = TIDBDATA.TIDBOKNR AND TIDBDATA.AVDRESORD <> 'T' "
            "AND TB.DATUM = :datum AND TB.PERIOD > 0 ORDER BY TB.PERIOD"));
    // Bookings are matched on today's day start and ordered by period, so the first row gives the
    // earliest booking.
    query.setParameter(QStringLiteral("datum"), DayStart(QDate::currentDate()));
    query.Open();
    if (!query.IsEmpty())
        return query.FieldByName(QStringLiteral("PERSONNR")).AsString();
    // With no booking today, any personal number will do, and the booking query will then find no
    // rows.
    query.setSQL(QStringLiteral("SELECT PERSONNR FROM KUNDER"));
    query.Open();
    return query.FieldByName(QStringLiteral("PERSONNR")).AsString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The count option is named rounds, 200 by default and never below 10.
    const bench::Options options = bench::parseOptions(
            app, QStringLiteral("rounds"), QStringLiteral("Calls per measurement"), 200);
    const int patients = options.patients;
    const int rounds = options.count;
    bench::Server server;
    // Fails before any database work when neither environment variable is set.
    if (!bench::serverFromEnvironment("bench_database", patients, &server))
        return 1;

    try {
        MessageRecorder quiet;
        // The cipher is created before prepareDatabase, which needs it.
        CreateSuiteCipher(SuiteKey());
        bench::prepareDatabase(server, patients, options.rebuild);

        // The kiosk's connections open only once the benchmark database exists.
        bench::KioskConnections kiosk(server.database);
        NamedQueries &queries = kiosk.queries;
        SettingsStore &settings = kiosk.settings;
        bench::BareConnection bare1(server.database, QStringLiteral("Bare1"));
        bench::BareConnection bare2(server.database, QStringLiteral("Bare2"));
        // direct1 carries the booking query and direct2 the settings look-up.
        QSqlDatabase direct1 = bare1.database();
        QSqlDatabase direct2 = bare2.database();
        const QString section = QStringLiteral("ZENTRATEXTSETTINGS");
        const QString key = QStringLiteral("timeout");
        const QString settingsSql = bench::sqlOf(NamedQuerySql::IniData);
        std::printf("PostgreSQL, %d patients, median of 7 turns of %d calls each\n\n",
                    patients,
                    rounds);

        // Warm both paths up.
        for (int i = 0; i < 20; ++i) {
            settings.GetFieldCounter(section, key);
            bench::directGetFieldCounter(direct2, nullptr, settingsSql, section, key);
        }
        // Both paths must return the same counter before any timing, so each measures the same
        // look-up.
        if (settings.GetFieldCounter(section, key)
            != bench::directGetFieldCounter(direct2, nullptr, settingsSql, section, key))
            throw SuiteError(QStringLiteral("the two settings reads disagree"));
        // Prepared once here and reused by the third path on every call.
        QSqlQuery keptSettings(direct2);
        keptSettings.prepare(settingsSql);
        const QList<double> settingsTimes = inTurns(
                rounds,
                {[&] { settings.GetFieldCounter(section, key); },
                 [&] { bench::directGetFieldCounter(direct2, nullptr, settingsSql, section, key); },
                 [&] {
                     bench::directGetFieldCounter(
                             direct2, &keptSettings, settingsSql, section, key);
                 }});
        // Results come back in the order of the three paths given to inTurns.
        const double oursSettings = settingsTimes.at(0);
        const double directSettings = settingsTimes.at(1); // prepared anew for each call
        const double keptSettingsMs = settingsTimes.at(2);
        // The headline compares with the query prepared once; the one prepared for each call
        // appears only in the footnote.
        printRatio("GetFieldCounter round trip", oursSettings, keptSettingsMs, "ms", "<= 1.2x");

        // The check-in's booking query.
        const QString personnr = personWithBookingToday(kiosk.database1);
        const QVariantMap search = PersonnrSearchParameters(personnr);
        const QDateTime today = DayStart(QDate::currentDate());
        UsePersonnrSearch(queries, &kiosk.database1);
        TVXAdoQuery &booking = *queries.wwQuery16;
        // The statement text is taken from the query component itself, so both paths run the same
        // SQL.
        const QString bookingSql = booking.SQL().join(QLatin1Char('\n'));
        auto ours = [&] {
            // Each call starts and ends with the query closed before its parameters are set again.
            booking.Close();
            SetPersonnrSearch(booking, personnr);
            booking.setParameter(QStringLiteral("datum"), today);
            booking.setParameter(QStringLiteral("period"), 0);
            booking.Open();
            const int rows = bench::readAll(booking);
            booking.Close();
            return rows;
        };
        auto directBooking = [&](QSqlQuery *kept) {
            QSqlQuery fresh(direct1);
            QSqlQuery &query = bench::keptOrPrepared(kept, fresh, bookingSql);
            for (auto it = search.cbegin(); it != search.cend(); ++it) {
                // Only search parameters the statement names as :key are bound; other entries in
                // the map are skipped.
                if (bookingSql.contains(QLatin1Char(':') + it.key()))
                    query.bindValue(QLatin1Char(':') + it.key(), it.value());
            }
            query.bindValue(QStringLiteral(":datum"), today);
            query.bindValue(QStringLiteral(":period"), 0);
            query.exec();
            const int rows = bench::readAll(query);
            query.finish();
            return rows;
        };
        const int bookingRounds = rounds;
        // Three warm-up calls of each path before the row counts are compared.
        for (int i = 0; i < 3; ++i) {
            ours();
            directBooking(nullptr);
        }
        const int found = ours();
        // Both paths must find the same number of rows before they are timed.
        if (found != directBooking(nullptr))
            throw SuiteError(QStringLiteral("the two booking queries disagree"));
        QSqlQuery keptBooking(direct1);
        keptBooking.prepare(bookingSql);
        const QList<double> bookingTimes = inTurns(
                bookingRounds,
                {ours, [&] { directBooking(nullptr); }, [&] { directBooking(&keptBooking); }});
        const double oursBooking = bookingTimes.at(0);
        const double directBookingMs = bookingTimes.at(1);
        const double keptBookingMs = bookingTimes.at(2);
        std::printf("\nBooking query for %s: %d row(s) today\n", qPrintable(personnr), found);
        printRatio("Check-in booking query", oursBooking, keptBookingMs, "ms", "<= 1.2x");
        std::printf("  footnote: against the statements prepared anew for each call\n");
        printRatio("  GetFieldCounter round trip", oursSettings, directSettings, "ms", "-");
        printRatio("  check-in booking query", oursBooking, directBookingMs, "ms", "-");
    } catch (const SuiteError &error) {
        std::fprintf(stderr, "bench_database: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
