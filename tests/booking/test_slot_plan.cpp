#include "booking/slot_plan.h"

#include <QTest>

// The plain rules of a booking: when its reminder is sent.
class TestSlotPlan : public QObject
{
    Q_OBJECT
private slots:
    void smsSendTime_data();
    void smsSendTime();
    void smsListsHaveTheirEntries();
};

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
    QTest::addRow("missing type is a fixed time")
            << -1 << 1 << 0 << 0 << -1 << at(day.addDays(-1), 6, 0);
    QTest::addRow("no hour setting: 19:00") << 0 << 0 << -1 << 6 << -1 << at(day, 19, 0);
    QTest::addRow("no hour setting, day before: 19:00")
            << 0 << 1 << -1 << 6 << -1 << at(day.addDays(-1), 19, 0);
    QTest::addRow("hour past the list: 19:00") << 0 << 0 << 24 << 0 << -1 << at(day, 19, 0);
    QTest::addRow("minute past the list: 19:00") << 0 << 0 << 1 << 12 << -1 << at(day, 19, 0);
    QTest::addRow("last hour of the list is 05") << 0 << 0 << 23 << 11 << -1 << at(day, 5, 55);
    QTest::addRow("24 hours before") << 1 << 1 << 12 << 6 << 24 << at(day.addDays(-1), 10, 15);
    QTest::addRow("3 hours before") << 1 << 0 << -1 << -1 << 3 << at(day, 7, 15);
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

void TestSlotPlan::smsListsHaveTheirEntries()
{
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
