/*
 * Checks the screen that shows a patient's time card on the kiosk. Given a TimeCardContents, it
 * must show the booking time in large type and the card text, or, when no card text is set, lines
 * built from name, book owner and time. It must also show a message about reception. Its OK button
 * must emit closeRequested, and clear must empty what it showed.
 */
#include "kiosk/time_card_screen.h"

#include "core/translation.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The card a patient is shown when the printer could not print it.
class TestTimeCardScreen : public QObject
{
    Q_OBJECT

private slots:
    // Resets the global LanguageLoaded flag once before any row runs, so every screen in this test
    // starts from the same translation state.
    void initTestCase() { LanguageLoaded = false; }

    void showsTheCardWithTheTimeLarge_data()
    {
        QTest::addColumn<QString>("cardText");
        QTest::addColumn<QString>("shown");
        QTest::addRow("printed lines")
                << QStringLiteral("TIDKORT\nÅsa Öberg\nMåndag den 27 augusti 2012 kl: 08:30")
                << QStringLiteral("TIDKORT\nÅsa Öberg\nMåndag den 27 augusti 2012 kl: 08:30");
        // With an empty cardText the screen falls back to patient name, book owner and booking
        // time, one per line, as the expected text shows.
        QTest::addRow("nothing printed yet")
                << QString()
                << QStringLiteral("Åsa Öberg\nDr Berg\nMåndag den 27 augusti 2012 kl: 08:30");
    }
    void showsTheCardWithTheTimeLarge()
    {
        QFETCH(QString, cardText);
        QFETCH(QString, shown);
        TimeCardContents contents;
        contents.patientName = QStringLiteral("Åsa Öberg");
        contents.bookOwner = QStringLiteral("Dr Berg");
        contents.bookingTime = QStringLiteral("Måndag den 27 augusti 2012 kl: 08:30");
        contents.cardText = cardText;
        TimeCardScreen screen;
        screen.showContents(contents);
        QCOMPARE(screen.bookingTimeText(), contents.bookingTime);
        QCOMPARE(screen.cardText(), shown);
        QVERIFY(screen.messageText().contains(
                QStringLiteral("be receptionen om ett utskrivet tidkort")));
        // Large means at least twice the application's default point size: with a 9 pt default the
        // time needs 18 pt or more.
        QVERIFY(screen.bookingTimePointSize() >= 2 * QApplication::font().pointSize());
    }

    void okAsksToCloseAndClearForgetsTheCard()
    {
        TimeCardContents contents;
        contents.patientName = QStringLiteral("Åsa Öberg");
        contents.bookingTime = QStringLiteral("Måndag den 27 augusti 2012 kl: 08:30");
        TimeCardScreen screen;
        screen.showContents(contents);
        screen.show();
        QSignalSpy close(&screen, &TimeCardScreen::closeRequested);
        // The button is found by its object name, so renaming TimeCardOk in the screen breaks this
        // test.
        QTest::mouseClick(screen.findChild<QPushButton *>(QStringLiteral("TimeCardOk")),
                          Qt::LeftButton);
        QCOMPARE(close.size(), 1);
        // clear must leave both texts empty, so no card is left on the screen for the next
        // patient.
        screen.clear();
        QVERIFY(screen.cardText().isEmpty());
        QVERIFY(screen.bookingTimeText().isEmpty());
    }
};

// QTEST_MAIN makes a QApplication, which the screen's widgets and QApplication::font need.
QTEST_MAIN(TestTimeCardScreen)
#include "test_time_card_screen.moc"
