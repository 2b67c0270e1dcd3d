/*
 * Exercises ConnectionRecovery against SQLite files in a temporary folder, where an existing file
 * stands for a reachable database and a missing file for one that is gone. Each test builds
 * SqlConnection objects aimed at a file, hands raw pointers to a ConnectionRecovery, and checks
 * what reconnect returns, whether the recovery keeps retrying, how many attempts it made, and
 * which items it raised on the NeedsAttention singleton. The retry loop runs on the event loop, so
 * the tests wait with QTRY_VERIFY or QSignalSpy::wait rather than sleeping. Because NeedsAttention
 * is shared by every test, init clears it first.
 */
#include "support/lock_holder.h"

#include "core/needs_attention.h"
#include "database/connection_recovery.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Bringing connections back after the database went away, on SQLite files that disappear and
// come back.
class TestConnectionRecovery : public QObject
{
    Q_OBJECT

private:
    // Holds every database file; it is removed with the test object, so files from one row can
    // outlive that row and are reused by name.
    QTemporaryDir m_dir;

    QString databaseFile(const QString &name) const { return m_dir.filePath(name); }
    // Creating the empty file is what makes the database reachable in these tests; the late and
    // missing cases depend on the file not existing until this runs.
    static void createDatabase(const QString &file)
    {
        QFile created(file);
        QVERIFY(created.open(QIODevice::WriteOnly));
    }
    // The connection is only configured here; callers decide when to Open it, and recovery tests
    // rely on some connections never being opened.
    static std::unique_ptr<SqlConnection> connectionTo(const QString &file, const QString &name)
    {
        auto connection = std::make_unique<SqlConnection>(name);
        connection->setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
        return connection;
    }
    // Pauses of 5 ms growing to at most 20 ms keep a run of fifty retries within the few seconds
    // the tests wait, while retries sets how many attempts follow the first.
    static ConnectionRecovery::Options quick(int retries)
    {
        ConnectionRecovery::Options options;
        options.retries = retries;
        options.firstPauseMs = 5;
        options.maxPauseMs = 20;
        return options;
    }

private slots:
    // Turns off every logging category under nuvo so retry messages do not flood the test output.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*=false")); }
    // NeedsAttention is a process-wide singleton, so items raised by one test would otherwise
    // still be present when the next one checks items().
    void init() { NeedsAttention::instance().reset(); }

    void reconnect_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::addRow("both answer") << false;
        QTest::addRow("one was dropped") << true;
    }
    // In both rows the file exists, so reconnect succeeds at once; only the row that closed a
    // connection first expects wasDropped to be true.
    void reconnect()
    {
        QFETCH(bool, closeFirst);
        const QString file = databaseFile(QStringLiteral("answer.sqlite"));
        createDatabase(file);
        auto one = connectionTo(file, QStringLiteral("Database1"));
        auto two = connectionTo(file, QStringLiteral("Database2"));
        one->Open();
        two->Open();
        if (closeFirst)
            one->Close();
        ConnectionRecovery recovery({one.get(), two.get()});
        const ReconnectResult result = recovery.reconnect(QStringLiteral("test"));
        QVERIFY(result.open);
        QCOMPARE(result.wasDropped, closeFirst);
        QVERIFY(one->Answers());
        QVERIFY(two->Answers());
        // A reconnect that succeeds on the spot must leave no retry scheduled.
        QVERIFY(!recovery.retrying());
    }

    // The file is missing at first, so the first attempt fails and the recovery keeps retrying on
    // its timer until createDatabase makes the next attempt succeed.
    void retriesUntilTheDatabaseIsBack()
    {
        const QString file = databaseFile(QStringLiteral("late.sqlite"));
        auto connection = connectionTo(file, QStringLiteral("Database1"));
        ConnectionRecovery recovery({connection.get()}, quick(50));
        QSignalSpy reconnected(&recovery, &ConnectionRecovery::reconnected);
        const ReconnectResult result = recovery.reconnect(QStringLiteral("test"));
        QVERIFY(!result.open);
        QVERIFY(result.wasDropped);
        QVERIFY(recovery.retrying());
        // QTRY_VERIFY spins the event loop, which is what lets the timed retries run at all.
        QTRY_VERIFY(recovery.attemptsMade() >= 3);
        QVERIFY(NeedsAttention::instance().isRaised(Attention::kDatabaseUnreachable));
        createDatabase(file);
        QVERIFY(reconnected.wait(5000));
        QVERIFY(connection->Answers());
        QVERIFY(!recovery.retrying());
        // A successful reconnect must also withdraw the unreachable item it raised earlier.
        QVERIFY(NeedsAttention::instance().items().isEmpty());
    }

    void givesUpAfterItsRetries()
    {
        auto connection = connectionTo(databaseFile(QStringLiteral("never.sqlite")),
                                       QStringLiteral("Database1"));
        // With quick(3) the file never appears, so the run ends in gaveUp after the first attempt
        // plus three retries, which is the 4 checked below.
        ConnectionRecovery recovery({connection.get()}, quick(3));
        QSignalSpy gaveUp(&recovery, &ConnectionRecovery::gaveUp);
        QVERIFY(!recovery.reconnect(QStringLiteral("test")).open);
        QVERIFY(gaveUp.wait(5000));
        QCOMPARE(recovery.attemptsMade(), 4);
        QVERIFY(!recovery.retrying());
        // The next patient's action starts over.
        recovery.reconnect(QStringLiteral("again"));
        // A new reconnect after giving up resets the count to its own first attempt and starts a
        // fresh retry run.
        QCOMPARE(recovery.attemptsMade(), 1);
        QVERIFY(recovery.retrying());
    }

    // A connection set aside because the database kept it waiting past the kiosk's deadline:
    // the recovery makes no attempt that would only wait too, and opens the connections again
    // as soon as the server answers the statement it held.
    void waitsForTheServerToAnswer()
    {
        const QString file = databaseFile(QStringLiteral("held.sqlite"));
        createDatabase(file);
        auto connection = connectionTo(file, QStringLiteral("Database1"));
        // Limits are set before Open so the held INSERT below ends in DatabaseNotAnswering instead
        // of waiting indefinitely.
        connection->setStatementLimits({3000, 5000, 300});
        connection->Open();
        ExecStatement(connection.get(), QStringLiteral("CREATE TABLE T (N INTEGER)"));
        // A second connection holds a write with an uncommitted insert, so the write transaction
        // started below has to wait for it.
        LockHolder staff(connection->connectionString(),
                         true,
                         QStringLiteral("INSERT INTO T (N) VALUES (1)"));
        QVERIFY(staff.locked());
        ConnectionRecovery recovery({connection.get()}, quick(50));
        QSignalSpy reconnected(&recovery, &ConnectionRecovery::reconnected);
        connection->BeginWriteTrans();
        QVERIFY_THROWS_EXCEPTION(
                DatabaseNotAnswering,
                ExecStatement(connection.get(), QStringLiteral("INSERT INTO T (N) VALUES (2)")));
        const ReconnectResult result = recovery.reconnect(QStringLiteral("test"));
        QVERIFY(!result.open);
        QVERIFY(result.wasDropped);
        QVERIFY(recovery.retrying());
        // Zero attempts with retrying true shows the recovery waits for the held statement instead
        // of opening connections that would only block too; the only item raised is the
        // not-answering one, not the unreachable one.
        QCOMPARE(recovery.attemptsMade(), 0);
        QCOMPARE(NeedsAttention::instance().items(), QStringList{Attention::kDatabaseNotAnswering});
        // Releasing the held write lets the server finish, and only then may the recovery reopen
        // the connection and emit reconnected.
        staff.release();
        QVERIFY(reconnected.wait(10000));
        QVERIFY(NeedsAttention::instance().items().isEmpty());
        QVERIFY(connection->Answers());
        // The reopened connection must be able to write again; the expected 0 from the delete
        // means neither insert was left in the table.
        QCOMPARE(ExecStatement(connection.get(), QStringLiteral("DELETE FROM T")), 0);
    }
};

// Runs the tests with a core application, which provides the event loop the retry timers and
// signal waits need.
QTEST_GUILESS_MAIN(TestConnectionRecovery)
#include "test_connection_recovery.moc"
