/*
 * Exercises TVXAdoQuery against every backend row that TestDatabases supplies. It covers opening
 * and moving through results, binding parameters, locating rows, posting edits under optimistic
 * and batch locking, conflicts when another connection changed a row, filters, row limits, master
 * and detail queries, the default-query helpers and PostgreSQL session settings. init skips an
 * unavailable backend, clears the tables and opens two connections: m_db is the kiosk and m_other
 * is a second workstation. The helpers addSetting and addBookingRow write through m_other, and
 * counterSeenByOthers reads through it, so a value it returns shows what reached the database
 * rather than what sits in the kiosk query's rows.
 */
#include "support/test_databases.h"
#include "support/test_errors.h"

#include "booking/time_model.h"
#include "core/messages.h"
#include "core/suite_error.h"
#include "database/default_query.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

// The query component on every database the kiosk runs on (global rows: sqlite, postgresql,
// odbc). Each case starts from empty tables.
class TestQueryComponent : public QObject
{
    Q_OBJECT
private slots:
    // Adds one global data row per backend, so Qt runs each test function below once for every
    // such row.
    void initTestCase_data();
    void init();
    void cleanup();

    void openReadsRowsAndFields();
    void navigationStopsAtTheEnds();
    void execSqlReturnsTheRowsTouched();
    void changingTheStatementCloses();
    void valuesAreBoundNeverPasted();
    void missingParameterIsAnError();
    void locate_data();
    void locate();
    void postedChangesReachTheDatabase();
    void updateOfAChangedRowIsAConflict();
    void rowsEditedAlikeKeepTheirOwnValues();
    void deleteOfAChangedRowIsAConflict();
    void cancelRestoresTheRow();
    void nullsAndDatesNameTheRow();
    void rowsOfEachShapeNameThemselves();
    void asDateIsTheDateOfAsDateTime_data();
    void asDateIsTheDateOfAsDateTime();
    void dateTimesNameTheRowAtTheirPrecision_data();
    void dateTimesNameTheRowAtTheirPrecision();
    void batchIsSentTogether();
    void batchConflictKeepsTheChanges();
    void cancelBatchRestores();
    void readOnlyQueryRefusesEdits();
    void severalTablesCannotBeEdited();
    void openOfAStatementWithoutRows();
    void detailOfAnEmptyMasterHasNoRows();
    void detailFollowsItsMaster();
    void filterLeavesRowsOut();
    void maxRecordsEndsTheRead();
    void openQueryReportsAndKeepsTheTransaction();
    void writeTransactionsSurviveAReopen();
    void serverPlansAPreparedStatementOnce();
    void serverSessionSettings_data();
    void serverSessionSettings();

private:
    void addSetting(const QString &table, const QString &field, int counter);
    int counterSeenByOthers(const QString &table, const QString &field);
    void addBookingRow(int idnr, const QDateTime &datum, int period, const QVariant &btext);
    std::unique_ptr<TVXAdoQuery> openSettings(LockType lockType);
    static void setCounter(TVXAdoQuery &query, int value);

    // Source of the backend rows, their connection strings and the table clearing used by init;
    // the name given here is passed as it stands.
    TestDatabases m_databases{QStringLiteral("query_component")};
    // Backend of the current global row, kept by init so tests that concern a single backend can
    // skip the others.
    TestBackend m_backend = TestBackend::SQLite;
    // The kiosk's connection, on which the queries under test run unless a case opens its own.
    std::unique_ptr<SqlConnection> m_db;
    // Second connection standing for another workstation; seeding rows, making changes behind the
    // kiosk's back and reading results back all go through it.
    std::unique_ptr<SqlConnection> m_other;
    // Records message boxes raised during a case, so filter errors and OpenQuery failures can be
    // checked by kind and text; it is made anew in init so each case starts with no boxes.
    std::unique_ptr<MessageRecorder> m_boxes;
};

void TestQueryComponent::initTestCase_data()
{
    TestDatabases::addBackendRows();
}

void TestQueryComponent::init()
{
    // QFETCH_GLOBAL takes the backend of the current global row; an unavailable backend skips the
    // case before any table is touched.
    QFETCH_GLOBAL(TestBackend, backend);
    if (!m_databases.available(backend))
        QSKIP(qPrintable(m_databases.unavailableReason()));
    m_backend = backend;
    // Clearing before each case keeps exact counts such as RecordCount() == 2 true, since no
    // earlier case's rows remain.
    m_databases.clearTables(backend);
    // Two separately named connections to the same database, so a change made on one is seen from
    // the other only once it is in the database.
    m_db = m_databases.open(backend, QStringLiteral("Database1"));
    m_other = m_databases.open(backend, QStringLiteral("Workstation2"));
    m_boxes = std::make_unique<MessageRecorder>();
}

void TestQueryComponent::cleanup()
{
    // The default query made by CreateDefaultQuery was given m_db, so it is released before the
    // connections are reset.
    FreeDefaultQuery();
    m_boxes.reset();
    m_other.reset();
    m_db.reset();
}

void TestQueryComponent::addSetting(const QString &table, const QString &field, int counter)
{
    // Requiring exactly one row affected makes a failed seed stop the case here rather than show
    // up later as a wrong count or lookup.
    QCOMPARE(ExecStatement(m_other.get(),
                           QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, "
                                          "COUNTER) VALUES (:t, :f, :c)"),
                           {{QStringLiteral("t"), table},
                            {QStringLiteral("f"), field},
                            {QStringLiteral("c"), counter}}),
             1);
}

// The settings rows in order of COUNTER, read on the kiosk's connection.
std::unique_ptr<TVXAdoQuery> TestQueryComponent::openSettings(LockType lockType)
{
    // The query is a QObject, as the signal spies elsewhere require, so it cannot be returned by
    // value; it is built on the heap and handed back owned.
    auto query = std::make_unique<TVXAdoQuery>();
    query->setConnection(m_db.get());
    query->setLockType(lockType);
    query->setSQL(QStringLiteral("SELECT * FROM FIELDCOUNTERS ORDER BY COUNTER"));
    // After Open the cursor is on the row with the lowest COUNTER; callers such as
    // batchConflictKeepsTheChanges edit that row without moving first.
    query->Open();
    return query;
}

void TestQueryComponent::setCounter(TVXAdoQuery &query, int value)
{
    // Edit, set, Post as one step. Under Optimistic the Post writes at once; under BatchOptimistic
    // it only adds a pending change until UpdateBatch, as the batch tests show.
    query.Edit();
    query.FieldByName(QStringLiteral("COUNTER")).setValue(value);
    query.Post();
}

int TestQueryComponent::counterSeenByOthers(const QString &table, const QString &field)
{
    // Reads through m_other, so only what the database holds is seen, never the kiosk query's
    // unsent values.
    TVXAdoQuery read;
    read.setConnection(m_other.get());
    read.setSQL(QStringLiteral(
            "SELECT COUNTER FROM FIELDCOUNTERS WHERE TABLENAME = :t AND FIELDNAME = :f"));
    read.setParameter(QStringLiteral("t"), table);
    read.setParameter(QStringLiteral("f"), field);
    read.Open();
    // -1 stands for no matching row; no seed here uses -1, so it tells a deleted or never-written
    // row apart from any real counter.
    return read.IsEmpty() ? -1 : read.FieldByName(QStringLiteral("COUNTER")).AsInteger();
}

void TestQueryComponent::addBookingRow(int idnr,
                                       const QDateTime &datum,
                                       int period,
                                       const QVariant &btext)
{
    // Only IDNR, DATUM, PERIOD and BTEXT vary; NRPERIODS, STATUS and TYP are fixed. A QVariant of
    // string type with no value binds BTEXT as SQL NULL.
    QCOMPARE(ExecStatement(
                     m_other.get(),
                     QStringLiteral(
                             "INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BTEXT, TYP) "
                             "VALUES (:idnr, :datum, :period, 2, 1, :btext, '1')"),
                     {{QStringLiteral("idnr"), idnr},
                      {QStringLiteral("datum"), datum},
                      {QStringLiteral("period"), period},
                      {QStringLiteral("btext"), btext}}),
             1);
}

// Checks opening, field access, the open, scroll and close signals and what reads return once the
// query is closed.
void TestQueryComponent::openReadsRowsAndFields()
{
    addSetting(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), 6667);
    addSetting(QStringLiteral("Internet"), QStringLiteral("AutoUppdateraTidbok"), 0);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    QSignalSpy opened(&query, &DataRowSource::afterOpen);
    QSignalSpy closed(&query, &DataRowSource::afterClose);
    QSignalSpy scrolled(&query, &DataRowSource::afterScroll);
    // A statement may be given as a list of lines that together form one statement. Sorting by
    // COUNTER descending puts WINSOCKET (6667) before Internet (0).
    query.setSQL(QStringList{QStringLiteral("SELECT * FROM FIELDCOUNTERS"),
                             QStringLiteral("ORDER BY COUNTER DESC")});
    QVERIFY(!query.Active());
    query.Open();
    QVERIFY(query.Active());
    QCOMPARE(query.RecordCount(), 2);
    QCOMPARE(opened.count(), 1);
    // Opening lands on the first row, and that counts as one scroll, so afterScroll has fired once
    // together with afterOpen.
    QCOMPARE(scrolled.count(), 1);
    QCOMPARE(query.FieldCount(), 3);
    // Field lookup ignores case: "tablename" and "Counter" find TABLENAME and COUNTER.
    QCOMPARE(query.FieldByName(QStringLiteral("tablename")).AsString(),
             QStringLiteral("WINSOCKET"));
    QCOMPARE(query.FieldByName(QStringLiteral("Counter")).AsInteger(), 6667);
    QCOMPARE(query.currentFieldValue(QStringLiteral("FIELDNAME")).toString(),
             QStringLiteral("PORT"));
    // currentFieldValue answers an unknown name with an invalid QVariant, while FieldByName raises
    // an error whose text contains "not found".
    QVERIFY(!query.currentFieldValue(QStringLiteral("NOSUCHFIELD")).isValid());
    QVERIFY(errorOf([&] {
                query.FieldByName(QStringLiteral("NOSUCHFIELD"));
            }).contains(QLatin1String("not found")));
    query.Close();
    QCOMPARE(closed.count(), 1);
    // Once closed there is no current row, so even a real column gives an invalid value.
    QVERIFY(!query.currentFieldValue(QStringLiteral("FIELDNAME")).isValid());
}

void TestQueryComponent::navigationStopsAtTheEnds()
{
    for (int i = 1; i <= 3; ++i)
        addSetting(QStringLiteral("NAV"), QString::number(i), i);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setSQL(QStringLiteral("SELECT * FROM FIELDCOUNTERS ORDER BY COUNTER"));
    query.Open();
    // Straight after Open the cursor is on the first row and Bof is already true; with rows
    // present, Eof is false.
    QVERIFY(query.Bof());
    QVERIFY(!query.Eof());
    int seen = 0;
    // Eof turns true only when Next is tried past the last row. The body therefore runs for
    // COUNTER 1, 2 and 3, and seen ends at 3.
    while (!query.Eof()) {
        ++seen;
        QCOMPARE(query.FieldByName(QStringLiteral("COUNTER")).AsInteger(), seen);
        query.Next();
    }
    QCOMPARE(seen, 3);
    QCOMPARE(query.FieldByName(QStringLiteral("COUNTER")).AsInteger(), 3); // stays on the last row
    // Prior from the last row clears Eof and moves to COUNTER 2.
    query.Prior();
    QCOMPARE(query.FieldByName(QStringLiteral("COUNTER")).AsInteger(), 2);
    QVERIFY(!query.Eof());
    query.First();
    // Prior on the first row does not move: it sets Bof and stays on COUNTER 1.
    query.Prior();
    QVERIFY(query.Bof());
    QCOMPARE(query.FieldByName(QStringLiteral("COUNTER")).AsInteger(), 1);
    // Last also reports Eof. RecNo counts from zero, so the third of three rows is 2.
    query.Last();
    QVERIFY(query.Eof());
    QCOMPARE(query.RecNo(), 2);
}

void TestQueryComponent::execSqlReturnsTheRowsTouched()
{
    // Rows 1 to 3 get TABLENAME MANY and row 4 gets OTHER, so the update bound to MANY touches
    // three rows.
    for (int i = 1; i <= 4; ++i)
        addSetting(
                i <= 3 ? QStringLiteral("MANY") : QStringLiteral("OTHER"), QString::number(i), i);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setSQL(QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = 0 WHERE TABLENAME = :t"));
    query.setParameter(QStringLiteral("t"), QStringLiteral("MANY"));
    // ExecSQL returns the number of rows changed, and RowsAffected reports the same number
    // afterwards.
    QCOMPARE(query.ExecSQL(), 3);
    QCOMPARE(query.RowsAffected(), 3);
    // A parameter can be bound again and the same statement run again; when nothing matches, the
    // result is 0 rather than an error.
    query.setParameter(QStringLiteral("t"), QStringLiteral("NONE"));
    QCOMPARE(query.ExecSQL(), 0);
    QCOMPARE(query.RowsAffected(), 0);
    // Row 4 still reads 4, so the bound MANY really limited the update.
    QCOMPARE(counterSeenByOthers(QStringLiteral("OTHER"), QStringLiteral("4")), 4);
}

// Replacing the statement with setSQL, or extending it with addSQL, closes an open query.
void TestQueryComponent::changingTheStatementCloses()
{
    addSetting(QStringLiteral("A"), QStringLiteral("B"), 1);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setSQL(QStringList{QStringLiteral("SELECT * FROM FIELDCOUNTERS"),
                             QStringLiteral("WHERE COUNTER = 1")});
    query.Open();
    // The spy is attached after the first Open, so its count covers only the close caused by the
    // statement change.
    QSignalSpy closed(&query, &DataRowSource::afterClose);
    query.setSQL(QStringList{QStringLiteral("SELECT * FROM FIELDCOUNTERS"),
                             QStringLiteral("WHERE COUNTER = 2")});
    QVERIFY(!query.Active());
    QCOMPARE(closed.count(), 1);
    query.Open();
    QVERIFY(query.IsEmpty());
    // addSQL appends a line, so the statement now ends "WHERE COUNTER = 2 OR COUNTER = 1" and
    // matches the seeded row; appending closes the query just as setSQL did.
    query.addSQL(QStringLiteral("OR COUNTER = 1"));
    QVERIFY(!query.Active());
    query.Open();
    QCOMPARE(query.RecordCount(), 1);
}

// A value holding a quote, a semicolon, a comment marker and Swedish letters is stored and matched
// unchanged. A value that looks like a parameter name (":fieldname") is treated as plain text.
void TestQueryComponent::valuesAreBoundNeverPasted()
{
    const QString hostile = QStringLiteral("O'Brien'; DROP TABLE FIELDCOUNTERS; --åäö");
    addSetting(hostile, QStringLiteral(":fieldname"), 7);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setSQL(QStringLiteral("SELECT * FROM FIELDCOUNTERS WHERE TABLENAME = :t AND (FIELDNAME = "
                                ":f OR FIELDNAME = :F)"));
    // Only "t" and "f" are set, yet Open succeeds with :F in the text. Since an unset parameter is
    // an error (see missingParameterIsAnError), :f and :F name one parameter: names are matched
    // without regard to case.
    query.setParameter(QStringLiteral("t"), hostile);
    query.setParameter(QStringLiteral("f"), QStringLiteral(":fieldname"));
    query.Open();
    // One row found, and TABLENAME read back equal to the bound string, shows the whole value was
    // compared as data.
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(query.FieldByName(QStringLiteral("TABLENAME")).AsString(), hostile);
}

void TestQueryComponent::missingParameterIsAnError()
{
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setSQL(QStringLiteral("SELECT * FROM FIELDCOUNTERS WHERE TABLENAME = :never"));
    // A parameter in the text that has no value is refused by name when opening, and the query
    // stays closed.
    QCOMPARE(errorOf([&] { query.Open(); }), QStringLiteral("Parameter 'never' has no value"));
    QVERIFY(!query.Active());
}

void TestQueryComponent::locate_data()
{
    // fields are separated by ';' with one value per field; options holds LocateOption flags as an
    // int; counter is the COUNTER of the row expected, or -1 when Locate must fail.
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("counter"); // of the row found; -1: none
    // Options travel through the data table as int and are turned back into LocateOptions in
    // locate().
    const int none = 0;
    const int noCase = int(LocateOption::CaseInsensitive);
    QTest::addRow("two fields, exact")
            << QStringLiteral("TABLENAME;FIELDNAME")
            << QVariantList{QStringLiteral("WINSOCKET"), QStringLiteral("PORT")} << none << 6667;
    // The default comparison respects case, so the lower-case values match nothing.
    QTest::addRow("two fields, other case, case-sensitive")
            << QStringLiteral("TABLENAME;FIELDNAME")
            << QVariantList{QStringLiteral("winsocket"), QStringLiteral("port")} << none << -1;
    // With CaseInsensitive the lower-case values find the row, and the lower-case field names are
    // accepted too.
    QTest::addRow("two fields, other case, without case")
            << QStringLiteral("tablename;fieldname")
            << QVariantList{QStringLiteral("winsocket"), QStringLiteral("port")} << noCase << 6667;
    // The stored name is "återbesök" (COUNTER 3 in locate()); the upper-case search finds it only
    // because case folding also covers å and ö.
    QTest::addRow("Swedish letters without case")
            << QStringLiteral("TABLENAME") << QVariantList{QStringLiteral("ÅTERBESÖK")} << noCase
            << 3;
    // "WIN" is only the start of WINSOCKET, yet PartialKey finds that row.
    QTest::addRow("partial key") << QStringLiteral("TABLENAME")
                                 << QVariantList{QStringLiteral("WIN")}
                                 << int(LocateOption::PartialKey) << 6667;
    QTest::addRow("number field") << QStringLiteral("COUNTER") << QVariantList{3} << none << 3;
    // A text value "3" still matches the integer column that holds 3.
    QTest::addRow("number as text")
            << QStringLiteral("COUNTER") << QVariantList{QStringLiteral("3")} << none << 3;
    // Even without case, no row has TABLENAME NOTHING, so Locate returns false.
    QTest::addRow("no such row") << QStringLiteral("TABLENAME")
                                 << QVariantList{QStringLiteral("NOTHING")} << noCase << -1;
}

void TestQueryComponent::locate()
{
    QFETCH(QString, fields);
    QFETCH(QVariantList, values);
    QFETCH(int, options);
    QFETCH(int, counter);
    // The same three rows for every data row, read in COUNTER order 1, 3, 6667.
    addSetting(QStringLiteral("Internet"), QStringLiteral("AutoUppdateraTidbok"), 1);
    addSetting(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), 6667);
    addSetting(QStringLiteral("återbesök"), QStringLiteral("x"), 3);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setSQL(QStringLiteral("SELECT * FROM FIELDCOUNTERS ORDER BY COUNTER"));
    query.Open();
    const bool found = query.Locate(fields, values, LocateOptions(options));
    // Locate returns whether a row was found. The cursor is checked only on success, since -1 in
    // the data means false is expected.
    QCOMPARE(found, counter >= 0);
    if (found)
        QCOMPARE(query.FieldByName(QStringLiteral("COUNTER")).AsInteger(), counter);
}

// Under Optimistic locking, an edit, an insert, a second edit of the inserted row and a delete
// each reach the database as soon as they are posted.
void TestQueryComponent::postedChangesReachTheDatabase()
{
    addSetting(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("TIMEOUT"), 10);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    // With Optimistic locking each Post and Delete is sent at once, as the reads through m_other
    // straight after show.
    query.setLockType(LockType::Optimistic);
    query.setSQL(QStringLiteral("SELECT * FROM FIELDCOUNTERS WHERE TABLENAME = :t"));
    query.setParameter(QStringLiteral("t"), QStringLiteral("ZENTRATEXTSETTINGS"));
    query.Open();
    query.Edit();
    QCOMPARE(query.State(), DataSetState::Edit);
    query.FieldByName(QStringLiteral("COUNTER")).setValue(20);
    query.Post();
    QCOMPARE(query.State(), DataSetState::Browse);
    // Read on the second connection, 20 proves the change is in the database, not only in the
    // kiosk's row.
    QCOMPARE(counterSeenByOthers(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("TIMEOUT")),
             20);

    // Insert starts a new row in the result; once posted it counts as one of the query's rows,
    // which is why one row is left after the other is deleted below.
    query.Insert();
    query.FieldByName(QStringLiteral("TABLENAME")).setValue(QStringLiteral("ZENTRATEXTSETTINGS"));
    query.FieldByName(QStringLiteral("FIELDNAME")).setValue(QStringLiteral("TIMEOUTPRELBOK"));
    query.FieldByName(QStringLiteral("COUNTER")).setValue(30);
    query.Post();
    QCOMPARE(counterSeenByOthers(QStringLiteral("ZENTRATEXTSETTINGS"),
                                 QStringLiteral("TIMEOUTPRELBOK")),
             30);

    // The inserted row can be changed again: it is named by the values it was written with.
    query.FieldByName(QStringLiteral("COUNTER"));
    query.Edit();
    query.FieldByName(QStringLiteral("COUNTER")).setValue(31);
    query.Post();
    QCOMPARE(counterSeenByOthers(QStringLiteral("ZENTRATEXTSETTINGS"),
                                 QStringLiteral("TIMEOUTPRELBOK")),
             31);

    // Locate moves off the inserted row to the original TIMEOUT row, so Delete removes that one
    // and only TIMEOUTPRELBOK is left.
    QVERIFY(query.Locate(QStringLiteral("FIELDNAME"), {QStringLiteral("TIMEOUT")}));
    query.Delete();
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(counterSeenByOthers(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("TIMEOUT")),
             -1);
}

void TestQueryComponent::updateOfAChangedRowIsAConflict()
{
    addSetting(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), 6667);
    auto opened = openSettings(LockType::Optimistic);
    TVXAdoQuery &mine = *opened;

    // Another workstation changes the row between read and write.
    QCOMPARE(
            ExecStatement(m_other.get(), QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = 7000")),
            1);

    // The other connection's UPDATE had no WHERE but changed one row, the only one present. The
    // kiosk still holds 6667 and edits from that.
    mine.Edit();
    mine.FieldByName(QStringLiteral("COUNTER")).setValue(6668);
    // The write names the row by the values it read; with COUNTER now 7000 it matches nothing, and
    // Post raises the row-conflict error.
    QCOMPARE(errorOf([&] { mine.Post(); }), kRowConflictEnglish);
    // A failed Post leaves the query in Edit with the typed value, so the caller decides whether
    // to cancel or try again.
    QCOMPARE(mine.State(), DataSetState::Edit);
    mine.Cancel();
    // Cancel brings back the 6667 read at Open, not the 7000 now stored: the row is not read
    // again.
    QCOMPARE(mine.FieldByName(QStringLiteral("COUNTER")).AsInteger(), 6667);
    QCOMPARE(counterSeenByOthers(QStringLiteral("WINSOCKET"), QStringLiteral("PORT")), 7000);
}

// Edits of the same column on rows alike run one statement again: each row must still get its
// own value, and a conflict on one must not spoil the next write.
void TestQueryComponent::rowsEditedAlikeKeepTheirOwnValues()
{
    // Three rows whose FIELDNAME is "1", "2" and "3", each with COUNTER equal to that number.
    for (int counter = 1; counter <= 3; ++counter)
        addSetting(QStringLiteral("TIDBOKLATE"), QString::number(counter), counter);
    auto opened = openSettings(LockType::Optimistic);
    TVXAdoQuery &query = *opened;
    // Each pass locates its row and writes ten times its number to the same column, so one
    // statement runs with new values each time: 10, 20 and 30 must each land on their own row.
    for (int counter = 1; counter <= 3; ++counter) {
        QVERIFY(query.Locate(QStringLiteral("FIELDNAME"), {QString::number(counter)}));
        setCounter(query, counter * 10);
    }
    for (int counter = 1; counter <= 3; ++counter)
        QCOMPARE(counterSeenByOthers(QStringLiteral("TIDBOKLATE"), QString::number(counter)),
                 counter * 10);

    // The other workstation sets row "2" to 99 without the kiosk knowing; the number of rows
    // changed is not checked here.
    ExecStatement(m_other.get(),
                  QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = 99 WHERE FIELDNAME = '2'"));
    QVERIFY(query.Locate(QStringLiteral("FIELDNAME"), {QStringLiteral("2")}));
    // The kiosk's row "2" still holds 20, so the write naming it by that value finds nothing and
    // conflicts.
    QCOMPARE(errorOf([&] { setCounter(query, 21); }), kRowConflictEnglish);
    // Cancel leaves Edit so the query can move on; the write to row "3" that follows must succeed
    // despite the failed one before it.
    query.Cancel();
    QVERIFY(query.Locate(QStringLiteral("FIELDNAME"), {QStringLiteral("3")}));
    setCounter(query, 31);
    QCOMPARE(counterSeenByOthers(QStringLiteral("TIDBOKLATE"), QStringLiteral("3")), 31);
    // 99 shows the failed write changed nothing on row "2".
    QCOMPARE(counterSeenByOthers(QStringLiteral("TIDBOKLATE"), QStringLiteral("2")), 99);
}

// The other connection deletes the row first; the kiosk's Delete then names a row that is gone,
// raises the conflict error and keeps the row in its result.
void TestQueryComponent::deleteOfAChangedRowIsAConflict()
{
    addSetting(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), 6667);
    auto opened = openSettings(LockType::Optimistic);
    TVXAdoQuery &mine = *opened;
    QCOMPARE(ExecStatement(m_other.get(), QStringLiteral("DELETE FROM FIELDCOUNTERS")), 1);
    QCOMPARE(errorOf([&] { mine.Delete(); }), kRowConflictEnglish);
    QCOMPARE(mine.RecordCount(), 1);
}

// Cancel in Edit restores the read value. An appended row counts at once (2 rows), and Cancel
// drops it again (1 row); nothing is written.
void TestQueryComponent::cancelRestoresTheRow()
{
    addSetting(QStringLiteral("A"), QStringLiteral("B"), 1);
    auto opened = openSettings(LockType::Optimistic);
    TVXAdoQuery &query = *opened;
    query.Edit();
    query.FieldByName(QStringLiteral("COUNTER")).setValue(99);
    query.Cancel();
    QCOMPARE(query.FieldByName(QStringLiteral("COUNTER")).AsInteger(), 1);
    query.Append();
    QCOMPARE(query.RecordCount(), 2);
    query.Cancel();
    QCOMPARE(query.RecordCount(), 1);
    QCOMPARE(counterSeenByOthers(QStringLiteral("A"), QStringLiteral("B")), 1);
}

// The arrival mark of a check-in: the row is named by its day (a date-time at midnight), its
// period and a NULL text among its other values.
void TestQueryComponent::nullsAndDatesNameTheRow()
{
    // DayStart gives the start of today as a date-time. Both rows share IDNR 3 and PERIOD 60 and
    // differ in day and BTEXT.
    const QDateTime today = DayStart(QDate::currentDate());
    // A QVariant of string type with no value stores BTEXT as NULL, which the write below must
    // still match.
    addBookingRow(3, today, 60, QVariant(QMetaType(QMetaType::QString)));
    // The next day's row shares IDNR and PERIOD, so only the DATUM parameter keeps it out of the
    // result.
    addBookingRow(3, today.addDays(1), 60, QStringLiteral("Kontroll"));
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setLockType(LockType::Optimistic);
    // Parameters written as "=:idnr" with no space before the colon are still found and bound.
    query.setSQL(QStringList{QStringLiteral("SELECT * FROM TB"),
                             QStringLiteral("WHERE TB.IDNR =:idnr"),
                             QStringLiteral("AND TB.DATUM =:datum"),
                             QStringLiteral("AND TB.PERIOD =:period")});
    query.setParameter(QStringLiteral("idnr"), 3);
    query.setParameter(QStringLiteral("datum"), today);
    query.setParameter(QStringLiteral("period"), 60);
    query.Open();
    QCOMPARE(query.RecordCount(), 1);
    QVERIFY(query.FieldByName(QStringLiteral("BTEXT")).IsNull());
    // The midnight date-time reads back equal to the one bound, so DATUM can name the row in the
    // write below.
    QCOMPARE(query.FieldByName(QStringLiteral("DATUM")).AsDateTime(), today);
    query.Edit();
    query.FieldByName(QStringLiteral("TYP")).setValue(QStringLiteral("2"));
    query.Post();
    // Close and Open read the row again from the database, so TYP "2" shows the Post found its
    // row.
    query.Close();
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("TYP")).AsString(), QStringLiteral("2"));
}

// Rows of one result written in turn, one with a NULL among its values and one without: each
// write must name its own row, however often the two take turns.
void TestQueryComponent::rowsOfEachShapeNameThemselves()
{
    // Two rows with IDNR 4: PERIOD 60 with BTEXT NULL and PERIOD 70 with a text; ORDER BY PERIOD
    // takes the NULL row first.
    const QDateTime today = DayStart(QDate::currentDate());
    addBookingRow(4, today, 60, QVariant(QMetaType(QMetaType::QString)));
    addBookingRow(4, today, 70, QStringLiteral("Kontroll"));
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setLockType(LockType::Optimistic);
    query.setSQL(QStringLiteral("SELECT * FROM TB WHERE IDNR = :idnr ORDER BY PERIOD"));
    // Set as "IdNr" for :idnr in the text; parameter names are matched without case.
    query.setParameter(QStringLiteral("IdNr"), 4);
    query.Open();
    QCOMPARE(query.RecordCount(), 2);
    // Three rounds write TYP 2, 3 and 4 to both rows in turn, so writes naming a row with a NULL
    // and one without alternate six times; each must hit its own row.
    for (const char *typ : {"2", "3", "4"}) {
        for (query.First(); !query.Eof(); query.Next()) {
            query.Edit();
            query.FieldByName(QStringLiteral("TYP")).setValue(QString::fromLatin1(typ));
            query.Post();
        }
    }
    TVXAdoQuery seen;
    seen.setConnection(m_other.get());
    // Two rows with TYP '4' seen by the other connection show that the last write of each row
    // landed.
    seen.setSQL(QStringLiteral("SELECT TYP FROM TB WHERE IDNR = 4 AND TYP = '4'"));
    seen.Open();
    QCOMPARE(seen.RecordCount(), 2);
    // The kiosk deletes the first row (the one with NULL BTEXT); the other connection then finds
    // exactly one IDNR 4 row left, so that delete removed one row only.
    query.First();
    query.Delete();
    QCOMPARE(ExecStatement(m_other.get(), QStringLiteral("DELETE FROM TB WHERE IDNR = 4")), 1);
}

void TestQueryComponent::asDateIsTheDateOfAsDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("with milliseconds")
            << QStringLiteral("2026-12-04T00:00:00.000") << QDate(2026, 12, 4);
    QTest::newRow("without") << QStringLiteral("2026-12-04T23:59:59") << QDate(2026, 12, 4);
    QTest::newRow("date only") << QStringLiteral("2026-12-04") << QDate(2026, 12, 4);
    // An invalid expected QDate means only the agreement between AsDate and AsDateTime().date() is
    // checked; the zoned texts and the non-date are tested that way.
    QTest::newRow("in UTC") << QStringLiteral("2026-12-04T23:30:00Z") << QDate();
    QTest::newRow("with an offset") << QStringLiteral("2026-12-04T00:30:00+05:00") << QDate();
    QTest::newRow("not a date") << QStringLiteral("Kontroll") << QDate();
}

// A date read from a text as SQLite keeps it: the date as written, also before a zone.
void TestQueryComponent::asDateIsTheDateOfAsDateTime()
{
    // Checks that AsDate and the date part of AsDateTime always agree on a date read from text,
    // whatever form the text takes.
    QFETCH(QString, text);
    QFETCH(QDate, date);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    // The CAST keeps the value as text on each backend, so the field converts a string rather than
    // a native date column.
    query.setSQL(QStringLiteral("SELECT CAST(:text AS VARCHAR(40)) AS DATUM"));
    query.setParameter(QStringLiteral("text"), text);
    query.Open();
    const TField field = query.FieldByName(QStringLiteral("DATUM"));
    // The rule under test: AsDate never disagrees with the date part of AsDateTime, even when
    // neither is a valid date.
    QCOMPARE(field.AsDate(), field.AsDateTime().date());
    if (date.isValid())
        QCOMPARE(field.AsDate(), date);
}

// Another program writes date-times with microseconds; the kiosk reads them to the millisecond.
// Its write must still find the row, and still see a real change made meanwhile.
void TestQueryComponent::dateTimesNameTheRowAtTheirPrecision_data()
{
    // changedTo is what the other workstation writes to SMSDATUM after the kiosk has read the row
    // (empty: nothing); conflict says whether the kiosk's Post must then fail.
    QTest::addColumn<QString>("changedTo");
    QTest::addColumn<bool>("conflict");
    // The stored .123456 is read by the kiosk as .123, yet the write that names the row by it must
    // still match.
    QTest::addRow("unchanged") << "" << false;
    QTest::addRow("a second later") << "2026-12-12 17:45:31.123456" << true;
    // .125456 differs from .123456 within the millisecond (.125 against .123), so this is a real
    // change and the write must conflict.
    QTest::addRow("two milliseconds later") << "2026-12-12 17:45:30.125456" << true;
    QTest::addRow("a day later") << "2026-12-13 17:45:30.123456" << true;
}

void TestQueryComponent::dateTimesNameTheRowAtTheirPrecision()
{
    QFETCH(QString, changedTo);
    QFETCH(bool, conflict);
    const QDateTime today = DayStart(QDate::currentDate());
    addBookingRow(3, today, 60, QStringLiteral("Kontroll"));
    // Sets SMSDATUM, with microseconds, on every TB row (only the one just added) before the kiosk
    // opens it.
    ExecStatement(m_other.get(),
                  QStringLiteral("UPDATE TB SET SMSDATUM = '2026-12-12 17:45:30.123456'"));
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setLockType(LockType::Optimistic);
    query.setSQL(QStringLiteral("SELECT * FROM TB WHERE IDNR = :idnr"));
    query.setParameter(QStringLiteral("idnr"), 3);
    query.Open();
    // Any change happens between the kiosk's Open and its Post, where optimistic locking has to
    // catch it.
    if (!changedTo.isEmpty())
        ExecStatement(m_other.get(),
                      QStringLiteral("UPDATE TB SET SMSDATUM = :d"),
                      {{QStringLiteral("d"), changedTo}});
    query.Edit();
    query.FieldByName(QStringLiteral("TYP")).setValue(QStringLiteral("2"));
    if (conflict) {
        QCOMPARE(errorOf([&] { query.Post(); }), kRowConflictEnglish);
    } else {
        // With no conflict, the reopened row shows TYP "2", so the write found the row despite the
        // extra digits.
        query.Post();
        query.Close();
        query.Open();
        QCOMPARE(query.FieldByName(QStringLiteral("TYP")).AsString(), QStringLiteral("2"));
    }
}

// Under BatchOptimistic an edit, a delete and an insert wait in the query as pending changes, and
// UpdateBatch sends them all together.
void TestQueryComponent::batchIsSentTogether()
{
    addSetting(QStringLiteral("KEEP"), QStringLiteral("1"), 1);
    addSetting(QStringLiteral("CHANGE"), QStringLiteral("2"), 2);
    addSetting(QStringLiteral("DROP"), QStringLiteral("3"), 3);
    auto opened = openSettings(LockType::BatchOptimistic);
    TVXAdoQuery &batch = *opened;
    QVERIFY(batch.Locate(QStringLiteral("TABLENAME"), {QStringLiteral("CHANGE")}));
    setCounter(batch, 20);
    QVERIFY(batch.Locate(QStringLiteral("TABLENAME"), {QStringLiteral("DROP")}));
    // In a batch, Delete is queued just like the edit; the row stays in the database until
    // UpdateBatch.
    batch.Delete();
    batch.Append();
    batch.FieldByName(QStringLiteral("TABLENAME")).setValue(QStringLiteral("NEW"));
    batch.FieldByName(QStringLiteral("FIELDNAME")).setValue(QStringLiteral("4"));
    batch.FieldByName(QStringLiteral("COUNTER")).setValue(4);
    batch.Post();
    // Three pending changes: the edit of CHANGE, the delete of DROP and the insert of NEW.
    QCOMPARE(batch.PendingChangeCount(), 3);
    // Nothing has left the kiosk yet.
    QCOMPARE(counterSeenByOthers(QStringLiteral("CHANGE"), QStringLiteral("2")), 2);
    QCOMPARE(counterSeenByOthers(QStringLiteral("DROP"), QStringLiteral("3")), 3);
    QCOMPARE(counterSeenByOthers(QStringLiteral("NEW"), QStringLiteral("4")), -1);
    batch.UpdateBatch();
    // After UpdateBatch nothing is pending; all three changes are in the database, and KEEP, which
    // was never touched, keeps 1.
    QCOMPARE(batch.PendingChangeCount(), 0);
    QCOMPARE(counterSeenByOthers(QStringLiteral("CHANGE"), QStringLiteral("2")), 20);
    QCOMPARE(counterSeenByOthers(QStringLiteral("DROP"), QStringLiteral("3")), -1);
    QCOMPARE(counterSeenByOthers(QStringLiteral("NEW"), QStringLiteral("4")), 4);
    QCOMPARE(counterSeenByOthers(QStringLiteral("KEEP"), QStringLiteral("1")), 1);
}

void TestQueryComponent::batchConflictKeepsTheChanges()
{
    addSetting(QStringLiteral("A"), QStringLiteral("1"), 1);
    addSetting(QStringLiteral("B"), QStringLiteral("2"), 2);
    auto opened = openSettings(LockType::BatchOptimistic);
    TVXAdoQuery &batch = *opened;
    // Open left the cursor on A (COUNTER 1); Next then moves to B for the second edit.
    setCounter(batch, 10);
    batch.Next();
    setCounter(batch, 20);

    // B is changed behind the kiosk's back, so the batch write for B names a row that no longer
    // holds 2.
    QCOMPARE(ExecStatement(
                     m_other.get(),
                     QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = 99 WHERE TABLENAME = 'B'")),
             1);

    // The transaction around UpdateBatch lets the rollback take back whatever of A's write had
    // gone out before B conflicted; A reading 1 afterwards shows it.
    m_db->BeginTrans();
    QCOMPARE(errorOf([&] { batch.UpdateBatch(); }), kRowConflictEnglish);
    m_db->RollbackTrans();
    // A failed UpdateBatch keeps both pending changes, so they can be sent again or cancelled.
    QCOMPARE(batch.PendingChangeCount(), 2);
    QCOMPARE(counterSeenByOthers(QStringLiteral("A"), QStringLiteral("1")), 1);
    QCOMPARE(counterSeenByOthers(QStringLiteral("B"), QStringLiteral("2")), 99);
}

void TestQueryComponent::cancelBatchRestores()
{
    addSetting(QStringLiteral("A"), QStringLiteral("1"), 1);
    addSetting(QStringLiteral("B"), QStringLiteral("2"), 2);
    auto opened = openSettings(LockType::BatchOptimistic);
    TVXAdoQuery &batch = *opened;
    setCounter(batch, 10);
    // Last moves to B, which is deleted. The appended row C is then posted with only TABLENAME
    // set, adding a third pending change.
    batch.Last();
    batch.Delete();
    batch.Append();
    batch.FieldByName(QStringLiteral("TABLENAME")).setValue(QStringLiteral("C"));
    batch.Post();
    // CancelBatch drops all three pending changes: none remain, B is back, C is gone and A reads 1
    // again.
    batch.CancelBatch();
    QCOMPARE(batch.PendingChangeCount(), 0);
    QCOMPARE(batch.RecordCount(), 2);
    QVERIFY(batch.Locate(QStringLiteral("TABLENAME"), {QStringLiteral("A")}));
    QCOMPARE(batch.FieldByName(QStringLiteral("COUNTER")).AsInteger(), 1);
    QVERIFY(batch.Locate(QStringLiteral("TABLENAME"), {QStringLiteral("B")}));
}

// A ReadOnly query refuses Edit. Setting a field without Edit is refused with a different message,
// since the query is still browsing.
void TestQueryComponent::readOnlyQueryRefusesEdits()
{
    addSetting(QStringLiteral("A"), QStringLiteral("1"), 1);
    auto opened = openSettings(LockType::ReadOnly);
    TVXAdoQuery &query = *opened;
    QCOMPARE(errorOf([&] { query.Edit(); }), QStringLiteral("Cannot modify a read-only dataset"));
    QCOMPARE(errorOf([&] { query.FieldByName(QStringLiteral("COUNTER")).setValue(2); }),
             QStringLiteral("Dataset not in edit or insert mode"));
}

// The result joins TB with FIELDCOUNTERS; ON 1 = 0 gives TB's rows with a NULL COUNTER. Edit is
// refused because a row cannot be traced back to a single table.
void TestQueryComponent::severalTablesCannotBeEdited()
{
    addBookingRow(1, DayStart(QDate::currentDate()), 50, QStringLiteral("x"));
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setLockType(LockType::Optimistic);
    query.setSQL(QStringLiteral(
            "SELECT TB.*, FIELDCOUNTERS.COUNTER FROM TB LEFT JOIN FIELDCOUNTERS ON 1 = 0"));
    query.Open();
    QCOMPARE(errorOf([&] { query.Edit(); }),
             QStringLiteral("Insufficient base table information for updating or refreshing"));
}

// Opening a statement that returns no rows is an error and leaves the query closed. For an unknown
// table only the presence of an error is checked.
void TestQueryComponent::openOfAStatementWithoutRows()
{
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setSQL(QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = 1 WHERE 1 = 0"));
    QCOMPARE(errorOf([&] { query.Open(); }),
             QStringLiteral("CommandText does not return a result set"));
    QVERIFY(!query.Active());
    query.setSQL(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
    QVERIFY(!errorOf([&] { query.Open(); }).isEmpty());
}

void TestQueryComponent::detailOfAnEmptyMasterHasNoRows()
{
    // The TB row with IDNR 1 exists, so the empty detail below is due to the missing master row,
    // not to missing data.
    addBookingRow(1, DayStart(QDate::currentDate()), 50, QStringLiteral("x"));
    TVXAdoQuery books;
    books.setConnection(m_db.get());
    books.setSQL(QStringLiteral("SELECT * FROM TIDBDATA"));
    books.Open();
    QVERIFY(books.IsEmpty());
    TVXAdoQuery bookings;
    bookings.setConnection(m_db.get());
    bookings.setMasterSource(&books);
    // :TIDBOKNR is never set with setParameter; with a master source it comes from the master's
    // current row, and here there is none.
    bookings.setSQL(QStringLiteral("SELECT * FROM TB WHERE IDNR = :TIDBOKNR"));
    bookings.Open();
    QVERIFY(bookings.Active());
    QVERIFY(bookings.IsEmpty());
    QVERIFY(bookings.Eof());
    // With no master row, ExecSQL of the detail's SELECT changes nothing and returns 0.
    QCOMPARE(bookings.ExecSQL(), 0);
}

void TestQueryComponent::detailFollowsItsMaster()
{
    // One setup query on the other connection, given a new statement before each ExecSQL.
    TVXAdoQuery setup;
    setup.setConnection(m_other.get());
    setup.setSQL(QStringLiteral(
            "INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (1, 'Dr A', 'F')"));
    setup.ExecSQL();
    setup.setSQL(QStringLiteral(
            "INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (2, 'Dr B', 'F')"));
    setup.ExecSQL();
    const QDateTime today = DayStart(QDate::currentDate());
    addBookingRow(1, today, 50, QStringLiteral("a1"));
    addBookingRow(2, today, 50, QStringLiteral("b1"));
    addBookingRow(2, today, 52, QStringLiteral("b2"));

    TVXAdoQuery books;
    books.setConnection(m_db.get());
    books.setSQL(QStringLiteral("SELECT * FROM TIDBDATA ORDER BY TIDBOKNR"));
    TVXAdoQuery bookings;
    bookings.setConnection(m_db.get());
    bookings.setMasterSource(&books);
    bookings.setSQL(QStringLiteral("SELECT * FROM TB WHERE IDNR = :tidboknr ORDER BY PERIOD"));
    // The master opens first, so the detail's first Open reads the bookings of TIDBOKNR 1: one
    // row.
    books.Open();
    bookings.Open();
    QCOMPARE(bookings.RecordCount(), 1);
    // Moving the master runs the detail again for TIDBOKNR 2 without any call on bookings: two
    // rows, b1 first by PERIOD.
    books.Next();
    QCOMPARE(bookings.RecordCount(), 2);
    QCOMPARE(bookings.FieldByName(QStringLiteral("BTEXT")).AsString(), QStringLiteral("b1"));
    books.Close();
    // Closing the master leaves the detail without rows.
    QVERIFY(bookings.IsEmpty());
}

void TestQueryComponent::filterLeavesRowsOut()
{
    for (int i = 1; i <= 5; ++i)
        addSetting(QStringLiteral("F"), QString::number(i), i);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setSQL(QStringLiteral("SELECT * FROM FIELDCOUNTERS ORDER BY COUNTER"));
    // The filter is called with each row read and keeps the row when it returns true: here COUNTER
    // 1, 3 and 5.
    query.setOnFilterRecord([](TVXAdoQuery &row) {
        return row.FieldByName(QStringLiteral("COUNTER")).AsInteger() % 2 == 1;
    });
    query.Open();
    QCOMPARE(query.RecordCount(), 3);
    // The new filter applies from the next Open.
    query.Close();
    query.setOnFilterRecord([](TVXAdoQuery &row) {
        // An exception from the filter ends the read: rows 1 and 2 are kept, 4 and 5 are never
        // reached, and Open does not throw; the error text goes to a message box instead.
        if (row.FieldByName(QStringLiteral("COUNTER")).AsInteger() == 3)
            throw SuiteError(QStringLiteral("filter failed"));
        return true;
    });
    query.Open();
    QCOMPARE(query.RecordCount(), 2);
    QCOMPARE(m_boxes->lastText(), QStringLiteral("filter failed"));
}

// Rows past the limit are never fetched, and the statement left early is done with: it runs
// again as prepared, and the connection writes after it.
void TestQueryComponent::maxRecordsEndsTheRead()
{
    for (int i = 1; i <= 5; ++i)
        addSetting(QStringLiteral("F"), QString::number(i), i);
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    query.setSQL(
            QStringLiteral("SELECT * FROM FIELDCOUNTERS WHERE TABLENAME = :t ORDER BY COUNTER"));
    query.setParameter(QStringLiteral("t"), QStringLiteral("F"));
    // Limit of two rows: COUNTER 1 and 2 are kept, and Last stops on 2.
    query.setMaxRecords(2);
    query.Open();
    QCOMPARE(query.RecordCount(), 2);
    query.Last();
    QCOMPARE(query.FieldByName(QStringLiteral("COUNTER")).AsInteger(), 2);
    query.Close();
    // The limit counts the rows kept, not those the filter turned down.
    query.setOnFilterRecord([](TVXAdoQuery &row) {
        // With the odd-number filter, COUNTER 2 is turned down and not counted, so the two rows
        // kept are 1 and 3.
        return row.FieldByName(QStringLiteral("COUNTER")).AsInteger() % 2 == 1;
    });
    query.Open();
    QCOMPARE(query.RecordCount(), 2);
    query.Last();
    QCOMPARE(query.FieldByName(QStringLiteral("COUNTER")).AsInteger(), 3);
    query.Close();
    query.setOnFilterRecord({});
    // The limit is removed with 0, and an empty filter: all five rows come back.
    query.setMaxRecords(0);
    query.Open();
    QCOMPARE(query.RecordCount(), 5);
    query.Close();
    // The write goes through m_db, whose reads were cut short; 9 read by the other connection
    // after CommitTrans shows it went through.
    m_db->BeginWriteTrans();
    QCOMPARE(ExecStatement(
                     m_db.get(),
                     QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = 9 WHERE FIELDNAME = '5'")),
             1);
    m_db->CommitTrans();
    QCOMPARE(counterSeenByOthers(QStringLiteral("F"), QStringLiteral("5")), 9);
}

// Otherwise PostgreSQL plans each of a kept statement's first five runs anew: the first patients
// after a start would wait for it.
void TestQueryComponent::serverPlansAPreparedStatementOnce()
{
    // A check of the server's own session setting; other backends skip.
    if (m_backend != TestBackend::PostgreSQL)
        QSKIP("a setting of PostgreSQL's own sessions");
    TVXAdoQuery query;
    query.setConnection(m_db.get());
    // current_setting reports the session's value, which the kiosk's connection must have set to
    // force_generic_plan.
    query.setSQL(QStringLiteral("SELECT current_setting('plan_cache_mode') AS MODE"));
    query.Open();
    QCOMPARE(query.FieldByName(QStringLiteral("MODE")).AsString(),
             QStringLiteral("force_generic_plan"));
}

void TestQueryComponent::serverSessionSettings_data()
{
    // lockTimeoutMs goes to setStatementLimits together with a statement timeout of 4500;
    // lockTimeoutSet is the lock_timeout that pg_settings should then report, in milliseconds.
    QTest::addColumn<int>("lockTimeoutMs");
    QTest::addColumn<QString>("lockTimeoutSet");
    // 2500 is taken by the server and reported back as "2500".
    QTest::newRow("limits the server takes") << 2500 << QStringLiteral("2500");
    // The server refuses the whole connection for one setting it does not take: the kiosk gets
    // in all the same, with the server's own value for that one and every other setting made.
    QTest::newRow("a limit the server refuses") << -1 << QStringLiteral("0");
}

// The kiosk's zone, limits and plans hold for the whole session.
void TestQueryComponent::serverSessionSettings()
{
    if (m_backend != TestBackend::PostgreSQL)
        QSKIP("settings of PostgreSQL's own sessions");
    QFETCH(int, lockTimeoutMs);
    QFETCH(QString, lockTimeoutSet);
    // A connection of its own, given its limits and connection string before Open, so each case
    // sees the settings made as it connects.
    SqlConnection session(QStringLiteral("Settings"));
    session.setStatementLimits({lockTimeoutMs, 4500});
    session.setConnectionString(m_databases.connectionString(m_backend));
    session.Open();
    TVXAdoQuery query;
    query.setConnection(&session);
    query.setSQL(QStringLiteral("SELECT name AS NAME, setting AS SETTING FROM pg_settings WHERE "
                                "name IN ('TimeZone', 'lock_timeout', 'statement_timeout', "
                                "'plan_cache_mode')"));
    query.Open();
    QMap<QString, QString> settings;
    // Each pg_settings row is stored in a map by name, so the checks below do not depend on row
    // order.
    for (; !query.Eof(); query.Next())
        settings.insert(query.FieldByName(QStringLiteral("NAME")).AsString(),
                        query.FieldByName(QStringLiteral("SETTING")).AsString());
    // The session zone equals the system's zone id, so the server and the kiosk share one zone.
    QCOMPARE(settings.value(QStringLiteral("TimeZone")),
             QString::fromLatin1(QTimeZone::systemTimeZoneId()));
    QCOMPARE(settings.value(QStringLiteral("lock_timeout")), lockTimeoutSet);
    // statement_timeout is 4500 in both rows, so a refused lock timeout still leaves the other
    // settings in place.
    QCOMPARE(settings.value(QStringLiteral("statement_timeout")), QStringLiteral("4500"));
    QCOMPARE(settings.value(QStringLiteral("plan_cache_mode")),
             QStringLiteral("force_generic_plan"));
}

void TestQueryComponent::openQueryReportsAndKeepsTheTransaction()
{
    addSetting(QStringLiteral("A"), QStringLiteral("1"), 1);
    // The default query used by OpenQuery is made on m_db and is released again in cleanup.
    CreateDefaultQuery(m_db.get());
    const QString bad = QStringLiteral("SELECT * FROM NO_SUCH_TABLE");
    // A failed OpenQuery gives an empty handle; the result is tested as a bool here and used
    // through -> below.
    QVERIFY(!OpenQuery(bad, false));
    // The failure raised one error box whose text begins with the fixed Swedish lead-in, the
    // statement, "!" and two carriage returns.
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(m_boxes->boxes().first().kind, MessageKind::Error);
    QVERIFY(m_boxes->lastText().startsWith(QStringLiteral("Det gick inte att utföra SQL-frågan: ")
                                           + bad + QStringLiteral("!\r\r")));
    // The text is longer than lead-in plus statement, so the backend's own message follows the
    // carriage returns.
    QVERIFY(m_boxes->lastText().size()
            > QStringLiteral("Det gick inte att utföra SQL-frågan: !\r\r").size() + bad.size());
    // Even after the failure m_db is inside a transaction, which the test then ends itself.
    QVERIFY(m_db->InTransaction());
    m_db->RollbackTrans();

    auto editable = OpenQuery(QStringLiteral("SELECT * FROM FIELDCOUNTERS"), true);
    QVERIFY(editable);
    // The second argument picks the lock type: true gives Optimistic, false gives ReadOnly.
    QCOMPARE(editable->lockType(), LockType::Optimistic);
    editable->Edit();
    editable->FieldByName(QStringLiteral("COUNTER")).setValue(2);
    editable->Post();
    // CommitTrans ends the transaction that OpenQuery left open; only then does the other
    // connection read 2.
    m_db->CommitTrans();
    QCOMPARE(counterSeenByOthers(QStringLiteral("A"), QStringLiteral("1")), 2);
    auto readOnly = OpenQuery(QStringLiteral("SELECT * FROM FIELDCOUNTERS"), false);
    QVERIFY(readOnly);
    QCOMPARE(readOnly->lockType(), LockType::ReadOnly);
    // The read-only OpenQuery left a transaction open as well; it is rolled back so none is left
    // for cleanup.
    m_db->RollbackTrans();
}

// The connection keeps its handle and its write begin between statements: both must follow the
// connection through a close and an open, as after a server restart.
void TestQueryComponent::writeTransactionsSurviveAReopen()
{
    // Two rounds: begin a write transaction, insert, commit, close, then open again; the second
    // round proves the write begin still works on the reopened connection.
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(m_db->Connected());
        m_db->BeginWriteTrans();
        QCOMPARE(ExecStatement(m_db.get(),
                               QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, "
                                              "COUNTER) VALUES ('REOPEN', :f, 1)"),
                               {{QStringLiteral("f"), QString::number(round)}}),
                 1);
        m_db->CommitTrans();
        m_db->Close();
        QVERIFY(!m_db->Connected());
        // A closed connection refuses BeginTrans by throwing SuiteError rather than starting a
        // transaction.
        QVERIFY_THROWS_EXCEPTION(SuiteError, m_db->BeginTrans());
        m_db->Open();
    }
    // Both rounds' rows were committed, one before each close.
    QCOMPARE(counterSeenByOthers(QStringLiteral("REOPEN"), QStringLiteral("1")), 1);
    QCOMPARE(counterSeenByOthers(QStringLiteral("REOPEN"), QStringLiteral("2")), 1);
}

// Runs the test class under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestQueryComponent)
#include "test_query_component.moc"
