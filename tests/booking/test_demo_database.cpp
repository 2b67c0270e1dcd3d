/*
 * Builds one SQLite demonstration database for all the test functions and checks what it holds:
 * patient numbers of both forms with valid check digits, book days that tile, "try" lines that
 * agree with the check-in booking query, preliminary booking codes, texts, settings and the
 * encrypted login. The last test runs the nuvo-demo-db program itself for its data-link file, its
 * exit codes and its help. initTestCase must run first: it makes the cipher, opens the connection
 * and fills the database, and every other function reads m_db, m_queries and m_summary.
 */
#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/time_model.h"
#include "core/suite_cipher.h"
#include "database/data_link_file.h"
#include "database/vx_ado_query.h"
#include "demo-db/demo_database.h"
#include "demo-db/personal_numbers.h"
#include "demo-db/schema_script.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The demonstration database built at 10:00 with 10-minute periods (current period 60).
class TestDemoDatabase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void personalNumbersCheckOut_data();
    void personalNumbersCheckOut();
    void everyPatientNumberChecksOut();
    void everyDayIsTiled();
    void rolesAreBookedAsPrinted();
    void preliminaryCodes();
    void textsSettingsAndLogin();
    void programWritesTheDataLinkFile();

private:
    // Returns the query already opened on the shared connection; the caller owns it through the
    // unique_ptr.
    std::unique_ptr<TVXAdoQuery> open(const QString &sql);

    TestDatabases m_databases{QStringLiteral("demo_database")};
    std::unique_ptr<SqlConnection> m_db;
    std::unique_ptr<NamedQueries> m_queries;
    demo::DemoSummary m_summary;
    // The date follows the real day, so expected dates, such as the oldest booked day, are taken
    // relative to it.
    const QDateTime m_now{QDate::currentDate(), QTime(10, 0)};
};

void TestDemoDatabase::initTestCase()
{
    // The suite cipher is made before the database is filled and before DecryptString reads back
    // the login.
    CreateSuiteCipher(SuiteKey());
    m_db = m_databases.open(TestBackend::SQLite, QStringLiteral("Demo"));
    demo::DemoOptions options;
    options.now = m_now;
    // Enough patients for days further back than the ones written row by row.
    options.patients = 3000;
    m_summary = demo::FillDemoDatabase(*m_db, options);
    // Both connections the named queries take are the same SQLite connection here.
    m_queries = std::make_unique<NamedQueries>(m_db.get(), m_db.get());
}

std::unique_ptr<TVXAdoQuery> TestDemoDatabase::open(const QString &sql)
{
    auto query = std::make_unique<TVXAdoQuery>();
    query->setConnection(m_db.get());
    query->setSQL(sql);
    query->Open();
    return query;
}

void TestDemoDatabase::personalNumbersCheckOut_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("valid");
    QTest::addRow("long form") << demo::PersonalNumber(QDate(1980, 3, 12), 123) << true;
    QTest::addRow("short form") << demo::ShortPersonalNumber(QDate(1952, 11, 3), 957) << true;
    // Two numbers that differ only in the last digit, one accepted and one refused, so the check
    // digit itself is tested.
    QTest::addRow("a known number") << QStringLiteral("19811218-9876") << true;
    QTest::addRow("wrong check digit") << QStringLiteral("19811218-9875") << false;
    QTest::addRow("too short") << QStringLiteral("811218-987") << false;
}

void TestDemoDatabase::personalNumbersCheckOut()
{
    QFETCH(QString, number);
    QFETCH(bool, valid);
    QCOMPARE(demo::HasValidCheckDigit(number), valid);
}

void TestDemoDatabase::everyPatientNumberChecksOut()
{
    auto patients = open(QStringLiteral("SELECT PERSONNR FROM KUNDER"));
    // The row count must equal the patient count that FillDemoDatabase reported.
    QCOMPARE(patients->RecordCount(), m_summary.patients);
    // This takes eight or six digits before the dash and four after it. The short form is 11
    // characters long, which is what shortForms counts.
    static const QRegularExpression form(QStringLiteral("^(\\d{8}|\\d{6})-\\d{4}$"));
    int shortForms = 0;
    for (; !patients->Eof(); patients->Next()) {
        const QString number = patients->FieldByName(QStringLiteral("PERSONNR")).AsString();
        QVERIFY2(form.match(number).hasMatch() && demo::HasValidCheckDigit(number),
                 qPrintable(number));
        shortForms += number.size() == 11 ? 1 : 0;
    }
    // At least one short-form number must be present, so both forms are covered.
    QVERIFY(shortForms > 0);
}

void TestDemoDatabase::everyDayIsTiled()
{
    auto rows = open(QStringLiteral(
            "SELECT IDNR, DATUM, PERIOD, NRPERIODS, STATUS FROM TB ORDER BY IDNR, DATUM, PERIOD"));
    QCOMPARE(rows->RecordCount(), m_summary.bookingRows);
    // day holds the IDNR/DATUM key of the previous row, and next holds the period where the
    // following row with that key must start. The first row of each new key is not compared.
    QString day;
    int next = -1;
    int free = 0;
    for (; !rows->Eof(); rows->Next()) {
        const QString key = rows->FieldByName(QStringLiteral("IDNR")).AsString() + QLatin1Char('/')
                            + rows->FieldByName(QStringLiteral("DATUM")).AsString();
        const int period = rows->FieldByName(QStringLiteral("PERIOD")).AsInteger();
        // Example: after a row at 28 of length 4, next is 32, so a following row of the same day
        // at 32 passes, and one at 31 or 33 fails.
        if (key == day)
            QVERIFY2(period == next,
                     qPrintable(QStringLiteral("%1 gap or overlap at %2").arg(key).arg(period)));
        QVERIFY(period > 0);
        day = key;
        next = period + rows->FieldByName(QStringLiteral("NRPERIODS")).AsInteger();
        free += rows->FieldByName(QStringLiteral("STATUS")).AsInteger() == 0 ? 1 : 0;
    }
    // At least one free row (status 0) must exist somewhere in TB.
    QVERIFY(free > 0);
    auto oldest = open(QStringLiteral("SELECT MIN(DATUM) AS FIRSTDAY FROM TB"));
    // The oldest day in TB must be exactly ten days before m_now's date.
    QCOMPARE(oldest->FieldByName(QStringLiteral("FIRSTDAY")).AsDateTime().date(),
             m_now.date().addDays(-10));
    // Every BOKLOPNR above 0 must be the PATIENTNR of an existing patient.
    auto strangers = open(QStringLiteral("SELECT BOKLOPNR FROM TB WHERE BOKLOPNR > 0 "
                                         "AND BOKLOPNR NOT IN (SELECT PATIENTNR FROM KUNDER)"));
    QCOMPARE(strangers->RecordCount(), 0);
}

// Every "try" line with a booking names the patient's next booking today, as the check-in's
// booking query sees it.
void TestDemoDatabase::rolesAreBookedAsPrinted()
{
    // This captures the personal number, the clock time, the quoted booking text and the rest of
    // the line. Lines that do not match are skipped and not counted.
    static const QRegularExpression line(QStringLiteral(
            "^(\\S+)\\s+\\S+ \\S+, (\\d\\d:\\d\\d) \\(\\d+ min\\) in \"(.+)\": (.*)$"));
    int checked = 0;
    for (const QString &text : std::as_const(m_summary.tryLines)) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        TVXAdoQuery &query = *m_queries->wwQuery16;
        // The shared query is closed before its search and parameters change, then opened again
        // for each line.
        query.Close();
        SetPersonnrSearch(query, match.captured(1));
        query.setParameter(QStringLiteral("datum"), DayStart(m_now.date()));
        query.setParameter(QStringLiteral("period"), 0);
        query.Open();
        // A line that says the booking is in a closed book expects the query to find nothing.
        const bool closedBook
                = match.captured(4).startsWith(QLatin1String("booked in a closed book"));
        if (closedBook) {
            QVERIFY2(query.IsEmpty(), qPrintable(text));
            ++checked;
            continue;
        }
        QVERIFY2(!query.IsEmpty(), qPrintable(text));
        bool found = false;
        // This is the patient of the first record. Every further record must have the same
        // patient, so the search hits exactly one patient.
        const int patient = query.FieldByName(QStringLiteral("PATIENTNR")).AsInteger();
        for (; !query.Eof(); query.Next()) {
            QCOMPARE(query.FieldByName(QStringLiteral("PATIENTNR")).AsInteger(),
                     patient); // one patient only
            // The line is satisfied when any record has both the clock text of its PERIOD, at
            // 10-minute periods, and the quoted booking text.
            found |= PeriodClockText(query.FieldByName(QStringLiteral("PERIOD")).AsInteger(), 10)
                             == match.captured(2)
                     && query.FieldByName(QStringLiteral("TIDBOKBEN")).AsString()
                                == match.captured(3);
        }
        QVERIFY2(found, qPrintable(text));
        ++checked;
    }
    // Exactly nine try lines must match the pattern and be checked.
    QCOMPARE(checked, 9);
}

void TestDemoDatabase::preliminaryCodes()
{
    const QList<std::pair<QString, int>> codes = {{QStringLiteral("1234"), 3},
                                                  {QStringLiteral("5678"), 2},
                                                  {QStringLiteral("4321"), 0},
                                                  {QStringLiteral("2468"), 1},
                                                  {QStringLiteral("3579"), 1},
                                                  {QStringLiteral("8642"), 1},
                                                  {QStringLiteral("1357"), 1}};
    // Each code must give exactly the listed number of records from QGETPRELBOK. Code 4321 gives
    // none, yet the plain select below finds one row for it, so the query leaves out a row that
    // exists.
    for (const auto &[code, free] : codes) {
        TVXAdoQuery &query = *m_queries->QGETPRELBOK;
        query.Close();
        query.setParameter(QStringLiteral("usercode"), code);
        query.Open();
        QVERIFY2(query.RecordCount() == free, qPrintable(code));
    }
    auto all = open(QStringLiteral("SELECT * FROM PRELBOKNINGAR WHERE USERCODE = '4321'"));
    QCOMPARE(all->RecordCount(), 1);
}

void TestDemoDatabase::textsSettingsAndLogin()
{
    // The period length read from the settings must be the 10 minutes the demo is built with.
    QCOMPARE(ReadPeriodLength(*m_queries->wwQuery17), 10);
    // Text types 1 to 3 must each have exactly one active text, and that text is RTF.
    for (int type = 1; type <= 3; ++type) {
        auto text = open(
                QStringLiteral("SELECT * FROM ZENTRATEXTER WHERE TEXTTYP = %1 AND AKTIV = 'T'")
                        .arg(type));
        QCOMPARE(text->RecordCount(), 1);
        QVERIFY(text->FieldByName(QStringLiteral("RICHEDITTEXT"))
                        .AsString()
                        .startsWith(QLatin1String("{\\rtf1\\ansi")));
    }
    // The type 3 text must carry the %min% placeholder.
    auto delay = open(QStringLiteral("SELECT * FROM ZENTRATEXTER WHERE TEXTTYP = 3"));
    QVERIFY(delay->FieldByName(QStringLiteral("RICHEDITTEXT"))
                    .AsString()
                    .contains(QLatin1String("%min%")));
    auto lines = open(QStringLiteral("SELECT * FROM TIDKORT WHERE TIDBOK = 1"));
    QCOMPARE(lines->RecordCount(), 20);
    auto templates = open(QStringLiteral("SELECT * FROM KVITTOMALLAR WHERE TIDBOKNR = 1"));
    QVERIFY(templates->FieldByName(QStringLiteral("KVITTOTEXT"))
                    .AsString()
                    .contains(QLatin1String("%datumtid%")));
    auto login = open(QStringLiteral("SELECT * FROM VELTRIXUSER"));
    QCOMPARE(DecryptString(login->FieldByName(QStringLiteral("VXUSERNAME")).AsString()),
             demo::DemoLoginUser());
    QCOMPARE(DecryptString(login->FieldByName(QStringLiteral("VXPASSWORD")).AsString()),
             demo::DemoLoginPassword());
    // The TIMEOUT setting for the texts is stored as a counter row in FIELDCOUNTERS.
    auto settings = open(QStringLiteral("SELECT * FROM FIELDCOUNTERS WHERE TABLENAME = "
                                        "'ZENTRATEXTSETTINGS' AND FIELDNAME = 'TIMEOUT'"));
    QCOMPARE(settings->FieldByName(QStringLiteral("COUNTER")).AsInteger(), 10);
}

void TestDemoDatabase::programWritesTheDataLinkFile()
{
    const QString program = QStringLiteral(NUVO_BINARY_DIR "/bin/nuvo-demo-db");
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("demo.sqlite"));
    const QString links = folder.filePath(QStringLiteral("Data Links"));
    // One QProcess is used for every run; each start comes after the previous run has finished.
    QProcess run;
    run.start(program,
              {QStringLiteral("--sqlite"),
               file,
               QStringLiteral("--data-links"),
               links,
               QStringLiteral("--patients"),
               QStringLiteral("50")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    QVERIFY2(out.contains(QLatin1String("Try at the kiosk:")), qPrintable(out));
    // The data-link file is written as demo.udl inside the given folder and names the SQLite file
    // as its data source.
    QCOMPARE(ReadDataLinkProvider(links + QStringLiteral("/demo.udl")),
             QStringLiteral("SQLite;Data Source=") + file);

    run.start(program, {QStringLiteral("--sqlite"), file});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 1); // an existing database is not overwritten
    // Giving both --sqlite and --postgres is refused with exit code 1.
    run.start(program,
              {QStringLiteral("--sqlite"),
               file,
               QStringLiteral("--postgres"),
               QStringLiteral("host=x")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 1);
    // --help exits with 0, and its output lists the --patients option.
    run.start(program, {QStringLiteral("--help")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(run.readAllStandardOutput().contains("--patients"));
}

QTEST_GUILESS_MAIN(TestDemoDatabase)
#include "test_demo_database.moc"
