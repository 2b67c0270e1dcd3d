/*
 * Runs CheckInService's CheckInPatient against a small seeded appointment book, once for each
 * backend row, with a FixedClock fixing the time of every call. init builds the kiosk's two
 * connections and a ConnectionRecovery over both. It also sets callbacks that record delay
 * windows, messages, colours, sent texts and reconnect reasons. When a message is shown, the
 * callback also reads the booking's TYP on a separate connection. Cases then assert the outcome,
 * those recordings, and TYP moving from "1" to "2" on registration. Helpers install triggers that
 * refuse or slow updates and tighten statement limits to make the database fail; cleanup drops
 * what they installed.
 */
#include "support/lock_holder.h"
#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/settings_store.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/translation.h"
#include "database/connection_recovery.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "kiosk/check_in.h"
#include "support/fixed_clock.h"

#include <QLoggingCategory>
#include <QTest>

namespace {
// A staff workstation editing today's booking of book 3.
const QString kStaffEdit
        = QStringLiteral("UPDATE TB SET BTEXT = 'staff' WHERE IDNR = 3 AND PERIOD = 60");
} // namespace

// A check-in against a real appointment book on every database the kiosk runs on (global
// rows sqlite, postgresql, odbc), with the clock set by each case. Book 3 ("Dr Berg") has a
// booking of patient 7 at 10:00 (period 60, three 10-minute periods) today.
class TestCheckIn : public QObject
{
    Q_OBJECT

private:
    // Gives per-backend exec, open and clearTables to the helpers below; the test's own writes go
    // through it, never through the kiosk's connections.
    TestDatabases m_databases{QStringLiteral("check_in")};
    TestBackend m_backend = TestBackend::SQLite;
    // Owns database1 and database2; the service and the recovery below hold raw pointers into it,
    // which decides the reset order in cleanup.
    std::unique_ptr<KioskDatabases> m_db;
    std::unique_ptr<CheckInService> m_checkIn;
    std::unique_ptr<ConnectionRecovery> m_recovery;
    // Outputs recorded by the callbacks; init clears each one so every case starts from empty
    // lists.
    QStringList m_sent;
    QList<int> m_delayWindows;
    QStringList m_messages;
    QList<CheckInColours> m_colours;
    QStringList m_typWhenTold; // the booking's TYP as others see it when the patient is told
    QStringList m_reconnects;
    // The reconnect callback calls through this member, so a case can swap it (lostConnection
    // does) to make recovery fail without touching the server.
    std::function<ReconnectResult()> m_reconnect;
    // Bookings are added on this real date, and checkInAt pins the clock to times on the same day,
    // so only the time of day varies between cases.
    const QDate m_today = QDate::currentDate();

    // Tracks whether the refusing trigger was installed, so acceptBookingUpdates drops it once and
    // does nothing otherwise.
    bool m_refusing = false;
    bool onServer() const { return m_backend != TestBackend::SQLite; }
    // Statements that only the server's own driver takes (functions, triggers) go that way.
    void execOnServer(const QString &sql)
    {
        // Every non-SQLite row, odbc included, sends these statements through the PostgreSQL row's
        // connection.
        m_databases.exec(onServer() ? TestBackend::PostgreSQL : TestBackend::SQLite, sql);
    }
    // The arrival write is refused by the database from now on.
    void refuseBookingUpdates()
    {
        // Set before the triggers are created, so cleanup still tries the DROP ... IF EXISTS if a
        // creation statement throws midway.
        m_refusing = true;
        if (onServer()) {
            // PostgreSQL needs a trigger function; it raises before each row update of TB, so any
            // UPDATE of a booking fails.
            execOnServer(
                    QStringLiteral("CREATE OR REPLACE FUNCTION tb_refuse() RETURNS trigger AS $$ "
                                   "BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql"));
            execOnServer(QStringLiteral("CREATE TRIGGER tb_refuse BEFORE UPDATE ON TB "
                                        "FOR EACH ROW EXECUTE FUNCTION tb_refuse()"));
        } else {
            // SQLite takes the body inline; RAISE(ABORT) aborts the whole UPDATE statement.
            execOnServer(QStringLiteral("CREATE TRIGGER tb_refuse BEFORE UPDATE ON TB "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
    }
    void acceptBookingUpdates()
    {
        if (!m_refusing)
            return;
        m_refusing = false;
        // PostgreSQL's DROP TRIGGER names the table with ON; SQLite's form has no ON clause.
        execOnServer(onServer() ? QStringLiteral("DROP TRIGGER IF EXISTS tb_refuse ON TB")
                                : QStringLiteral("DROP TRIGGER IF EXISTS tb_refuse"));
    }
    // The three values are passed in this order as one aggregate to both kiosk connections, each
    // then reopened; lockHeldByAnotherProgram passes two and leaves answerMs at -1.
    void limitStatements(int lockMs, int statementMs, int answerMs = -1)
    {
        for (SqlConnection *connection : {m_db->database1.get(), m_db->database2.get()}) {
            connection->setStatementLimits({lockMs, statementMs, answerMs});
            connection->Reopen();
        }
    }
    // The server takes its time over every commit of an arrival from now on.
    void slowArrivalCommits()
    {
        m_slowCommits = true;
        // PostgreSQL only, so callers skip on SQLite. A DEFERRABLE INITIALLY DEFERRED constraint
        // trigger fires at commit, so the 1.2 s sleep delays the commit's answer, not the UPDATE
        // itself.
        execOnServer(
                QStringLiteral("CREATE OR REPLACE FUNCTION tb_slow_commit() RETURNS trigger AS "
                               "$$ BEGIN PERFORM pg_sleep(1.2); RETURN NULL; END $$ "
                               "LANGUAGE plpgsql"));
        execOnServer(QStringLiteral("CREATE CONSTRAINT TRIGGER tb_slow_commit AFTER UPDATE ON TB "
                                    "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                                    "tb_slow_commit()"));
    }
    // Lets cleanup drop the slow-commit trigger only in cases that created it.
    bool m_slowCommits = false;
    // pg_backend_pid is a PostgreSQL function, so this runs only on server rows; it needs the
    // connection still alive.
    int backendPid(SqlConnection *connection)
    {
        TVXAdoQuery query;
        query.setConnection(connection);
        query.setSQL(QStringLiteral("SELECT pg_backend_pid() AS PID"));
        query.Open();
        return query.FieldByName(QStringLiteral("PID")).AsInteger();
    }
    // Cases compare recorded messages against this exactly, so the text, including the \r and the
    // trailing comma, must match character for character.
    QString notCompletedMessage()
    {
        return QStringLiteral(
                "Hejsan!\rDet gick inte att slutföra incheckningen, kontakta receptionen. "
                "Denna text raderas genom att trycka på Ångra,");
    }

    // Runs on the case's own backend, unlike execOnServer, which picks by server or SQLite.
    void exec(const QString &sql, const QVariantMap &parameters = {})
    {
        m_databases.exec(m_backend, sql, parameters);
    }
    void addPatient(int patientnr, const QString &personnr, const QString &fornamn)
    {
        exec(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES "
                            "(:nr, :pnr, :fn, 'Test')"),
             {{QStringLiteral("nr"), patientnr},
              {QStringLiteral("pnr"), personnr},
              {QStringLiteral("fn"), fornamn}});
    }
    // The date is stored at midnight of the given day, with STATUS 1 and TYP '1'; cases expect TYP
    // '2' once the arrival is registered. Period 60 with 10-minute periods is 600 minutes, i.e.
    // 10:00.
    void addBooking(int idnr, int period, int nrPeriods, int patientnr, const QDate &day)
    {
        exec(QStringLiteral(
                     "INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, TYP) "
                     "VALUES (:idnr, :datum, :period, :nr, 1, :patient, '1')"),
             {{QStringLiteral("idnr"), idnr},
              {QStringLiteral("datum"), QDateTime(day, QTime(0, 0))},
              {QStringLiteral("period"), period},
              {QStringLiteral("nr"), nrPeriods},
              {QStringLiteral("patient"), patientnr}});
    }
    // Settings are rows of FIELDCOUNTERS, with the section as TABLENAME and the key as FIELDNAME.
    void setSetting(const QString &section, const QString &key, int value)
    {
        exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES (:t, "
                            ":f, :c)"),
             {{QStringLiteral("t"), section},
              {QStringLiteral("f"), key},
              {QStringLiteral("c"), value}});
    }
    // Read over a connection of its own: what a staff workstation sees committed.
    QString typSeenByOthers(int idnr, int period)
    {
        // Called from the showMessage callback, so a SuiteError is turned into a parenthesised
        // string that fails the comparison instead of throwing into the kiosk's code.
        try {
            return typReadOnItsOwn(idnr, period);
        } catch (const SuiteError &error) {
            // While the kiosk waits for a server that does not answer, so does anyone.
            return QStringLiteral("(%1)").arg(error.message());
        }
    }
    QString typReadOnItsOwn(int idnr, int period)
    {
        // A fresh "Staff" connection per call sees only committed rows, unlike typOfBooking, which
        // reads through the kiosk's database2.
        auto staff = m_databases.open(m_backend, QStringLiteral("Staff"));
        TVXAdoQuery query;
        query.setConnection(staff.get());
        query.setSQL(QStringLiteral("SELECT TYP FROM TB WHERE IDNR = :idnr AND PERIOD = :period"));
        query.setParameter(QStringLiteral("idnr"), idnr);
        query.setParameter(QStringLiteral("period"), period);
        query.Open();
        // A missing row gives an empty string rather than a field read.
        return query.IsEmpty() ? QString()
                               : query.FieldByName(QStringLiteral("TYP")).AsString().trimmed();
    }
    QString typOfBooking(int idnr, int period)
    {
        TVXAdoQuery query;
        // Reads through the kiosk's own second connection, not a separate session.
        query.setConnection(m_db->database2.get());
        query.setSQL(QStringLiteral("SELECT TYP FROM TB WHERE IDNR = :idnr AND PERIOD = :period"));
        query.setParameter(QStringLiteral("idnr"), idnr);
        query.setParameter(QStringLiteral("period"), period);
        query.Open();
        return query.FieldByName(QStringLiteral("TYP")).AsString().trimmed();
    }
    CheckInDecision checkInAt(const QString &number, QTime time, int periodLength = 10)
    {
        // The ScopedClock installs the fixed clock only for this call; the default period length
        // is 10 minutes.
        FixedClock clock(QDateTime(m_today, time));
        ScopedClock scoped(clock);
        return m_checkIn->CheckInPatient(number, periodLength, QString());
    }

private slots:
    // Each case runs once per backend row added here.
    void initTestCase_data() { TestDatabases::addBackendRows(); }
    void initTestCase()
    {
        LanguageLoaded = false;
        // Turns off info-level logging for every category under nuvo.
        QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*.info=false"));
    }

    void init()
    {
        QFETCH_GLOBAL(TestBackend, backend);
        // A backend with no database reachable skips the case before any state is touched.
        if (!m_databases.available(backend))
            QSKIP(qPrintable(m_databases.unavailableReason()));
        m_backend = backend;
        // Tables are emptied before the kiosk's connections are opened, so each case starts from
        // the seed data below.
        m_databases.clearTables(backend);
        m_db = std::make_unique<KioskDatabases>(m_databases, backend);
        m_sent.clear();
        m_delayWindows.clear();
        m_messages.clear();
        m_colours.clear();
        m_typWhenTold.clear();
        m_reconnects.clear();
        m_recovery = std::make_unique<ConnectionRecovery>(
                QList<SqlConnection *>{m_db->database1.get(), m_db->database2.get()});
        // By default a reconnect goes to the real recovery with the reason "test".
        m_reconnect = [this] { return m_recovery->reconnect(QStringLiteral("test")); };
        CheckInCallbacks callbacks;
        callbacks.showDelayWindow = [this](int minutes) { m_delayWindows << minutes; };
        callbacks.showMessage = [this](const QString &message, CheckInColours colours) {
            m_messages << message;
            m_colours << colours;
            // Captures TYP on a separate connection at the moment the patient is told, which shows
            // whether the arrival was already committed by then.
            m_typWhenTold << typSeenByOthers(3, 60);
        };
        callbacks.sendText = [this](const QString &text) { m_sent << text; };
        // Each reconnect request is recorded before it is delegated, so cases can count them.
        callbacks.reconnect = [this](const QString &reason) {
            m_reconnects << reason;
            return m_reconnect();
        };
        // The service works over database1 and the two named queries from m_db's query set.
        m_checkIn = std::make_unique<CheckInService>(
                m_db->database1.get(),
                CheckInService::Queries{m_db->queries->wwQuery16, m_db->queries->Query2},
                m_db->settings.get(),
                std::move(callbacks));

        // Book 3 with AVDRESORD 'F' and book 4 with 'T'; closedBookAndOtherDaysAreNotSeen shows a
        // booking in book 4 is not found.
        exec(QStringLiteral("INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (3, 'Dr "
                            "Berg', 'F')"));
        exec(QStringLiteral(
                "INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (4, 'Labbet', 'T')"));
        // Patient 7 is the one the class comment's 10:00 booking belongs to; the settings follow.
        addPatient(7, QStringLiteral("19850412-1234"), QStringLiteral("Anna"));
        addBooking(3, 60, 3, 7, m_today);
        setSetting(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("LATEDELAYTIME"), 10);
        // With these values, byTheClock's rows put 09:30, 30 minutes before the 10:00 start, as
        // the first time accepted.
        setSetting(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("ANKOMSTDELAYTIME"), 30);
    }
    void cleanup()
    {
        // The service and the recovery hold raw pointers to m_db's connections, so they are
        // destroyed before it.
        m_checkIn.reset();
        m_recovery.reset();
        m_db.reset();
        // A case skipped in init for an unavailable backend has nothing to drop and no database to
        // reach.
        if (m_databases.available(m_backend))
            acceptBookingUpdates();
        // std::exchange clears the flag and returns its old value, so the PostgreSQL-only DROP
        // runs once and only after slowArrivalCommits.
        if (std::exchange(m_slowCommits, false))
            execOnServer(QStringLiteral("DROP TRIGGER IF EXISTS tb_slow_commit ON TB"));
    }

    void byTheClock_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("registered");
        // Against the 10:00 booking: up to 09:25 is too early and leaves TYP at '1'; from 09:30
        // on, every row registers.
        QTest::addRow("09:20 too early") << QTime(9, 20) << int(CheckInOutcome::TooEarly) << false;
        QTest::addRow("09:25 too early") << QTime(9, 25) << int(CheckInOutcome::TooEarly) << false;
        QTest::addRow("09:30 on time") << QTime(9, 30) << int(CheckInOutcome::OnTime) << true;
        QTest::addRow("10:00 a little late")
                << QTime(10, 0) << int(CheckInOutcome::LittleLate) << true;
        QTest::addRow("10:30 late")
                << QTime(10, 30) << int(CheckInOutcome::LateContactReception) << true;
        QTest::addRow("10:40 after the booking")
                << QTime(10, 40) << int(CheckInOutcome::LateContactReception) << true;
    }
    void byTheClock()
    {
        QFETCH(QTime, time);
        QFETCH(int, outcome);
        QFETCH(bool, registered);
        const CheckInDecision decision = checkInAt(QStringLiteral("19850412-1234"), time);
        QCOMPARE(int(decision.outcome), outcome);
        // Every check-in, registered or not, ends in exactly one message.
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(typOfBooking(3, 60), registered ? QStringLiteral("2") : QStringLiteral("1"));
        // A greeting that says the patient is registered comes only once that is committed.
        QCOMPARE(m_typWhenTold, QStringList{typOfBooking(3, 60)});
        // On registration, exactly two texts go out in this order: one naming patient 7, then
        // UPDATE with today's date and book 3.
        const QStringList expected
                = registered ? QStringList{QStringLiteral("¤PATIENTIVANTRUM:7:PATIENTIVANTRUM¤"),
                                           QStringLiteral("UPDATE:")
                                                   + m_today.toString(QStringLiteral("yyyy-MM-dd"))
                                                   + QStringLiteral(",3")}
                             : QStringList();
        QCOMPARE(m_sent, expected);
        // Registered or not, nothing is held on the database while the patient reads.
        QVERIFY(!m_db->database1->InTransaction());
        QVERIFY(!m_db->database2->InTransaction());
    }

    // Across the network every statement is a round trip the patient waits for: a check-in
    // sends no more than these, transaction control included, on both connections.
    void statementsSent_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("most");
        // Booked arrivals may take five statements; lookups that find no booking, four.
        QTest::addRow("booked") << "19850412-1234" << int(CheckInOutcome::OnTime) << 5;
        QTest::addRow("booked, book running late")
                << "19850412-1234" << int(CheckInOutcome::OnTime) << 5;
        QTest::addRow("not a patient") << "19000101-0000" << int(CheckInOutcome::NotAPatient) << 4;
        QTest::addRow("known patient")
                << "19900101-1111" << int(CheckInOutcome::NoBookingKnownPatient) << 4;
    }
    void statementsSent()
    {
        QFETCH(QString, number);
        QFETCH(int, outcome);
        QFETCH(int, most);
        addPatient(8, QStringLiteral("19900101-1111"), QStringLiteral("Bo"));
        // Only the running-late row adds the TIDBOKLATE setting for key "3".
        if (QByteArray(QTest::currentDataTag()).contains("running late"))
            setSetting(QStringLiteral("TIDBOKLATE"), QStringLiteral("3"), 5);
        // The first check-in prepares the statements; the count is of the ones after it.
        checkInAt(QStringLiteral("19000101-0000"), QTime(9, 0));
        const auto sentSoFar = [this] {
            return m_db->database1->StatementsSent() + m_db->database2->StatementsSent();
        };
        // Counted over both connections, since the limit covers them together.
        const quint64 before = sentSoFar();
        QCOMPARE(int(checkInAt(number, QTime(9, 30)).outcome), outcome);
        const quint64 sent = sentSoFar() - before;
        // On failure, the message gives the number actually sent.
        QVERIFY2(sent <= quint64(most), qPrintable(QStringLiteral("%1 statements").arg(sent)));
    }

    void numberForms_data()
    {
        QTest::addColumn<QString>("number");
        // All three forms resolve to patient 7's booking.
        QTest::addRow("date of birth") << "850412";
        QTest::addRow("short form") << "850412-1234";
        QTest::addRow("long form") << "19850412-1234";
    }
    void numberForms()
    {
        QFETCH(QString, number);
        QCOMPARE(checkInAt(number, QTime(9, 30)).outcome, CheckInOutcome::OnTime);
    }

    void withoutBookingToday_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("outcome");
        QTest::addRow("unknown number") << "19000101-0000" << int(CheckInOutcome::NotAPatient);
        QTest::addRow("known, no booking")
                << "19900101-1111" << int(CheckInOutcome::NoBookingKnownPatient);
        // "900101" matches both patients 8 and 9 by date of birth, and neither has a booking.
        QTest::addRow("two patients, no booking")
                << "900101" << int(CheckInOutcome::NoBookingSeveralPatients);
    }
    void withoutBookingToday()
    {
        QFETCH(QString, number);
        QFETCH(int, outcome);
        addPatient(8, QStringLiteral("19900101-1111"), QStringLiteral("Bo"));
        addPatient(9, QStringLiteral("19900101-2222"), QStringLiteral("Cia"));
        QCOMPARE(int(checkInAt(number, QTime(9, 30)).outcome), outcome);
        // No text goes out when nothing was registered.
        QVERIFY(m_sent.isEmpty());
    }

    void sharedDateOfBirthWithOneBooking()
    {
        // Patient 8 shares patient 7's date of birth; with only patient 7 booked, "850412" still
        // resolves to the one booking.
        addPatient(8, QStringLiteral("19850412-5678"), QStringLiteral("Tvilling"));
        QCOMPARE(checkInAt(QStringLiteral("850412"), QTime(9, 30)).outcome, CheckInOutcome::OnTime);
        // Period 70 in book 3 gives patient 8 a booking too, so the same six digits now match two
        // booked patients and give TooMany.
        addBooking(3, 70, 1, 8, m_today);
        QCOMPARE(checkInAt(QStringLiteral("850412"), QTime(9, 30)).outcome,
                 CheckInOutcome::TooMany);
    }

    void closedBookAndOtherDaysAreNotSeen()
    {
        // Removes the seeded booking so only the three below exist.
        exec(QStringLiteral("DELETE FROM TB"));
        addBooking(4, 60, 3, 7, m_today);            // a book closed to check-in
        addBooking(3, 60, 3, 7, m_today.addDays(1)); // tomorrow
        addBooking(3, 0, 3, 7, m_today);             // period 0 is never found
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::NoBookingKnownPatient);
    }

    void bookRunningLateShowsTheDelayNotice()
    {
        // The value 5 under key "3" is what showDelayWindow receives.
        setSetting(QStringLiteral("TIDBOKLATE"), QStringLiteral("3"), 5);
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::OnTime);
        QCOMPARE(m_delayWindows, QList<int>{5});
    }

    void fiveMinutePeriodsAtTen()
    {
        exec(QStringLiteral("DELETE FROM TB"));
        // Period 264 with 5-minute periods is 264 × 5 = 1320 minutes, i.e. 22:00, lasting two
        // periods to 22:10; checking in at 22:05 is LittleLate.
        addBooking(3, 264, 2, 7, m_today);
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(22, 5), 5).outcome,
                 CheckInOutcome::LittleLate);
        QCOMPARE(typOfBooking(3, 264), QStringLiteral("2"));
    }

    // Every check-in ends with one message; what cannot be searched sends the patient on.
    void refusedNumbers_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("periodLength");
        QTest::addRow("empty") << "" << 10;
        QTest::addRow("six blanks") << "      " << 10;
        QTest::addRow("wildcard before last four") << "%-1234" << 10;
        QTest::addRow("all wildcards") << "%%%%%%" << 10;
        // Six digits of the patient's number that are no date of birth find no one.
        QTest::addRow("year and month of the number") << "198504" << 10;
        QTest::addRow("digits across month and day") << "985041" << 10;
        // A period length of zero is refused even for a valid number.
        QTest::addRow("no period length") << "19850412-1234" << 0;
    }
    void refusedNumbers()
    {
        QFETCH(QString, number);
        QFETCH(int, periodLength);
        QCOMPARE(checkInAt(number, QTime(9, 30), periodLength).outcome,
                 CheckInOutcome::NotCompleted);
        QCOMPARE(m_messages, QStringList{notCompletedMessage()});
        QCOMPARE(m_colours, QList<CheckInColours>{CheckInColours::Warning});
        QVERIFY(m_sent.isEmpty());
        // Nothing was written: the booking keeps TYP '1'.
        QCOMPARE(typOfBooking(3, 60), QStringLiteral("1"));
    }

    // The database refuses the arrival: the patient is not greeted as registered, no one is told.
    void refusedArrivalSendsThePatientToReception()
    {
        // Records message boxes during the case; none may be shown, since the patient is answered
        // through showMessage alone.
        MessageRecorder boxes;
        refuseBookingUpdates();
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::NotCompleted);
        QCOMPARE(m_messages, QStringList{notCompletedMessage()});
        QCOMPARE(m_colours, QList<CheckInColours>{CheckInColours::Warning});
        QVERIFY(m_sent.isEmpty());
        QCOMPARE(typOfBooking(3, 60), QStringLiteral("1"));
        // The refused write leads to exactly one reconnect request.
        QCOMPARE(m_reconnects.size(), 1);
        QVERIFY(boxes.boxes().isEmpty());
        // The failed write leaves no transaction open on the connection the service uses.
        QVERIFY(!m_db->database1->InTransaction());
    }

    void lostConnection_data()
    {
        QTest::addColumn<bool>("serverBack");
        QTest::addRow("server back") << true;
        QTest::addRow("server still gone") << false;
    }
    void lostConnection()
    {
        QFETCH(bool, serverBack);
        MessageRecorder boxes;
        // A reconnect that always returns ReconnectResult{false, true}, under which this case
        // expects NotCompleted.
        if (!serverBack)
            m_reconnect = [] { return ReconnectResult{false, true}; };
        // Closing database1 before the call forces the service into its reconnect path.
        m_db->database1->Close(); // the connection is gone
        const CheckInOutcome outcome
                = checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome;
        QCOMPARE(m_reconnects.size(), 1);
        QCOMPARE(outcome, serverBack ? CheckInOutcome::OnTime : CheckInOutcome::NotCompleted);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_sent.size(), serverBack ? 2 : 0);
        QCOMPARE(typOfBooking(3, 60), serverBack ? QStringLiteral("2") : QStringLiteral("1"));
        QVERIFY(boxes.boxes().isEmpty());
    }

    // The server ends the kiosk's sessions (as at a restart): the next patient is served on
    // connections opened again.
    void serverDroppedTheConnections()
    {
        if (!onServer())
            QSKIP("a server drops connections");
        // The PIDs are read while both sessions are alive, before either is terminated.
        const QList<int> pids{backendPid(m_db->database1.get()), backendPid(m_db->database2.get())};
        for (int pid : pids)
            execOnServer(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::OnTime);
        QCOMPARE(m_reconnects.size(), 1);
        QCOMPARE(typOfBooking(3, 60), QStringLiteral("2"));
        QCOMPARE(m_sent.size(), 2);
    }

    // A staff program holds the row: the kiosk answers within its bounded wait instead of
    // freezing for as long as the lock is held.
    void lockHeldByAnotherProgram()
    {
        // The kiosk waits at most 500 ms for a lock and 1000 ms for a statement.
        limitStatements(500, 1000);
        LockHolder staff(m_databases.connectionString(m_backend), !onServer(), kStaffEdit);
        QVERIFY(staff.locked());
        const CheckInOutcome outcome
                = checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome;
        // Released only after the check-in returned, so the kiosk had to give up within its own
        // limits.
        staff.release();
        QCOMPARE(outcome, CheckInOutcome::NotCompleted);
        QCOMPARE(m_messages, QStringList{notCompletedMessage()});
        QVERIFY(m_sent.isEmpty());
        // A wait that ran out is not made again.
        QCOMPARE(m_reconnects.size(), 1);
    }

    // The database keeps the kiosk waiting past its own deadline (a stopped server, a cut-off
    // network; here a staff program's lock the server would wait for longer): the patient is
    // sent to reception without another wait, and the next patient is served once the server
    // answers again.
    void databaseKeepsTheKioskWaiting()
    {
        // The 400 ms answer limit is far shorter than the 3000 ms lock wait, so it ends the wait
        // first.
        limitStatements(3000, 5000, 400);
        auto staff = std::make_unique<LockHolder>(
                m_databases.connectionString(m_backend), !onServer(), kStaffEdit);
        QVERIFY(staff->locked());
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::NotCompleted);
        QCOMPARE(m_messages, QStringList{notCompletedMessage()});
        QVERIFY(m_sent.isEmpty());
        QCOMPARE(m_reconnects.size(), 1);
        // The reconnect callback was called once, yet the recovery made no attempts.
        QCOMPARE(m_recovery->attemptsMade(), 0);
        // Destroying the holder releases the staff lock.
        staff.reset();
        // Waits up to 10 s for database1 to report itself connected again without the case
        // reopening it.
        QTRY_VERIFY_WITH_TIMEOUT(m_db->database1->Connected(), 10000);
        // The first, abandoned check-in wrote nothing that others can see.
        QCOMPARE(typSeenByOthers(3, 60), QStringLiteral("1"));
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::OnTime);
        QCOMPARE(typSeenByOthers(3, 60), QStringLiteral("2"));
        QCOMPARE(m_sent.size(), 2);
    }

    // The arrival's commit is answered after the deadline: the patient was sent to reception,
    // and the staff still learn of the arrival the server made after all.
    void arrivalCommittedLateStillReachesTheStaff()
    {
        if (!onServer())
            QSKIP("only a server can be made to take its time over a commit");
        // The trigger is in place before the limits reopen the kiosk's connections.
        slowArrivalCommits();
        limitStatements(3000, 5000, 400);
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::NotCompleted);
        QCOMPARE(m_messages, QStringList{notCompletedMessage()});
        QVERIFY(m_sent.isEmpty());
        // QTRY polls, processing events, for up to 10 s until the late commit's two texts arrive.
        QTRY_COMPARE_WITH_TIMEOUT(m_sent.size(), 2, 10000);
        QCOMPARE(m_sent,
                 QStringList({QStringLiteral("¤PATIENTIVANTRUM:7:PATIENTIVANTRUM¤"),
                              QStringLiteral("UPDATE:")
                                      + m_today.toString(QStringLiteral("yyyy-MM-dd"))
                                      + QStringLiteral(",3")}));
        QCOMPARE(typSeenByOthers(3, 60), QStringLiteral("2"));
    }

    // A check-in left its transaction open (too early); another program writes the book; the
    // patient comes back in time and must be registered.
    void arrivalAfterAnotherProgramWrote()
    {
        // Same day, book 3: first too early at 09:20, then back at 09:30 after the test's own
        // connection writes BTEXT in between.
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 20)).outcome,
                 CheckInOutcome::TooEarly);
        exec(QStringLiteral("UPDATE TB SET BTEXT = 'Kontroll' WHERE IDNR = 3 AND PERIOD = 60"));
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::OnTime);
        QCOMPARE(typOfBooking(3, 60), QStringLiteral("2"));
        // The last greeting came after TYP '2' was committed.
        QCOMPARE(m_typWhenTold.last(), QStringLiteral("2"));
        QCOMPARE(m_sent.size(), 2);
    }

    // Another program wrote the booking with microseconds; the kiosk reads milliseconds.
    void bookingWrittenWithMicroseconds()
    {
        // Six fractional digits on SMSDATUM of every book-3 booking; the check-in must still
        // register and send.
        exec(QStringLiteral(
                "UPDATE TB SET SMSDATUM = '2026-12-12 17:45:30.123456' WHERE IDNR = 3"));
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::OnTime);
        QCOMPARE(typOfBooking(3, 60), QStringLiteral("2"));
        QCOMPARE(m_sent.size(), 2);
    }
    // The start-up's trial of the check-in's statements tells no one anything and changes nothing.
    void warmUpIsSilent()
    {
        // Warm-up with a 10-minute period length and no other input.
        m_checkIn->WarmUp(10, QString());
        QVERIFY(m_messages.isEmpty());
        QVERIFY(m_sent.isEmpty());
        QVERIFY(m_delayWindows.isEmpty());
        QVERIFY(!m_db->database1->InTransaction());
        // Warm-up wrote nothing, and the check-in that follows still registers and sends both
        // texts.
        QCOMPARE(typSeenByOthers(3, 60), QStringLiteral("1"));
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::OnTime);
        QCOMPARE(m_sent.size(), 2);
    }
};

// QTEST_GUILESS_MAIN provides main without a GUI application; the moc include is needed because
// Q_OBJECT is declared in a .cpp.
QTEST_GUILESS_MAIN(TestCheckIn)
#include "test_check_in.moc"
