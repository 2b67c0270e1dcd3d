/*
 * Checks the day-to-period arithmetic of time_model and the cut-to-length text fields of
 * RecordTidDataType. A day is split into periods of a fixed number of minutes. PeriodClockText and
 * PeriodStart turn a period number into a clock text and a start time, and CurrentPeriod turns a
 * clock time back into the period that holds it. A zero period length gets a fixed answer rather
 * than a division.
 */
#include "booking/record_tid_data.h"
#include "booking/time_model.h"

#include <QTest>

class TestTimeModel : public QObject
{
    Q_OBJECT
private slots:
    void periodClockText_data();
    void periodClockText();
    void periodStart_data();
    void periodStart();
    void currentPeriod_data();
    void currentPeriod();
    void shortTextsAreCut_data();
    void shortTextsAreCut();
};

void TestTimeModel::periodClockText_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("text");
    // A period starts period * length minutes after midnight: 34 * 15 = 510 minutes is 08:30, and
    // 264 * 5 = 1320 minutes is 22:00.
    QTest::addRow("15 min, period 34") << 15 << 34 << QStringLiteral("08:30");
    QTest::addRow("15 min, period 0") << 15 << 0 << QStringLiteral("00:00");
    QTest::addRow("15 min, period 95") << 15 << 95 << QStringLiteral("23:45");
    QTest::addRow("10 min, period 57") << 10 << 57 << QStringLiteral("09:30");
    QTest::addRow("10 min, period 60") << 10 << 60 << QStringLiteral("10:00");
    QTest::addRow("5 min, period 264") << 5 << 264 << QStringLiteral("22:00");
    // A zero length gives 00:00.
    QTest::addRow("no period length") << 0 << 34 << QStringLiteral("00:00");
}

void TestTimeModel::periodClockText()
{
    QFETCH(int, length);
    QFETCH(int, period);
    QFETCH(QString, text);
    QCOMPARE(PeriodClockText(period, length), text);
}

void TestTimeModel::periodStart_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("period");
    QTest::addColumn<QDateTime>("start");
    const QDate day(2012, 8, 27);
    QTest::addRow("08:30") << day << 15 << 34 << QDateTime(day, QTime(8, 30));
    QTest::addRow("midnight") << day << 15 << 0 << QDateTime(day, QTime(0, 0));
    // 97 * 15 = 1455 minutes runs 15 minutes past 24:00, so the start is 00:15 on the next day.
    QTest::addRow("past midnight") << day << 15 << 97 << QDateTime(day.addDays(1), QTime(0, 15));
    // The book counts wall-clock minutes, also on the day the clocks go forward.
    QTest::addRow("summer-time day")
            << QDate(2024, 3, 31) << 10 << 57 << QDateTime(QDate(2024, 3, 31), QTime(9, 30));
}

void TestTimeModel::periodStart()
{
    QFETCH(QDate, day);
    QFETCH(int, length);
    QFETCH(int, period);
    QFETCH(QDateTime, start);
    QCOMPARE(PeriodStart(DayStart(day), period, length), start);
    QCOMPARE(PeriodStart(QDateTime(day, QTime(13, 14)), period, length),
             start); // DATUM is read as its day
}

void TestTimeModel::currentPeriod_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("period");
    // CurrentPeriod rounds down: 09:25 is 565 minutes, and 565 / 10 = 56, while 09:30 starts
    // period 57. Seconds are dropped, and a zero length gives -1.
    QTest::addRow("09:20, 10 min") << QTime(9, 20) << 10 << 56;
    QTest::addRow("09:25, 10 min") << QTime(9, 25) << 10 << 56;
    QTest::addRow("09:30, 10 min") << QTime(9, 30) << 10 << 57;
    QTest::addRow("10:30, 10 min") << QTime(10, 30) << 10 << 63;
    QTest::addRow("seconds ignored") << QTime(10, 39, 59) << 10 << 63;
    // 22:10 is 1330 minutes, and 1330 / 5 = 266.
    QTest::addRow("22:10, 5 min") << QTime(22, 10) << 5 << 266;
    QTest::addRow("midnight") << QTime(0, 0) << 15 << 0;
    QTest::addRow("no period length") << QTime(9, 20) << 0 << -1;
}

void TestTimeModel::currentPeriod()
{
    QFETCH(QTime, time);
    QFETCH(int, length);
    QFETCH(int, period);
    QCOMPARE(CurrentPeriod(time, length), period);
}

void TestTimeModel::shortTextsAreCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typ");
    QTest::addColumn<QString>("smsText");
    QTest::addColumn<QString>("smsNummer");
    // Each field is cut when assigned: the long row shows Typ keeping 1 character, SMSText 25 and
    // SMSNummer 15, and an empty text stays empty.
    QTest::addRow("short") << QStringLiteral("2") << QStringLiteral("2") << QStringLiteral("2")
                           << QStringLiteral("2");
    QTest::addRow("long") << QStringLiteral("Påminnelse: din tid hos tandläkaren imorgon")
                          << QStringLiteral("P") << QStringLiteral("Påminnelse: din tid hos t")
                          << QStringLiteral("Påminnelse: din");
    QTest::addRow("empty") << QString() << QString() << QString() << QString();
}

void TestTimeModel::shortTextsAreCut()
{
    QFETCH(QString, text);
    QFETCH(QString, typ);
    QFETCH(QString, smsText);
    QFETCH(QString, smsNummer);
    RecordTidDataType record;
    record.Typ = text;
    record.SMSText = text;
    record.SMSNummer = text;
    QCOMPARE(record.Typ.toString(), typ);
    QCOMPARE(record.SMSText.toString(), smsText);
    QCOMPARE(record.SMSNummer.toString(), smsNummer);
    // The limit of 25 is checked on SMSText's bytes as well as on its text.
    QVERIFY(record.SMSText.bytes().size() <= 25);
    // A copy of the record keeps the cut text.
    const RecordTidDataType copy = record;
    QCOMPARE(copy.SMSText, record.SMSText);
}

QTEST_GUILESS_MAIN(TestTimeModel)
#include "test_time_model.moc"
