/*
 * Tests SlotBooking, which saves a booking into the rows of one day in table TB or TBSCH. Each row
 * is a start period, a length in periods and a status, where 0 marks a free stretch; days are
 * written and compared as text "start:length:status" joined by commas. book wraps each save in a
 * write transaction of its own on database1 and commits only when the save reports Saved. Cases
 * cover carving free stretches, the plain planner against the database result, the choice of table
 * by status, refusal over unsent reminders, the fits check with its shorten question, the round
 * trip of booking fields and ExecuteSql.
 */
#include "booking/booking_test_support.h"

#include "booking/named_queries.h"
#include "booking/settings_store.h"
#include "booking/slot_booking.h"
#include "booking/time_model.h"
#include "core/messages.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QTest>

// Booking into the time slots of a day, on every database the kiosk runs on: each booking is
// read back with the whole day, which must still tile.
class TestSlotBooking : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDatabases::addBackendRows(); }
    void init();
    void cleanup();

    void carving_data();
    void carving();
    void planMatchesTheDatabase_data() { carving_data(); }
    void planMatchesTheDatabase();
    void statusChoosesTheBook_data();
    void statusChoosesTheBook();
    void pendingSms_data();
    void pendingSms();
    void fitsCheck_data();
    void fitsCheck();
    void bookingRowRoundTrip();
    void executeSql();

private:
    // A fresh SlotBooking on both connections and the three named queries; each case builds its
    // own.
    SlotBooking makeSlotBooking() const
    {
        return SlotBooking(m_db->database1.get(),
                           m_db->database2.get(),
                           {m_db->queries->QDIVERSE,
                            m_db->queries->QDIVERSENOTLIVE,
                            m_db->queries->QDIVERSESQL});
    }
    // A booking in book kBook on kDay, starting at period p and running n periods, with a fixed
    // patient, running number and text.
    RecordTidDataType booking(int p, int n, int status = 1) const
    {
        RecordTidDataType b;
        b.IdNr = kBook;
        b.DateRec = DayStart(kDay);
        b.period = p;
        b.nrperiod = n;
        b.status = status;
        b.PATIENTNR = 4711;
        b.lopnr = 9001;
        b.btext = QStringLiteral("Kontroll");
        b.Typ = QStringLiteral("1");
        return b;
    }
    // Books in a write transaction of its own, committed when saved.
    SlotBookingResult book(SlotBooking &slotBooking, const RecordTidDataType &b)
    {
        // Any transaction left open by an earlier step is rolled back first, so BeginWriteTrans
        // always starts a new one.
        m_db->database1->RollbackQuietly();
        m_db->database1->BeginWriteTrans();
        const SlotBookingResult result = slotBooking.SaveBookingInSlots(b);
        if (result.kind == SlotBookingResult::Kind::Saved)
            m_db->database1->CommitTrans();
        else
            m_db->database1->RollbackQuietly();
        return result;
    }
    // Reads the day back through the test databases, not through the SlotBooking's connections, so
    // it shows only what was committed.
    QList<DayRow> day(const QString &table = QStringLiteral("TB"))
    {
        return ReadDay(m_databases, m_backend, table, kBook, kDay);
    }

    static constexpr int kBook = 7;
    const QDate kDay{2030, 3, 5};
    TestDatabases m_databases{QStringLiteral("slot_booking")};
    TestBackend m_backend = TestBackend::SQLite;
    std::unique_ptr<KioskDatabases> m_db;
    std::unique_ptr<MessageRecorder> m_boxes;
};

void TestSlotBooking::init()
{
    QFETCH_GLOBAL(TestBackend, backend);
    if (!m_databases.available(backend))
        QSKIP(qPrintable(m_databases.unavailableReason()));
    m_backend = backend;
    m_databases.clearTables(backend);
    m_db = std::make_unique<KioskDatabases>(m_databases, backend);
    m_boxes = std::make_unique<MessageRecorder>();
}

void TestSlotBooking::cleanup()
{
    m_boxes.reset();
    m_db.reset();
}

void TestSlotBooking::carving_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("n");
    // Each day is "start:length:status" rows. For example, "28:4:1,32:8:0,40:4:1" booked at 32 for
    // 2 turns the free 32:8 into 32:2:1 and inserts the rest 34:6:0, because the row at 40 is
    // booked.
    QTest::addColumn<QString>("after"); // empty: refused, the day unchanged
    QTest::addColumn<QString>("message");

    const QString saved;
    QTest::addRow("stretch longer, next booked: rest inserted")
            << "28:4:1,32:8:0,40:4:1" << 32 << 2 << "28:4:1,32:2:1,34:6:0,40:4:1" << saved;
    // The rest, 34 for 6, meets a free row at 40 for 4 and merges with it into 34:10:0.
    QTest::addRow("stretch longer, next free: rest joins it")
            << "28:4:1,32:8:0,40:4:0" << 32 << 2 << "28:4:1,32:2:1,34:10:0" << saved;
    QTest::addRow("stretch longer, last of the day: rest inserted")
            << "28:4:1,32:8:0" << 32 << 2 << "28:4:1,32:2:1,34:6:0" << saved;
    QTest::addRow("exact fit") << "28:4:1,32:4:0,36:4:1" << 32 << 4 << "28:4:1,32:4:1,36:4:1"
                               << saved;
    // The booking covers 32 for 2, then takes 34 and 35 from the next free row, which shrinks to
    // start at 36 with 4 left.
    QTest::addRow("runs into the next free stretch: it shrinks")
            << "28:4:1,32:2:0,34:6:0,40:4:1" << 32 << 4 << "28:4:1,32:4:1,36:4:0,40:4:1" << saved;
    QTest::addRow("runs to the end of the next free stretch: it goes")
            << "28:4:1,32:2:0,34:2:0,36:4:1" << 32 << 4 << "28:4:1,32:4:1,36:4:1" << saved;
    // Starting inside 30:8:0 cuts it into 30:2:0, the booking 32:2:1 and the rest 34:4:0, since
    // the stretch ends at 38.
    QTest::addRow("inside a stretch: rest after it inserted")
            << "28:2:1,30:8:0,38:2:1" << 32 << 2 << "28:2:1,30:2:0,32:2:1,34:4:0,38:2:1" << saved;
    QTest::addRow("inside a stretch to its end")
            << "28:2:1,30:8:0,38:2:1" << 32 << 6 << "28:2:1,30:2:0,32:6:1,38:2:1" << saved;

    const QString taken = QStringLiteral("Tiden är inte längre ledig.");
    const QString tooLong = QStringLiteral("Bokningen ryms inte i den lediga tiden.");
    const QString noFree = QStringLiteral("Ingen tom post!");
    // Refused rows leave the day empty in the after column, and the message column holds text the
    // result message must contain.
    QTest::addRow("row at the start is booked") << "28:4:1,32:4:1,36:4:0" << 32 << 2 << "" << taken;
    QTest::addRow("runs into a booking") << "28:4:1,32:2:0,34:4:1" << 32 << 4 << "" << tooLong;
    QTest::addRow("runs past the following free stretch")
            << "28:4:1,32:2:0,34:2:0,36:4:1" << 32 << 6 << "" << tooLong;
    QTest::addRow("runs past the end of the day") << "28:4:1,32:2:0" << 32 << 4 << "" << tooLong;
    QTest::addRow("inside a stretch, runs past its end")
            << "28:2:1,30:4:0,34:2:1" << 32 << 4 << "" << tooLong;
    QTest::addRow("inside a booking") << "28:2:0,30:8:1,38:2:0" << 32 << 2 << "" << taken;
    // The only row starts at 32, so there is no row at or before period 20.
    QTest::addRow("no free stretch before the start") << "32:4:0" << 20 << 2 << "" << noFree;
    // The free row covers periods 28 to 31, which ends before period 40.
    QTest::addRow("free stretch before ends before the start")
            << "28:4:0" << 40 << 2 << "" << noFree;
    QTest::addRow("no length") << "28:4:1,32:4:0" << 32 << 0 << ""
                               << "Bokningen har ingen giltig längd.";
}

void TestSlotBooking::carving()
{
    QFETCH(QString, before);
    QFETCH(int, p);
    QFETCH(int, n);
    QFETCH(QString, after);
    QFETCH(QString, message);
    WriteDay(m_databases, m_backend, QStringLiteral("TB"), kBook, kDay, ParseDay(before));
    SlotBooking slotBooking = makeSlotBooking();
    const SlotBookingResult result = book(slotBooking, booking(p, n));
    const QList<DayRow> now = day();
    // The day must tile after every attempt, whether it was saved or refused.
    QCOMPARE(TilingFault(now), QString());
    if (after.isEmpty()) {
        QCOMPARE(result.kind, SlotBookingResult::Kind::Refused);
        QVERIFY2(result.message.contains(message), qPrintable(result.message));
        // A refusal leaves the day exactly as it was written.
        QCOMPARE(DayText(now), before);
    } else {
        QCOMPARE(result.kind, SlotBookingResult::Kind::Saved);
        QCOMPARE(DayText(now), after);
    }
}

// The plain plan says the same as the database ends up with.
void TestSlotBooking::planMatchesTheDatabase()
{
    QFETCH(QString, before);
    QFETCH(int, p);
    QFETCH(int, n);
    QFETCH(QString, after);
    const QList<DayRow> rows = ParseDay(before);
    // The planner works on the parsed rows alone, without a database. Its ok() must be false
    // exactly for the rows that carving refuses.
    const CarvingPlan plan = PlanBooking(rows, p, n);
    QCOMPARE(plan.ok(), !after.isEmpty());
    if (plan.ok())
        QCOMPARE(DayText(ApplyPlan(rows, plan, p, 1)), after);
}

void TestSlotBooking::statusChoosesTheBook_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("table"); // empty: refused
    // Statuses 1, 4 and 5 go to TB and status 3 goes to TBSCH. Statuses 0, 2 and 9 go to neither
    // table and end as Failed, not Refused.
    QTest::addRow("ordinary booking") << 1 << "TB";
    QTest::addRow("status 4") << 4 << "TB";
    QTest::addRow("status 5") << 5 << "TB";
    QTest::addRow("booking plan") << 3 << "TBSCH";
    QTest::addRow("status 0 would be a free stretch") << 0 << "";
    QTest::addRow("status 2") << 2 << "";
    QTest::addRow("status 9") << 9 << "";
}

void TestSlotBooking::statusChoosesTheBook()
{
    QFETCH(int, status);
    QFETCH(QString, table);
    // Both tables start with the same free day, so the one that changed shows which table took the
    // booking.
    for (const QString &book : {QStringLiteral("TB"), QStringLiteral("TBSCH")})
        WriteDay(m_databases, m_backend, book, kBook, kDay, ParseDay(QStringLiteral("32:8:0")));
    SlotBooking slotBooking = makeSlotBooking();
    const SlotBookingResult result = book(slotBooking, booking(32, 2, status));
    for (const QString &book : {QStringLiteral("TB"), QStringLiteral("TBSCH")}) {
        // For example, status 3 must leave TBSCH as "32:2:3,34:6:0" and TB as "32:8:0".
        const QString expected = book == table ? QStringLiteral("32:2:%1,34:6:0").arg(status)
                                               : QStringLiteral("32:8:0");
        QCOMPARE(DayText(day(book)), expected);
    }
    if (table.isEmpty()) {
        QCOMPARE(result.kind, SlotBookingResult::Kind::Failed);
        QVERIFY(result.message.startsWith(QStringLiteral("Det gick inte att spara bokningen!")));
    }
}

void TestSlotBooking::pendingSms_data()
{
    QTest::addColumn<int>("unsent");
    QTest::addColumn<bool>("sendSms");
    QTest::addColumn<bool>("saved");
    // In these rows, only a single unsent reminder refuses the booking; two reminders or none do
    // not. A booking with SendSMS off is saved even with one reminder.
    QTest::addRow("one unsent reminder refuses") << 1 << true << false;
    QTest::addRow("two unsent reminders do not") << 2 << true << true;
    QTest::addRow("none") << 0 << true << true;
    QTest::addRow("booking without SMS is not checked") << 1 << false << true;
}

void TestSlotBooking::pendingSms()
{
    QFETCH(int, unsent);
    QFETCH(bool, sendSms);
    QFETCH(bool, saved);
    WriteDay(m_databases,
             m_backend,
             QStringLiteral("TB"),
             kBook,
             kDay,
             ParseDay(QStringLiteral("32:8:0")));
    // Each inserted reminder row is at period 32 of kDay in book kBook, with SENDSMS 'F'.
    for (int i = 0; i < unsent; ++i)
        m_databases.exec(m_backend,
                         QStringLiteral("INSERT INTO SMSBOKNINGAR (IDNR, DATUM, PERIOD, SENDSMS) "
                                        "VALUES (:b, :d, 32, 'F')"),
                         {{QStringLiteral("b"), kBook}, {QStringLiteral("d"), DayStart(kDay)}});
    SlotBooking slotBooking = makeSlotBooking();
    // SMS is switched on for this SlotBooking; these cases rely on it.
    slotBooking.setSmsEnabled(true);
    RecordTidDataType b = booking(32, 2);
    b.SendSMS = sendSms;
    const SlotBookingResult result = book(slotBooking, b);
    QCOMPARE(result.kind == SlotBookingResult::Kind::Saved, saved);
    if (!saved) {
        QCOMPARE(result.kind, SlotBookingResult::Kind::PendingSms);
        QVERIFY(result.message.contains(QStringLiteral("måste överföras till Veltrix AB!")));
        // A refusal for a pending SMS leaves the day untouched.
        QCOMPARE(DayText(day()), QStringLiteral("32:8:0"));
    }
}

void TestSlotBooking::fitsCheck_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("freeOnly");
    // mrYes or mrNo is what the callback answers when asked to shorten; with mrNone the callback
    // must not be called at all.
    QTest::addColumn<int>("answer"); // to the shorten question; mrNone: no question expected
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("lengthAfter");
    QTest::addRow("inside a stretch, fits at once")
            << "30:8:0" << 32 << 6 << true << int(mrNone) << true << 6;
    QTest::addRow("row at the start long enough")
            << "30:2:1,32:4:0" << 32 << 4 << true << int(mrNone) << true << 4;
    // 30:8:0 ends at 38, so a booking from 32 has room for 6 periods. On yes nrperiod is cut from
    // 8 to 6; on no it stays at 8 and the check fails.
    QTest::addRow("too long, shortened on yes")
            << "30:8:0" << 32 << 8 << true << int(mrYes) << true << 6;
    QTest::addRow("too long, no") << "30:8:0" << 32 << 8 << true << int(mrNo) << false << 8;
    QTest::addRow("booked at the start")
            << "30:8:1" << 32 << 2 << true << int(mrNone) << false << 2;
    // With freeOnly false, a booked row at the start is accepted.
    QTest::addRow("booked row at the start, any status asked")
            << "32:4:1" << 32 << 2 << false << int(mrNone) << true << 2;
    QTest::addRow("no row at all") << "" << 32 << 2 << true << int(mrNone) << false << 2;
}

void TestSlotBooking::fitsCheck()
{
    QFETCH(QString, rows);
    QFETCH(int, p);
    QFETCH(int, n);
    QFETCH(bool, freeOnly);
    QFETCH(int, answer);
    QFETCH(bool, fits);
    QFETCH(int, lengthAfter);
    WriteDay(m_databases, m_backend, QStringLiteral("TBSCH"), kBook, kDay, ParseDay(rows));
    SlotBooking slotBooking = makeSlotBooking();
    // Status 3 with the day written to TBSCH, the book that status 3 uses.
    RecordTidDataType b = booking(p, n, 3);
    int asked = 0;
    const SlotBookingResult result = slotBooking.CheckBookingFits(
            b,
            [&] {
                ++asked;
                return answer == mrYes;
            },
            freeOnly);
    QCOMPARE(result.ok(), fits);
    // The check can change the booking's length in place, so nrperiod is compared after it.
    QCOMPARE(b.nrperiod, lengthAfter);
    QCOMPARE(asked, answer == mrNone ? 0 : 1);
    // The fits check leaves no transaction open on database1.
    QVERIFY(!m_db->database1->InTransaction());
}

// What is read from a proposal is what is written to the book.
void TestSlotBooking::bookingRowRoundTrip()
{
    WriteDay(m_databases,
             m_backend,
             QStringLiteral("TB"),
             kBook,
             kDay,
             ParseDay(QStringLiteral("32:8:0")));
    RecordTidDataType b = booking(32, 2);
    b.farg = 0x00FFE0C0;
    b.fargtek = 255;
    b.tecken = QStringLiteral("K");
    b.makro = QStringLiteral("M1");
    b.SMSText = QStringLiteral("Påminnelse om din tid i morgon kl 08:00");
    b.SMSNummer = QStringLiteral("070-1234567");
    b.SendSMS = true;
    b.SMSDatum = QDateTime(kDay.addDays(-1), QTime(19, 0));
    b.UserId = 12;
    b.BusButton = true;
    SlotBooking slotBooking = makeSlotBooking();
    QCOMPARE(book(slotBooking, b).kind, SlotBookingResult::Kind::Saved);

    TVXAdoQuery row;
    row.setConnection(m_db->database2.get());
    // BOKLOPNR is selected as PATIENTNR, the column that ReadBookingFromRow takes the patient
    // number from.
    row.setSQL(QStringLiteral(
            "SELECT TB.*, BOKLOPNR AS PATIENTNR FROM TB WHERE IDNR = :b AND PERIOD = 32"));
    row.setParameter(QStringLiteral("b"), kBook);
    row.Open();
    RecordTidDataType back;
    SlotBooking::ReadBookingFromRow(back, row);
    QCOMPARE(back.PATIENTNR, 4711);
    QCOMPARE(back.nrperiod, 2);
    QCOMPARE(back.farg, b.farg);
    QCOMPARE(back.fargtek, 255);
    QCOMPARE(back.tecken, QStringLiteral("K"));
    QCOMPARE(back.makro, QStringLiteral("M1"));
    QCOMPARE(back.btext, QStringLiteral("Kontroll"));
    // The reminder text comes back as its first 25 characters, while the number and SMS date come
    // back whole.
    QCOMPARE(back.SMSText.toString(), QStringLiteral("Påminnelse om din tid i m"));
    QCOMPARE(back.SMSNummer.toString(), QStringLiteral("070-1234567"));
    QVERIFY(back.SendSMS);
    QCOMPARE(back.SMSDatum, b.SMSDatum);
    // UserId is read back as quint16.
    QCOMPARE(back.UserId, quint16(12));
    QVERIFY(back.BusButton);
    QCOMPARE(back.lopnr, 9001);
    QVERIFY(!back.omhandetagen); // the kiosk books with "F"
    QCOMPARE(back.status, 1);
}

// One statement in a transaction of its own on the second connection, values bound.
void TestSlotBooking::executeSql()
{
    SlotBooking slotBooking = makeSlotBooking();
    // Values are bound as parameters, so the apostrophe in the section name is stored as it
    // stands.
    const SlotBookingResult written = slotBooking.ExecuteSql(
            QStringLiteral(
                    "INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES (:t, :f, 3)"),
            {{QStringLiteral("t"), QStringLiteral("O'Brien")},
             {QStringLiteral("f"), QStringLiteral("X")}});
    QVERIFY(written.ok());
    // The statement's own transaction is committed and closed, so the settings store on the same
    // database reads the new row.
    QVERIFY(!m_db->database2->InTransaction());
    QCOMPARE(m_db->settings->GetFieldCounter(QStringLiteral("O'Brien"), QStringLiteral("X")), 3);

    const SlotBookingResult failed
            = slotBooking.ExecuteSql(QStringLiteral("DELETE FROM NO_SUCH_TABLE"));
    QCOMPARE(failed.kind, SlotBookingResult::Kind::Failed);
    // A failed statement is reported with a fixed prefix, followed by the statement text and then
    // further text.
    QVERIFY(failed.message.startsWith(QStringLiteral(
            "Det gick inte att utföra SQL-frågan!\r\rDELETE FROM NO_SUCH_TABLE\r\r")));
    // After the failure the transaction was rolled back, and none is left open on database2.
    QVERIFY(!m_db->database2->InTransaction());
}

QTEST_GUILESS_MAIN(TestSlotBooking)
#include "test_slot_booking.moc"
