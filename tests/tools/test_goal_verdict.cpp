/*
 * Data-driven test of goalVerdict from the bench utilities. Each row gives a measured ratio, a
 * goal as bench/run prints it, and the expected verdict. A goal with a bound yields "met" or "NOT
 * MET" with two leading spaces, and a goal without one yields an empty string.
 */
#include "common/bench_util.h"

#include <QTest>

// bench/run's table says "met" or "NOT MET" for every goal that names a bound, whichever way
// it is written; a figure without a goal is left unjudged.
class TestGoalVerdict : public QObject
{
    Q_OBJECT
private slots:
    void verdict_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("goal");
        QTest::addColumn<QString>("verdict");
        QTest::addRow("<= met") << 1.05 << "<= 1.1x"
                                << "  met";
        QTest::addRow("<= not met") << 1.2 << "<= 1.1x"
                                    << "  NOT MET";
        QTest::addRow("at most, with more words") << 2.5 << "at most 3x, under 16 ms"
                                                  << "  met";
        // A strict bound fails when the ratio equals it, for "<" here and for ">" below.
        QTest::addRow("< on the bound") << 2.0 << "< 2x"
                                        << "  NOT MET";
        QTest::addRow(">= met") << 0.85 << ">= 0.8x"
                                << "  met";
        QTest::addRow(">= not met") << 0.58 << ">= 0.8x"
                                    << "  NOT MET";
        QTest::addRow("at least not met") << 0.7 << "at least 0.9x"
                                          << "  NOT MET";
        QTest::addRow("> on the bound") << 1.0 << "> 1x"
                                        << "  NOT MET";
        // Neither "-" nor wording that names no bound counts as a goal, so the verdict is empty.
        QTest::addRow("a figure") << 3.0 << "-"
                                  << "";
        QTest::addRow("a figure in words") << 3.0 << "none (a figure)"
                                           << "";
    }
    void verdict()
    {
        QFETCH(double, ratio);
        QFETCH(QString, goal);
        QFETCH(QString, verdict);
        // goalVerdict takes the goal as a Latin-1 C string and returns one, which is converted
        // back for the comparison.
        QCOMPARE(QString::fromLatin1(goalVerdict(ratio, goal.toLatin1().constData())), verdict);
    }
};

// No QApplication is created: the test only compares strings.
QTEST_APPLESS_MAIN(TestGoalVerdict)
#include "test_goal_verdict.moc"
