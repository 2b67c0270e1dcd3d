/*
 * Checks SmsSendTime, which picks when a booking's reminder goes out from an SmsSettings of type,
 * dayBefore, hour, minute and hoursBefore. Table rows cover each type and the fallbacks for
 * settings outside the pick lists. Wall-clock rows build bookings through DayStart and PeriodStart
 * around the 2030 clock changes. A seeded random test compares each result with rule::sendReading,
 * a separate working of the same rule on the C library's calendar and zone. initTestCase sets the
 * clinic zone before any test runs, so local times in every case are read in that zone.
 */
#include "booking/booking_test_support.h"
#include "booking/slot_plan.h"
#include "booking/time_model.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstdint>
#include <ctime>

// The plain rules of a booking: when its reminder is sent.
class TestSlotPlan : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test, so the wall-clock rows below are read in the clinic's zone.
    void initTestCase() { UseClinicZone(); }
    void smsSendTime_data();
    void smsSendTime();
    void smsSendTimeOnTheWallClock_data();
    void smsSendTimeOnTheWallClock();
    void smsSendTimeAgreesWithTheRule();
    void smsListsHaveTheirEntries();
};

// Every row books 2024-03-05 10:15 (see smsSendTime). A listed hour counts from 06: hour 12 and
// minute 6 give (12 + 6) % 24 = 18 and 6 * 5 = 30, so 18:30, on the day before when dayBefore is
// 1.
void TestSlotPlan::smsSendTime_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("dayBefore");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("hoursBefore");
    QTest::addColumn<QDateTime>("expected");
    const QDate day(2024, 3, 5);
    const auto at = [](const QDate &d, int h, int m) { return QDateTime(d, QTime(h, m)); };
    QTest::addRow("fixed time, day before, 18:30")
            << 0 << 1 << 12 << 6 << -1 << at(day.addDays(-1), 18, 30);
    QTest::addRow("fixed time, same day") << 0 << 0 << 12 << 6 << -1 << at(day, 18, 30);
    // Type -1 is treated like type 0; hour 0 and minute 0 give 06:00.
    QTest::addRow("missing type is a fixed time")
            << -1 << 1 << 0 << 0 << -1 << at(day.addDays(-1), 6, 0);
    // With hour -1 the fixed time falls back to 19:00, whatever the minute.
    QTest::addRow("no hour setting: 19:00") << 0 << 0 << -1 << 6 << -1 << at(day, 19, 0);
    QTest::addRow("no hour setting, day before: 19:00")
            << 0 << 1 << -1 << 6 << -1 << at(day.addDays(-1), 19, 0);
    // Hour 24 and minute 12 are one past their lists (0 to 23 and 0 to 11), so both also fall back
    // to 19:00.
    QTest::addRow("hour past the list: 19:00") << 0 << 0 << 24 << 0 << -1 << at(day, 19, 0);
    QTest::addRow("minute past the list: 19:00") << 0 << 0 << 1 << 12 << -1 << at(day, 19, 0);
    // Hour 23 maps to (23 + 6) % 24 = 5 and minute 11 to 55, so 05:55 on the booking's own day,
    // not the next one.
    QTest::addRow("last hour of the list is 05") << 0 << 0 << 23 << 11 << -1 << at(day, 5, 55);
    // Type 1 subtracts hoursBefore hours and ignores dayBefore, hour and minute: 10:15 minus 24
    // hours is 10:15 the day before.
    QTest::addRow("24 hours before") << 1 << 1 << 12 << 6 << 24 << at(day.addDays(-1), 10, 15);
    QTest::addRow("3 hours before") << 1 << 0 << -1 << -1 << 3 << at(day, 7, 15);
    // Type 5 sends at the booking time itself, ignoring every other setting.
    QTest::addRow("other type: the booking's own time")
            << 5 << 1 << 12 << 6 << 24 << at(day, 10, 15);
}

void TestSlotPlan::smsSendTime()
{
    QFETCH(int, type);
    QFETCH(int, dayBefore);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, hoursBefore);
    QFETCH(QDateTime, expected);
    const SmsSettings settings{type, dayBefore, hour, minute, hoursBefore};
    QCOMPARE(SmsSendTime(QDateTime(QDate(2024, 3, 5), QTime(10, 15)), settings), expected);
}

namespace {

// A clock reading as the patient's reminder states it; "none" when there is no time at all.
QString Reading(const QDateTime &time)
{
    // An invalid send time reads as "none", so a failing QCOMPARE shows it plainly.
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                          : QStringLiteral("none");
}

} // namespace

// Days and hours before a booking are counted on the clinic's wall clock (Swedish time here),
// also over the weekends the clocks change: 2030-03-31 skips 02:00-03:00, 2030-10-27 has
// 02:00-03:00 twice.
void TestSlotPlan::smsSendTimeOnTheWallClock_data()
{
    QTest::addColumn<QString>("booking");
    QTest::addColumn<SmsSettings>("settings");
    QTest::addColumn<QString>("sent");
    // at0230 uses hour 20 and minute 6, which map to (20 + 6) % 24 = 2 and 6 * 5 = 30; ownTime's
    // type 5 sends at the booking time.
    const SmsSettings hoursBefore48{1, -1, -1, -1, 48};
    const SmsSettings hoursBefore3{1, -1, -1, -1, 3};
    const SmsSettings at0230{0, 0, 20, 6, -1};
    const SmsSettings at0230DayBefore{0, 1, 20, 6, -1};
    const SmsSettings ownTime{5, -1, -1, -1, -1};
    QTest::addRow("ordinary day, 48 hours before")
            << "2030-03-05 10:15" << hoursBefore48 << "2030-03-03 10:15";
    // 48 wall-clock hours back from 2030-04-01 08:00 is 2030-03-30 08:00, although the skipped
    // hour makes that only 47 real hours; over the autumn change it is 49.
    QTest::addRow("48 hours before, over the spring change")
            << "2030-04-01 08:00" << hoursBefore48 << "2030-03-30 08:00";
    QTest::addRow("48 hours before, over the autumn change")
            << "2030-10-28 08:00" << hoursBefore48 << "2030-10-26 08:00";
    // 05:30 minus 3 hours is 02:30, which the clock skips that night, so the send time moves on to
    // 03:00, the first minute that exists.
    QTest::addRow("3 hours before lands in the skipped hour")
            << "2030-03-31 05:30" << hoursBefore3 << "2030-03-31 03:00";
    // In the repeated hour 02:30 exists, so it is kept.
    QTest::addRow("3 hours before lands in the repeated hour")
            << "2030-10-27 05:30" << hoursBefore3 << "2030-10-27 02:30";
    QTest::addRow("02:30 on the night it is skipped")
            << "2030-03-31 10:00" << at0230 << "2030-03-31 03:00";
    QTest::addRow("02:30 the day before, skipped that night")
            << "2030-04-01 10:00" << at0230DayBefore << "2030-03-31 03:00";
    QTest::addRow("02:30 on the night it comes twice")
            << "2030-10-27 10:00" << at0230 << "2030-10-27 02:30";
    // The 19:00 fallback on the day before is an ordinary time, unaffected by the change the
    // following night.
    QTest::addRow("19:00 the day before the spring change")
            << "2030-03-31 10:00" << SmsSettings{0, 1, -1, -1, -1} << "2030-03-30 19:00";
    // A booking whose own time falls in the skipped hour is sent at 03:00.
    QTest::addRow("own time in the skipped hour")
            << "2030-03-31 02:15" << ownTime << "2030-03-31 03:00";
}

void TestSlotPlan::smsSendTimeOnTheWallClock()
{
    QFETCH(QString, booking);
    QFETCH(SmsSettings, settings);
    QFETCH(QString, sent);
    // The book's day and period, as the booking comes from its row.
    const QDate day = QDate::fromString(booking.left(10), Qt::ISODate);
    const int minutes = MinutesAfterMidnight(QTime::fromString(booking.mid(11), u"HH:mm"));
    const QDateTime bookingTime = PeriodStart(DayStart(day), minutes / 5, 5);
    const QDateTime sendTime = SmsSendTime(bookingTime, settings);
    QCOMPARE(Reading(sendTime), sent);
    // Besides the reading, the result must be a valid QDateTime in local time, not UTC or a fixed
    // offset.
    QVERIFY(sendTime.isValid());
    QCOMPARE(sendTime.timeSpec(), Qt::LocalTime);
}

namespace {

// The send-time rule read straight from its wording and worked out with the C library's
// calendar and zone instead of Qt's: readings are whole minutes of the wall clock.
namespace rule {

using Minutes = std::int64_t; // wall-clock minutes since 1970-01-01 00:00

// Treats the date and clock reading as if they were UTC, so timegm gives a count with no zone in
// it: 1970-01-01 01:00 reads as 60.
Minutes reading(const QDate &day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = day.year() - 1900;
    t.tm_mon = day.month() - 1;
    t.tm_mday = day.day();
    t.tm_hour = hour;
    t.tm_min = minute;
    return Minutes(timegm(&t)) / 60;
}

// Whether some moment shows this reading on the local clock.
bool shown(Minutes wall)
{
    // Takes the zone's offset 36 hours before and 36 hours after the reading. For each, it works
    // out the moment that would show the reading under that offset and checks that it really does.
    // A change within 36 hours has its old offset on one side and its new one on the other. A
    // reading in the skipped hour therefore fails both tries, and false is returned.
    const std::time_t wallSeconds = std::time_t(wall * 60);
    for (const std::time_t near : {wallSeconds - 36 * 3600, wallSeconds + 36 * 3600}) {
        std::tm there{};
        localtime_r(&near, &there);
        const std::time_t moment = wallSeconds - there.tm_gmtoff;
        std::tm local{};
        localtime_r(&moment, &local);
        if (timegm(&local) == wallSeconds)
            return true;
    }
    return false;
}

Minutes sendReading(Minutes booking, const QDate &bookingDay, const SmsSettings &s)
{
    // Types -1 and 0 are a fixed clock time, type 1 counts back hoursBefore hours of wall minutes,
    // and any other type keeps the booking's own reading.
    Minutes wanted = booking;
    if (s.type == -1 || s.type == 0) {
        const QDate day = s.dayBefore == 1 ? bookingDay.addDays(-1) : bookingDay;
        // Hour list: position 0 is 06, ..., 17 is 23, 18 is 00, ..., 23 is 05.
        const bool listed = s.hour >= 0 && s.hour < 24 && s.minute >= 0 && s.minute < 12;
        // A setting outside the lists gives 19:00 instead; hour 20 with minute 6 gives 02:30.
        wanted = listed ? reading(day, (s.hour + 6) % 24, s.minute * 5) : reading(day, 19, 0);
    } else if (s.type == 1) {
        wanted = booking - Minutes(s.hoursBefore) * 60;
    }
    // Readings the clock skips move forward a minute at a time, at most a day; 02:30 on a
    // spring-change night takes 30 steps to reach 03:00.
    for (int skipped = 0; skipped < 24 * 60 && !shown(wanted); ++skipped)
        ++wanted;
    return wanted;
}

} // namespace rule

// Days around the clocks' changes in the years the clinic books, and any day of them.
QDate GeneratedDay(QRandomGenerator &random)
{
    // bounded excludes its upper bound, so the years run 2026 to 2035.
    const int year = random.bounded(2026, 2036);
    // Half the days are drawn evenly from the whole year.
    if (random.bounded(2) == 0)
        return QDate(year, 1, 1).addDays(random.bounded(QDate(year, 1, 1).daysInYear()));
    // The last Sunday of March or October, give or take three days.
    QDate change(year, random.bounded(2) == 0 ? 3 : 10, 31);
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so % 7 is 0 on a Sunday and otherwise the
    // number of days back to the Sunday before; a Wednesday 31st steps back 3.
    change = change.addDays(-(change.dayOfWeek() % 7));
    // bounded(-3, 4) gives -3 to 3.
    return change.addDays(random.bounded(-3, 4));
}

} // namespace

// Many generated bookings and settings, half of them within three days of a change of the
// clocks: the kiosk's send time is the one the rule gives.
void TestSlotPlan::smsSendTimeAgreesWithTheRule()
{
    // A fixed seed makes the 6000 cases the same on every run, so a failure can be repeated.
    QRandomGenerator random(30);
    const int lengths[] = {5, 10, 15, 20, 30, 60};
    for (int i = 0; i < 6000; ++i) {
        const QDate day = GeneratedDay(random);
        const int periodLength = lengths[random.bounded(6)];
        // Periods cover the whole day; with 60-minute periods, period is 0 to 23.
        const int period = random.bounded(24 * 60 / periodLength);
        // For the type, a draw of 2 from -1..2 becomes 5, and any other draw is replaced by a
        // fresh one from -1..1, so types -1, 0, 1 and 5 appear. The hour and minute also reach one
        // past each end of their lists (-1 and 24, -1 and 12), which exercises the 19:00 fallback;
        // hoursBefore is -1 to 99.
        const SmsSettings settings{random.bounded(-1, 3) == 2 ? 5 : random.bounded(-1, 2),
                                   random.bounded(-1, 2),
                                   random.bounded(-1, 25),
                                   random.bounded(-1, 13),
                                   random.bounded(-1, 100)};
        const QDateTime sendTime
                = SmsSendTime(PeriodStart(DayStart(day), period, periodLength), settings);
        // The rule's booking reading is built from the period's minutes directly, not through
        // PeriodStart, so the two sides do not share that step.
        const int minutes = period * periodLength;
        const rule::Minutes expected
                = rule::sendReading(rule::reading(day, minutes / 60, minutes % 60), day, settings);
        // An invalid send time becomes -1, a reading in 1969 that the rule cannot give for these
        // years.
        const rule::Minutes got = sendTime.isValid() ? rule::reading(sendTime.date(),
                                                                     sendTime.time().hour(),
                                                                     sendTime.time().minute())
                                                     : -1;
        // The rule's minutes count the wall clock as if it were UTC, so the expected reading is
        // printed through a UTC QDateTime to show the same clock face.
        QVERIFY2(got == expected,
                 qPrintable(QStringLiteral("booking %1 period %2 of %3 min, type %4 day %5 hour %6 "
                                           "min %7 hours %8: sent %9, the rule says %10")
                                    .arg(day.toString(Qt::ISODate))
                                    .arg(period)
                                    .arg(periodLength)
                                    .arg(settings.type)
                                    .arg(settings.dayBefore)
                                    .arg(settings.hour)
                                    .arg(settings.minute)
                                    .arg(settings.hoursBefore)
                                    .arg(Reading(sendTime))
                                    .arg(QDateTime::fromSecsSinceEpoch(expected * 60, Qt::UTC)
                                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm")))));
    }
}

void TestSlotPlan::smsListsHaveTheirEntries()
{
    // These are the pick lists the settings index into: 24 hours starting at 06 with 00 at
    // position 18, and 12 minutes in 5-minute steps, so position 6 is 30.
    const QStringList hours = SmsHourList();
    QCOMPARE(hours.size(), 24);
    QCOMPARE(hours.first(), QStringLiteral("06"));
    QCOMPARE(hours[17], QStringLiteral("23"));
    QCOMPARE(hours[18], QStringLiteral("00"));
    const QStringList minutes = SmsMinuteList();
    QCOMPARE(minutes.size(), 12);
    QCOMPARE(minutes[6], QStringLiteral("30"));
}

QTEST_GUILESS_MAIN(TestSlotPlan)
#include "test_slot_plan.moc"
