#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/time_model.h"
#include "demo-db/schema_script.h"
#include "suite/sql_connection.h"
#include "suite/sql_session.h"
#include "suite/vx_ado_query.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <set>

// The search by personal number through the table of keyable pieces finds exactly the patients
// the plain LIKE '%number%' finds, on every database, as KUNDER changes under it.
class TestPersonnrSearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void storedAndKeyedForms_data();
    void storedAndKeyedForms();
    void randomNumbersFindWhatLikeFinds();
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

std::set<int> TestPersonnrSearch::patientsFound(const NamedQueryDefinition &definition,
                                                const QString &keyed)
{
    TVXAdoQuery query;
    PrepareNamedQuery(query, definition, m_db->database1.get());
    query.setParameter(QStringLiteral("personnr"),
                       QString(QLatin1Char('%') + keyed + QLatin1Char('%')));
    query.setParameter(QStringLiteral("nyckel"), PersonnrSearchKey(keyed));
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
    static const QRegularExpression keyable(
            QStringLiteral("^([0-9]{6}|[0-9]{6}-[0-9]{4}|[0-9]{8}-[0-9]{4})$"));
    for (const QString &keyed : numbers) {
        QVERIFY2(keyable.match(keyed).hasMatch(), qPrintable(keyed));
        const std::set<int> plain = patientsFound(NamedQuerySql::Query2, keyed);
        const std::set<int> indexed = patientsFound(NamedQuerySql::Query2Indexed, keyed);
        if (plain != indexed)
            QFAIL(qPrintable(QStringLiteral("%1: LIKE finds %2 patients, the pieces %3")
                                     .arg(keyed)
                                     .arg(plain.size())
                                     .arg(indexed.size())));
    }
}

void TestPersonnrSearch::storedAndKeyedForms_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("keyed");
    QTest::addColumn<bool>("found");
    const QString full = QStringLiteral("19800312-1234");
    QTest::addRow("full form, keyed in full") << full << full << true;
    QTest::addRow("full form, keyed short") << full << QStringLiteral("800312-1234") << true;
    QTest::addRow("full form, date of birth") << full << QStringLiteral("800312") << true;
    QTest::addRow("full form, century and date") << full << QStringLiteral("198003") << true;
    QTest::addRow("full form, another number") << full << QStringLiteral("19800312-1235") << false;
    QTest::addRow("full form, date across the dash") << full << QStringLiteral("312123") << false;
    QTest::addRow("short form, keyed short")
            << QStringLiteral("800312-1234") << QStringLiteral("800312-1234") << true;
    QTest::addRow("short form, keyed in full") << QStringLiteral("800312-1234") << full << false;
    QTest::addRow("short form, date of birth")
            << QStringLiteral("800312-1234") << QStringLiteral("800312") << true;
    QTest::addRow("no dash, keyed in full") << QStringLiteral("198003121234") << full << false;
    QTest::addRow("no dash, digits after the date")
            << QStringLiteral("198003121234") << QStringLiteral("121234") << true;
    QTest::addRow("plus of the over-hundreds, keyed with dash")
            << QStringLiteral("800312+1234") << QStringLiteral("800312-1234") << false;
    QTest::addRow("plus of the over-hundreds, date of birth")
            << QStringLiteral("800312+1234") << QStringLiteral("800312") << true;
    QTest::addRow("blanks around the dash")
            << QStringLiteral("19800312 - 1234") << QStringLiteral("800312") << true;
    QTest::addRow("blanks around the dash, keyed in full")
            << QStringLiteral("19800312 - 1234") << full << false;
    QTest::addRow("text around the number")
            << QStringLiteral("ref 19800312-1234 (ny)") << full << true;
    QTest::addRow("letters and digits")
            << QStringLiteral("AB800312CD") << QStringLiteral("800312") << true;
    QTest::addRow("date found twice")
            << QStringLiteral("19121212-1212") << QStringLiteral("121212") << true;
    QTest::addRow("birth number holds the date")
            << QStringLiteral("19800312-8003") << QStringLiteral("800312") << true;
    QTest::addRow("too short") << QStringLiteral("80031") << QStringLiteral("800312") << false;
    QTest::addRow("empty") << QString(QLatin1String("")) << QStringLiteral("800312") << false;
    QTest::addRow("no number") << QString() << QStringLiteral("800312") << false;
    QTest::addRow("longer than the column would take")
            << QStringLiteral("0019800312-12340") << full << true;
}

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
    const QString day = QStringLiteral("1") + QString::number(rng.bounded(3));
    const QString birth = digits(rng, 2) + QString::number(rng.bounded(2)) + digits(rng, 1);
    const QString full = date + day;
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
    QString plain = stored;
    plain.remove(QLatin1Char(' '));
    plain.replace(QLatin1Char('+'), QLatin1Char('-'));
    if (rng.bounded(4) == 0 || plain.size() < 6)
        plain = QStringLiteral("19") + digits(rng, 6) + QLatin1Char('-') + digits(rng, 4);
    if (!plain.contains(QLatin1Char('-')) && plain.size() >= 12)
        plain.insert(plain.size() - 4, QLatin1Char('-'));
    const qsizetype dash = plain.indexOf(QLatin1Char('-'));
    switch (rng.bounded(3)) {
    case 0:
        return plain.left(qMin<qsizetype>(6, dash < 0 ? 6 : dash)).rightJustified(6, u'0');
    case 1:
        return dash >= 6 ? plain.mid(dash - 6, 11) : plain.left(6);
    default:
        return dash >= 8 ? plain.mid(dash - 8, 13) : plain.left(6);
    }
}

QList<std::pair<int, QString>> randomPatients(QRandomGenerator &rng, int first, int count)
{
    QList<std::pair<int, QString>> patients;
    for (int i = 0; i < count; ++i)
        patients.append({first + i, storedForm(rng)});
    return patients;
}

QStringList
randomNumbers(QRandomGenerator &rng, const QList<std::pair<int, QString>> &patients, int count)
{
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers.append(keyedForm(rng, patients.at(rng.bounded(int(patients.size()))).second));
    return numbers;
}

} // namespace

void TestPersonnrSearch::randomNumbersFindWhatLikeFinds()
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
        auto &[number, personnr] = patients[rng.bounded(int(patients.size()))];
        personnr = storedForm(rng);
        ExecStatement(db,
                      QStringLiteral("UPDATE KUNDER SET PERSONNR = :p WHERE PATIENTNR = :n"),
                      {{QStringLiteral("p"), personnr}, {QStringLiteral("n"), number}});
    }
    ExecStatement(db,
                  QStringLiteral("UPDATE KUNDER SET PATIENTNR = PATIENTNR + 1000 "
                                 "WHERE PATIENTNR <= 50"));
    ExecStatement(db,
                  QStringLiteral("DELETE FROM KUNDER WHERE PATIENTNR > 250 AND PATIENTNR < 1000"));
    const QList<std::pair<int, QString>> added = randomPatients(rng, 2000, 50);
    addPatients(added);
    compareForNumbers(randomNumbers(rng, patients + added, 1000));
}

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
    const auto restore = qScopeGuard([&schema] {
        demo::DropPersonnrSearch(*schema);
        demo::CreatePersonnrSearch(*schema, schema->dialect());
    });
    QVERIFY(!PersonnrSearchIndexed(m_db->database1.get()));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("every check-in reads all patients")));
    QVERIFY(!UsePersonnrSearch(*m_db->queries, m_db->database1.get()));
    QCOMPARE(m_db->queries->Query2->SQL(), NamedQuerySql::Query2.sql);
    TVXAdoQuery &query = *m_db->queries->Query2;
    query.setParameter(QStringLiteral("personnr"), QStringLiteral("%800312%"));
    query.Open();
    QCOMPARE(query.RecordCount(), 1);
    query.Close();

    // The table alone, without the triggers that keep it, is not trusted.
    ExecStatement(m_db->database2.get(),
                  QStringLiteral("CREATE TABLE PERSONNRNYCKLAR (NYCKEL VARCHAR(13), "
                                 "PATIENTNR INTEGER)"));
    QVERIFY(!PersonnrSearchIndexed(m_db->database1.get()));
}

QTEST_GUILESS_MAIN(TestPersonnrSearch)
#include "test_personnr_search.moc"
