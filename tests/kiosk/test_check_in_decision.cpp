/*
 * Table-driven QtTest checks of DecideCheckIn, CheckInMessage and LatenessText. Each decision row
 * builds bookings with booking(), a fixed clock with at() and limits with settings(), then
 * compares every field of the returned CheckInDecision with the row. The without-bookings rows
 * feed a patient count through the lookup callback. The message rows pass one decision, together
 * with the same bookings, into CheckInMessage, so the text and the colours both come from that
 * decision. Every clock time falls on kToday.
 */
#include "core/translation.h"
#include "kiosk/check_in_decision.h"

#include <QTest>

namespace {

// Bookings and clock times default to this day; the only other date used is the next day, which
// must give no outcome.
const QDate kToday(2026, 12, 14);

// A booking starts period × periodLength minutes after midnight: period 60 with 10-minute periods
// is 10:00, and nrPeriods 3 makes it last until 10:30. The first name and the practitioner feed
// the greeting in the message rows.
CheckInBooking
booking(int period, int nrPeriods, int patientnr = 7, QDate datum = kToday, int idnr = 3)
{
    CheckInBooking row;
    row.period = period;
    row.nrPeriods = nrPeriods;
    row.patientnr = patientnr;
    row.datum = datum;
    row.idnr = idnr;
    row.fornamn = QStringLiteral("Anna");
    row.tidbokben = QStringLiteral("Dr Berg");
    return row;
}

// Adds 30 seconds, so every clock falls mid-minute; 10:30:30 still gives a lateness of 30 minutes,
// so seconds do not add a minute.
QDateTime at(int hour, int minute)
{
    return QDateTime(kToday, QTime(hour, minute, 30));
}

// Defaults are 10-minute periods, 10 minutes allowed late and 30 minutes allowed early, and -1
// marks a setting as missing. bookDelay becomes a callback that returns the same delay whatever it
// is asked.
CheckInSettings settings(int periodLength = 10, int late = 10, int ankomst = 30, int bookDelay = -1)
{
    CheckInSettings s;
    s.periodLength = periodLength;
    s.lateDelayTime = late;
    s.ankomstDelayTime = ankomst;
    s.bookDelay = [bookDelay](int) { return bookDelay; };
    return s;
}

// Empty patient lookup for the rows that have bookings, where the outcome comes from the bookings
// alone.
PatientMatches noPatients()
{
    return {};
}

} // namespace

using Rows = QList<CheckInBooking>;
// Needed so CheckInSettings can be a QTest column and QFETCH can read it back.
Q_DECLARE_METATYPE(CheckInSettings)

class TestCheckInDecision : public QObject
{
    Q_OBJECT

private slots:
    // The expected texts are the Swedish wording, so each run starts with LanguageLoaded cleared.
    void initTestCase() { LanguageLoaded = false; }

    // index is the chosen booking (-1 for none), earlyMinutes is the wait given to a too-early
    // patient, lateness is the lateness text, registered says whether arrival is recorded, and
    // delayNotice is the practitioner delay to announce.
    void decision_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<CheckInSettings>("settings");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("earlyMinutes");
        QTest::addColumn<QString>("lateness");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<int>("delayNotice");
        const Rows ten{booking(60, 3)};
        using O = CheckInOutcome;
        // For the 10:00–10:30 booking with 30 minutes allowed early, check-in opens at 09:30, so
        // at 09:20:30 the wait is 10 minutes.
        QTest::addRow("09:20 too early") << ten << at(9, 20) << settings() << int(O::TooEarly) << 0
                                         << 10 << "" << false << 0;
        // At 09:25:30 only about 4.5 minutes remain, yet the wait stays 10 because it is given in
        // whole periods.
        QTest::addRow("09:25 whole periods") << ten << at(9, 25) << settings() << int(O::TooEarly)
                                             << 0 << 10 << "" << false << 0;
        // 09:30:30 is within the 30 minutes before 10:00, so the arrival is registered.
        QTest::addRow("09:30 on time")
                << ten << at(9, 30) << settings() << int(O::OnTime) << 0 << 0 << "" << true << 0;
        // At 10:00:30 the patient is zero minutes late, within the 10 allowed, and zero minutes
        // gives an empty lateness text.
        QTest::addRow("10:00 a little late") << ten << at(10, 0) << settings() << int(O::LittleLate)
                                             << 0 << 0 << "" << true << 0;
        // At 10:30:30 the patient is 30 minutes late, past the 10 allowed; the booking is still
        // chosen because its end, 10:30, is included.
        QTest::addRow("10:30 late, upper end inside")
                << ten << at(10, 30) << settings() << int(O::LateContactReception) << 0 << 0
                << "30 minuter " << true << 0;
        // At 10:40:30 the booking ended ten minutes ago but is still chosen. The 5-minute
        // practitioner delay is not announced and does not reduce the 40 minutes.
        QTest::addRow("10:40 after all bookings")
                << ten << at(10, 40) << settings(10, 10, 30, 5) << int(O::LateContactReception) << 0
                << 0 << "40 minuter " << true << 0;
        // With no late limit, any lateness, even zero minutes, sends the patient to reception.
        QTest::addRow("missing LATEDELAYTIME")
                << ten << at(10, 0) << settings(10, -1) << int(O::LateContactReception) << 0 << 0
                << "" << true << 0;
        // With no early limit, the patient is still told to wait at 09:50:30.
        QTest::addRow("missing ANKOMSTDELAYTIME")
                << ten << at(9, 50) << settings(10, 10, -1) << int(O::TooEarly) << 0 << 11 << ""
                << false << 0;
        // A practitioner delay is passed on as delayNotice when the patient is on time.
        QTest::addRow("book delay before on time") << ten << at(9, 30) << settings(10, 10, 30, 5)
                                                   << int(O::OnTime) << 0 << 0 << "" << true << 5;
        // The delay is also passed on when the patient is a little late, and the lateness text is
        // then filled in.
        QTest::addRow("book delay when late")
                << ten << at(10, 5) << settings(10, 10, 30, 5) << int(O::LittleLate) << 0 << 0
                << "5 minuter " << true << 5;
        // The 09:00–09:10 booking is over, and the 10:20–10:40 one (index 1) is 30 minutes ahead
        // at 09:50:30, so it counts as on time.
        QTest::addRow("past and future: the future one")
                << Rows{booking(54, 1), booking(62, 2)} << at(9, 50) << settings() << int(O::OnTime)
                << 1 << 0 << "" << true << 0;
        // The two bookings have different patient numbers and cannot be told apart, so no booking
        // is chosen.
        QTest::addRow("two patients")
                << Rows{booking(60, 1, 7), booking(62, 1, 8)} << at(9, 50) << settings()
                << int(O::TooMany) << -1 << 0 << "" << false << 0;
        // Period 264 of 5 minutes is 22:00, and 22:10:30 is exactly the 10 minutes allowed, so the
        // patient is still only a little late.
        QTest::addRow("22:00 with 5-minute periods")
                << Rows{booking(264, 2)} << at(22, 10) << settings(5) << int(O::LittleLate) << 0
                << 0 << "10 minuter " << true << 0;
        // A booking on the next day gives no outcome and no registration, although its index is
        // still 0.
        QTest::addRow("next booking on another day")
                << Rows{booking(60, 3, 7, kToday.addDays(1))} << at(9, 30) << settings()
                << int(O::None) << 0 << 0 << "" << false << 0;
        // Without a period length no start time can be worked out, so no booking is chosen.
        QTest::addRow("no period length")
                << ten << at(9, 30) << settings(0) << int(O::None) << -1 << 0 << "" << false << 0;
    }
    // Each field is compared separately, so a failing row names the field that differs.
    void decision()
    {
        QFETCH(Rows, rows);
        QFETCH(QDateTime, now);
        QFETCH(CheckInSettings, settings);
        QFETCH(int, outcome);
        QFETCH(int, index);
        QFETCH(int, earlyMinutes);
        QFETCH(QString, lateness);
        QFETCH(bool, registered);
        QFETCH(int, delayNotice);
        const CheckInDecision d = DecideCheckIn(rows, now, settings, noPatients);
        QCOMPARE(int(d.outcome), outcome);
        QCOMPARE(d.bookingIndex, index);
        QCOMPARE(d.earlyMinutes, earlyMinutes);
        QCOMPARE(d.latenessText, lateness);
        QCOMPARE(d.registerArrival, registered);
        QCOMPARE(d.delayNotice, delayNotice);
    }

    // With no bookings, the outcome depends only on how many patients the lookup finds: none, one
    // (greeted by name) or several.
    void withoutBookings_data()
    {
        QTest::addColumn<int>("patients");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addRow("not a patient")
                << 0 << int(CheckInOutcome::NotAPatient)
                << "Hejsan!\rDu är antagligen inte patient här, kontakta receptionen för "
                   "information. Denna text raderas genom att trycka på Ångra,";
        QTest::addRow("known patient")
                << 1 << int(CheckInOutcome::NoBookingKnownPatient)
                << "Hejsan Eva!\rDu har ingen bokad tid idag, kontakta receptionen för "
                   "information. Denna text raderas genom att trycka på Ångra,";
        QTest::addRow("several patients")
                << 2 << int(CheckInOutcome::NoBookingSeveralPatients)
                << "Hejsan!\rDu har ingen bokad tid idag, kontakta receptionen för information. "
                   "Denna text raderas genom att trycka på Ångra,";
    }
    void withoutBookings()
    {
        QFETCH(int, patients);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        // The expected texts show the name used only when exactly one patient matches.
        const PatientMatches matches{patients, QStringLiteral("Eva")};
        // With an empty booking list the lookup decides the outcome, and every such outcome is
        // shown in warning colours.
        const CheckInDecision d = DecideCheckIn({}, at(9, 0), settings(), [&] { return matches; });
        QCOMPARE(int(d.outcome), outcome);
        QCOMPARE(d.colours, CheckInColours::Warning);
        // CheckInMessage gets the same matches, because the greeting needs the name.
        QCOMPARE(CheckInMessage(d, {}, matches), message);
    }

    void messages_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("colours");
        // At 09:20:30 the message repeats the 10-minute wait from the decision and the 10:00 start
        // of the booking.
        QTest::addRow("too early")
                << at(9, 20)
                << QString::fromUtf8("Hejsan Anna!\rDu har tid hos Dr Berg kl 10:00. Eftersom du "
                                     "är så tidig, måste du anmäla dig här igen om tidigast 10 "
                                     "minuter\r\rDenna text raderas genom att trycka på Ångra,")
                << int(CheckInColours::Early);
        // On time still uses the early colours; only lateness switches them.
        QTest::addRow("on time")
                << at(9, 30)
                << QString::fromUtf8(
                           "Hejsan Anna!\rDu har tid hos Dr Berg kl 10:00. Sitt ner det blir snart "
                           "din tur. \r\rDenna text raderas genom att trycka på Ångra,")
                << int(CheckInColours::Early);
        QTest::addRow("a little late")
                << at(10, 0)
                << QString::fromUtf8("Hejsan Anna!\rDu är lite sen. Sitt ner det blir snart din "
                                     "tur.\rDenna text raderas genom att trycka på Ångra,")
                << int(CheckInColours::Late);
        // The lateness text from the decision is embedded as the duration in the message.
        QTest::addRow("late")
                << at(10, 30)
                << QString::fromUtf8("Hejsan Anna!\rDu är 30 minuter sen, och bör kontakta "
                                     "receptionen. \rDenna text raderas genom att trycka på Ångra,")
                << int(CheckInColours::Late);
    }
    // The message is built from the decision and the bookings it indexes, which supply the name,
    // the practitioner and the time.
    void messages()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, message);
        QFETCH(int, colours);
        const Rows rows{booking(60, 3)};
        const CheckInDecision d = DecideCheckIn(rows, now, settings(), noPatients);
        QCOMPARE(CheckInMessage(d, rows, {}), message);
        QCOMPARE(int(d.colours), colours);
    }

    // Counts are in minutes: 60 reads as one hour and 75 as one hour and 15 minutes, and whole
    // hours carry the trailing ' lite '.
    void latenessText_data()
    {
        QTest::addColumn<int>("late");
        QTest::addColumn<QString>("text");
        QTest::addRow("not late") << 0 << "";
        QTest::addRow("1 minute") << 1 << "1 minut ";
        QTest::addRow("7 minutes") << 7 << "7 minuter ";
        QTest::addRow("1 hour") << 60 << "1 timme  lite ";
        QTest::addRow("75") << 75 << "1 timme och 15 minuter ";
        QTest::addRow("120") << 120 << "2 timmar  lite ";
        QTest::addRow("121") << 121 << "2 timmar och 1 minut ";
    }
    void latenessText()
    {
        QFETCH(int, late);
        QFETCH(QString, text);
        QCOMPARE(LatenessText(600, 600 + late), text);
        // An arrival before the start gives an empty text, not a negative count.
        QCOMPARE(LatenessText(600, 590), QString());
    }
};

// No widgets are used, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCheckInDecision)
#include "test_check_in_decision.moc"
