/*
 * Tests KeypadFlow with a fixture that builds the widgets the main window would hand over, plus a
 * settings lookup answered from the fixture's own timeout fields. Keys are tapped by position with
 * real mouse clicks. The countdown is advanced by calling Timer2Timer directly, so no test waits
 * in real time. The tests follow an entry through typing and undo, and through Ok into check-in,
 * booking code or input error. They then cover the message countdown and what a digit, Ångra or Ok
 * does while a message is up.
 */
#include "controls/ds_fancy_button.h"
#include "core/translation.h"
#include "kiosk/keypad_flow.h"
#include "support/absent_person.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The keypad screen's widgets, as the main window hands them over.
struct KeypadFixture
{
    // Members are built in declaration order, so the window and its children exist before flow is
    // given their pointers. They are destroyed in reverse, so flow goes first and the window
    // deletes its children last.
    QWidget window;
    QWidget *keypadArea = new QWidget(&window);
    QWidget *entryArea = new QWidget(&window);
    QPlainTextEdit *entry = new QPlainTextEdit(entryArea);
    QPlainTextEdit *messageBox = new QPlainTextEdit(&window);
    QTimer timer;
    // -1 stands for a setting that is missing; the logic tests show it gives a 10-second message
    // countdown and a 20-second booking countdown.
    int timeout = -1;
    int timeoutPrelBok = -1;
    KeypadFlow flow{KeypadFlow::Widgets{keypadArea, entryArea, entry, messageBox, &timer},
                    [this](const QString &key) {
                        // Any key other than "TIMEOUT" is answered with timeoutPrelBok.
                        return key == QLatin1String("TIMEOUT") ? timeout : timeoutPrelBok;
                    }};

    KeypadFixture()
    {
        // At 494x361 the keys are laid out 138x65 each, with Ok at (336, 275), as
        // keysHaveTheirTagsAndNames expects.
        keypadArea->resize(494, 361);
        messageBox->hide();
        window.show();
    }
    // Keys by position: 0-8 digits 1-9, 9 "Ångra", 10 digit 0, 11 "Ok".
    void tap(size_t position, bool fancy = true)
    {
        // The fancy and plain key lists hold different types, so both are cast to QWidget; each
        // click lands at the key's centre.
        QWidget *key = fancy ? static_cast<QWidget *>(flow.fancyKeys()[position])
                             : static_cast<QWidget *>(flow.plainKeys()[position]);
        QTest::mouseClick(key, Qt::LeftButton, {}, key->rect().center());
    }
    void type(const QString &digits)
    {
        for (const QChar digit : digits)
            tap(digit == QLatin1Char('0') ? 10 : size_t(digit.digitValue() - 1));
    }
    void tick(int times = 1)
    {
        // Each call stands for one timer tick, so tick(4) takes four seconds off the countdown.
        for (int i = 0; i < times; ++i)
            flow.Timer2Timer();
    }
};

class TestKeypadFlow : public QObject
{
    Q_OBJECT

private slots:
    // Cleared before any test, so the message texts compared are the ones shown with no language
    // loaded.
    void initTestCase() { LanguageLoaded = false; }

    void keysHaveTheirTagsAndNames()
    {
        KeypadFixture f;
        // Both key sets keep the same positions, so position 10 is the zero key in each set and
        // position 11 is Ok.
        QCOMPARE(f.flow.fancyKeys()[0]->objectName(), QStringLiteral("Button1"));
        QCOMPARE(f.flow.fancyKeys()[9]->property("tag").toInt(), 555);
        QCOMPARE(f.flow.fancyKeys()[10]->objectName(), QStringLiteral("Button11"));
        QCOMPARE(f.flow.fancyKeys()[11]->property("tag").toInt(), 777);
        QCOMPARE(f.flow.plainKeys()[10]->objectName(), QStringLiteral("Btn0"));
        QCOMPARE(f.flow.plainKeys()[4]->property("tag").toInt(), 666);
        // After layout, a plain key and a fancy key at the same position share their geometry.
        f.flow.layoutKeys();
        for (size_t i = 0; i < 12; ++i)
            QCOMPARE(f.flow.plainKeys()[i]->geometry(), f.flow.fancyKeys()[i]->geometry());
        QCOMPARE(f.flow.fancyKeys()[11]->geometry(), QRect(336, 275, 138, 65));
    }

    void typingAndUndo()
    {
        KeypadFixture f;
        // Thirteen digits are typed and the entry keeps twelve, dropping the last. Ångra then
        // removes one digit, does nothing on an empty entry, and plain key 4 types '5'.
        f.type(QStringLiteral("1985041212345"));
        QCOMPARE(f.flow.entry(), QStringLiteral("198504121234"));
        f.tap(9);
        QCOMPARE(f.flow.entry(), QStringLiteral("19850412123"));
        f.flow.setEntry(QString());
        f.tap(9);
        QCOMPARE(f.flow.entry(), QString());
        f.tap(4, false);
        QCOMPARE(f.flow.entry(), QStringLiteral("5"));
    }

    void okDispatches_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("checkIn");
        QTest::addColumn<QString>("prelBok");
        // Twelve digits become a check-in with a dash after the eighth digit; four digits are a
        // booking code; five digits are neither.
        QTest::addRow("twelve digits") << "198504121234"
                                       << "19850412-1234"
                                       << "";
        QTest::addRow("four digits") << "4711"
                                     << ""
                                     << "4711";
        QTest::addRow("five digits") << "12345"
                                     << ""
                                     << "";
    }
    void okDispatches()
    {
        QFETCH(QString, entry);
        QFETCH(QString, checkIn);
        QFETCH(QString, prelBok);
        KeypadFixture f;
        QSignalSpy checkIns(&f.flow, &KeypadFlow::checkInRequested);
        QSignalSpy prelBoks(&f.flow, &KeypadFlow::prelBokningarRequested);
        f.type(entry);
        f.tap(11);
        QCOMPARE(checkIns.isEmpty() ? QString() : checkIns.first().first().toString(), checkIn);
        QCOMPARE(prelBoks.isEmpty() ? QString() : prelBoks.first().first().toString(), prelBok);
        // Ok leaves the entry as typed, whatever it dispatched to.
        QCOMPARE(f.flow.entry(), entry);
        // The error message is shown exactly when neither signal fired.
        const bool inputError = checkIn.isEmpty() && prelBok.isEmpty();
        QCOMPARE(f.flow.messageShown(), inputError);
        if (inputError)
            QCOMPARE(f.messageBox->toPlainText(),
                     QStringLiteral("Din inmatning var felaktig.\nTryck på Ångra och försök igen"));
    }

    // A key is let go (the pointer moved off the keys) after its click has been served, in both
    // looks: the patient's answer comes first.
    void keyIsLetGoAfterItsClick_data()
    {
        QTest::addColumn<bool>("fancy");
        QTest::addRow("fancy keys") << true;
        QTest::addRow("plain keys") << false;
    }
    void keyIsLetGoAfterItsClick()
    {
        QFETCH(bool, fancy);
        KeypadFixture f;
        f.flow.showFancyKeys(fancy);
        f.flow.setEntry(QStringLiteral("198504121234"));
        QStringList order;
        // Both slots append to one list, so the order of the two signals within a single click is
        // what gets compared.
        connect(&f.flow, &KeypadFlow::checkInRequested, this, [&order] { order << "check-in"; });
        connect(&f.flow, &KeypadFlow::keyReleased, this, [&order] { order << "let go"; });
        f.tap(11, fancy);
        QCOMPARE(order, QStringList({"check-in", "let go"}));
    }

    // A keyboard types into the entry: wildcards or blanks must never reach a search, and "Ok"
    // always ends with a message whose countdown runs.
    void keyboardEntryThatIsNotDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addRow("six blanks") << "      ";
        QTest::addRow("wildcard and last four") << "%-2423";
        QTest::addRow("all wildcards") << "%%%%%%";
        QTest::addRow("underscore in ten") << "850412_234";
        QTest::addRow("letters as a code") << "ab%d";
        QTest::addRow("dash typed in twelve") << "850412-1234";
    }
    void keyboardEntryThatIsNotDigits()
    {
        QFETCH(QString, typed);
        KeypadFixture f;
        QSignalSpy checkIns(&f.flow, &KeypadFlow::checkInRequested);
        QSignalSpy prelBoks(&f.flow, &KeypadFlow::prelBokningarRequested);
        f.entry->setFocus();
        // Typed through the keyboard, so the text skips the digit keys' filtering; entry() returns
        // it unchanged.
        QTest::keyClicks(f.entry, typed);
        QCOMPARE(f.flow.entry(), typed);
        f.tap(11);
        QVERIFY(checkIns.isEmpty());
        QVERIFY(prelBoks.isEmpty());
        QVERIFY(f.flow.messageShown());
        // The timer runs, so even a rejected entry counts down back to idle.
        QVERIFY(f.timer.isActive());
        QVERIFY(f.messageBox->toPlainText().startsWith(
                QStringLiteral("Din inmatning var felaktig.")));
    }

    void countdownRunsToIdle()
    {
        KeypadFixture f;
        // A setting of 5 gives a 5-second countdown.
        f.timeout = 5;
        QSignalSpy idle(&f.flow, &KeypadFlow::returnedToIdle);
        f.type(QStringLiteral("1"));
        f.flow.setMessage(QStringLiteral("Hejsan!\rDenna text raderas genom att trycka på Ångra,"),
                          Qt::white,
                          Qt::red);
        f.flow.ShowMessageCountdown(0);
        QVERIFY(f.timer.isActive());
        QCOMPARE(f.flow.countdown(), 5);
        QCOMPARE(f.messageBox->palette().color(QPalette::Base), QColor(Qt::red));
        f.tick(4);
        // After 4 of 5 ticks, 1 second is left and the singular form is used; the \r in the
        // message is shown as a line break.
        QCOMPARE(f.messageBox->toPlainText(),
                 QStringLiteral("Hejsan!\nDenna text raderas genom att trycka på Ångra,\neller "
                                "vänta......1 sekund"));
        QVERIFY(idle.isEmpty());
        // The fifth tick ends the countdown: idle is signalled once, the message is hidden, the
        // timer stops and the entry is emptied.
        f.tick();
        QCOMPARE(idle.size(), 1);
        QVERIFY(!f.flow.messageShown());
        QVERIFY(!f.timer.isActive());
        QCOMPARE(f.flow.entry(), QString());
    }

    void undoDuringMessageClearsWithoutIdle()
    {
        KeypadFixture f;
        QSignalSpy idle(&f.flow, &KeypadFlow::returnedToIdle);
        // While a port is being chosen, Ångra clears the message and the entry without signalling
        // idle and keeps SelectingPort, so the next Ok sends portEntered.
        f.flow.SelectingPort = true;
        f.type(QStringLiteral("12"));
        f.flow.setMessage(QStringLiteral("Välj port att arbeta mot"));
        f.flow.ShowMessageCountdown(20);
        f.tap(9);
        QVERIFY(!f.flow.messageShown());
        QVERIFY(!f.timer.isActive());
        QCOMPARE(f.flow.entry(), QString());
        QVERIFY(idle.isEmpty());
        QVERIFY(f.flow.SelectingPort);
        QSignalSpy ports(&f.flow, &KeypadFlow::portEntered);
        f.type(QStringLiteral("7"));
        f.tap(11);
        QCOMPARE(ports.size(), 1);
    }

    void okDuringCountdownFreezesIt()
    {
        KeypadFixture f;
        QSignalSpy checkIns(&f.flow, &KeypadFlow::checkInRequested);
        f.type(QStringLiteral("850412"));
        f.flow.setMessage(QStringLiteral("Hejsan!"));
        f.flow.ShowMessageCountdown(0);
        // Ok while a message counts down stops the timer but keeps the message up, and the entry
        // is still dispatched as a check-in.
        f.tap(11);
        QVERIFY(!f.timer.isActive());
        QVERIFY(f.flow.messageShown());
        QCOMPARE(checkIns.size(), 1);
    }

    void digitDuringAnAnswerStartsANewEntry()
    {
        KeypadFixture f;
        QSignalSpy idle(&f.flow, &KeypadFlow::returnedToIdle);
        f.type(QStringLiteral("194505054545"));
        f.flow.setMessage(QStringLiteral("Hejsan Greta!"), Qt::white, QColor(0, 128, 0));
        f.flow.ShowMessageCountdown(0);
        // A digit during an answer first ends it as a return to idle (one signal), then starts a
        // new entry with that digit.
        f.type(QStringLiteral("7"));
        QCOMPARE(idle.size(), 1);
        QVERIFY(!f.flow.messageShown());
        QVERIFY(!f.timer.isActive());
        QCOMPARE(f.flow.entry(), QStringLiteral("7"));
    }

    void digitDuringPortEntryKeepsThePrompt()
    {
        KeypadFixture f;
        f.flow.SelectingPort = true;
        f.flow.setMessage(QStringLiteral("Välj port att arbeta mot"));
        f.flow.ShowMessageCountdown(20);
        // During port entry, digits add to the entry while the prompt and its timer stay.
        f.type(QStringLiteral("70"));
        QVERIFY(f.flow.messageShown());
        QVERIFY(f.timer.isActive());
        QCOMPARE(f.flow.entry(), QStringLiteral("70"));
    }

    // Nobody answers the box; the patient's countdown ends and takes the box with it.
    void returnToIdleClosesABoxNobodyAnswers()
    {
        KeypadFixture f;
        AbsentPerson nobody;
        SetUnattended(true);
        SetBoxSeconds(kStartupBoxSeconds);
        QSignalSpy idle(&f.flow, &KeypadFlow::returnedToIdle);
        // A 50 ms interval lets the countdown run out quickly while ShowInfo is open.
        f.timer.setInterval(50);
        f.flow.setMessage(QStringLiteral("Hejsan!"));
        f.flow.ShowMessageCountdown(2);
        bool returned = false;
        // Zero-delay single shot, so the box opens from the event loop that QTRY_VERIFY spins, and
        // returned is set only once ShowInfo has come back.
        QTimer::singleShot(0, [&] {
            ShowInfo(QStringLiteral("Du måste först markera den önskade bokningen i listan ovan!"));
            returned = true;
        });
        QTRY_VERIFY(returned);
        // Restored before the comparisons, since a failing QCOMPARE returns and would leave the
        // setting for later tests.
        SetUnattended(false);
        QCOMPARE(idle.size(), 1);
        QCOMPARE(nobody.boxes().size(), 1);
        QCOMPARE(nobody.boxes().first().timeoutSeconds, kStartupBoxSeconds);
        QCOMPARE(nobody.openBoxes(), 0);
    }

    void prelBokCountdownSeconds()
    {
        KeypadFixture f;
        // A setting of 9 still gives 20 seconds; per the logic tests, only settings above 20 raise
        // the booking countdown.
        f.timeoutPrelBok = 9;
        f.flow.ShowPrelBokCountdown();
        QCOMPARE(f.flow.countdown(), 20);
    }
};

QTEST_MAIN(TestKeypadFlow)
#include "test_keypad_flow.moc"
