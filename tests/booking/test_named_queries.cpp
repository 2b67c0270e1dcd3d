/*
 * Runs the kiosk's fixed named statements against the appointment-book tables on each backend row
 * that TestDatabases supplies, and skips any row whose backend cannot be reached. Each test row
 * starts from cleared tables and a fresh KioskDatabases, built in init and dropped in cleanup. The
 * helpers write rows through the second connection with bound parameters. The tests check that
 * every statement with SQL prepares and opens, that the schema holds every listed column, what the
 * booking and preliminary-booking queries return, how the period length is read, and how the table
 * and column probes answer.
 */
#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/tables.h"
#include "booking/time_model.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QTest>

// The fixed statements against the appointment-book tables on every database the kiosk runs on.
class TestNamedQueries : public QObject
{
    Q_OBJECT
private slots:
    // Global data: every test function runs once for each backend row added here, and init reads
    // that row with QFETCH_GLOBAL.
    void initTestCase_data();
    void init();
    void cleanup();

    void everyFixedStatementRuns();
    void schemaHoldsEveryColumn();
    void bookingQueryFindsTodaysBookings_data();
    void bookingQueryFindsTodaysBookings();
    void preliminaryBookingsNeedAFreeStretch();
    void periodLength();
    void tableProbe();

private:
    void exec(const QString &sql, const QVariantMap &parameters = {});
    void addPatient(int number, const QString &personnr, const QString &firstName);
    void addBook(int number, const QString &name, bool closed);
    void addRow(int book, const QDate &day, int period, int length, int status, int patient);

    TestDatabases m_databases{QStringLiteral("named_queries")};
    TestBackend m_backend = TestBackend::SQLite;
    std::unique_ptr<KioskDatabases> m_db;
};

void TestNamedQueries::initTestCase_data()
{
    TestDatabases::addBackendRows();
}

// An unreachable backend skips the test before any table is touched. Otherwise every table is
// cleared, so rows from an earlier test cannot show up in this one, and new connections and
// queries are opened on the cleared database.
void TestNamedQueries::init()
{
    QFETCH_GLOBAL(TestBackend, backend);
    if (!m_databases.available(backend))
        QSKIP(qPrintable(m_databases.unavailableReason()));
    m_backend = backend;
    m_databases.clearTables(backend);
    m_db = std::make_unique<KioskDatabases>(m_databases, backend);
}

// Dropping the connections here means the next row's init clears tables with none of this test's
// connections still open.
void TestNamedQueries::cleanup()
{
    m_db.reset();
}

// Runs one statement on the second connection, with each :name marker in sql bound from
// parameters.
void TestNamedQueries::exec(const QString &sql, const QVariantMap &parameters)
{
    ExecStatement(m_db->database2.get(), sql, parameters);
}

void TestNamedQueries::addPatient(int number, const QString &personnr, const QString &firstName)
{
    exec(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES (:n, "
                        ":p, :f, 'Test')"),
         {{QStringLiteral("n"), number},
          {QStringLiteral("p"), personnr},
          {QStringLiteral("f"), firstName}});
}

void TestNamedQueries::addBook(int number, const QString &name, bool closed)
{
    exec(QStringLiteral(
                 "INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (:n, :b, :c)"),
         {{QStringLiteral("n"), number},
          {QStringLiteral("b"), name},
          {QStringLiteral("c"), closed ? QStringLiteral("T") : QStringLiteral("F")}});
}

// TYP is always written as '1'. The last argument goes into BOKLOPNR, which links the row to a
// patient: the row at 55 with patient 2 is found by patient 2's number. The day is stored as
// DayStart gives it, the same value the queries receive for datum.
void TestNamedQueries::addRow(
        int book, const QDate &day, int period, int length, int status, int patient)
{
    exec(QStringLiteral("INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, TYP) "
                        "VALUES (:b, :d, :p, :l, :s, :k, '1')"),
         {{QStringLiteral("b"), book},
          {QStringLiteral("d"), DayStart(day)},
          {QStringLiteral("p"), period},
          {QStringLiteral("l"), length},
          {QStringLiteral("s"), status},
          {QStringLiteral("k"), patient}});
}

// Each definition with SQL is prepared on the connection its database field names, given a value
// for every parameter, and opened. Values are chosen by parameter name: datum gets the start of
// today, any name containing nr or equal to period gets 1, and everything else gets the text x. A
// SuiteError from Open fails the test with the statement's name and the error text.
void TestNamedQueries::everyFixedStatementRuns()
{
    for (const NamedQueryDefinition *definition : NamedQuerySql::all()) {
        // A definition with empty SQL has nothing to open, so it is skipped.
        if (definition->sql.isEmpty())
            continue;
        TVXAdoQuery query;
        PrepareNamedQuery(query,
                          *definition,
                          definition->database == QueryDatabase::Database1 ? m_db->database1.get()
                                                                           : m_db->database2.get());
        for (const QString &name : query.parameterNames()) {
            const QString lower = name.toLower();
            if (lower == QLatin1String("datum"))
                query.setParameter(name, DayStart(QDate::currentDate()));
            else if (lower.contains(QLatin1String("nr")) || lower == QLatin1String("period"))
                query.setParameter(name, 1);
            else
                query.setParameter(name, QStringLiteral("x"));
        }
        try {
            query.Open();
        } catch (const SuiteError &error) {
            QFAIL(qPrintable(definition->name + QStringLiteral(": ") + error.message()));
        }
        // PrepareNamedQuery must carry the definition's name and lock type onto the query as well
        // as its SQL.
        QCOMPARE(query.objectName(), definition->name);
        QCOMPARE(query.lockType(), definition->access);
    }
}

// Required and optional columns alike must exist on the test schema, checked through the second
// connection. A failure names the missing table.column.
void TestNamedQueries::schemaHoldsEveryColumn()
{
    for (const TableDefinition &table : AppointmentBookTables()) {
        for (const QString &column : table.columns + table.optionalColumns)
            QVERIFY2(TableHasColumn(m_db->database2.get(), table.name, column),
                     qPrintable(table.name + QLatin1Char('.') + column));
    }
}

// Two patients share the date of birth 800312: patient 1 is stored in full form with bookings at
// 50 and 62, and patient 2 in short form with a booking at 55. Each full or short number finds
// only its own patient. The date of birth alone finds both, so all three periods come back, in the
// order 50, 55, 62.
void TestNamedQueries::bookingQueryFindsTodaysBookings_data()
{
    QTest::addColumn<QString>("keyed");
    QTest::addColumn<QList<int>>("periods");
    QTest::addRow("full number") << QStringLiteral("19800312-1234") << QList<int>{50, 62};
    QTest::addRow("date of birth matches both forms")
            << QStringLiteral("800312") << QList<int>{50, 55, 62};
    QTest::addRow("short form") << QStringLiteral("800312-9876") << QList<int>{55};
    QTest::addRow("nobody") << QStringLiteral("19990101-0000") << QList<int>{};
}

// Only today's rows, after period 0, in books open for check-in, in order of period.
void TestNamedQueries::bookingQueryFindsTodaysBookings()
{
    QFETCH(QString, keyed);
    QFETCH(QList<int>, periods);
    const QDate today = QDate::currentDate();
    addBook(1, QStringLiteral("Dr Lind"), false);
    addBook(2, QStringLiteral("Laboratoriet"), true);
    addPatient(1, QStringLiteral("19800312-1234"), QStringLiteral("Åsa"));
    addPatient(2, QStringLiteral("800312-9876"), QStringLiteral("Örjan"));
    // Rows go in as 62, 50, 55, so the expected order can only come from the query's sorting.
    addRow(1, today, 62, 2, 1, 1);
    addRow(1, today, 50, 2, 1, 1);
    addRow(1, today, 55, 2, 1, 2);
    addRow(1, today, 0, 2, 1, 1);             // period 0 is never found
    addRow(2, today, 70, 2, 1, 1);            // a closed book
    addRow(1, today.addDays(1), 50, 2, 1, 1); // tomorrow

    TVXAdoQuery &query = *m_db->queries->wwQuery16;
    // SetPersonnrSearch binds the search from the keyed number; datum and period must still be set
    // before Open.
    SetPersonnrSearch(query, keyed);
    query.setParameter(QStringLiteral("datum"), DayStart(today));
    query.setParameter(QStringLiteral("period"), 0);
    query.Open();
    QList<int> found;
    for (; !query.Eof(); query.Next())
        found.append(query.FieldByName(QStringLiteral("PERIOD")).AsInteger());
    QCOMPARE(found, periods);
    // The first row, period 50, must carry the open book's name from TIDBDATA and today's date.
    if (!periods.isEmpty()) {
        query.First();
        QCOMPARE(query.FieldByName(QStringLiteral("TIDBOKBEN")).AsString(),
                 QStringLiteral("Dr Lind"));
        QCOMPARE(query.FieldByName(QStringLiteral("DATUM")).AsDateTime(), DayStart(today));
    }
}

// Tomorrow holds a free row at 50 that is 3 periods long and a booked row at 53. Code 1234 has a
// proposal at each start, and only the one over the free stretch, at 50, is returned.
void TestNamedQueries::preliminaryBookingsNeedAFreeStretch()
{
    const QDate tomorrow = QDate::currentDate().addDays(1);
    addRow(1, tomorrow, 50, 3, 0, 0); // free stretch
    addRow(1, tomorrow, 53, 2, 1, 7); // booked
    for (int period : {50, 53}) {
        exec(QStringLiteral("INSERT INTO PRELBOKNINGAR (USERCODE, IDNR, DATUM, PERIOD, NRPERIODS, "
                            "PATIENTNR) "
                            "VALUES ('1234', 1, :d, :p, 1, 7)"),
             {{QStringLiteral("d"), DayStart(tomorrow)}, {QStringLiteral("p"), period}});
    }
    TVXAdoQuery &query = *m_db->queries->QGETPRELBOK;
    query.setParameter(QStringLiteral("usercode"), QStringLiteral("1234"));
    query.Open();
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(query.FieldByName(QStringLiteral("PERIOD")).AsInteger(), 50);
    QCOMPARE(query.FieldByName(QStringLiteral("STATUS")).AsInteger(), 1);
}

// ReadPeriodLength answers 0 both when DBINIT has no row and when the table is gone, and returns
// the stored PERIODLANGD otherwise. The table is renamed back so later checks find it, and
// wwQuery17 must be left closed after the reads.
void TestNamedQueries::periodLength()
{
    QCOMPARE(ReadPeriodLength(*m_db->queries->wwQuery17), 0); // no row
    exec(QStringLiteral("INSERT INTO DBINIT (PERIODLANGD) VALUES (10)"));
    QCOMPARE(ReadPeriodLength(*m_db->queries->wwQuery17), 10);
    // While DBINIT is renamed, the failing read must be answered with 0 inside ReadPeriodLength
    // rather than escape as an exception.
    exec(QStringLiteral("ALTER TABLE DBINIT RENAME TO DBINIT_AWAY"));
    QCOMPARE(ReadPeriodLength(*m_db->queries->wwQuery17), 0);
    exec(QStringLiteral("ALTER TABLE DBINIT_AWAY RENAME TO DBINIT"));
    QVERIFY(!m_db->queries->wwQuery17->Active());
}

// A table name that holds statement text is only reported absent, and TB must still be there
// afterwards. The column probe finds status written in lower case, so column names match
// regardless of case.
void TestNamedQueries::tableProbe()
{
    QVERIFY(TableExists(m_db->database2.get(), QStringLiteral("SMSBOKNINGAR")));
    QVERIFY(!TableExists(m_db->database2.get(), QStringLiteral("NO_SUCH_TABLE")));
    QVERIFY(!TableExists(m_db->database2.get(), QStringLiteral("TB; DROP TABLE TB")));
    QVERIFY(TableHasColumn(
            m_db->database2.get(), QStringLiteral("PRELBOKNINGAR"), QStringLiteral("status")));
    QVERIFY(!TableHasColumn(
            m_db->database2.get(), QStringLiteral("PRELBOKNINGAR"), QStringLiteral("NOSUCH")));
    // The connection is usable after a failed probe.
    QVERIFY(TableExists(m_db->database2.get(), QStringLiteral("TB")));
}

QTEST_GUILESS_MAIN(TestNamedQueries)
#include "test_named_queries.moc"
