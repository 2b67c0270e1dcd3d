#include "support/lock_holder.h"
#include "support/test_databases.h"

#include "database/sql_connection.h"
#include "database/sql_session.h"
#include "database/vx_ado_query.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

namespace {

// A staff workstation editing the booking at period 60 (on SQLite: holding the database's write
// lock), and the kiosk writing the same row.
const QString kStaffEdit = QStringLiteral("UPDATE TB SET BTEXT = 'staff' WHERE PERIOD = 60");
const QString kKioskEdit = QStringLiteral("UPDATE TB SET BTEXT = 'kiosk' WHERE PERIOD = 60");
const QString kStillExecuting
        = QStringLiteral("Operation cannot be performed while executing asynchronously.");

// The kiosk gives up long before the staff's lock is let go or the server's own limits end the
// wait: the database keeps it waiting as a stopped server would.
constexpr StatementLimits kShortDeadline{3000, 5000, 400};

} // namespace

Q_DECLARE_METATYPE(DatabaseAnswer)

// A database that keeps the kiosk waiting, on every database the kiosk runs on: the kiosk's own
// deadline ends the wait while the event loop runs on, the connection is set aside and nothing
// of its transaction is kept, and it is used again once the server answers.
class TestDatabaseDeadline : public QObject
{
    Q_OBJECT

private:
    TestDatabases m_databases{QStringLiteral("database_deadline")};
    TestBackend m_backend = TestBackend::SQLite;
    std::unique_ptr<SqlConnection> m_db;

    bool onServer() const { return m_backend != TestBackend::SQLite; }
    std::unique_ptr<LockHolder> staffEditing()
    {
        return std::make_unique<LockHolder>(
                m_databases.connectionString(m_backend), !onServer(), kStaffEdit);
    }
    // The kiosk's write that waits for the staff's lock: on SQLite its transaction's beginning.
    void kioskWrites()
    {
        if (!onServer())
            m_db->BeginWriteTrans();
        ExecStatement(m_db.get(), kKioskEdit);
    }
    // What another program reads, by period.
    QStringList texts()
    {
        auto reader = m_databases.open(m_backend, QStringLiteral("Reader"));
        TVXAdoQuery query;
        query.setConnection(reader.get());
        query.setSQL(QStringLiteral("SELECT BTEXT FROM TB ORDER BY PERIOD"));
        query.Open();
        QStringList texts;
        for (query.First(); !query.Eof(); query.Next())
            texts << query.FieldByName(QStringLiteral("BTEXT")).AsString();
        return texts;
    }
    // The probe's answer; none when it never came.
    std::optional<DatabaseAnswer> probe(int deadlineMs)
    {
        QList<DatabaseAnswer> answers;
        m_db->ProbeAnswer(deadlineMs, this, [&](DatabaseAnswer answer) { answers << answer; });
        if (!QTest::qWaitFor([&] { return !answers.isEmpty(); }, 10000))
            return std::nullopt;
        return answers.first();
    }

private slots:
    void initTestCase_data() { TestDatabases::addBackendRows(); }
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*=false")); }

    void init()
    {
        QFETCH_GLOBAL(TestBackend, backend);
        if (!m_databases.available(backend))
            QSKIP(qPrintable(m_databases.unavailableReason()));
        m_backend = backend;
        m_databases.clearTables(backend);
        for (int period : {60, 70})
            m_databases.exec(backend,
                             QStringLiteral("INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, "
                                            "STATUS, BOKLOPNR, TYP) VALUES (3, :d, :p, 1, 1, 7, "
                                            "'1')"),
                             {{QStringLiteral("d"), QDateTime(QDate::currentDate(), QTime())},
                              {QStringLiteral("p"), period}});
        m_db = m_databases.open(backend, QStringLiteral("Kiosk"));
        m_db->setStatementLimits(kShortDeadline);
        m_db->Reopen();
    }
    // A connection a test set aside ends once the staff's lock is gone; the next test starts
    // with a database that answers.
    void cleanup()
    {
        if (m_db)
            QTRY_VERIFY_WITH_TIMEOUT(!m_db->NotAnswering(), 10000);
        m_db.reset();
    }

    // The write the kiosk had made before the statement that got no answer is never committed,
    // and the connection is used again once the server answers.
    void statementEndsAtTheKiosksDeadline()
    {
        auto staff = staffEditing();
        QVERIFY(staff->locked());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(20);
        QSignalSpy ended(m_db.get(), &SqlConnection::setAsideEnded);
        if (onServer()) {
            m_db->BeginTrans();
            ExecStatement(m_db.get(),
                          QStringLiteral("UPDATE TB SET BTEXT = 'kiosk' WHERE PERIOD = 70"));
        }
        QVERIFY_THROWS_EXCEPTION(DatabaseNotAnswering, kioskWrites());
        QVERIFY2(ticks > 0, "the event loop did not run while the kiosk waited");
        QVERIFY(!m_db->Connected());
        QVERIFY(!m_db->InTransaction());
        QVERIFY(m_db->NotAnswering());
        // Another connection to the same database is not kept waiting meanwhile.
        auto other = m_databases.open(m_backend, QStringLiteral("Other"));
        QVERIFY_THROWS_EXCEPTION(DatabaseNotAnswering,
                                 ExecStatement(other.get(), QStringLiteral("SELECT 1")));

        staff->release();
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.first().first().toBool(), true);
        QVERIFY(!m_db->NotAnswering());
        QCOMPARE(texts(), QStringList({QString(), QString()}));
        m_db->Open();
        QVERIFY(m_db->Answers());
        QCOMPARE(ExecStatement(m_db.get(), kKioskEdit), 1);
    }

    // A handler that runs while a statement waits (a timer, a socket) cannot slip a statement
    // of its own into the connection's transaction; another connection serves it.
    void callsFromAHandlerDuringTheWait()
    {
        auto staff = staffEditing();
        QVERIFY(staff->locked());
        auto other = m_databases.open(m_backend, QStringLiteral("Other"));
        QString refused;
        bool otherAnswered = false;
        QTimer::singleShot(50, this, [&] {
            try {
                ExecStatement(m_db.get(), QStringLiteral("SELECT 1"));
            } catch (const SuiteError &error) {
                refused = error.message();
            }
            m_db->RollbackQuietly(); // not slipped in either
            otherAnswered = other->Answers();
        });
        QVERIFY_THROWS_EXCEPTION(DatabaseNotAnswering, kioskWrites());
        QCOMPARE(refused, kStillExecuting);
        QVERIFY(otherAnswered);
    }

    // The status's probe never waits longer than its own deadline: a connection busy with a
    // statement the staff's lock holds up is "not answering" meanwhile, and is not set aside for
    // it.
    void statusProbeHasItsOwnDeadline()
    {
        QCOMPARE(probe(2000), DatabaseAnswer::Answered);
        auto staff = staffEditing();
        QVERIFY(staff->locked());
        m_db->Post([edit = kKioskEdit](SqlSession &session) {
            try {
                session.begin(true);
                QSqlQuery(session.database()).exec(edit);
            } catch (const SuiteError &) {
            }
            session.rollbackQuietly();
        });
        QCOMPARE(probe(200), DatabaseAnswer::NotAnswering);
        QVERIFY(m_db->Connected());
        staff->release();
        QCOMPARE(probe(10000), DatabaseAnswer::Answered);
        m_db->Close();
        QCOMPARE(probe(200), DatabaseAnswer::Failed);
    }

    // The commit's answer comes after the deadline: the caller has been told it failed, and
    // learns afterwards whether the server made it after all.
    void commitAnsweredLate_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("made");
        QTest::addRow("made after all") << 1 << true;
        QTest::addRow("refused after all") << -1 << false;
    }
    void commitAnsweredLate()
    {
        QFETCH(int, value);
        QFETCH(bool, made);
        if (!onServer())
            QSKIP("only a server can be made to take its time over a commit");
        for (const char *sql :
             {"DROP TABLE IF EXISTS DEADLINE_COMMIT",
              "CREATE TABLE DEADLINE_COMMIT (N INTEGER)",
              "CREATE OR REPLACE FUNCTION deadline_slow_commit() RETURNS trigger AS $$ BEGIN "
              "PERFORM pg_sleep(1.2); IF NEW.N < 0 THEN RAISE EXCEPTION 'refused'; END IF; "
              "RETURN NULL; END $$ LANGUAGE plpgsql",
              "CREATE CONSTRAINT TRIGGER deadline_slow_commit AFTER INSERT ON DEADLINE_COMMIT "
              "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION deadline_slow_commit()"})
            m_databases.exec(TestBackend::PostgreSQL, QString::fromLatin1(sql));
        QSignalSpy ended(m_db.get(), &SqlConnection::setAsideEnded);
        m_db->BeginTrans();
        ExecStatement(m_db.get(),
                      QStringLiteral("INSERT INTO DEADLINE_COMMIT (N) VALUES (:n)"),
                      {{QStringLiteral("n"), value}});
        bool madeLate = false;
        QVERIFY_THROWS_EXCEPTION(DatabaseNotAnswering,
                                 m_db->CommitTrans([&madeLate] { madeLate = true; }));
        QVERIFY(!madeLate);
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.first().first().toBool(), made);
        QTRY_COMPARE_WITH_TIMEOUT(madeLate, made, 2000);
        QCoreApplication::processEvents();
        QCOMPARE(madeLate, made);
        QCOMPARE(m_databases.exec(m_backend, QStringLiteral("DELETE FROM DEADLINE_COMMIT")),
                 made ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseDeadline)
#include "test_database_deadline.moc"
