#include "booking/booking_test_support.h"

#include "booking/named_queries.h"
#include "booking/slot_booking.h"
#include "booking/time_model.h"
#include "database/sql_connection.h"

#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

constexpr int kBook = 7;
const QDate kDay(2030, 3, 5);
const QString kStretch = QStringLiteral("28:4:1,32:8:0,40:4:1");

RecordTidDataType Booking(int p, int n, int patient)
{
    RecordTidDataType b;
    b.IdNr = kBook;
    b.DateRec = DayStart(kDay);
    b.period = p;
    b.nrperiod = n;
    b.status = 1;
    b.PATIENTNR = patient;
    b.Typ = QStringLiteral("1");
    return b;
}

// One kiosk booking on a connection of its own, in a thread of its own. With a pause step it
// stops there (0: after its transaction began, then after each step of the booking) until let go.
class Contender : public QThread
{
public:
    Contender(QString connectionString, RecordTidDataType booking, int pauseAt = -1)
        : m_connectionString(std::move(connectionString))
        , m_booking(std::move(booking))
        , m_pauseAt(pauseAt)
    {}

    QSemaphore paused;
    QSemaphore goOn;
    std::atomic<bool> finishedBooking{false};
    SlotBookingResult result;
    QString error;

protected:
    void run() override
    {
        try {
            SqlConnection database1(QStringLiteral("Contender1"));
            SqlConnection database2(QStringLiteral("Contender2"));
            // Long enough for the other kiosk to let go of its rows; a held row is not a failure.
            database1.setStatementLimits({20000, 30000});
            for (SqlConnection *c : {&database1, &database2}) {
                c->setConnectionString(m_connectionString);
                c->Open();
            }
            NamedQueries queries(&database1, &database2);
            SlotBooking kioskSlots(
                    &database1,
                    &database2,
                    {queries.QDIVERSE, queries.QDIVERSENOTLIVE, queries.QDIVERSESQL});
            int stepNumber = 0;
            const auto step = [&](const char *) {
                if (stepNumber++ == m_pauseAt) {
                    paused.release();
                    goOn.acquire();
                }
            };
            kioskSlots.setStepHook(step);
            database1.BeginWriteTrans();
            step("begun");
            result = kioskSlots.SaveBookingInSlots(m_booking);
            if (result.kind == SlotBookingResult::Kind::Saved)
                database1.CommitTrans();
            else
                database1.RollbackQuietly();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (m_pauseAt >= 0 && paused.available() == 0 && !finishedBooking)
            paused.release(); // never reached its pause: do not keep the test waiting
        finishedBooking = true;
    }

private:
    QString m_connectionString;
    RecordTidDataType m_booking;
    int m_pauseAt;
};

constexpr int kSteps = 4; // begun, read, stretch taken, rows adjusted

} // namespace

// Two kiosks book the same free stretch at the same time: exactly one booking is saved, the
// other is refused or meets the row changed under it, and the day still tiles. The second
// kiosk's whole booking is run at every step of the first one.
class TestBookingConcurrency : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();

    void interleaved_data();
    void interleaved();
    void twoProcesses();

private:
    TestDatabases m_databases{QStringLiteral("booking_concurrency")};
    TestBackend m_backend = TestBackend::SQLite;
};

void TestBookingConcurrency::initTestCase_data()
{
    QTest::addColumn<TestBackend>("backend");
    QTest::newRow("sqlite") << TestBackend::SQLite;
    QTest::newRow("postgresql") << TestBackend::PostgreSQL;
}

void TestBookingConcurrency::init()
{
    QFETCH_GLOBAL(TestBackend, backend);
    if (!m_databases.available(backend))
        QSKIP(qPrintable(m_databases.unavailableReason()));
    m_backend = backend;
    m_databases.clearTables(backend);
    WriteDay(m_databases, backend, QStringLiteral("TB"), kBook, kDay, ParseDay(kStretch));
}

void TestBookingConcurrency::interleaved_data()
{
    QTest::addColumn<int>("pauseAt");
    QTest::addColumn<int>("secondPeriod");
    QTest::addColumn<int>("secondLength");
    const char *const steps[]
            = {"after begin", "after the read", "after the stretch is taken", "before the commit"};
    for (int k = 0; k < kSteps; ++k) {
        QTest::addRow("same start, %s", steps[k]) << k << 32 << 2;
        QTest::addRow("overlapping start inside, %s", steps[k]) << k << 33 << 3;
    }
}

void TestBookingConcurrency::interleaved()
{
    QFETCH(int, pauseAt);
    QFETCH(int, secondPeriod);
    QFETCH(int, secondLength);
    const QString connection = m_databases.connectionString(m_backend);
    Contender first(connection, Booking(32, 4, 101), pauseAt);
    Contender second(connection, Booking(secondPeriod, secondLength, 202));
    first.start();
    QVERIFY(first.paused.tryAcquire(1, 30000));
    second.start();
    // The second one either finishes or waits for the rows the first one holds.
    second.wait(1500);
    first.goOn.release();
    QVERIFY(first.wait(60000));
    QVERIFY(second.wait(60000));
    QCOMPARE(first.error, QString());
    QCOMPARE(second.error, QString());

    const bool firstSaved = first.result.kind == SlotBookingResult::Kind::Saved;
    const bool secondSaved = second.result.kind == SlotBookingResult::Kind::Saved;
    QVERIFY2(firstSaved != secondSaved,
             qPrintable(first.result.detail + QStringLiteral(" / ") + second.result.detail));
    const SlotBookingResult &loser = firstSaved ? second.result : first.result;
    QVERIFY2(loser.kind == SlotBookingResult::Kind::Refused
                     || loser.kind == SlotBookingResult::Kind::Failed,
             qPrintable(loser.detail));
    QVERIFY(loser.message.startsWith(QStringLiteral("Det gick inte att spara bokningen!"))
            || loser.message == QStringLiteral("Ingen tom post!"));

    const QList<DayRow> day = ReadDay(m_databases, m_backend, QStringLiteral("TB"), kBook, kDay);
    QCOMPARE(TilingFault(day), QString());
    QCOMPARE(day.first().period, 28);
    QCOMPARE(day.last().end(), 44);
    int booked = 0;
    for (const DayRow &row : day)
        booked += row.status == 1 && row.period >= 32 && row.end() <= 40 ? 1 : 0;
    QCOMPARE(booked, 1);
}

// Two kiosk processes let go at the same moment.
void TestBookingConcurrency::twoProcesses()
{
    const QString helper = QStringLiteral(NUVO_BINARY_DIR "/tests/nuvo-book-slot");
    QList<QProcess *> kiosks;
    for (const QString &period : {QStringLiteral("32"), QStringLiteral("33")}) {
        auto *process = new QProcess(this);
        process->start(helper,
                       {m_databases.connectionString(m_backend),
                        QString::number(kBook),
                        kDay.toString(Qt::ISODate),
                        period,
                        QStringLiteral("3")});
        QVERIFY(process->waitForStarted(10000));
        QVERIFY(process->waitForReadyRead(20000));
        QCOMPARE(process->readLine().trimmed(), QByteArray("ready"));
        kiosks.append(process);
    }
    for (QProcess *process : kiosks)
        process->write("go\n");
    int saved = 0;
    for (QProcess *process : kiosks) {
        QVERIFY(process->waitForFinished(60000));
        const QByteArray answer = process->readAll().trimmed();
        QVERIFY2(answer == "saved" || answer.startsWith("not saved"), answer.constData());
        saved += answer == "saved" ? 1 : 0;
        delete process;
    }
    QCOMPARE(saved, 1);
    QCOMPARE(TilingFault(ReadDay(m_databases, m_backend, QStringLiteral("TB"), kBook, kDay)),
             QString());
}

QTEST_GUILESS_MAIN(TestBookingConcurrency)
#include "test_booking_concurrency.moc"
