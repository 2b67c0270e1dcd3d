/*
 * Tests check-in through CheckInService when the database is unreachable, with OfflineArrivals
 * deciding from the day's snapshot, keeping arrivals in a journal on disk and replaying them
 * later. Before each test, init clears and seeds the tables, builds the connections, a
 * ConnectionRecovery over them, a CheckInService whose callbacks record messages, delay windows
 * and sent texts in member lists, and an OfflineArrivals that shares the same connections. An
 * outage is simulated by goAway, which closes both connections and sets m_away; every reconnect
 * hook then refuses. A FixedClock sets the time, and the tests call RefreshSnapshot and ReplayNow
 * themselves. typSeenByOthers reads the booking through a connection of its own, showing what
 * other programs see.
 */
#include "support/fixed_clock.h"
#include "support/lock_holder.h"
#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/time_model.h"
#include "core/clock.h"
#include "core/translation.h"
#include "database/connection_recovery.h"
#include "database/vx_ado_query.h"
#include "kiosk/check_in.h"
#include "messaging/peer_messages.h"
#include "offline/day_snapshot.h"
#include "offline/offline_arrivals.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Matches the "12" suffix of the ZENTRATEXTSETTINGS12 rows seeded in init, so the clinic's delay
// settings are found.
const QString kClinic = QStringLiteral("12");
const QString kAnna = QStringLiteral("19850412-1234");
// The extra line shown when an arrival is kept on disk; answersAsOnline inserts it just before the
// last kErase in the online message.
const QString kToldReception = QStringLiteral("Receptionen har fått din ankomst.\r");
const QString kErase = QStringLiteral("Denna text raderas genom att trycka på Ångra,");
// The whole message expected when the snapshot cannot decide and nothing is kept.
const QString kNotCompleted
        = QStringLiteral("Hejsan!\rDet gick inte att slutföra incheckningen, kontakta "
                         "receptionen. Denna text raderas genom att trycka på Ångra,");
} // namespace

// Check-in while the database is away, on every database the kiosk runs on (global rows
// sqlite, postgresql, odbc): the same decision from the day's snapshot, the arrival kept on the
// disk before the patient is told, and written once the database is back. Book 3 ("Dr Berg",
// 5 minutes late) has a booking of Anna (patient 7) at 10:00 today; Cecilia (patient 9) shares
// her date of birth and has no booking.
class TestOfflineCheckIn : public QObject
{
    Q_OBJECT

private:
    // Supplies, clears and seeds one test database per backend, and opens extra connections such
    // as "Staff".
    TestDatabases m_databases{QStringLiteral("offline_check_in")};
    TestBackend m_backend = TestBackend::SQLite;
    std::unique_ptr<KioskDatabases> m_db;
    std::unique_ptr<ConnectionRecovery> m_recovery;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<OfflineArrivals> m_offline;
    std::unique_ptr<CheckInService> m_checkIn;
    QStringList m_messages;
    QStringList m_sent;
    QList<int> m_delayWindows;
    // Read by both reconnect hooks; while true neither tries to reopen, so the closed connections
    // stay closed.
    bool m_away = false;
    // Taken from the real date when the object is built; each FixedClock time is set on this day.
    const QDate m_today = QDate::currentDate();

    void exec(const QString &sql, const QVariantMap &parameters = {})
    {
        m_databases.exec(m_backend, sql, parameters);
    }
    // Uses a separate "Staff" connection, not the kiosk's, so the value is what other programs
    // would read: '1' as seeded, '2' once an arrival has been written.
    QString typSeenByOthers()
    {
        auto staff = m_databases.open(m_backend, QStringLiteral("Staff"));
        TVXAdoQuery query;
        query.setConnection(staff.get());
        query.setSQL(QStringLiteral("SELECT TYP FROM TB WHERE IDNR = 3 AND PERIOD = 60"));
        query.Open();
        return query.FieldByName(QStringLiteral("TYP")).AsString().trimmed();
    }
    // A second instance made with the same folder finds the journal and snapshot that the first
    // one left there.
    std::unique_ptr<OfflineArrivals> makeOffline(const QString &clinic = kClinic)
    {
        OfflineArrivals::Options options;
        options.folder = m_folder->path();
        // The snapshot is read through database2 and arrivals are written through database1.
        options.reader = m_db->database2.get();
        options.writer = m_db->database1.get();
        options.settings = m_db->settings.get();
        options.clinic = [clinic] { return clinic; };
        // With period 60 this is consistent with the class note: 60 periods of 10 minutes from the
        // day's start give 10:00, and NRPERIODS 3 ends the booking at 10:30.
        options.periodLength = [] { return 10; };
        options.reconnect
                = [this] { return !m_away && m_recovery->reconnect(QStringLiteral("test")).open; };
        // Runs the work at once on the calling thread and ignores the key, so replay finishes
        // before ReplayNow returns.
        options.runWhenFree = [](const QByteArray &, std::function<void()> work) { work(); };
        // Each row written during replay shows up in m_sent as an UpdateNotice, the only text
        // replay is expected to send.
        options.written = [this](const JournalArrival &arrival) {
            m_sent << UpdateNotice(arrival.datum, arrival.idnr);
        };
        // The test replays when it says so.
        options.refreshMs = 3600 * 1000;
        // An hour for both timers, so neither fires during a test.
        options.replayMs = 3600 * 1000;
        return std::make_unique<OfflineArrivals>(options);
    }
    // The server is gone: the connections are closed and cannot be opened.
    void goAway()
    {
        // The flag is set before the connections close, so no reconnect attempt can reopen them
        // afterwards.
        m_away = true;
        m_db->database1->Close();
        m_db->database2->Close();
    }
    CheckInDecision checkIn(const QString &number) const
    {
        return m_checkIn->CheckInPatient(number, 10, kClinic);
    }
    // The three texts sent when an arrival is kept offline, in order: the waiting-room notice for
    // patient 7, the update notice for book 3 today, and the offline arrival notice.
    QStringList arrivalTexts() const
    {
        return {PatientIVantrumNotice(QStringLiteral("7")),
                UpdateNotice(m_today, 3),
                OfflineArrivalNotice(QStringLiteral("7"), m_today, 3)};
    }

private slots:
    // Global rows, one per backend: each test function runs once for each backend row.
    void initTestCase_data() { TestDatabases::addBackendRows(); }
    void initTestCase()
    {
        LanguageLoaded = false;
        QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*.info=false"));
    }

    void init()
    {
        QFETCH_GLOBAL(TestBackend, backend);
        // A backend that is not available skips the test with its reason instead of failing it.
        if (!m_databases.available(backend))
            QSKIP(qPrintable(m_databases.unavailableReason()));
        m_backend = backend;
        m_databases.clearTables(backend);
        m_db = std::make_unique<KioskDatabases>(m_databases, backend);
        m_recovery = std::make_unique<ConnectionRecovery>(
                QList<SqlConnection *>{m_db->database1.get(), m_db->database2.get()});
        m_folder = std::make_unique<QTemporaryDir>();
        m_messages.clear();
        m_sent.clear();
        m_delayWindows.clear();
        m_away = false;
        exec(QStringLiteral("INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (3, 'Dr "
                            "Berg', 'F')"));
        exec(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES "
                            "(7, '19850412-1234', 'Anna', 'A'), (9, '19850412-4321', 'Cecilia', "
                            "'C')"));
        // The booking row is stored at the start of today and is what both the snapshot and the
        // online check-in find for patient 7.
        exec(QStringLiteral(
                     "INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, TYP) "
                     "VALUES (3, :d, 60, 3, 1, 7, '1')"),
             {{QStringLiteral("d"), DayStart(m_today)}});
        // Delay settings for clinic 12 and book 3's lateness of 5 minutes, read as counters by the
        // check-in logic.
        exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                            "('ZENTRATEXTSETTINGS12', 'LATEDELAYTIME', 10), "
                            "('ZENTRATEXTSETTINGS12', 'ANKOMSTDELAYTIME', 30), "
                            "('TIDBOKLATE', '3', 5)"));
        CheckInCallbacks callbacks;
        callbacks.showDelayWindow = [this](int minutes) { m_delayWindows << minutes; };
        callbacks.showMessage
                = [this](const QString &message, CheckInColours) { m_messages << message; };
        callbacks.sendText = [this](const QString &text) { m_sent << text; };
        // While away this returns a default-constructed result without trying the connections.
        callbacks.reconnect = [this](const QString &reason) {
            return m_away ? ReconnectResult() : m_recovery->reconnect(reason);
        };
        m_checkIn = std::make_unique<CheckInService>(
                m_db->database1.get(),
                CheckInService::Queries{m_db->queries->wwQuery16, m_db->queries->Query2},
                m_db->settings.get(),
                std::move(callbacks));
        m_offline = makeOffline();
        m_checkIn->setOffline(m_offline.get());
        // Start runs while the database is still reachable; snapshotGoesWithItsDayAndClinic relies
        // on the snapshot file existing right after init.
        m_offline->Start();
    }
    void cleanup()
    {
        // Released in this order because the service holds a pointer to the offline store, and the
        // offline store holds the connections owned by m_db.
        m_checkIn.reset();
        m_offline.reset();
        m_recovery.reset();
        m_db.reset();
    }

    // The same answer as online, by the clock, and one line more when the arrival is kept.
    void answersAsOnline_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("registered");
        QTest::addRow("09:20 too early") << QTime(9, 20) << int(CheckInOutcome::TooEarly) << false;
        QTest::addRow("09:30 on time") << QTime(9, 30) << int(CheckInOutcome::OnTime) << true;
        QTest::addRow("10:00 a little late")
                << QTime(10, 0) << int(CheckInOutcome::LittleLate) << true;
        QTest::addRow("10:30 late")
                << QTime(10, 30) << int(CheckInOutcome::LateContactReception) << true;
        QTest::addRow("10:40 after the booking")
                << QTime(10, 40) << int(CheckInOutcome::LateContactReception) << true;
    }
    void answersAsOnline()
    {
        QFETCH(QTime, time);
        QFETCH(int, outcome);
        QFETCH(bool, registered);
        FixedClock clock(QDateTime(m_today, time));
        ScopedClock scoped(clock);
        // The snapshot is refreshed at the test's fixed time while online, so the offline decision
        // uses the same data.
        QVERIFY(m_offline->RefreshSnapshot());
        QCOMPARE(int(checkIn(kAnna).outcome), outcome);
        const QString online = m_messages.takeLast();
        // Keeps the online delay windows for comparison and leaves the list empty for the offline
        // run.
        const QList<int> onlineDelays = std::exchange(m_delayWindows, {});
        m_sent.clear();
        // As it was before that check-in.
        exec(QStringLiteral("UPDATE TB SET TYP = '1' WHERE IDNR = 3 AND PERIOD = 60"));

        goAway();
        const CheckInDecision decision = checkIn(kAnna);
        QCOMPARE(int(decision.outcome), outcome);
        QCOMPARE(decision.registerArrival, registered);
        QString expected = online;
        // e.g. an on-time message gets kToldReception placed before its last kErase, since the
        // offline answer adds exactly that line.
        if (registered)
            expected.insert(expected.lastIndexOf(kErase), kToldReception);
        QCOMPARE(m_messages, QStringList{expected});
        QCOMPARE(m_delayWindows, onlineDelays);
        QCOMPARE(m_sent, registered ? arrivalTexts() : QStringList());
        QCOMPARE(m_offline->journalLength(), registered ? 1 : 0);
        QVERIFY(m_offline->offline());
        // Zero because the clock has not moved since the entry was kept; -1 means the journal is
        // empty.
        QCOMPARE(m_offline->oldestEntryAgeSeconds(), registered ? 0 : -1);
        // Nothing reached the database yet: other programs still see TYP '1'.
        QCOMPARE(typSeenByOthers(), QStringLiteral("1"));

        // Still away: nothing is written, nothing lost.
        QVERIFY(!m_offline->ReplayNow());
        QCOMPARE(m_offline->journalLength(), registered ? 1 : 0);
        m_away = false;
        m_sent.clear();
        // With m_away cleared, the reconnect hook reopens through m_recovery and the kept arrival
        // is written.
        QVERIFY(m_offline->ReplayNow());
        QCOMPARE(typSeenByOthers(), registered ? QStringLiteral("2") : QStringLiteral("1"));
        QCOMPARE(m_sent, registered ? QStringList{UpdateNotice(m_today, 3)} : QStringList());
        QVERIFY(!m_offline->offline());
        QCOMPARE(m_offline->journalLength(), 0);
    }

    // Whom the snapshot cannot answer for goes to reception as before, and nothing is kept.
    void whomTheSnapshotCannotAnswerFor_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("kept");
        // The snapshot from Start is used as is, with no refresh, so only patients it lists can be
        // decided.
        QTest::addRow("unknown number")
                << "19991231-0000" << int(CheckInOutcome::NotCompleted) << 0;
        QTest::addRow("patient without a booking today")
                << "19850412-4321" << int(CheckInOutcome::NotCompleted) << 0;
        // Both seeded patients share this date of birth, but only patient 7 has a booking today,
        // so it resolves to that booking.
        QTest::addRow("date of birth of the one booked")
                << "850412" << int(CheckInOutcome::OnTime) << 1;
    }
    void whomTheSnapshotCannotAnswerFor()
    {
        QFETCH(QString, number);
        QFETCH(int, outcome);
        QFETCH(int, kept);
        FixedClock clock(QDateTime(m_today, QTime(9, 30)));
        ScopedClock scoped(clock);
        goAway();
        QCOMPARE(int(checkIn(number).outcome), outcome);
        QCOMPARE(m_offline->journalLength(), kept);
        QVERIFY(m_offline->offline());
        // The messages and sent texts are checked only when nothing was kept, since a kept arrival
        // adds texts of its own.
        if (!kept) {
            QCOMPARE(m_messages, QStringList{kNotCompleted});
            QVERIFY(m_sent.isEmpty());
        }
    }

    // Another program holds the database's write lock: the kiosk answers within its bounded
    // wait from the snapshot, and writes the arrival once the lock is gone.
    void lockedByAnotherProgram()
    {
        for (SqlConnection *connection : {m_db->database1.get(), m_db->database2.get()}) {
            // Limits are set on both kiosk connections and each is reopened before the lock is
            // taken.
            connection->setStatementLimits({300, 1000, -1});
            connection->Reopen();
        }
        FixedClock clock(QDateTime(m_today, QTime(9, 30)));
        ScopedClock scoped(clock);
        auto staff = std::make_unique<LockHolder>(
                m_databases.connectionString(m_backend),
                m_backend == TestBackend::SQLite,
                QStringLiteral("UPDATE TB SET BTEXT = 'staff' WHERE IDNR = 3 AND PERIOD = 60"));
        // The holder must have the write lock before check-in, or the test would not show the
        // locked case.
        QVERIFY(staff->locked());
        // Answered from the snapshot although the database is reachable, and told the same way as
        // when it is away.
        QCOMPARE(checkIn(kAnna).outcome, CheckInOutcome::OnTime);
        QVERIFY(m_messages.value(0).contains(kToldReception));
        QCOMPARE(m_sent, arrivalTexts());
        QCOMPARE(m_offline->journalLength(), 1);
        QVERIFY(!m_offline->ReplayNow());
        // Destroying the holder ends its lock; the replay that follows writes the kept arrival.
        staff.reset();
        QVERIFY(m_offline->ReplayNow());
        QCOMPARE(typSeenByOthers(), QStringLiteral("2"));
    }

    // A kiosk started again during the outage finds its arrivals and writes them once the
    // database is back.
    void restartedKioskWritesWhatItKept()
    {
        FixedClock clock(QDateTime(m_today, QTime(9, 30)));
        ScopedClock scoped(clock);
        goAway();
        QCOMPARE(checkIn(kAnna).outcome, CheckInOutcome::OnTime);
        // A second check-in while away is also kept, so the journal holds two entries.
        QCOMPARE(checkIn(kAnna).outcome, CheckInOutcome::OnTime);
        // Detached before the old store is destroyed, so the service never holds a pointer to a
        // deleted object.
        m_checkIn->setOffline(nullptr);
        m_offline.reset();
        m_offline = makeOffline();
        m_offline->Start();
        // The new instance reads both entries from the journal file left in the shared folder.
        QCOMPARE(m_offline->journalLength(), 2);
        QVERIFY(m_offline->offline());
        clock.advanceSecs(90);
        // The age is counted from when the entries were kept: 90 seconds after the clock moved on
        // by 90.
        QCOMPARE(m_offline->oldestEntryAgeSeconds(), 90);
        m_away = false;
        m_sent.clear();
        QVERIFY(m_offline->ReplayNow());
        QCOMPARE(typSeenByOthers(), QStringLiteral("2"));
        // Written once; the second arrival found the row marked.
        QCOMPARE(m_sent, QStringList{UpdateNotice(m_today, 3)});
        // Once every entry has been replayed the journal file is removed from the disk.
        QVERIFY(!QFile::exists(m_offline->journalPath()));
    }

    // The snapshot goes at the end of its day and when the kiosk serves another clinic, even
    // while the database is away.
    void snapshotGoesWithItsDayAndClinic_data()
    {
        QTest::addColumn<bool>("nextDay");
        QTest::addRow("the day is over") << true;
        QTest::addRow("another clinic") << false;
    }
    void snapshotGoesWithItsDayAndClinic()
    {
        QFETCH(bool, nextDay);
        FixedClock clock(QDateTime(m_today, QTime(9, 30)));
        ScopedClock scoped(clock);
        const QString path = m_offline->snapshotPath();
        QVERIFY(QFile::exists(path));
        QVERIFY(m_offline->snapshotFor(kClinic, m_today));
        goAway();
        if (nextDay) {
            // One minute past midnight on the next day, so the stored snapshot no longer belongs
            // to the current day.
            clock.set(QDateTime(m_today.addDays(1), QTime(0, 1)));
        } else {
            // A new store for clinic 13 on the same folder; the service is pointed at it before
            // any further check-in.
            m_offline = makeOffline(QStringLiteral("13"));
            m_checkIn->setOffline(m_offline.get());
            m_offline->Start();
        }
        // Called while away, so its result is not checked; it must still delete the snapshot that
        // no longer fits.
        m_offline->RefreshSnapshot();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(m_offline->snapshotFor(kClinic, m_today), nullptr);
        m_away = false;
        QVERIFY(m_recovery->reconnect(QStringLiteral("test")).open);
        QVERIFY(m_offline->RefreshSnapshot());
        // The file is loaded directly to check the day and clinic of the snapshot written after
        // the database came back.
        const std::optional<DaySnapshot> fresh = DaySnapshot::Load(path);
        QVERIFY(fresh);
        QCOMPARE(fresh->day(), nextDay ? m_today.addDays(1) : m_today);
        QCOMPARE(fresh->clinic(), nextDay ? kClinic : QStringLiteral("13"));
    }
};

QTEST_MAIN(TestOfflineCheckIn)
#include "test_offline_check_in.moc"
