/*
 * Tests the keypad's pure functions without widgets. It covers how digits and undo change the
 * entry and how an entry dispatches to check-in, booking code or input error. It also checks which
 * number forms count as check-in numbers, the key rectangles, and the countdown seconds and text.
 * The dispatch kind is stored as an int so it can be a data column.
 */
#include "core/translation.h"
#include "kiosk/keypad_logic.h"

#include <QTest>

class TestKeypadLogic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LanguageLoaded = false; }

    void entryEditing()
    {
        // The entry holds at most twelve characters: eleven plus a digit gives twelve, and a digit
        // after twelve is ignored.
        QCOMPARE(EntryAfterDigit(QStringLiteral("12345678901"), QStringLiteral("2")),
                 QStringLiteral("123456789012"));
        QCOMPARE(EntryAfterDigit(QStringLiteral("123456789012"), QStringLiteral("3")),
                 QStringLiteral("123456789012"));
        QCOMPARE(EntryAfterUndo(QStringLiteral("12")), QStringLiteral("1"));
        QCOMPARE(EntryAfterUndo(QString()), QString());
    }

    void dispatch_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addRow("empty") << "" << int(EntryDispatch::InputError) << "";
        QTest::addRow("user code") << "4711" << int(EntryDispatch::PrelBokningar) << "4711";
        QTest::addRow("5 characters") << "12345" << int(EntryDispatch::InputError) << "";
        QTest::addRow("date of birth") << "850412" << int(EntryDispatch::CheckIn) << "850412";
        QTest::addRow("7 characters") << "8504121" << int(EntryDispatch::InputError) << "";
        // Eight digits starting with a century lose it and check in as a six-digit date: 19850412
        // gives 850412.
        QTest::addRow("8 from 19") << "19850412" << int(EntryDispatch::CheckIn) << "850412";
        QTest::addRow("8 from 20") << "20010101" << int(EntryDispatch::CheckIn) << "010101";
        QTest::addRow("8 from 18") << "18991231" << int(EntryDispatch::CheckIn) << "991231";
        // Eight digits whose first two are no century, as 85 here, are rejected.
        QTest::addRow("8 without century") << "85041212" << int(EntryDispatch::InputError) << "";
        QTest::addRow("9 characters") << "850412123" << int(EntryDispatch::InputError) << "";
        // Ten digits get a dash after the sixth; twelve digits get one after the eighth.
        QTest::addRow("10 digits") << "8504121234" << int(EntryDispatch::CheckIn) << "850412-1234";
        QTest::addRow("11 characters") << "85041212345" << int(EntryDispatch::InputError) << "";
        QTest::addRow("12 digits")
                << "198504121234" << int(EntryDispatch::CheckIn) << "19850412-1234";
        QTest::addRow("wildcard before last four")
                << "%-2423" << int(EntryDispatch::InputError) << "";
        QTest::addRow("six wildcards") << "%%%%%%" << int(EntryDispatch::InputError) << "";
        QTest::addRow("six blanks") << "      " << int(EntryDispatch::InputError) << "";
        QTest::addRow("underscore in 10") << "85041_1234" << int(EntryDispatch::InputError) << "";
        QTest::addRow("8 from 19 with a wildcard")
                << "1985041%" << int(EntryDispatch::InputError) << "";
        QTest::addRow("code with a wildcard") << "47%1" << int(EntryDispatch::InputError) << "";
        // Digits from another script are rejected even though they are digits.
        QTest::addRow("arabic-indic digits")
                << "\u0661\u0662\u0663\u0664" << int(EntryDispatch::InputError) << "";
        // Six digits must be a date of birth: anything else could only find another patient.
        QTest::addRow("year and month of a full number")
                << "193509" << int(EntryDispatch::InputError) << "";
        QTest::addRow("digits across month and day")
                << "935091" << int(EntryDispatch::InputError) << "";
        // April (04) has 30 days, so day 31 is rejected.
        QTest::addRow("day 31 of a 30-day month")
                << "850431" << int(EntryDispatch::InputError) << "";
        QTest::addRow("day 0") << "850400" << int(EntryDispatch::InputError) << "";
        QTest::addRow("29 February of a leap year")
                << "840229" << int(EntryDispatch::CheckIn) << "840229";
        QTest::addRow("29 February of 2000") << "000229" << int(EntryDispatch::CheckIn) << "000229";
        QTest::addRow("29 February of no leap year")
                << "850229" << int(EntryDispatch::InputError) << "";
        // Day 72 is day 12 plus 60 and is accepted as it stands.
        QTest::addRow("coordination number, day plus 60")
                << "850472" << int(EntryDispatch::CheckIn) << "850472";
        QTest::addRow("8 from 19, no date") << "19351399" << int(EntryDispatch::InputError) << "";
    }

    void checkInNumberForms_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        QTest::addRow("date of birth") << "850412" << true;
        QTest::addRow("short form") << "850412-1234" << true;
        QTest::addRow("long form") << "19850412-1234" << true;
        QTest::addRow("empty") << "" << false;
        QTest::addRow("six blanks") << "      " << false;
        QTest::addRow("wildcard before last four") << "%-2423" << false;
        QTest::addRow("dash out of place") << "8504-121234" << false;
        QTest::addRow("two dashes") << "850412--234" << false;
        QTest::addRow("underscore") << "850412-12_4" << false;
        QTest::addRow("ten digits without dash") << "8504121234" << false;
        QTest::addRow("six digits that are no date") << "193509" << false;
    }
    // In these rows only a six-digit date and the dashed ten- and twelve-character forms are
    // accepted. Ten digits without the dash are refused here, although DispatchEntry turns them
    // into the dashed form.
    void checkInNumberForms()
    {
        QFETCH(QString, number);
        QFETCH(bool, valid);
        QCOMPARE(IsCheckInNumber(number), valid);
    }
    void dispatch()
    {
        QFETCH(QString, entry);
        QFETCH(int, kind);
        QFETCH(QString, value);
        const EntryDispatch result = DispatchEntry(entry);
        QCOMPARE(int(result.kind), kind);
        QCOMPARE(result.value, value);
    }

    void keyLayout()
    {
        const auto keys = KeypadKeyRects(QSize(494, 361));
        const int lefts[] = {20, 178, 336};
        const int tops[] = {20, 105, 190, 275};
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(keys[size_t(i)].size(), QSize(138, 65));
            // Keys run row by row: i % 3 gives the column and i / 3 the row, so i = 11 is at (336,
            // 275). The columns step 158 px (138 + 20) and the rows step 85 px (65 + 20).
            QCOMPARE(keys[size_t(i)].left(), lefts[i % 3]);
            QCOMPARE(keys[size_t(i)].top(), tops[i / 3]);
        }
        QCOMPARE(EntryAreaHeight(420), 46);
    }

    void countdownSeconds_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("prelBok");
        // Settings below 5, including missing (-1), give 10 seconds for a message; 5 to 30 are
        // used as set. A requested number above zero wins over the setting. The booking countdown
        // is 20 unless the setting is higher, so 30 gives 30.
        QTest::addRow("missing") << 0 << -1 << 10 << 20;
        QTest::addRow("zero") << 0 << 0 << 10 << 20;
        QTest::addRow("one") << 0 << 1 << 10 << 20;
        QTest::addRow("five") << 0 << 5 << 5 << 20;
        QTest::addRow("nine") << 0 << 9 << 9 << 20;
        QTest::addRow("thirty") << 0 << 30 << 30 << 30;
        QTest::addRow("requested wins") << 20 << 5 << 20 << 20;
    }
    void countdownSeconds()
    {
        QFETCH(int, requested);
        QFETCH(int, setting);
        QFETCH(int, message);
        QFETCH(int, prelBok);
        QCOMPARE(MessageCountdownSeconds(requested, setting), message);
        QCOMPARE(PrelBokCountdownSeconds(setting), prelBok);
    }

    void countdownText()
    {
        const QString base = CountdownBaseText(QStringLiteral("Hejsan!"));
        // The base text adds "\neller vänta"; CountdownText appends six dots and the seconds,
        // singular at 1.
        QCOMPARE(base, QStringLiteral("Hejsan!\neller vänta"));
        QCOMPARE(CountdownText(base, 9), QStringLiteral("Hejsan!\neller vänta......9 sekunder"));
        QCOMPARE(CountdownText(base, 1), QStringLiteral("Hejsan!\neller vänta......1 sekund"));
    }
};

// No widgets are made, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestKeypadLogic)
#include "test_keypad_logic.moc"
