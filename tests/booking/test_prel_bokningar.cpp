/*
 * Tests PrelBokningar, where a code keyed at the kiosk lists its proposals from PRELBOKNINGAR and
 * the patient's choice books one through SlotBooking. Each test row clears the tables and writes
 * one day of book 7 into TB and TBSCH. The service and its SlotBooking are built on first use on
 * that row's connections, and they hand bookings and results to callbacks that the test records.
 * The tests cover listing and choosing, what happens when the code or the time was taken
 * meanwhile, races with a second kiosk on its own connections, the written reminder time, defaults
 * for absent STATUS and OMHANDETAGEN, and the text of a listed item.
 */
#include "booking/booking_test_support.h"

#include "booking/named_queries.h"
#include "booking/prel_bokningar.h"
#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "core/formats.h"
#include "core/messages.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QTest>

// Preliminary bookings of a code on every database the kiosk runs on: what is listed, what the
// patient's choice books, and that a code's proposals go with its booking.
class TestPrelBokningar : public QObject
{
    Q_OBJECT
private slots:
    // Each test runs once per backend row, read in init.
    void initTestCase_data() { TestDatabases::addBackendRows(); }
    void initTestCase() { UseClinicZone(); }
    void init();
    void cleanup();

    void threeProposals_data();
    void threeProposals();
    void unknownCodeFindsNothing();
    void takenStartIsNotListed();
    void codeBookedElsewhereMeanwhile();
    void timeTakenMeanwhileKeepsTheProposals();
    void raceLoserIsToldWhatHappened_data();
    void raceLoserIsToldWhatHappened();
    void reminderTimeIsWritten_data();
    void reminderTimeIsWritten();
    void nothingMarked();
    void statusWithoutColumnIsOrdinary_data();
    void statusWithoutColumnIsOrdinary();
    void itemText();

private:
    void propose(const QString &code,
                 int period,
                 int nrperiods = 2,
                 bool sms = false,
                 const QDate &day = {});
    void setting(const QString &section, const QString &key, int value);
    int proposals(const QString &code);
    PrelBokningar &service();

    static constexpr int kBook = 7;
    // Passed to Search and Choose in the place OtherKiosk::book fills from its periodLength. At 15
    // minutes a period, period 40 starts at 10:00.
    static constexpr int kL = 15;
    const QDate kDay{2030, 3, 5};
    TestDatabases m_databases{QStringLiteral("prel_bokningar")};
    TestBackend m_backend = TestBackend::SQLite;
    std::unique_ptr<KioskDatabases> m_db;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<SlotBooking> m_slots;
    std::unique_ptr<PrelBokningar> m_service;
    // These collect what the booked and report callbacks receive; init empties both.
    QList<RecordTidDataType> m_booked;
    QList<SlotBookingResult> m_reports;
};

void TestPrelBokningar::init()
{
    QFETCH_GLOBAL(TestBackend, backend);
    if (!m_databases.available(backend))
        QSKIP(qPrintable(m_databases.unavailableReason()));
    m_backend = backend;
    m_databases.clearTables(backend);
    m_db = std::make_unique<KioskDatabases>(m_databases, backend);
    m_boxes = std::make_unique<MessageRecorder>();
    m_booked.clear();
    m_reports.clear();
    // Each entry of a day text is period:length:status, as the DayRow checks below read it. In TB,
    // 28, 36 and 44 are booked and 32, 40 and 48 are free, each four periods long. TBSCH marks 32
    // and 48 with 0 and 36 to 44 with 1.
    WriteDay(m_databases,
             backend,
             QStringLiteral("TB"),
             kBook,
             kDay,
             ParseDay(QStringLiteral("28:4:1,32:4:0,36:4:1,40:4:0,44:4:1,48:4:0")));
    WriteDay(m_databases,
             backend,
             QStringLiteral("TBSCH"),
             kBook,
             kDay,
             ParseDay(QStringLiteral("32:4:0,36:4:1,40:4:1,44:4:1,48:4:0")));
}

// The service holds the SlotBooking, and both use the connections in m_db, so they are reset first
// and m_db last.
void TestPrelBokningar::cleanup()
{
    m_service.reset();
    m_slots.reset();
    m_boxes.reset();
    m_db.reset();
}

// Built on the first call and kept for the rest of the test, on this row's connections. The booked
// callback records each booking and returns true; report records each result.
PrelBokningar &TestPrelBokningar::service()
{
    if (!m_service) {
        m_slots = std::make_unique<SlotBooking>(m_db->database1.get(),
                                                m_db->database2.get(),
                                                SlotBooking::Queries{m_db->queries->QDIVERSE,
                                                                     m_db->queries->QDIVERSENOTLIVE,
                                                                     m_db->queries->QDIVERSESQL});
        PrelBokningar::Callbacks callbacks;
        callbacks.booked = [this](const RecordTidDataType &b) {
            m_booked.append(b);
            return true;
        };
        callbacks.report = [this](const SlotBookingResult &r) { m_reports.append(r); };
        m_service = std::make_unique<PrelBokningar>(m_db->database1.get(),
                                                    m_db->queries->QGETPRELBOK,
                                                    m_slots.get(),
                                                    m_db->settings.get(),
                                                    std::move(callbacks));
    }
    return *m_service;
}

// Inserts one proposal for code with fixed content: patient 4711, STATUS 1, OMHANDETAGEN 'T', and
// SENDSMS 'T' or 'F' from sms. An invalid day means kDay.
void TestPrelBokningar::propose(
        const QString &code, int period, int nrperiods, bool sms, const QDate &day)
{
    m_databases.exec(m_backend,
                     QStringLiteral("INSERT INTO PRELBOKNINGAR (USERCODE, IDNR, DATUM, PERIOD, "
                                    "NRPERIODS, FARG, TEKFARG, "
                                    "BTEXT, LOPNR, TYP, TYP2, SMSTEXT, SMSNUMMER, SENDSMS, USERID, "
                                    "PATIENTNR, STATUS, "
                                    "OMHANDETAGEN) VALUES (:c, :b, :d, :p, :n, 0, 0, 'Via kod', "
                                    "77, '1', 'F', 'Hej', "
                                    "'070-1', :s, 1, 4711, 1, 'T')"),
                     {{QStringLiteral("c"), code},
                      {QStringLiteral("b"), kBook},
                      {QStringLiteral("d"), DayStart(day.isValid() ? day : kDay)},
                      {QStringLiteral("p"), period},
                      {QStringLiteral("n"), nrperiods},
                      {QStringLiteral("s"), sms ? QStringLiteral("T") : QStringLiteral("F")}});
}

// Writes one setting as a FIELDCOUNTERS row, with section as TABLENAME, key as FIELDNAME and value
// as COUNTER.
void TestPrelBokningar::setting(const QString &section, const QString &key, int value)
{
    m_databases.exec(m_backend,
                     QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                                    "VALUES (:t, :f, :c)"),
                     {{QStringLiteral("t"), section},
                      {QStringLiteral("f"), key},
                      {QStringLiteral("c"), value}});
}

// Counts the code's proposals on a connection opened just for this count, not through the kiosk's
// connections.
int TestPrelBokningar::proposals(const QString &code)
{
    auto connection = m_databases.open(m_backend, QStringLiteral("Counter"));
    TVXAdoQuery query;
    query.setConnection(connection.get());
    query.setSQL(QStringLiteral("SELECT * FROM PRELBOKNINGAR WHERE USERCODE = :c"));
    query.setParameter(QStringLiteral("c"), code);
    query.Open();
    return query.RecordCount();
}

// Code 2580 has proposals at 32, 40 and 48. With BOKNPLAN 0 all three are listed at positions 0 to
// 2, and the second item is 40. With BOKNPLAN 1 the proposal at 40, which TBSCH marks 1, is left
// out, so the second item is position 2, at 48.
void TestPrelBokningar::threeProposals_data()
{
    QTest::addColumn<int>("bookingPlan");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<int>("bookedPeriod"); // when the second item is chosen
    QTest::addRow("no booking-plan check") << 0 << QList<int>{0, 1, 2} << 40;
    QTest::addRow("booking plan leaves out the second") << 1 << QList<int>{0, 2} << 48;
}

void TestPrelBokningar::threeProposals()
{
    QFETCH(int, bookingPlan);
    QFETCH(QList<int>, positions);
    QFETCH(int, bookedPeriod);
    setting(QStringLiteral("PRELBOKNINGAR"), QStringLiteral("BOKNPLAN"), bookingPlan);
    for (int period : {32, 40, 48})
        propose(QStringLiteral("2580"), period);
    propose(QStringLiteral("1111"), 32);

    const PrelBokningSearch search = service().Search(QStringLiteral("2580"), kL, QString());
    QVERIFY(!search.failed);
    // found counts all three proposals of the code even when fewer are listed.
    QCOMPARE(search.found, 3);
    QList<int> listed;
    for (const PrelBokningItem &item : search.items)
        listed.append(item.position);
    QCOMPARE(listed, positions);

    // Choose takes the item's position, not its index in items.
    const PrelBokningChoice choice = service().Choose(search.items[1].position, kL, QString());
    QCOMPARE(choice.outcome, PrelBokningChoice::Outcome::Saved);
    QCOMPARE(m_booked.size(), 1);
    QCOMPARE(m_booked[0].period, bookedPeriod);
    QCOMPARE(m_booked[0].IdNr, kBook);
    QCOMPARE(m_booked[0].DateRec, DayStart(kDay));
    // The chosen proposal is in TB as a booked row two periods long. Every proposal of 2580 is
    // gone while 1111's stays, and no transaction is left open.
    const QList<DayRow> day = ReadDay(m_databases, m_backend, QStringLiteral("TB"), kBook, kDay);
    QCOMPARE(TilingFault(day), QString());
    QVERIFY(day.contains(DayRow{bookedPeriod, 2, 1}));
    QCOMPARE(proposals(QStringLiteral("2580")), 0);
    QCOMPARE(proposals(QStringLiteral("1111")), 1);
    QVERIFY(!m_db->database1->InTransaction());
}

void TestPrelBokningar::unknownCodeFindsNothing()
{
    propose(QStringLiteral("2580"), 32);
    const PrelBokningSearch search = service().Search(QStringLiteral("9999"), kL, QString());
    QCOMPARE(search.found, 0);
    QVERIFY(search.items.isEmpty());
}

// The proposal at 36 falls on a booked TB row, so it is neither counted nor listed. The one at 40
// is listed: 40 periods of 15 minutes is 600 minutes, so 10:00.
void TestPrelBokningar::takenStartIsNotListed()
{
    propose(QStringLiteral("2580"), 36); // a booked row starts there
    propose(QStringLiteral("2580"), 40);
    const PrelBokningSearch search = service().Search(QStringLiteral("2580"), kL, QString());
    QCOMPARE(search.found, 1);
    QCOMPARE(search.items.size(), 1);
    QVERIFY(search.items[0].text.contains(QStringLiteral("kl: 10:00")));
}

// Another kiosk confirmed the code between the search and the choice: nothing is booked twice.
void TestPrelBokningar::codeBookedElsewhereMeanwhile()
{
    propose(QStringLiteral("2580"), 32);
    propose(QStringLiteral("2580"), 40);
    const PrelBokningSearch search = service().Search(QStringLiteral("2580"), kL, QString());
    QCOMPARE(search.items.size(), 2);
    // The code's proposals vanish after the listing, and Choose must notice this and write nothing
    // to TB.
    m_databases.exec(m_backend,
                     QStringLiteral("DELETE FROM PRELBOKNINGAR WHERE USERCODE = '2580'"));
    const PrelBokningChoice choice = service().Choose(1, kL, QString());
    QCOMPARE(choice.outcome, PrelBokningChoice::Outcome::NotSaved);
    QVERIFY(choice.slotResult.message.contains(
            QStringLiteral("Bokningen är redan gjord med denna kod.")));
    // TB must read exactly as init wrote it.
    QCOMPARE(DayText(ReadDay(m_databases, m_backend, QStringLiteral("TB"), kBook, kDay)),
             QStringLiteral("28:4:1,32:4:0,36:4:1,40:4:0,44:4:1,48:4:0"));
    QVERIFY(m_booked.isEmpty());
}

void TestPrelBokningar::timeTakenMeanwhileKeepsTheProposals()
{
    propose(QStringLiteral("2580"), 40);
    const PrelBokningSearch search = service().Search(QStringLiteral("2580"), kL, QString());
    QCOMPARE(search.items.size(), 1);
    // The free row at 40 is booked to another after the listing. The choice then fails, and the
    // code keeps its proposal.
    m_databases.exec(m_backend,
                     QStringLiteral("UPDATE TB SET STATUS = 1, BOKLOPNR = 12 WHERE PERIOD = 40"));
    const PrelBokningChoice choice = service().Choose(0, kL, QString());
    QCOMPARE(choice.outcome, PrelBokningChoice::Outcome::NotSaved);
    QVERIFY(choice.slotResult.message.contains(QStringLiteral("Tiden är inte längre ledig.")));
    QCOMPARE(proposals(QStringLiteral("2580")), 1);
    QCOMPARE(TilingFault(ReadDay(m_databases, m_backend, QStringLiteral("TB"), kBook, kDay)),
             QString());
}

// The reminder's time as the proposal's row is booked, on the clinic's wall clock (Swedish time).
void TestPrelBokningar::reminderTimeIsWritten_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("hour");        // position in the hour list
    QTest::addColumn<int>("hoursBefore"); // with type 1
    QTest::addColumn<QString>("sent");
    // Period 40 at 15 minutes starts at 10:00, and type 1 counts hoursBefore back from it: 24
    // hours before 2030-03-05 10:00 is 03-04 10:00. The 48-hour row crosses 31 March, when the
    // clocks go forward, and expects 10:00 two days earlier: the same wall-clock hour, not 48
    // elapsed hours, which would give 09:00. The last row uses type 0 with the hour and minute the
    // row name gives as 02:30, which does not exist that night, and expects 03:00.
    QTest::addRow("24 hours before") << kDay << 1 << -1 << 24 << "2030-03-04 10:00";
    QTest::addRow("48 hours before, over the spring change")
            << QDate(2030, 4, 1) << 1 << -1 << 48 << "2030-03-30 10:00";
    QTest::addRow("02:30, the night it is skipped")
            << QDate(2030, 3, 31) << 0 << 20 << -1 << "2030-03-31 03:00";
}

void TestPrelBokningar::reminderTimeIsWritten()
{
    QFETCH(QDate, day);
    QFETCH(int, type);
    QFETCH(int, hour);
    QFETCH(int, hoursBefore);
    QFETCH(QString, sent);
    // Any other day gets a single free row at 40, so the proposal can be booked there.
    if (day != kDay)
        WriteDay(m_databases,
                 m_backend,
                 QStringLiteral("TB"),
                 kBook,
                 day,
                 ParseDay(QStringLiteral("40:4:0")));
    setting(QStringLiteral("ZENTRAStdSMSType"), QStringLiteral("AntalTimmar"), type);
    setting(QStringLiteral("ZENTRAStdSMSDay"), QStringLiteral("DayBefore"), 0);
    setting(QStringLiteral("ZENTRAStdSMSTime"), QStringLiteral("Hour"), hour);
    setting(QStringLiteral("ZENTRAStdSMSTime"), QStringLiteral("Min"), 6);
    setting(QStringLiteral("ZENTRAStdSMSTime"), QStringLiteral("AntalTimmar"), hoursBefore);
    propose(QStringLiteral("2580"), 40, 2, true, day);
    QCOMPARE(service().Search(QStringLiteral("2580"), kL, QString()).items.size(), 1);
    QCOMPARE(service().Choose(0, kL, QString()).outcome, PrelBokningChoice::Outcome::Saved);
    // Reads the booked row on a connection of its own. A NULL SMSDATUM is shown as NULL, so the
    // comparison prints what went wrong.
    auto connection = m_databases.open(m_backend, QStringLiteral("Reader"));
    TVXAdoQuery query;
    query.setConnection(connection.get());
    query.setSQL(
            QStringLiteral("SELECT SMSDATUM, SENDSMS FROM TB WHERE PERIOD = 40 AND DATUM = :d"));
    query.setParameter(QStringLiteral("d"), DayStart(day));
    query.Open();
    const QDateTime written = query.FieldByName(QStringLiteral("SMSDATUM")).AsDateTime();
    QCOMPARE(written.isValid() ? written.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                               : QStringLiteral("NULL"),
             sent);
    QCOMPARE(query.FieldByName(QStringLiteral("SENDSMS")).AsString().trimmed(),
             QStringLiteral("T"));
}

namespace {

// A second kiosk on connections of its own, where a patient books the first listed proposal.
struct OtherKiosk
{
    // Members are built in declaration order, so db comes first, then slotBooking on its
    // connections and queries, then service using both. The empty callbacks mean this kiosk
    // records nothing.
    OtherKiosk(TestDatabases &databases, TestBackend backend)
        : db(databases, backend)
        , slotBooking(db.database1.get(),
                      db.database2.get(),
                      {db.queries->QDIVERSE, db.queries->QDIVERSENOTLIVE, db.queries->QDIVERSESQL})
        , service(db.database1.get(), db.queries->QGETPRELBOK, &slotBooking, db.settings.get(), {})
    {}
    // Chooses the first listed item, or position -1 when nothing is listed, which Choose answers
    // with NothingMarked.
    PrelBokningChoice book(const QString &code, int periodLength)
    {
        const PrelBokningSearch search = service.Search(code, periodLength, QString());
        return service.Choose(
                search.items.isEmpty() ? -1 : search.items[0].position, periodLength, QString());
    }

    KioskDatabases db;
    SlotBooking slotBooking;
    PrelBokningar service;
};

} // namespace

// Two kiosks, a proposal listed on both: the kiosk that comes second tells its patient what
// became of the time, whether the other kiosk booked before it began or while it was writing.
void TestPrelBokningar::raceLoserIsToldWhatHappened_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("otherCode"); // booked on the other kiosk
    QTest::addColumn<int>("otherPeriod");
    QTest::addColumn<int>("otherLength");
    QTest::addColumn<int>("period");  // of code 2580, chosen here
    QTest::addColumn<bool>("midWay"); // the other kiosk books between this one's read and write
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("left"); // proposals of 2580 afterwards
    // plain is init's TB day without the row at 48.
    const QString plain = QStringLiteral("28:4:1,32:4:0,36:4:1,40:4:0,44:4:1");
    // Two free rows side by side: a proposal may start at either and run into the next.
    const QString split = QStringLiteral("28:4:1,32:2:0,34:6:0,40:4:1");
    const QString booked = QStringLiteral("Bokningen är redan gjord med denna kod.");
    const QString taken = QStringLiteral("Tiden är inte längre ledig.");
    for (const bool midWay : {false, true}) {
        const char *when = midWay ? "while this one writes" : "before";
        // Same code: the other kiosk books 2580 at 40 for 2 periods first, so this kiosk is told
        // the booking is already made and no proposal of 2580 is left. Overlap: 1111 at 32 for 4
        // periods covers 32 to 35, and so the start at 34 chosen here. This kiosk is told the time
        // is taken, and its own proposal stays.
        QTest::addRow("same code booked on the other kiosk %s", when)
                << plain << "2580" << 40 << 2 << 40 << midWay << booked << 0;
        QTest::addRow("overlapping proposal booked on the other kiosk %s", when)
                << split << "1111" << 32 << 4 << 34 << midWay << taken << 1;
    }
}

void TestPrelBokningar::raceLoserIsToldWhatHappened()
{
    QFETCH(QString, day);
    QFETCH(QString, otherCode);
    QFETCH(int, otherPeriod);
    QFETCH(int, otherLength);
    QFETCH(int, period);
    QFETCH(bool, midWay);
    QFETCH(QString, told);
    QFETCH(int, left);
    if (midWay && m_backend == TestBackend::SQLite)
        QSKIP("SQLite lets one kiosk write at a time: the other books before or after");
    // TB is rewritten with the row's day; TBSCH keeps what init wrote.
    m_databases.exec(m_backend, QStringLiteral("DELETE FROM TB"));
    WriteDay(m_databases, m_backend, QStringLiteral("TB"), kBook, kDay, ParseDay(day));
    propose(QStringLiteral("2580"), period);
    if (otherCode != QLatin1String("2580"))
        propose(otherCode, otherPeriod, otherLength);
    // Opened after the proposals are written, on connections of its own.
    OtherKiosk other(m_databases, m_backend);

    // Calling service() here also builds m_slots, which setStepHook below needs.
    QCOMPARE(service().Search(QStringLiteral("2580"), kL, QString()).items.size(), 1);
    bool otherBooked = false;
    // The hook runs at this kiosk's named booking steps. In midway rows the other kiosk books
    // completely at the first read, and otherBooked keeps it from booking again on a later read.
    m_slots->setStepHook([&](const char *step) {
        if (midWay && !otherBooked && qstrcmp(step, "read") == 0)
            otherBooked = other.book(otherCode, kL).outcome == PrelBokningChoice::Outcome::Saved;
    });
    if (!midWay)
        otherBooked = other.book(otherCode, kL).outcome == PrelBokningChoice::Outcome::Saved;
    const PrelBokningChoice choice = service().Choose(0, kL, QString());
    // The other kiosk must really have booked; otherwise the losing path is never reached.
    QVERIFY(otherBooked);

    QCOMPARE(choice.outcome, PrelBokningChoice::Outcome::NotSaved);
    // The message is the general failure text, two carriage returns, then the reason.
    QCOMPARE(choice.slotResult.message,
             QStringLiteral("Det gick inte att spara bokningen!\r\r") + told);
    QCOMPARE(proposals(QStringLiteral("2580")), left);
    const QList<DayRow> rows = ReadDay(m_databases, m_backend, QStringLiteral("TB"), kBook, kDay);
    QCOMPARE(TilingFault(rows), QString());
    // The other kiosk's booking is in TB as it wrote it, and nothing was booked through this
    // kiosk.
    QVERIFY(rows.contains(DayRow{otherPeriod, otherLength, 1}));
    QVERIFY(m_booked.isEmpty());
    QVERIFY(!m_db->database1->InTransaction());
}

// Choosing -1 books nothing, and the proposal stays.
void TestPrelBokningar::nothingMarked()
{
    propose(QStringLiteral("2580"), 40);
    service().Search(QStringLiteral("2580"), kL, QString());
    QCOMPARE(service().Choose(-1, kL, QString()).outcome,
             PrelBokningChoice::Outcome::NothingMarked);
    QCOMPARE(proposals(QStringLiteral("2580")), 1);
}

void TestPrelBokningar::statusWithoutColumnIsOrdinary_data()
{
    // Row 1 selects every column except STATUS and OMHANDETAGEN. Row 2 selects all columns, with
    // STATUS NULL and OMHANDETAGEN 'F' as the test sets them. An absent or NULL STATUS reads as 1;
    // an absent OMHANDETAGEN reads as true, and a present 'F' as false.
    QTest::addColumn<QString>("columns");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("omhandetagen");
    QTest::addRow("no STATUS, no OMHANDETAGEN")
            << "USERCODE, IDNR, DATUM, PERIOD, NRPERIODS, FARG, TEKFARG, TEK, MAKRO, "
               "BTEXT, LOPNR, TYP, TYP2, SMSTEXT, SMSNUMMER, SMSDATUM, SENDSMS, "
               "USERID, PATIENTNR"
            << 1 << true;
    QTest::addRow("empty STATUS") << "*" << 1 << false;
}

void TestPrelBokningar::statusWithoutColumnIsOrdinary()
{
    QFETCH(QString, columns);
    QFETCH(int, status);
    QFETCH(bool, omhandetagen);
    propose(QStringLiteral("2580"), 40);
    m_databases.exec(m_backend,
                     QStringLiteral("UPDATE PRELBOKNINGAR SET STATUS = NULL, OMHANDETAGEN = 'F'"));
    TVXAdoQuery row;
    row.setConnection(m_db->database2.get());
    row.setSQL(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM PRELBOKNINGAR"));
    row.Open();
    RecordTidDataType b;
    SlotBooking::ReadBookingFromRow(b, row);
    QCOMPARE(b.status, status);
    QCOMPARE(b.omhandetagen, omhandetagen);
    // period and PATIENTNR come from the row propose wrote: 40 and 4711.
    QCOMPARE(b.period, 40);
    QCOMPARE(b.PATIENTNR, 4711);
}

void TestPrelBokningar::itemText()
{
    // The kiosk's start-up sets the Swedish regional settings the long date comes from.
    SetProcessFormats();
    // 34 periods of 15 minutes is 510 minutes, 08:30; 57 periods of 10 minutes is 570 minutes,
    // 09:30.
    QCOMPARE(PrelBokningItemText(QDate(2012, 8, 27), 34, 15),
             QStringLiteral("Måndagen den 27 augusti 2012 kl: 08:30"));
    QCOMPARE(PrelBokningItemText(QDate(2030, 3, 10), 57, 10),
             QStringLiteral("Söndagen den 10 mars 2030 kl: 09:30"));
}

QTEST_GUILESS_MAIN(TestPrelBokningar)
#include "test_prel_bokningar.moc"
