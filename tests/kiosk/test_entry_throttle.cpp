#include "kiosk/entry_throttle.h"

#include <QTest>

// Codes or numbers that match nothing, one after the other.
class TestEntryThrottle : public QObject
{
    Q_OBJECT
private slots:
    void misses_data();
    void misses();
    void limitsFromSettings_data();
    void limitsFromSettings();
};

void TestEntryThrottle::misses_data()
{
    QTest::addColumn<QList<int>>("missAt"); // seconds after the start
    QTest::addColumn<int>("askAt");
    QTest::addColumn<bool>("waiting");
    QTest::addRow("four misses") << QList<int>{0, 10, 20, 30} << 31 << false;
    QTest::addRow("five within two minutes") << QList<int>{0, 10, 20, 30, 40} << 41 << true;
    QTest::addRow("five, wait over") << QList<int>{0, 10, 20, 30, 40} << 70 << false;
    QTest::addRow("five, last second of the wait") << QList<int>{0, 10, 20, 30, 40} << 69 << true;
    QTest::addRow("five spread over more than two minutes")
            << QList<int>{0, 40, 80, 110, 125} << 126 << false;
}

void TestEntryThrottle::misses()
{
    QFETCH(QList<int>, missAt);
    QFETCH(int, askAt);
    QFETCH(bool, waiting);
    const QDateTime start(QDate(2030, 3, 5), QTime(9, 0));
    EntryThrottle throttle;
    for (int at : missAt)
        throttle.recordMiss(start.addSecs(at));
    QCOMPARE(throttle.waiting(start.addSecs(askAt)), waiting);
    QCOMPARE(throttle.secondsLeft(start.addSecs(askAt)) > 0, waiting);
}

void TestEntryThrottle::limitsFromSettings_data()
{
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QList<int>>("limits");
    QTest::addRow("missing") << QList<int>{-1, -1, -1} << QList<int>{5, 120, 30};
    QTest::addRow("zero keeps defaults") << QList<int>{0, 0, 0} << QList<int>{5, 120, 30};
    QTest::addRow("stored") << QList<int>{3, 60, 10} << QList<int>{3, 60, 10};
}

void TestEntryThrottle::limitsFromSettings()
{
    QFETCH(QList<int>, stored);
    QFETCH(QList<int>, limits);
    const EntryThrottle::Limits l
            = EntryThrottle::LimitsFromSettings(stored[0], stored[1], stored[2]);
    QCOMPARE((QList<int>{l.misses, l.windowSeconds, l.waitSeconds}), limits);
}

QTEST_GUILESS_MAIN(TestEntryThrottle)
#include "test_entry_throttle.moc"
