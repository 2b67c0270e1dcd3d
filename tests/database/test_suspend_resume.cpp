/*
 * Drives TfrmVeltrixTools through a sleep and a wake of the machine and checks what happens to a
 * form's database connections. A private message bus and a fake logind receive the PrepareForSleep
 * signals, so the test can send those signals at will and count the delay locks; other cases call
 * WMPowerBroadcast directly. Each case builds its connections as children of one named form and
 * hands them to the module through its options; cleanup deletes them after every case. The
 * module's exit from the process is caught in a callback, so a failed reconnection can be checked
 * without ending the test run.
 */
#include "core/messages.h"
#include "database/sql_connection.h"
#include "database/suspend_resume.h"
#include "platform/power_events.h"
#include "support/absent_person.h"
#include "support/fake_logind.h"
#include "support/own_server.h"
#include "support/test_databases.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Closing the kiosk's connections when the machine goes to sleep and bringing them back when it
// wakes, driven by logind's PrepareForSleep on a bus of the test's own.
class TestSuspendResume : public QObject
{
    Q_OBJECT

private:
    // The test's own bus daemon. Its address goes into VX_POWER_DBUS_ADDRESS so that the power
    // events created in the cases connect to it.
    std::unique_ptr<PrivateBus> m_bus;
    // Acts as logind on that bus: it sends PrepareForSleep and counts the delay locks taken and
    // the locks still held.
    std::unique_ptr<FakeLogind> m_logind;
    std::unique_ptr<TestDatabases> m_databases;
    // Created on first use and shared by later rows and cases; cleanupTestCase stops it.
    std::unique_ptr<OwnServer> m_server; // started by the first test that needs it
    // Named Form1 in initTestCase, which is why a failing connection appears as Form1.Database1 in
    // the notice.
    QObject m_form;                      // the window that owns the connections
    // The list the module receives through Options::connections; connection() fills it and
    // cleanup() empties it.
    QList<SqlConnection *> m_connections;

    // Creates a connection owned by the form and registers it for the module. Nothing is opened
    // here, so each case decides which connections are open when the machine sleeps.
    SqlConnection *connection(const QString &name, const QString &connectionString)
    {
        auto *created = new SqlConnection(name, &m_form);
        created->setConnectionString(connectionString);
        m_connections.append(created);
        return created;
    }

    // Builds the module with short waits so its retries end well within the tests' timeouts.
    // endProcess stores the exit code instead of ending the test run; with no pointer, the code is
    // dropped.
    std::unique_ptr<TfrmVeltrixTools> tools(int *exitCode = nullptr)
    {
        TfrmVeltrixTools::Options options;
        options.connections = [this] { return m_connections; };
        options.resumeWaitMs = 20;
        // Pauses between reconnection attempts run from 50 ms up to at most 200 ms.
        options.retries.firstPauseMs = 50;
        options.retries.maxPauseMs = 200;
        options.endProcess = [exitCode](int code) {
            if (exitCode)
                *exitCode = code;
        };
        return std::make_unique<TfrmVeltrixTools>(options);
    }

    // The wake notice expected for a given count, for example restoredNotice(2) when two
    // connections were reopened.
    static QString restoredNotice(int restored)
    {
        return QStringLiteral("Programmet har återanslutit %1 anslutningar till databasen. "
                              "Kontrollera att ingen data förlorats.")
                .arg(restored);
    }

private slots:
    void initTestCase()
    {
        // Turns off the program's logging categories so that the test output stays readable.
        QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*=false"));
        m_form.setObjectName(QStringLiteral("Form1"));
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY2(!m_bus->address().isEmpty(), "dbus-daemon did not start");
        // Set once, before any case creates its power events, so those events reach the private
        // bus.
        qputenv("VX_POWER_DBUS_ADDRESS", m_bus->address().toUtf8());
        m_logind = std::make_unique<FakeLogind>(m_bus->address());
        // The fake must be on the bus before any case sends PrepareForSleep.
        QVERIFY(m_logind->ready());
        m_databases = std::make_unique<TestDatabases>(QStringLiteral("suspend"));
    }

    void cleanup()
    {
        // Deleting a connection also takes it out of m_form's children, so the form carries none
        // into the next case.
        qDeleteAll(m_connections);
        m_connections.clear();
    }

    void cleanupTestCase()
    {
        // logind is stopped before the bus it is registered on.
        m_server.reset();
        m_logind.reset();
        m_bus.reset();
    }

    void sleepAndWake_data()
    {
        // Each row repeats the whole sleep and wake on one backend.
        QTest::addColumn<TestBackend>("backend");
        QTest::addRow("sqlite") << TestBackend::SQLite;
        QTest::addRow("postgresql") << TestBackend::PostgreSQL;
    }
    void sleepAndWake()
    {
        QFETCH(TestBackend, backend);
        // A backend that cannot be reached here is skipped, with the reason TestDatabases gives.
        if (!m_databases->available(backend))
            QSKIP(qPrintable(m_databases->unavailableReason()));
        const QString database = m_databases->connectionString(backend);
        SqlConnection *one = connection(QStringLiteral("Database1"), database);
        SqlConnection *two = connection(QStringLiteral("Database2"), database);
        // Database3 is never opened and must come through the sleep and the wake untouched.
        SqlConnection *idle = connection(QStringLiteral("Database3"), database);
        one->Open();
        two->Open();
        // One connection has a transaction open at sleep time; after the wake, both open
        // connections are expected to be in a transaction again.
        one->BeginTrans();

        MessageRecorder boxes;
        auto module = tools();
        QVERIFY(module->listenForPowerEvents(platform::createPowerEvents()));
        // The module takes a delay lock once it listens; waiting for holdingSuspend() confirms
        // this before the sleep is announced.
        QTRY_VERIFY(module->powerEvents()->holdingSuspend());
        // Read now so the lock taken again after the wake can be told apart: exactly one more lock
        // is expected.
        const int locksBefore = m_logind->locksTaken();

        // The lock still holds the machine awake while the connections close.
        bool heldWhileClosing = false;
        // Connected before the spy, so the lambda reads the lock count at the moment suspended is
        // emitted, before the lock is given up.
        connect(module.get(), &TfrmVeltrixTools::suspended, this, [&] {
            heldWhileClosing = m_logind->locksHeld() == 1;
        });
        QSignalSpy suspended(module.get(), &TfrmVeltrixTools::suspended);
        // true announces the coming sleep; the later false announces the wake.
        m_logind->prepareForSleep(true);
        QVERIFY(suspended.wait(5000));
        QVERIFY(heldWhileClosing);
        // The lock is released only after the connections are closed, which lets the machine go to
        // sleep.
        QTRY_COMPARE(m_logind->locksHeld(), 0);
        QVERIFY(!one->Connected() && !two->Connected());
        // Only connections that were open get kClosedAtSuspend; the unopened one keeps tag 0.
        QCOMPARE(one->tag(), TfrmVeltrixTools::kClosedAtSuspend);
        QCOMPARE(two->tag(), TfrmVeltrixTools::kClosedAtSuspend);
        QCOMPARE(idle->tag(), 0);

        QSignalSpy resumed(module.get(), &TfrmVeltrixTools::resumed);
        m_logind->prepareForSleep(false);
        QVERIFY(resumed.wait(10000));
        // One notice for both reconnected connections, not one notice per connection.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.lastText(), restoredNotice(2));
        for (SqlConnection *reopened : {one, two}) {
            QVERIFY(reopened->Answers());
            QVERIFY(reopened->InTransaction());
            QCOMPARE(reopened->tag(), TfrmVeltrixTools::kClosedAtSuspend); // the mark stays
        }
        // A connection that was not open before the sleep is not opened at the wake.
        QVERIFY(!idle->Connected());
        // Ready for the next sleep.
        QTRY_COMPARE(m_logind->locksTaken(), locksBefore + 1);
        QTRY_COMPARE(m_logind->locksHeld(), 1);
    }

    void otherEventsChangeNothing()
    {
        // Uses SQLite only, so this case needs no server.
        SqlConnection *one = connection(QStringLiteral("Database1"),
                                        m_databases->connectionString(TestBackend::SQLite));
        one->Open();
        MessageRecorder boxes;
        auto module = tools();
        module->WMPowerBroadcast(10); // a battery-status change
        module->WMPowerBroadcast(18); // resumed automatically, no user present
        // Neither event closes or marks the connection, and no box appears.
        QVERIFY(one->Connected());
        QCOMPARE(one->tag(), 0);
        QVERIFY(boxes.boxes().isEmpty());
    }

    // The server is stopped while the machine sleeps and still down when it wakes. Nobody is
    // asked: the kiosk tries again with growing pauses, says once that it is back, or ends for
    // the service manager to start it again.
    void serverGoneAtResume_data()
    {
        QTest::addColumn<bool>("comesBack");
        QTest::addRow("back during the retries") << true;
        QTest::addRow("never back: the program ends") << false;
    }
    void serverGoneAtResume()
    {
        QFETCH(bool, comesBack);
        // One server serves both rows and any later case.
        if (!m_server)
            m_server = std::make_unique<OwnServer>();
        OwnServer &server = *m_server;
        if (!server.running())
            QSKIP("no PostgreSQL server can be started here");
        SqlConnection *local = connection(QStringLiteral("Database2"),
                                          m_databases->connectionString(TestBackend::SQLite));
        // Only the remote connection depends on the server that will be stopped; the local SQLite
        // one can reopen at any time.
        SqlConnection *remote = connection(QStringLiteral("Database1"), server.connectionString());
        remote->Open();
        local->Open();

        MessageRecorder boxes;
        int exitCode = -1;
        auto module = tools(&exitCode);
        QSignalSpy resumed(module.get(), &TfrmVeltrixTools::resumed);
        // Sent directly, without logind, so the test decides when the sleep and the wake happen
        // relative to the server stop.
        module->WMPowerBroadcast(platform::PowerEvents::kSuspend);
        // Stopped after the connections close and before the wake, so the first reconnection
        // attempts fail.
        server.stop();
        module->WMPowerBroadcast(platform::PowerEvents::kResumeSuspend);
        if (comesBack) {
            // With pauses of 50 to 200 ms, 300 ms leaves room for several failed attempts before
            // the server returns.
            QTest::qWait(300); // a few attempts fail first
            server.start();
            QTRY_COMPARE_WITH_TIMEOUT(resumed.size(), 1, 10000);
            QVERIFY(remote->Answers());
            QVERIFY(local->Answers());
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.lastText(), restoredNotice(2));
            // -1 means endProcess was never called.
            QCOMPARE(exitCode, -1);
            return;
        }
        // The module gives up and calls endProcess with code 1. The server is started again at
        // once so that later cases find it running.
        QTRY_COMPARE_WITH_TIMEOUT(exitCode, 1, 10000);
        server.start();
        QCOMPARE(resumed.size(), 0);
        QCOMPARE(boxes.boxes().size(), 1);
        // The single notice must not be of the Confirmation kind.
        QVERIFY(boxes.boxes().first().kind != MessageKind::Confirmation);
        const QString notice = boxes.lastText();
        // Lines in the notice are separated by carriage returns, and the failing connection is
        // named by form and component.
        QVERIFY(notice.startsWith(QStringLiteral(
                "Det gick inte att ansluta till databasen igen. Programmet avslutas.\r\r"
                "Det gick inte att återansluta Form1.Database1!\rConnectionString = ")));
        QVERIFY(notice.endsWith(QStringLiteral("\r\r")));
        // The password is not shown on the screen.
        QVERIFY(notice.contains(QStringLiteral("Password=***;")));
        // The full connection string, password included, must not appear anywhere in the notice.
        QVERIFY(!notice.contains(server.connectionString()));
    }

    // A second sleep while the notice of the first wake is still up (nobody tapped it) adds no
    // second notice, and the notice closes by itself.
    void twoSleepsOneNotice()
    {
        SqlConnection *one = connection(QStringLiteral("Database1"),
                                        m_databases->connectionString(TestBackend::SQLite));
        one->Open();
        // Records the boxes shown and how many are still open; no box is ever tapped.
        AbsentPerson nobody;
        SetUnattended(true);
        // Boxes close by themselves after two seconds, long after the 300 ms timer below has
        // fired.
        SetBoxSeconds(2);
        auto module = tools();
        QSignalSpy resumed(module.get(), &TfrmVeltrixTools::resumed);
        int openDuringSecondSleep = -1;
        // The box of the first wake waits in its own event loop; the second sleep comes then.
        QTimer::singleShot(300, module.get(), [&] {
            // Runs while the first wake's box is still open, so it sees one open box and then
            // sends a second sleep and wake inside that box's loop.
            openDuringSecondSleep = nobody.openBoxes();
            module->WMPowerBroadcast(platform::PowerEvents::kSuspend);
            module->WMPowerBroadcast(platform::PowerEvents::kResumeSuspend);
        });
        module->WMPowerBroadcast(platform::PowerEvents::kSuspend);
        module->WMPowerBroadcast(platform::PowerEvents::kResumeSuspend);
        // Both wakes complete, even though the second one came while the first notice was still
        // up.
        QTRY_COMPARE(resumed.size(), 2);
        QCOMPARE(openDuringSecondSleep, 1);
        QTRY_COMPARE(nobody.openBoxes(), 0);
        // Reset before the remaining checks so that later cases run attended.
        SetUnattended(false);
        // One box in all: the second wake added none.
        QCOMPARE(nobody.boxes().size(), 1);
        // Every box that was shown had a time limit.
        QCOMPARE(nobody.unboundedBoxes(), 0);
        QVERIFY(one->Answers());
    }
};

QTEST_GUILESS_MAIN(TestSuspendResume)
#include "test_suspend_resume.moc"
