// The day's snapshot the kiosk keeps for check-ins while the database is away, on an SQLite
// appointment book of 1,000,000 patients with 500 bookings today: what one refresh costs (read,
// hash, write to the disk), against the plain read of the same rows and settings through
// QSqlQuery on one connection (the fairest baseline: the least any snapshot must do), and how
// large the file is. Also the look-up of a keyed number in it, the offline check-in's search.
//   bench_day_snapshot [--patients N] [--bookings N]
#include "common/bench_util.h"
#include "common/pg_bench.h"

#include "booking/time_model.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"
#include "database/sql_session.h"
#include "demo-db/schema_script.h"
#include "offline/day_snapshot.h"
#include "offline/offline_arrivals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString kClinic = QStringLiteral("1");
constexpr int kBooks = 20;
constexpr int kPeriodLength = 10;

// Builds a number as a birth date of 1930-01-01 plus patient % 30000 days, a dash, and patient %
// 10000 in four digits, so patient 1 gives "19300102-0001". Patients 30000 apart get the same
// number.
QString personnr(int patient)
{
    const QDate born = QDate(1930, 1, 1).addDays(patient % 30000);
    return born.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-')
           + QStringLiteral("%1").arg(patient % 10000, 4, 10, QLatin1Char('0'));
}

// Runs a statement that takes no bound values, throwing SuiteError with the statement's text and
// the driver's error when it fails.
void exec(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw SuiteError(sql + QStringLiteral(": ") + query.lastError().text());
}

// The patients, the books, today's bookings (and as many on the days either side, as a book
// has), the check-in's settings.
void fill(const QString &connectionString, int patients, int bookings)
{
    {
        // Scoped so that this connection goes away once the tables exist, before the bare
        // connection below fills them.
        SqlConnection db(QStringLiteral("BenchFill"));
        db.setStatementLimits({0, 0});
        db.setConnectionString(connectionString);
        db.Open();
        demo::CreateAppointmentBookTables(db, SqlDialect::SQLite, demo::PersonnrSearch::Unindexed);
    }
    bench::BareConnection bare(connectionString, QStringLiteral("Fill"));
    QSqlDatabase database = bare.database();
    // All inserts run in one transaction, committed only after the settings rows.
    database.transaction();
    QSqlQuery query(database);
    query.prepare(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) "
                                 "VALUES (?, ?, ?, 'Bench')"));
    // PATIENTNR runs from 1 to patients, the range the booking loop below draws BOKLOPNR from.
    for (int patient = 1; patient <= patients; ++patient) {
        query.addBindValue(patient);
        query.addBindValue(personnr(patient));
        query.addBindValue(QStringLiteral("Patient%1").arg(patient));
        if (!query.exec())
            throw SuiteError(query.lastError().text());
    }
    QSqlQuery books(database);
    for (int book = 1; book <= kBooks; ++book)
        exec(books,
             QStringLiteral("INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (%1, "
                            "'Book %1', 'F')")
                     .arg(book));
    QSqlQuery booking(database);
    booking.prepare(QStringLiteral("INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, "
                                   "BOKLOPNR, TYP) VALUES (?, ?, ?, 2, 1, ?, '1')"));
    const QDate today = QDate::currentDate();
    for (int day = -1; day <= 1; ++day) {
        for (int i = 0; i < bookings; ++i) {
            // Bookings go round the books in turn: i = 0 gives book 1 and i = 19 gives book 20.
            booking.addBindValue(1 + i % kBooks);
            booking.addBindValue(DayStart(today.addDays(day)));
            // Each booking takes two periods (NRPERIODS 2), so a book's bookings follow one
            // another without overlap. Bookings 0 to 19 start at period 48, bookings 20 to 39 at
            // 50, and booking 499 at 48 + 24 * 2 = 96.
            booking.addBindValue(48 + (i / kBooks) * 2);
            // Steps through the patients by a multiplier, and the day term gives each of the three
            // days a different set of patients.
            booking.addBindValue(1 + (i * 7919 + day * 104729 + patients) % patients);
            if (!booking.exec())
                throw SuiteError(booking.lastError().text());
        }
    }
    // The clinic's two delays under "ZENTRATEXTSETTINGS1", plus one TIDBOKLATE row whose FIELDNAME
    // is a book number (book 3, counter 5).
    exec(books,
         QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                        "('ZENTRATEXTSETTINGS1', 'LATEDELAYTIME', 10), ('ZENTRATEXTSETTINGS1', "
                        "'ANKOMSTDELAYTIME', 30), ('TIDBOKLATE', '3', 5)"));
    database.commit();
    // Run after the commit, so that SQLite's planner has statistics on the filled tables for the
    // joins timed below.
    exec(books, QStringLiteral("ANALYZE"));
}

// What any snapshot must read: the day's bookings with their patients, and the settings.
int plainRead(QSqlDatabase database, const QDate &today)
{
    // Joins today's bookings to their book and patient, leaving out books whose AVDRESORD is 'T'
    // and rows with PERIOD 0.
    QSqlQuery rows(database);
    rows.prepare(QStringLiteral(
            "SELECT TB.IDNR, TB.DATUM, TB.PERIOD, TB.NRPERIODS, TB.TYP, TB.BTEXT, "
            "TIDBDATA.TIDBOKBEN, KUNDER.F_RNAMN, KUNDER.PATIENTNR, KUNDER.PERSONNR "
            "FROM TB, TIDBDATA, KUNDER WHERE TB.IDNR = TIDBDATA.TIDBOKNR "
            "AND TB.BOKLOPNR = KUNDER.PATIENTNR AND (TB.DATUM = ? AND TB.PERIOD > 0) "
            "AND TIDBDATA.AVDRESORD <> 'T' ORDER BY TB.DATUM, TB.PERIOD ASC"));
    rows.addBindValue(DayStart(today));
    if (!rows.exec())
        throw SuiteError(rows.lastError().text());
    int count = 0;
    while (rows.next()) {
        // Each of the ten columns is fetched so that value conversion is part of the cost; the
        // values are discarded.
        for (int column = 0; column < 10; ++column)
            rows.value(column);
        ++count;
    }
    QSqlQuery settings(database);
    settings.prepare(QStringLiteral("SELECT TABLENAME, FIELDNAME, COUNTER FROM FIELDCOUNTERS "
                                    "WHERE UPPER(TABLENAME) IN (UPPER(?), UPPER(?))"));
    // Gives "ZENTRATEXTSETTINGS1", the table name fill writes the delays under.
    settings.addBindValue(QString(QStringLiteral("ZENTRATEXTSETTINGS") + kClinic));
    settings.addBindValue(QStringLiteral("TIDBOKLATE"));
    if (!settings.exec())
        throw SuiteError(settings.lastError().text());
    while (settings.next())
        settings.value(2);
    // The number of booking rows read, which main prints as "rows read plain".
    return count;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Turns off every logging category under "nuvo", so that log output is not written during the
    // timed runs.
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*=false"));
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("patients"),
                      QStringLiteral("Patients."),
                      QStringLiteral("n"),
                      QStringLiteral("1000000")});
    parser.addOption({QStringLiteral("bookings"),
                      QStringLiteral("Bookings a day."),
                      QStringLiteral("n"),
                      QStringLiteral("500")});
    parser.process(app);
    // A value that is not a number gives 0.
    const int patients = parser.value(QStringLiteral("patients")).toInt();
    const int bookings = parser.value(QStringLiteral("bookings")).toInt();
    try {
        // Everything the benchmark writes lives in this folder and is removed with it when main
        // returns.
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("snapshot.sqlite"));
        // The empty database file is created before any connection names it in the connection
        // string.
        QFile created(file);
        if (!created.open(QIODevice::WriteOnly))
            throw SuiteError(QStringLiteral("cannot create ") + file);
        created.close();
        const QString connection = QStringLiteral("Provider=SQLite;Data Source=") + file;
        QElapsedTimer filled;
        filled.start();
        fill(connection, patients, bookings);
        std::printf("SQLite: %d patients, %d bookings a day (made in %.1f s)\n",
                    patients,
                    bookings,
                    filled.elapsed() / 1000.0);

        // The kiosk's connections and the bare one all open the same file.
        bench::KioskConnections kiosk(connection);
        bench::BareConnection bare(connection, QStringLiteral("Plain"));
        const QDate today = QDate::currentDate();
        // The kiosk's own refresh, once a minute: most minutes the day has not changed and
        // the file stays as it is.
        OfflineArrivals::Options options;
        options.folder = folder.filePath(QStringLiteral("offline"));
        // The snapshot is read through database2 and written through database1.
        options.reader = &kiosk.database2;
        options.writer = &kiosk.database1;
        options.settings = &kiosk.settings;
        options.clinic = [] { return kClinic; };
        options.periodLength = [] { return kPeriodLength; };
        // Runs the work at once on this thread, so each RefreshSnapshot call has done its whole
        // work before it returns and the timing covers it.
        options.runWhenFree = [](const QByteArray &, std::function<void()> work) { work(); };
        OfflineArrivals offline(options);
        // The first refresh writes the day's file, so the timed refreshes in unchanged find the
        // day unchanged.
        if (!offline.RefreshSnapshot())
            throw SuiteError(QStringLiteral("the snapshot was not read"));
        const auto unchanged = [&] { offline.RefreshSnapshot(); };
        // A day that changed: read, hashed, written whole and synced.
        DaySnapshot kept;
        const QString path = folder.filePath(QStringLiteral("day-snapshot.json"));
        const auto changed = [&] {
            // Passes the previous snapshot's salt back in; on the first call kept is
            // default-constructed.
            kept = DaySnapshot::Read(
                    &kiosk.database2, &kiosk.settings, kClinic, today, kPeriodLength, kept.salt());
            if (!kept.Save(path))
                throw SuiteError(QStringLiteral("the snapshot was not saved"));
        };
        int rows = 0;
        const auto plain = [&] { rows = plainRead(bare.database(), today); };
        // Each entry of times belongs to the lambda at the same place in the list, so both refresh
        // figures are divided by the plain read, times[2].
        const QList<double> times = inTurns(3, {unchanged, changed, plain});
        std::printf("  %d bookings in the snapshot, %lld bytes on the disk\n",
                    kept.bookingCount(),
                    QFileInfo(path).size());
        printRatio("refresh once a minute, day unchanged", times[0], times[2], "ms", "<= 5x");
        printRatio("  a day that changed: written and synced",
                   times[1],
                   times[2],
                   "ms",
                   "none (a figure)");

        // The offline check-in's search: a keyed number against the snapshot's keys.
        const QString known = personnr(1).remove(0, 2);
        // No patient has this number: the suffix 0000 needs patient % 10000 == 0, so patient %
        // 30000 is 0, 10000 or 20000, which gives birth dates in 1930, 1957 or 1984, never
        // 1999-12-31.
        const QString nobody = QStringLiteral("991231-0000");
        // Each look-up runs 1000 times; the results are in milliseconds, as for printRatio above,
        // and are multiplied by 1000 to print microseconds.
        const QList<double> lookups = inTurns(
                1000, {[&] { kept.bookingsOf(known); }, [&] { kept.bookingsOf(nobody); }});
        std::printf("  a keyed number looked up in it: %.1f us (a patient), %.1f us (nobody); "
                    "%d rows read plain\n",
                    lookups[0] * 1000,
                    lookups[1] * 1000,
                    rows);
    } catch (const SuiteError &error) {
        // Any SuiteError thrown above ends the run with its message and exit code 1.
        std::fprintf(stderr, "bench_day_snapshot: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
