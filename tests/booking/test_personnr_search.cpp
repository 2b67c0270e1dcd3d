/*
 * Checks the search by keyed personal number on each backend: the plain statements Query2 and
 * wwQuery16, and their Indexed variants, are run side by side. Patients are written to KUNDER in
 * one transaction on the second connection and searched through queries prepared on the first. A
 * data-driven table fixes which keyed forms find which stored forms. Random patients and keyed
 * numbers from fixed seeds compare the plain and keyed searches number by number, also after
 * KUNDER has been changed under the keys. The last test drops the key objects, and the kiosk must
 * then fall back to the plain Query2 and warn.
 */
#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/time_model.h"
#include "database/sql_connection.h"
#include "database/sql_session.h"
#include "database/vx_ado_query.h"
#include "demo-db/schema_script.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <set>

// A keyed number finds the patients whose stored number has it where their form puts it: the date
// of birth where the date of birth is, never a run of digits elsewhere. The search through the
// table of keys finds exactly the patients the plain statements find, on every database, as
// KUNDER changes under it.
class TestPersonnrSearch : public QObject
{
    Q_OBJECT
private slots:
    // Global data: each test runs once per backend row, which init reads with QFETCH_GLOBAL.
    void initTestCase_data();
    void init();
    void cleanup();

    void storedAndKeyedForms_data();
    void storedAndKeyedForms();
    void sharedDateOfBirthFindsEveryForm();
    void randomNumbersFindTheSameThroughTheKeys();
    void piecesFollowChangesToPatients();
    void withoutTheTableTheKioskSearchesPlainly();

private:
    void addPatients(const QList<std::pair<int, QString>> &patients);
    std::set<int> patientsFound(const NamedQueryDefinition &definition, const QString &keyed);
    // The patients each statement finds for each number, side by side.
    void compareForNumbers(const QStringList &numbers);

    TestDatabases m_databases{QStringLiteral("personnr_search")};
    TestBackend m_backend = TestBackend::SQLite;
    std::unique_ptr<KioskDatabases> m_db;
};

void TestPersonnrSearch::initTestCase_data()
{
    TestDatabases::addBackendRows();
}

// Skips an unreachable backend; otherwise clears every table and opens fresh connections, so the
// key table starts empty along with KUNDER.
void TestPersonnrSearch::init()
{
    QFETCH_GLOBAL(TestBackend, backend);
    if (!m_databases.available(backend))
        QSKIP(qPrintable(m_databases.unavailableReason()));
    m_backend = backend;
    m_databases.clearTables(backend);
    m_db = std::make_unique<KioskDatabases>(m_databases, backend);
}

void TestPersonnrSearch::cleanup()
{
    m_db.reset();
}

// One prepared insert binds each patient by position inside one transaction. A null personnr is
// bound as a typed null QString, so the column gets NULL, kept apart from an empty string. The
// lambda returns the first error text, or an empty one on success, and a non-empty text fails the
// test.
void TestPersonnrSearch::addPatients(const QList<std::pair<int, QString>> &patients)
{
    SqlConnection &db = *m_db->database2;
    db.BeginTrans();
    const QString error = db.Run([patients](SqlSession &session) {
        QSqlQuery insert(session.database());
        if (!insert.prepare(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, "
                                           "EFTERNAMN) VALUES (?, ?, 'T', 'T')")))
            return insert.lastError().text();
        for (const auto &[number, personnr] : patients) {
            insert.bindValue(0, number);
            insert.bindValue(
                    1, personnr.isNull() ? QVariant(QMetaType(QMetaType::QString)) : personnr);
            if (!insert.exec())
                return insert.lastError().text();
        }
        return QString();
    });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    db.CommitTrans();
}

// Prepares a new query from the definition on the first connection, not one of the shared queries
// in m_db. datum and period are set to today and 0 before Open. The result is the set of PATIENTNR
// values, so neither order nor repeated rows count.
std::set<int> TestPersonnrSearch::patientsFound(const NamedQueryDefinition &definition,
                                                const QString &keyed)
{
    TVXAdoQuery query;
    PrepareNamedQuery(query, definition, m_db->database1.get());
    SetPersonnrSearch(query, keyed);
    query.setParameter(QStringLiteral("datum"), DayStart(QDate::currentDate()));
    query.setParameter(QStringLiteral("period"), 0);
    query.Open();
    std::set<int> found;
    for (; !query.Eof(); query.Next())
        found.insert(query.FieldByName(QStringLiteral("PATIENTNR")).AsInteger());
    return found;
}

void TestPersonnrSearch::compareForNumbers(const QStringList &numbers)
{
    // The keyed forms the keypad hands over are six digits, six-dash-four, or eight-dash-four.
    // Every generated number must take one of these forms before it is searched.
    static const QRegularExpression keyable(
            QStringLiteral("^([0-9]{6}|[0-9]{6}-[0-9]{4}|[0-9]{8}-[0-9]{4})$"));
    for (const QString &keyed : numbers) {
        QVERIFY2(keyable.match(keyed).hasMatch(), qPrintable(keyed));
        const std::set<int> plain = patientsFound(NamedQuerySql::Query2, keyed);
        const std::set<int> indexed = patientsFound(NamedQuerySql::Query2Indexed, keyed);
        // The message names the keyed number and how many patients each search found.
        if (plain != indexed)
            QFAIL(qPrintable(QStringLiteral("%1: the plain search finds %2 patients, the keys %3")
                                     .arg(keyed)
                                     .arg(plain.size())
                                     .arg(indexed.size())));
    }
}

// Each of six stored forms of one number is searched with seven keyed forms. Keyed in full, the
// number is found only where the stored form has the century. The short form and the date of birth
// 350919 find every form. Runs of digits that cross the date's fields (193509, 935091, 193722),
// and a different birth number, find nothing. The single rows below cover a date alone, a birth
// number that repeats the date, surrounding text, letters, too few digits, empty, null and an
// over-long value.
void TestPersonnrSearch::storedAndKeyedForms_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("keyed");
    QTest::addColumn<bool>("found");
    const QString full = QStringLiteral("19350919-3722");
    const QString date = QStringLiteral("350919");
    const QString shortForm = QStringLiteral("350919-3722");
    // century tells whether the number keyed in full can be matched against this form.
    struct Stored
    {
        const char *name;
        QString number;
        bool century;
    };
    // The forms a site may have stored one number in.
    const Stored forms[] = {
            {"full form", full, true},
            {"no dash", QStringLiteral("193509193722"), true},
            {"blanks around the dash", QStringLiteral("19350919 - 3722"), true},
            {"short form", shortForm, false},
            {"short form, plus of the over-hundreds", QStringLiteral("350919+3722"), false},
            {"short, no dash", QStringLiteral("3509193722"), false},
    };
    for (const Stored &form : forms) {
        QTest::addRow("%s, keyed in full", form.name) << form.number << full << form.century;
        QTest::addRow("%s, keyed short", form.name) << form.number << shortForm << true;
        QTest::addRow("%s, date of birth", form.name) << form.number << date << true;
        QTest::addRow("%s, year and month", form.name) << form.number << "193509" << false;
        QTest::addRow("%s, digits across month and day", form.name)
                << form.number << "935091" << false;
        QTest::addRow("%s, day and birth number", form.name) << form.number << "193722" << false;
        QTest::addRow("%s, another birth number", form.name)
                << form.number << QStringLiteral("19350919-3723") << false;
    }
    QTest::addRow("date of birth only, with century") << "19350919" << date << true;
    QTest::addRow("date of birth only") << date << date << true;
    // A stored date of birth alone cannot confirm a birth number, so the short form keyed against
    // it finds nothing.
    QTest::addRow("date of birth only, keyed short") << date << shortForm << false;
    // 121212 is the date of birth of 19121212-1212, so that number is found. In 195512241207 the
    // run 241207 lies across the day and the birth number, not at the date, so it is not found.
    QTest::addRow("birth number that reads as the date")
            << QStringLiteral("19121212-1212") << QStringLiteral("121212") << true;
    QTest::addRow("a date in the birth number is not the date of birth")
            << QStringLiteral("195512241207") << QStringLiteral("241207") << false;
    QTest::addRow("text around the number")
            << QStringLiteral("ref 19350919-3722 (ny)") << full << false;
    QTest::addRow("letters and digits") << QStringLiteral("AB350919CD") << date << false;
    QTest::addRow("too short") << QStringLiteral("35091") << date << false;
    // An empty string is stored as such; QString() below is bound as NULL by addPatients.
    QTest::addRow("empty") << QString(QLatin1String("")) << date << false;
    QTest::addRow("no number") << QString() << date << false;
    QTest::addRow("longer than any form") << QStringLiteral("0019350919-37220") << full << false;
}

// Stored values over 20 characters, such as the 22-character text row, are skipped outside SQLite
// because the column cannot hold them there. Patient 2 is a decoy that none of the keyed forms
// matches. Book 1 is open and has a booking today for patient 1, so the statements that read
// today's bookings can find patient 1 as well. All four statements must return the expected set.
void TestPersonnrSearch::storedAndKeyedForms()
{
    QFETCH(QString, stored);
    QFETCH(QString, keyed);
    QFETCH(bool, found);
    if (stored.size() > 20 && m_backend != TestBackend::SQLite)
        QSKIP("the column holds 20 characters");
    addPatients({{1, stored}, {2, QStringLiteral("19990101-0000")}});
    ExecStatement(m_db->database2.get(),
                  QStringLiteral("INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) "
                                 "VALUES (1, 'Dr Lind', 'F')"));
    ExecStatement(m_db->database2.get(),
                  QStringLiteral("INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, "
                                 "BOKLOPNR, TYP) VALUES (1, :d, 50, 2, 1, 1, '1')"),
                  {{QStringLiteral("d"), DayStart(QDate::currentDate())}});
    const std::set<int> expected = found ? std::set<int>{1} : std::set<int>{};
    QCOMPARE(patientsFound(NamedQuerySql::Query2, keyed), expected);
    QCOMPARE(patientsFound(NamedQuerySql::Query2Indexed, keyed), expected);
    QCOMPARE(patientsFound(NamedQuerySql::wwQuery16, keyed), expected);
    QCOMPARE(patientsFound(NamedQuerySql::wwQuery16Indexed, keyed), expected);
}

namespace {

// Returns count decimal digits drawn from rng.
QString digits(QRandomGenerator &rng, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + rng.bounded(10));
    return text;
}

// A personal number as some site might have stored it.
QString storedForm(QRandomGenerator &rng)
{
    // Few dates, so that numbers are shared and found in several forms.
    const QString date = QStringLiteral("19") + digits(rng, 1) + QString::number(rng.bounded(2))
                         + QStringLiteral("0") + QString::number(1 + rng.bounded(3));
    // date is 19, a digit, 0 or 1, then 0 and 1 to 3, for example 195102, and day is 10 to 12. So
    // full is eight digits such as 19510211, drawn from only 180 dates, and many patients share a
    // date of birth.
    const QString day = QStringLiteral("1") + QString::number(rng.bounded(3));
    // A four-digit birth number whose third digit is 0 or 1.
    const QString birth = digits(rng, 2) + QString::number(rng.bounded(2)) + digits(rng, 1);
    const QString full = date + day;
    // Three of the eight outcomes give the full dashed form. One each gives the short dashed, full
    // undashed, short with plus and full with blanks around the dash, and one gives 1 to 14 random
    // digits that match no form. From 19510211 and 4702 the forms are 510211-4702, 195102114702,
    // 510211+4702, 19510211 - 4702 and 19510211-4702.
    switch (rng.bounded(8)) {
    case 0:
        return full.mid(2) + QLatin1Char('-') + birth;
    case 1:
        return full + birth;
    case 2:
        return full.mid(2) + QLatin1Char('+') + birth;
    case 3:
        return full + QStringLiteral(" - ") + birth;
    case 4:
        return digits(rng, 1 + rng.bounded(14));
    default:
        return full + QLatin1Char('-') + birth;
    }
}

// A number as the keypad hands it over: taken from a stored one, or made up.
QString keyedForm(QRandomGenerator &rng, const QString &stored)
{
    // Blanks are removed and a plus becomes a dash, so 19510211 - 4702 becomes 19510211-4702 and
    // 510211+4702 becomes 510211-4702.
    QString plain = stored;
    plain.remove(QLatin1Char(' '));
    plain.replace(QLatin1Char('+'), QLatin1Char('-'));
    // One time in four, and for any stored text under six characters, a made-up full-form number
    // replaces it, so some keyed numbers may belong to nobody.
    if (rng.bounded(4) == 0 || plain.size() < 6)
        plain = QStringLiteral("19") + digits(rng, 6) + QLatin1Char('-') + digits(rng, 4);
    // An undashed run of twelve or more characters gets a dash before its last four, so
    // 195102114702 becomes 19510211-4702.
    if (!plain.contains(QLatin1Char('-')) && plain.size() >= 12)
        plain.insert(plain.size() - 4, QLatin1Char('-'));
    const qsizetype dash = plain.indexOf(QLatin1Char('-'));
    // Case 0 takes the digits before the dash, at most six, or the first six if there is no dash,
    // left-padded with zeros: 195102 from 19510211-4702, 510211 from 510211-4702. Case 1 takes
    // eleven characters from six before the dash, giving 510211-4702 from either. Case 2 takes
    // thirteen from eight before the dash. When the dash is not that far in, both fall back to the
    // first six characters.
    switch (rng.bounded(3)) {
    case 0:
        return plain.left(qMin<qsizetype>(6, dash < 0 ? 6 : dash)).rightJustified(6, u'0');
    case 1:
        return dash >= 6 ? plain.mid(dash - 6, 11) : plain.left(6);
    default:
        return dash >= 8 ? plain.mid(dash - 8, 13) : plain.left(6);
    }
}

// Consecutive patient numbers from first, each with its own random stored form.
QList<std::pair<int, QString>> randomPatients(QRandomGenerator &rng, int first, int count)
{
    QList<std::pair<int, QString>> patients;
    for (int i = 0; i < count; ++i)
        patients.append({first + i, storedForm(rng)});
    return patients;
}

// Each keyed number comes from a randomly picked patient, so one patient may be keyed several
// times and another never.
QStringList
randomNumbers(QRandomGenerator &rng, const QList<std::pair<int, QString>> &patients, int count)
{
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers.append(keyedForm(rng, patients.at(rng.bounded(int(patients.size()))).second));
    return numbers;
}

} // namespace

// Patients sharing a date of birth, each stored in a form of its own, are all found by it: the
// check-in then answers that several patients have that number.
void TestPersonnrSearch::sharedDateOfBirthFindsEveryForm()
{
    // Patients 1 to 4 hold 19800312 in the full, short, undashed and plus forms. Patient 5 is one
    // day later, and patient 6 has 0312 and 8003 but was born in 1978. So neither of the last two
    // has 800312 as a date of birth.
    addPatients({{1, QStringLiteral("19800312-1234")},
                 {2, QStringLiteral("800312-5678")},
                 {3, QStringLiteral("198003129990")},
                 {4, QStringLiteral("800312+4444")},
                 {5, QStringLiteral("19800313-1234")},
                 {6, QStringLiteral("19780312-8003")}});
    const std::set<int> expected{1, 2, 3, 4};
    QCOMPARE(patientsFound(NamedQuerySql::Query2, QStringLiteral("800312")), expected);
    QCOMPARE(patientsFound(NamedQuerySql::Query2Indexed, QStringLiteral("800312")), expected);
}

// 1500 patients and 3000 keyed numbers from a fixed seed, so the same numbers come back on every
// run. For each number, both statements must find the same set.
void TestPersonnrSearch::randomNumbersFindTheSameThroughTheKeys()
{
    QRandomGenerator rng(20261213);
    const QList<std::pair<int, QString>> patients = randomPatients(rng, 1, 1500);
    addPatients(patients);
    compareForNumbers(randomNumbers(rng, patients, 3000));
}

// The triggers keep the pieces as the staff's program adds, changes, renumbers and removes
// patients.
void TestPersonnrSearch::piecesFollowChangesToPatients()
{
    QRandomGenerator rng(4500);
    QList<std::pair<int, QString>> patients = randomPatients(rng, 1, 300);
    addPatients(patients);
    SqlConnection *db = m_db->database2.get();
    for (int i = 0; i < 100; ++i) {
        // The local list changes along with KUNDER, so keyed numbers drawn later come from the
        // current stored forms.
        auto &[number, personnr] = patients[rng.bounded(int(patients.size()))];
        personnr = storedForm(rng);
        ExecStatement(db,
                      QStringLiteral("UPDATE KUNDER SET PERSONNR = :p WHERE PATIENTNR = :n"),
                      {{QStringLiteral("p"), personnr}, {QStringLiteral("n"), number}});
    }
    // Renumbers patients 1 to 50 as 1001 to 1050. The delete below then removes 251 to 300 and
    // spares the renumbered ones, which lie above 1000.
    ExecStatement(db,
                  QStringLiteral("UPDATE KUNDER SET PATIENTNR = PATIENTNR + 1000 "
                                 "WHERE PATIENTNR <= 50"));
    ExecStatement(db,
                  QStringLiteral("DELETE FROM KUNDER WHERE PATIENTNR > 250 AND PATIENTNR < 1000"));
    // The local list still holds the removed patients' forms under their old numbers, so some
    // keyed numbers come from rows no longer in KUNDER, and both searches must agree on those too.
    // The new patients start at 2000, above every number used so far.
    const QList<std::pair<int, QString>> added = randomPatients(rng, 2000, 50);
    addPatients(added);
    compareForNumbers(randomNumbers(rng, patients + added, 1000));
}

// With the key table and its triggers in place, UsePersonnrSearch gives the shared Query2 SQL that
// names PERSONNRNYCKLAR. Once the key objects are dropped, it warns, puts back the plain Query2
// text, and the date of birth still finds the patient. A bare PERSONNRNYCKLAR table created
// afterwards is refused too, with a warning of its own.
void TestPersonnrSearch::withoutTheTableTheKioskSearchesPlainly()
{
    QVERIFY(PersonnrSearchIndexed(m_db->database1.get()));
    QVERIFY(UsePersonnrSearch(*m_db->queries, m_db->database1.get()));
    QVERIFY(m_db->queries->Query2->SQL().join(u' ').contains(QLatin1String("PERSONNRNYCKLAR")));

    addPatients({{1, QStringLiteral("19800312-1234")}});
    // The server's own driver reads function bodies as the script writes them.
    const std::unique_ptr<SqlConnection> schema
            = m_databases.open(m_backend == TestBackend::Odbc ? TestBackend::PostgreSQL : m_backend,
                               QStringLiteral("TestSchema"));
    demo::DropPersonnrSearch(*schema);
    // The guard runs however the test ends, even after an early return from a failed QVERIFY. It
    // drops first, so the bare table made at the end is gone before the search objects are created
    // again.
    const auto restore = qScopeGuard([&schema] {
        demo::DropPersonnrSearch(*schema);
        demo::CreatePersonnrSearch(*schema, schema->dialect());
    });
    QVERIFY(!PersonnrSearchIndexed(m_db->database1.get()));
    // ignoreMessage fails the test if this warning is not printed, and keeps it out of the output.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("every check-in reads all patients")));
    QVERIFY(!UsePersonnrSearch(*m_db->queries, m_db->database1.get()));
    // Query2 must hold exactly the plain statement again.
    QCOMPARE(m_db->queries->Query2->SQL(), NamedQuerySql::Query2.sql);
    TVXAdoQuery &query = *m_db->queries->Query2;
    SetPersonnrSearch(query, QStringLiteral("800312"));
    query.Open();
    QCOMPARE(query.RecordCount(), 1);
    query.Close();

    // The table alone, without the triggers that keep it in its present form (as a table of an
    // earlier form has), is not trusted.
    ExecStatement(m_db->database2.get(),
                  QStringLiteral("CREATE TABLE PERSONNRNYCKLAR (NYCKEL VARCHAR(13), "
                                 "PATIENTNR INTEGER)"));
    QVERIFY(!PersonnrSearchIndexed(m_db->database1.get()));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                                 "PERSONNRNYCKLAR is not kept in its present form.*apply "
                                 "schema/\\*-personnr-search\\.sql again")));
    QVERIFY(!UsePersonnrSearch(*m_db->queries, m_db->database1.get()));
}

QTEST_GUILESS_MAIN(TestPersonnrSearch)
#include "test_personnr_search.moc"
