/*
 * Checks EntryThrottle, which holds back further attempts of one entry kind after repeated misses.
 * misses() records each miss time as a code miss, keeps the hold returned by the last recordMiss
 * call, then asks secondsLeft and waiting at a later second. The rows pin the default limits: five
 * misses start a 30-second hold, each further miss doubles the hold up to 300 seconds, and 1800
 * quiet seconds forget the count. LimitsFromSettings must return these same defaults when nothing
 * usable is stored.
 */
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
    QTest::addColumn<QList<int>>("missAt");  // seconds after the start, codes that matched nothing
    QTest::addColumn<bool>("askForNumbers"); // ask about personal numbers instead of codes
    QTest::addColumn<int>("askAt");
    QTest::addColumn<int>("left");     // seconds of the hold left then
    QTest::addColumn<int>("lastHold"); // seconds of the hold the last miss started (0: none)
    QTest::addColumn<int>("counted");  // misses the last hold names

    // Five misses ten seconds apart; the fifth, at 40 s, starts a hold that lasts until 70 s.
    const QList<int> five{0, 10, 20, 30, 40};
    QTest::addRow("four misses") << QList<int>{0, 10, 20, 30} << false << 31 << 0 << 0 << 0;
    QTest::addRow("the fifth holds codes back 30 s") << five << false << 41 << 29 << 30 << 5;
    QTest::addRow("last second of the first hold") << five << false << 69 << 1 << 30 << 5;
    QTest::addRow("first hold over") << five << false << 70 << 0 << 30 << 5;
    // Code misses hold back codes only; personal numbers stay open.
    QTest::addRow("personal numbers are not held for codes") << five << true << 41 << 0 << 30 << 5;
    QTest::addRow("five spread over 24 minutes still hold")
            << QList<int>{0, 360, 720, 1080, 1440} << false << 1441 << 29 << 30 << 5;
    // The fifth miss comes 1800 s after the fourth, so it counts as a first miss and starts no
    // hold.
    QTest::addRow("a quiet half hour forgets the misses")
            << QList<int>{0, 10, 20, 30, 1830} << false << 1831 << 0 << 0 << 0;
    // A sixth miss just as the first hold ends at 70 s doubles the hold to 60 s.
    QTest::addRow("one more miss after the hold: 60 s")
            << QList<int>{0, 10, 20, 30, 40, 70} << false << 71 << 59 << 60 << 6;
    // The holds run 30 s (to 30), 60 s (to 90) and 120 s (to 210), then 240 s from 210, with all
    // 240 seconds left.
    QTest::addRow("each further miss doubles the wait")
            << QList<int>{0, 0, 0, 0, 0, 30, 90, 210} << false << 210 << 240 << 240 << 8;
    // The next doubling, 480 s at 450, is capped at 300 s until 750, and the tenth miss also gets
    // 300 s.
    QTest::addRow("the wait stops at five minutes")
            << QList<int>{0, 0, 0, 0, 0, 30, 90, 210, 450, 750} << false << 750 << 300 << 300 << 10;
    // The first hold ends at 30 s, and 1829 is 1799 s later, just short of the quiet period, so
    // the count goes on.
    QTest::addRow("quiet counts from the end of the hold")
            << QList<int>{0, 0, 0, 0, 0, 1829} << false << 1829 << 60 << 60 << 6;
    // One second later the count starts afresh.
    QTest::addRow("a quiet half hour after a hold starts afresh")
            << QList<int>{0, 0, 0, 0, 0, 1830} << false << 1830 << 0 << 0 << 0;
}

void TestEntryThrottle::misses()
{
    QFETCH(QList<int>, missAt);
    QFETCH(bool, askForNumbers);
    QFETCH(int, askAt);
    QFETCH(int, left);
    QFETCH(int, lastHold);
    QFETCH(int, counted);
    // A fixed start; every moment in the rows is an offset in seconds from it.
    const QDateTime start(QDate(2030, 3, 5), QTime(9, 0));
    EntryThrottle throttle;
    std::optional<EntryThrottle::Hold> hold;
    // Only the last call's hold is kept; each call overwrites the one before.
    for (int at : missAt)
        hold = throttle.recordMiss(EntryKind::Code, start.addSecs(at));
    const EntryKind asked = askForNumbers ? EntryKind::PersonalNumber : EntryKind::Code;
    QCOMPARE(throttle.secondsLeft(asked, start.addSecs(askAt)), left);
    QCOMPARE(throttle.waiting(asked, start.addSecs(askAt)), left > 0);
    QCOMPARE(hold ? hold->seconds : 0, lastHold);
    QCOMPARE(hold ? hold->misses : 0, counted);
    if (hold) {
        QCOMPARE(hold->kind, EntryKind::Code);
        // A hold runs from the miss that started it.
        QCOMPARE(hold->until, start.addSecs(missAt.last() + lastHold));
        // firstMiss must lie between the start and the last miss; the rows do not pin which miss
        // it is.
        QVERIFY(hold->firstMiss >= start && hold->firstMiss <= start.addSecs(missAt.last()));
    }
}

void TestEntryThrottle::limitsFromSettings_data()
{
    QTest::addColumn<QList<int>>("stored"); // misses, first wait, longest wait, quiet period
    QTest::addColumn<QList<int>>("limits");
    // Negative stored values keep the defaults.
    QTest::addRow("missing") << QList<int>{-1, -1, -1, -1} << QList<int>{5, 30, 300, 1800};
    // Zero stored values also keep the defaults.
    QTest::addRow("zero keeps defaults") << QList<int>{0, 0, 0, 0} << QList<int>{5, 30, 300, 1800};
    QTest::addRow("stored") << QList<int>{3, 10, 120, 600} << QList<int>{3, 10, 120, 600};
    // A longest wait below the first wait is raised to the first, 600 s.
    QTest::addRow("longest wait below the first")
            << QList<int>{5, 600, 120, -1} << QList<int>{5, 600, 600, 1800};
}

void TestEntryThrottle::limitsFromSettings()
{
    QFETCH(QList<int>, stored);
    QFETCH(QList<int>, limits);
    const EntryThrottle::Limits l
            = EntryThrottle::LimitsFromSettings(stored[0], stored[1], stored[2], stored[3]);
    QCOMPARE((QList<int>{l.misses, l.waitSeconds, l.maxWaitSeconds, l.quietSeconds}), limits);
}

// No widgets are needed, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestEntryThrottle)
#include "test_entry_throttle.moc"
