/*
 * Checks the suite's date and time formatting on fixed values. initTestCase calls
 * SetProcessFormats once, before any row runs, so every pattern is read under the process-wide
 * settings.
 */
#include "core/formats.h"

#include <QTest>

class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SetProcessFormats(); }

    void formatDateTime_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        const QDateTime nineOFive(QDate(2026, 12, 12), QTime(9, 5, 7));
        // Text in double quotes is copied literally, with its trailing space, before the formatted
        // time.
        QTest::addRow("clock bar") << "\"Klockan är: \" hh:mm" << nineOFive << "Klockan är:  09:05";
        QTest::addRow("evening") << "hh:mm" << QDateTime(QDate(2026, 1, 2), QTime(23, 59))
                                 << "23:59";
        // "nn" gives the minutes, just as "mm" does after "hh" in the other rows.
        QTest::addRow("minutes as nn") << "hh:nn:ss" << nineOFive << "09:05:07";
        QTest::addRow("short date") << "yyyy-mm-dd" << nineOFive << "2026-12-12";
        // A "/" in the pattern prints the date separator set by SetProcessFormats, which here is
        // "-".
        QTest::addRow("date separator") << "yyyy/mm/dd" << nineOFive << "2026-12-12";
        QTest::addRow("quoted letters stay") << "'hh mm' hh" << nineOFive << "hh mm 09";
    }
    void formatDateTime()
    {
        QFETCH(QString, pattern);
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        QCOMPARE(FormatDateTime(pattern, when), expected);
    }

    void shortDate() { QCOMPARE(FormatShortDate(QDate(2026, 3, 4)), QStringLiteral("2026-03-04")); }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
