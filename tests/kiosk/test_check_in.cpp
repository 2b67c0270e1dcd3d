#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/settings_store.h"
#include "kiosk/check_in.h"
#include "suite/clock.h"
#include "suite/messages.h"
#include "suite/sql_connection.h"
#include "suite/translation.h"
#include "suite/vx_ado_query.h"

#include <QTest>

// A check-in against a real appointment book on every database the kiosk runs on (global
// rows sqlite, postgresql, odbc), with the clock set by each case. Book 3 ("Dr Berg") has a
// booking of patient 7 at 10:00 (period 60, three 10-minute periods) today.
class TestCheckIn : public QObject
{
    Q_OBJECT

private:
    TestDatabases m_databases{QStringLiteral("check_in")};
    TestBackend m_backend = TestBackend::SQLite;
    std::unique_ptr<KioskDatabases> m_db;
    std::unique_ptr<CheckInService> m_checkIn;
    QStringList m_sent;
    QList<int> m_delayWindows;
    QStringList m_messages;
    const QDate m_today = QDate::currentDate();

    void exec(const QString &sql, const QVariantMap &parameters = {})
    {
        m_databases.exec(m_backend, sql, parameters);
    }
    void addPatient(int patientnr, const QString &personnr, const QString &fornamn)
    {
        exec(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES (:nr, :pnr, :fn, 'Test')"),
             {{QStringLiteral("nr"), patientnr}, {QStringLiteral("pnr"), personnr}, {QStringLiteral("fn"), fornamn}});
    }
    void addBooking(int idnr, int period, int nrPeriods, int patientnr, const QDate &day)
    {
        exec(QStringLiteral("INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, TYP) "
                            "VALUES (:idnr, :datum, :period, :nr, 1, :patient, '1')"),
             {{QStringLiteral("idnr"), idnr}, {QStringLiteral("datum"), QDateTime(day, QTime(0, 0))},
              {QStringLiteral("period"), period}, {QStringLiteral("nr"), nrPeriods},
              {QStringLiteral("patient"), patientnr}});
    }
    void setSetting(const QString &section, const QString &key, int value)
    {
        exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES (:t, :f, :c)"),
             {{QStringLiteral("t"), section}, {QStringLiteral("f"), key}, {QStringLiteral("c"), value}});
    }
    QString typOfBooking(int idnr, int period)
    {
        TVXAdoQuery query;
        query.setConnection(m_db->database2.get());
        query.setSQL(QStringLiteral("SELECT TYP FROM TB WHERE IDNR = :idnr AND PERIOD = :period"));
        query.setParameter(QStringLiteral("idnr"), idnr);
        query.setParameter(QStringLiteral("period"), period);
        query.Open();
        return query.FieldByName(QStringLiteral("TYP")).AsString().trimmed();
    }
    CheckInDecision checkInAt(const QString &number, QTime time, int periodLength = 10)
    {
        FixedClock clock(QDateTime(m_today, time));
        ScopedClock scoped(clock);
        return m_checkIn->CheckInPatient(number, periodLength, QString());
    }

private slots:
    void initTestCase_data() { TestDatabases::addBackendRows(); }
    void initTestCase() { LanguageLoaded = false; }

    void init()
    {
        QFETCH_GLOBAL(TestBackend, backend);
        if (!m_databases.available(backend))
            QSKIP(qPrintable(m_databases.unavailableReason()));
        m_backend = backend;
        m_databases.clearTables(backend);
        m_db = std::make_unique<KioskDatabases>(m_databases, backend);
        m_sent.clear();
        m_delayWindows.clear();
        m_messages.clear();
        CheckInCallbacks callbacks;
        callbacks.showDelayWindow = [this](int minutes) { m_delayWindows << minutes; };
        callbacks.showMessage = [this](const QString &message, CheckInColours) { m_messages << message; };
        callbacks.sendText = [this](const QString &text) { m_sent << text; };
        m_checkIn = std::make_unique<CheckInService>(
                m_db->database1.get(),
                CheckInService::Queries{m_db->queries->wwQuery16, m_db->queries->Query2, m_db->queries->Query1},
                m_db->settings.get(), std::move(callbacks));

        exec(QStringLiteral("INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (3, 'Dr Berg', 'F')"));
        exec(QStringLiteral("INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (4, 'Labbet', 'T')"));
        addPatient(7, QStringLiteral("19850412-1234"), QStringLiteral("Anna"));
        addBooking(3, 60, 3, 7, m_today);
        setSetting(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("LATEDELAYTIME"), 10);
        setSetting(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("ANKOMSTDELAYTIME"), 30);
    }
    void cleanup()
    {
        m_checkIn.reset();
        m_db.reset();
    }

    void byTheClock_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("registered");
        QTest::addRow("09:20 too early") << QTime(9, 20) << int(CheckInOutcome::TooEarly) << false;
        QTest::addRow("09:25 too early") << QTime(9, 25) << int(CheckInOutcome::TooEarly) << false;
        QTest::addRow("09:30 on time") << QTime(9, 30) << int(CheckInOutcome::OnTime) << true;
        QTest::addRow("10:00 a little late") << QTime(10, 0) << int(CheckInOutcome::LittleLate) << true;
        QTest::addRow("10:30 late") << QTime(10, 30) << int(CheckInOutcome::LateContactReception) << true;
        QTest::addRow("10:40 after the booking") << QTime(10, 40) << int(CheckInOutcome::LateContactReception) << true;
    }
    void byTheClock()
    {
        QFETCH(QTime, time);
        QFETCH(int, outcome);
        QFETCH(bool, registered);
        const CheckInDecision decision = checkInAt(QStringLiteral("19850412-1234"), time);
        QCOMPARE(int(decision.outcome), outcome);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(typOfBooking(3, 60), registered ? QStringLiteral("2") : QStringLiteral("1"));
        const QStringList expected = registered
                ? QStringList{QStringLiteral("¤PATIENTIVANTRUM:7:PATIENTIVANTRUM¤"),
                              QStringLiteral("UPDATE:") + m_today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(",3")}
                : QStringList();
        QCOMPARE(m_sent, expected);
        // Registered arrivals are committed; otherwise the transaction waits for the countdown.
        QCOMPARE(m_db->database1->InTransaction(), !registered);
    }

    void numberForms_data()
    {
        QTest::addColumn<QString>("number");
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
        QTest::addRow("known, no booking") << "19900101-1111" << int(CheckInOutcome::NoBookingKnownPatient);
        QTest::addRow("two patients, no booking") << "1990" << int(CheckInOutcome::NoBookingSeveralPatients);
    }
    void withoutBookingToday()
    {
        QFETCH(QString, number);
        QFETCH(int, outcome);
        addPatient(8, QStringLiteral("19900101-1111"), QStringLiteral("Bo"));
        addPatient(9, QStringLiteral("19900202-2222"), QStringLiteral("Cia"));
        QCOMPARE(int(checkInAt(number, QTime(9, 30)).outcome), outcome);
        QVERIFY(m_sent.isEmpty());
    }

    void sharedDateOfBirthWithOneBooking()
    {
        addPatient(8, QStringLiteral("19850412-5678"), QStringLiteral("Tvilling"));
        QCOMPARE(checkInAt(QStringLiteral("850412"), QTime(9, 30)).outcome, CheckInOutcome::OnTime);
        addBooking(3, 70, 1, 8, m_today);
        QCOMPARE(checkInAt(QStringLiteral("850412"), QTime(9, 30)).outcome, CheckInOutcome::TooMany);
    }

    void closedBookAndOtherDaysAreNotSeen()
    {
        exec(QStringLiteral("DELETE FROM TB"));
        addBooking(4, 60, 3, 7, m_today);              // a book closed to check-in
        addBooking(3, 60, 3, 7, m_today.addDays(1));   // tomorrow
        addBooking(3, 0, 3, 7, m_today);               // period 0 is never found
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome,
                 CheckInOutcome::NoBookingKnownPatient);
    }

    void bookRunningLateShowsTheDelayNotice()
    {
        setSetting(QStringLiteral("TIDBOKLATE"), QStringLiteral("3"), 5);
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome, CheckInOutcome::OnTime);
        QCOMPARE(m_delayWindows, QList<int>{5});
    }

    void fiveMinutePeriodsAtTen()
    {
        exec(QStringLiteral("DELETE FROM TB"));
        addBooking(3, 264, 2, 7, m_today);
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(22, 5), 5).outcome, CheckInOutcome::LittleLate);
        QCOMPARE(typOfBooking(3, 264), QStringLiteral("2"));
    }

    void emptyNumberSearchesNothing()
    {
        QCOMPARE(checkInAt(QString(), QTime(9, 30)).outcome, CheckInOutcome::None);
        QVERIFY(m_messages.isEmpty());
    }

    void failureIsSwallowed()
    {
        MessageRecorder boxes;
        m_db->database1->Close(); // a lost connection
        QCOMPARE(checkInAt(QStringLiteral("19850412-1234"), QTime(9, 30)).outcome, CheckInOutcome::None);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(m_sent.isEmpty());
        QVERIFY(boxes.boxes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCheckIn)
#include "test_check_in.moc"
