// A booking carved into a day of 96 periods in a 2-million-row TB on PostgreSQL: the kiosk's
// SaveBookingInSlots in a write transaction, rolled back so that every call meets the same day,
// against the same statements run bare through QSqlQuery kept prepared (the day read, the free
// stretch shortened by its read values, the booking and the rest inserted, the rollback), call by
// call in one run, each going first every other call: the one that comes second meets the rows
// the first one's rollback left dead. Prints the median and the 99th percentile of each and the
// plan of each statement. The server comes from NUVO_BENCH_PG or NUVO_TEST_PG; the database
// nuvo_bench_slots is created on it the first time (or with --rebuild) and kept.
#include "common/bench_util.h"
#include "common/pg_bench.h"

#include "booking/named_queries.h"
#include "booking/slot_booking.h"
#include "booking/time_model.h"
#include "core/suite_error.h"
#include "database/connection_string.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "demo-db/schema_script.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>

namespace {

// The DROP and CREATE statements in prepare spell this name out themselves, so a new name has to
// be written there as well.
const QString kDatabase = QStringLiteral("nuvo_bench_slots");
// kBooks and kDays must match generate_series(1, 800) and generate_series(0, 103) in fill.
// Together they give 800 × 104 × 24 = 1,996,800 rows in TB.
constexpr int kBooks = 800;
constexpr int kDays = 104;
// This is the day that fill's TIMESTAMP '2030-01-07' + d counts from, so slot days and the fill
// agree.
const QDate kFirstDay(2030, 1, 7);

// Each day of each book: per 8 periods a booking of 2 and a free stretch of 6; 24 rows a day.
void fill(const QString &connectionString)
{
    std::printf("Creating %s with %d rows in TB...\n", qPrintable(kDatabase), kBooks * kDays * 24);
    QElapsedTimer timer;
    timer.start();
    SqlConnection db(QStringLiteral("BenchFill"));
    db.setStatementLimits({0, 0});
    db.setConnectionString(connectionString);
    db.Open();
    demo::CreateAppointmentBookTables(db, SqlDialect::PostgreSQL);
    // Each (book, day, block j of 0..11) gives two rows. When s = 0 it is a booking at 8j, 2
    // periods long, STATUS 1, with BOKLOPNR b*100+j. When s = 1 it is a free stretch at 8j+2, 6
    // periods long, STATUS 0, with BOKLOPNR 0. For j = 4 that is the booking 32..33 and the free
    // stretch 34..39 that the benchmark books into.
    ExecStatement(&db,
                  QStringLiteral("INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, "
                                 "BOKLOPNR, LOPNR, BTEXT, FARG, TEKFARG, TYP, "
                                 "TYP2, OMHANDETAGEN, SENDSMS, USERID) "
                                 "SELECT b, TIMESTAMP '2030-01-07' + d * INTERVAL '1 day', 8 * j + "
                                 "s * 2, CASE s WHEN 0 THEN 2 ELSE 6 END, "
                                 "CASE s WHEN 0 THEN 1 ELSE 0 END, CASE s WHEN 0 THEN b * 100 + j "
                                 "ELSE 0 END, 0, "
                                 "CASE s WHEN 0 THEN 'Kontroll' END, 0, 0, '1', 'F', 'F', 'F', 0 "
                                 "FROM generate_series(1, 800) b, generate_series(0, 103) d, "
                                 "generate_series(0, 11) j, "
                                 "generate_series(0, 1) s"));
    // Reminders waiting for a tenth of the bookings, proposals under 100,000 codes.
    ExecStatement(&db,
                  QStringLiteral("INSERT INTO SMSBOKNINGAR (IDNR, DATUM, PERIOD, SENDSMS) "
                                 "SELECT IDNR, DATUM, PERIOD, 'T' FROM TB WHERE STATUS = 1 AND "
                                 "PERIOD % 80 = 0"));
    // USERCODE is c % 100000 padded to five digits, so every code appears twice. For example, c =
    // 100042 gives '00042' with IDNR 1 + 42 = 43.
    ExecStatement(&db,
                  QStringLiteral("INSERT INTO PRELBOKNINGAR (USERCODE, IDNR, DATUM, PERIOD, "
                                 "NRPERIODS, PATIENTNR) "
                                 "SELECT LPAD((c % 100000)::text, 5, '0'), 1 + c % 800, TIMESTAMP "
                                 "'2030-01-07', 2, 2, c "
                                 "FROM generate_series(1, 200000) c"));
    // The planner needs fresh statistics, or the EXPLAIN checks in main could pick scans that the
    // real data would not get.
    ExecStatement(&db, QStringLiteral("ANALYZE"));
    std::printf("  done in %.1f s\n", timer.elapsed() / 1000.0);
}

// The admin connection only checks for and creates the database; the rows are then written through
// the database connection string. An existing database is kept unless rebuild is set.
void prepare(const QString &admin, const QString &database, bool rebuild)
{
    SqlConnection server(QStringLiteral("BenchAdmin"));
    server.setConnectionString(admin);
    server.Open();
    TVXAdoQuery exists;
    exists.setConnection(&server);
    exists.setSQL(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = :name"));
    exists.setParameter(QStringLiteral("name"), kDatabase);
    exists.Open();
    const bool present = !exists.IsEmpty();
    exists.Close();
    if (present && !rebuild)
        return;
    if (present)
        ExecStatement(&server, QStringLiteral("DROP DATABASE nuvo_bench_slots WITH (FORCE)"));
    ExecStatement(&server, QStringLiteral("CREATE DATABASE nuvo_bench_slots"));
    fill(database);
}

struct Slot
{
    int book;
    QDate day;
};

RecordTidDataType bookingAt(const Slot &slot)
{
    RecordTidDataType b;
    b.IdNr = slot.book;
    b.DateRec = DayStart(slot.day);
    b.period = 36; // inside the free stretch 34..39: it is split in three
    b.nrperiod = 2;
    b.status = 1;
    b.PATIENTNR = 4711;
    b.lopnr = 9001;
    b.btext = QStringLiteral("Bokad via kod");
    b.Typ = QStringLiteral("1");
    return b;
}

// Any failed prepare or exec becomes a SuiteError carrying the driver's error text. It ends the
// run through main's catch.
void check(QSqlQuery &query, bool ok)
{
    if (!ok)
        throw SuiteError(query.lastError().text());
}

// The same statements as the kiosk sends, run bare through QSqlQuery kept prepared (one per
// statement text): the day read with every value taken out, the free stretch named by the values
// it was read with, the booking and the rest inserted with the columns the kiosk sets.
class Bare
{
public:
    explicit Bare(QSqlDatabase db)
        : m_db(db)
    {}
    ~Bare() { qDeleteAll(m_kept); }

    // All the work happens in one transaction that is rolled back at the end, so every call meets
    // the same 24 rows of the day.
    void book(const Slot &slot)
    {
        m_db.transaction();
        // The statement text, newlines included, is the key of the kept query. Changing it
        // prepares a new statement.
        QSqlQuery &read = kept(QStringLiteral(
                "SELECT * FROM TB\nWHERE IDNR = ? AND DATUM = ?\nORDER BY PERIOD ASC"));
        read.addBindValue(slot.book);
        read.addBindValue(DayStart(slot.day));
        check(read, read.exec());
        // The record is taken after exec, so its field names and count come from the result and
        // give shorten its columns.
        QSqlRecord columns = read.record();
        QVariantList free;
        while (read.next()) {
            QVariantList values;
            for (int i = 0; i < columns.count(); ++i)
                values.append(read.value(i));
            // The third column is taken as the period. The row whose value is 34 is kept whole,
            // because shorten matches on all of its values.
            if (values[2].toInt() == 34)
                free = values;
        }
        // finish frees the result set while keeping the statement prepared for the next call.
        read.finish();
        if (free.isEmpty())
            throw SuiteError(QStringLiteral("no free stretch at 34"));
        // The stretch goes from 34 with 6 periods to 34 with 2 periods, the first of the three
        // pieces.
        shorten(columns, free);
        const RecordTidDataType b = bookingAt(slot);
        // PATIENTNR is bound to the BOKLOPNR column. SMSDATUM is bound as a typed null date-time,
        // so the driver gets a null of the right type.
        insert(QStringLiteral("IDNR,DATUM,PERIOD,BOKLOPNR,NRPERIODS,FARG,STATUS,MAKRO,BTEXT,TEK,"
                              "TYP,OMHANDETAGEN,SMSTEXT,"
                              "SMSNUMMER,SMSDATUM,SENDSMS,USERID,TYP2,TEKFARG,LOPNR"),
               {b.IdNr,
                b.DateRec,
                b.period,
                b.PATIENTNR,
                b.nrperiod,
                0,
                1,
                QString(),
                b.btext,
                QString(),
                QStringLiteral("1"),
                QStringLiteral("F"),
                QString(),
                QString(),
                QVariant(QMetaType(QMetaType::QDateTime)),
                QStringLiteral("F"),
                0,
                QStringLiteral("F"),
                0,
                b.lopnr});
        // This inserts the free rest after the booking, periods 38..39 with STATUS 0.
        insert(QStringLiteral("IDNR,DATUM,PERIOD,LOPNR,STATUS,BOKLOPNR,NRPERIODS,FARG,TEKFARG,"
                              "OMHANDETAGEN"),
               {b.IdNr, b.DateRec, 38, 0, 0, 0, 2, 0, 0, QStringLiteral("F")});
        // The rollback leaves dead row versions behind. The contender that runs next meets them,
        // which is why main alternates the order of the two.
        m_db.rollback();
    }

private:
    // operator[] creates a null slot for an unknown text, and the query is built and prepared once
    // into it. The returned reference stays valid because the hash holds pointers.
    QSqlQuery &kept(const QString &sql)
    {
        QSqlQuery *&query = m_kept[sql];
        if (!query) {
            query = new QSqlQuery(m_db);
            check(*query, query->prepare(sql));
        }
        return *query;
    }
    // The WHERE clause names every column with the value it was read with. Nulls become IS NULL,
    // so a different null pattern makes a different statement text and a separate kept query.
    void shorten(const QSqlRecord &columns, const QVariantList &row)
    {
        QStringList terms;
        // The first two bound values fill SET PERIOD = 34 and NRPERIODS = 2. The WHERE values
        // follow them in column order.
        QVariantList values{34, 2};
        for (int i = 0; i < columns.count(); ++i) {
            const QString column = columns.fieldName(i).toUpper();
            if (row[i].isNull()) {
                terms.append(column + QStringLiteral(" IS NULL"));
            } else if (row[i].metaType().id() == QMetaType::QDateTime) {
                // A date-time is matched within one millisecond either side of the value read, for
                // example DATUM between 23:59:59.999 and 00:00:00.001.
                terms.append(column + QStringLiteral(" BETWEEN ? AND ?"));
                values << row[i].toDateTime().addMSecs(-1) << row[i].toDateTime().addMSecs(1);
            } else {
                terms.append(column + QStringLiteral(" = ?"));
                values << row[i];
            }
        }
        QSqlQuery &update = kept(QStringLiteral("UPDATE TB SET PERIOD = ?, NRPERIODS = ? WHERE ")
                                 + terms.join(QStringLiteral(" AND ")));
        for (const QVariant &value : values)
            update.addBindValue(value);
        check(update, update.exec());
        // Exactly one row must change. Zero means the row read no longer matched; more than one
        // would change several stretches.
        if (update.numRowsAffected() != 1)
            throw SuiteError(QStringLiteral("the free stretch was not found"));
    }
    void insert(const QString &columns, const QVariantList &values)
    {
        // One "?" is written per value, so ten values give "?,?,?,?,?,?,?,?,?,?". Each column list
        // keeps its own prepared insert.
        QSqlQuery &query = kept(QStringLiteral("INSERT INTO TB (%1) VALUES (%2)")
                                        .arg(columns,
                                             QStringList(values.size(), QStringLiteral("?"))
                                                     .join(QLatin1Char(','))));
        for (const QVariant &value : values)
            query.addBindValue(value);
        check(query, query.exec());
    }

    // m_db is the connection that every kept query was created on and that book opens and rolls
    // back transactions on.
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery *> m_kept;
};

// A bound value as a literal: PostgreSQL prepares no EXPLAIN, so the plan is asked for the
// statement with our own values written in.
QString literal(const QVariant &value)
{
    // The milliseconds are kept so that the ±1 ms range of the UPDATE keeps its width in the
    // written literal.
    if (value.metaType().id() == QMetaType::QDateTime)
        return QStringLiteral("TIMESTAMP '%1'")
                .arg(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    if (value.metaType().id() == QMetaType::QString)
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    return value.toString();
}

// The plan of a statement must use an index on a table of this size.
bool usesIndex(SqlConnection &db, const QString &statement, const QVariantList &values)
{
    // Each value replaces the first '?' still in the text. Values are therefore consumed left to
    // right: {book, day} fills IDNR then DATUM.
    QString text = statement;
    for (const QVariant &value : values)
        text.replace(text.indexOf(QLatin1Char('?')), 1, literal(value));
    // The EXPLAIN runs on the kiosk connection's session. It returns every plan line indented by
    // four spaces for printing.
    const QString plan = db.Run([text](SqlSession &session) {
        QSqlQuery explain(session.database());
        check(explain, explain.exec(QStringLiteral("EXPLAIN ") + text));
        QString lines;
        while (explain.next())
            lines += QStringLiteral("    ") + explain.value(0).toString() + QLatin1Char('\n');
        return lines;
    });
    // Any plan node with "Index" in its name counts, such as Index Scan, Index Only Scan or Bitmap
    // Index Scan.
    const bool indexed = plan.contains(QStringLiteral("Index"));
    std::printf("%s  %s\n%s",
                indexed ? "index" : "NO INDEX",
                qPrintable(statement.left(90).simplified()),
                qPrintable(plan));
    return indexed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption callsOption(QStringLiteral("calls"),
                                         QStringLiteral("Bookings per contender (default 400)."),
                                         QStringLiteral("N"),
                                         QStringLiteral("400"));
    const QCommandLineOption rebuildOption(QStringLiteral("rebuild"),
                                           QStringLiteral("Create the database anew."));
    parser.addOptions({callsOption, rebuildOption});
    parser.addHelpOption();
    parser.process(app);
    // A missing or non-numeric value reads as 0 and is raised to 10.
    const int calls = qMax(10, parser.value(callsOption).toInt());

    bench::Server server;
    // Exit code 2 means no server was named in the environment, which is kept apart from a failed
    // benchmark (1).
    if (!bench::serverFromEnvironment("bench_slot_booking", 0, &server))
        return 2;
    // The Initial Catalog is pointed at the benchmark database. server.admin keeps its own catalog
    // for the existence check and the CREATE.
    SetConnectionValue(
            server.database, QStringLiteral("Initial Catalog="), QStringLiteral(";"), kDatabase);
    try {
        prepare(server.admin, server.database, parser.isSet(rebuildOption));
        bench::KioskConnections kiosk(server.database);
        SlotBooking kioskSlots(
                &kiosk.database1,
                &kiosk.database2,
                {kiosk.queries.QDIVERSE, kiosk.queries.QDIVERSENOTLIVE, kiosk.queries.QDIVERSESQL});
        bench::BareConnection bareConnection(server.database, QStringLiteral("Bare"));
        Bare bare(bareConnection.database());

        QList<Slot> slotsToBook;
        // Books step by 37 and days by 11. Because 37 and 800 share no factor, the 64 slots fall
        // on 64 different books. For i = 1 that is book 38 on the eighteenth of January 2030.
        for (int i = 0; i < 64; ++i)
            slotsToBook.append({1 + (i * 37) % kBooks, kFirstDay.addDays((i * 11) % kDays)});
        const Slot probe = slotsToBook.first();

        // Every check runs and prints even after one fails. A missing index only turns the exit
        // code to 1 once the timings are done.
        bool indexed = true;
        indexed &= usesIndex(
                kiosk.database1,
                QStringLiteral("SELECT * FROM TB WHERE IDNR = ? AND DATUM = ? ORDER BY PERIOD ASC"),
                {probe.book, DayStart(probe.day)});
        // The values describe the probe's free stretch as fill wrote it: period 34, 6 periods,
        // STATUS 0, BOKLOPNR 0.
        indexed &= usesIndex(
                kiosk.database1,
                QStringLiteral(
                        "UPDATE TB SET PERIOD = ?, NRPERIODS = ? WHERE IDNR = ? AND DATUM BETWEEN "
                        "? "
                        "AND ? AND PERIOD = ? AND NRPERIODS = ? AND STATUS = ? AND BOKLOPNR = ?"),
                {34,
                 2,
                 probe.book,
                 DayStart(probe.day).addMSecs(-1),
                 DayStart(probe.day).addMSecs(1),
                 34,
                 6,
                 0,
                 0});
        indexed &= usesIndex(
                kiosk.database1,
                QStringLiteral("DELETE FROM TB WHERE IDNR = ? AND DATUM = ? AND PERIOD = ?"),
                {probe.book, DayStart(probe.day), 34});
        indexed &= usesIndex(kiosk.database1,
                             QStringLiteral("SELECT * FROM SMSBOKNINGAR WHERE IDNR = ? AND DATUM = "
                                            "? AND PERIOD = ? AND SENDSMS = 'F'"),
                             {probe.book, DayStart(probe.day), 40});
        indexed &= usesIndex(kiosk.database1,
                             QStringLiteral("DELETE FROM PRELBOKNINGAR WHERE USERCODE = ?"),
                             {QStringLiteral("1234")});

        QList<double> ours;
        QList<double> baseline;
        int failures = 0;
        // Slots repeat every 64 calls, so each day is booked and rolled back many times over the
        // run.
        for (int i = 0; i < calls; ++i) {
            const Slot &slot = slotsToBook[i % slotsToBook.size()];
            const auto runOurs = [&] {
                QElapsedTimer timer;
                timer.start();
                // Both timings include the transaction's start and rollback, as Bare::book's do,
                // so the two sides measure the same work.
                kiosk.database1.BeginWriteTrans();
                const SlotBookingResult result = kioskSlots.SaveBookingInSlots(bookingAt(slot));
                kiosk.database1.RollbackTrans();
                ours.append(timer.nsecsElapsed() / 1e6);
                // A booking that is not saved still counts its time. Any failure throws after the
                // loop, before anything is printed.
                failures += result.kind == SlotBookingResult::Kind::Saved ? 0 : 1;
            };
            const auto runBaseline = [&] {
                QElapsedTimer timer;
                timer.start();
                bare.book(slot);
                baseline.append(timer.nsecsElapsed() / 1e6);
            };
            // On even calls the kiosk goes first, on odd calls the bare statements go first, so
            // each side meets the other's dead rows half the time.
            if (i % 2 == 0) {
                runOurs();
                runBaseline();
            } else {
                runBaseline();
                runOurs();
            }
        }
        if (failures > 0)
            throw SuiteError(QStringLiteral("%1 bookings were not saved").arg(failures));
        std::printf("\nSaveBookingInSlots on a day of 96 periods, TB of %d rows, %d bookings each, "
                    "each side first every other call:\n",
                    kBooks * kDays * 24,
                    calls);
        // The goal is met when the kiosk's median is at most 1.3 times the bare median.
        printRatio("median per booking",
                   percentile(ours, 0.5),
                   percentile(baseline, 0.5),
                   "ms",
                   "<= 1.3x");
        printRatio("99th percentile per booking",
                   percentile(ours, 0.99),
                   percentile(baseline, 0.99),
                   "ms",
                   "-");
        // Timing results are printed whatever the plans were. The index checks alone decide
        // between 0 and 1 here.
        return indexed ? 0 : 1;
    } catch (const SuiteError &error) {
        std::fprintf(stderr, "bench_slot_booking: %s\n", qPrintable(error.message()));
        return 1;
    }
}
