/*
 * Checks the message helpers through a MessageRecorder, which records each box the helpers raise
 * so that its kind, caption, text and point can be compared. The data-driven slots select a
 * routine by number and expect exactly one recorded box. The other slots cover the rewriting of a
 * row-conflict text, the mapping from the recorder's preset answer to AskYesNo's result, balloon
 * boxes, and the text built for a failed query.
 */
#include "core/messages.h"
#include "core/translation.h"

#include <QTest>

class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    // LanguageLoaded is a global flag, so it is cleared before each slot; otherwise a language
    // file loaded earlier could change the captions and texts compared here.
    void init() { LanguageLoaded = false; }

    void boxKinds_data()
    {
        // The routine column is an index into the switch in boxKinds: 0 ShowInfo, 1 ShowError, 2
        // ShowNotice, 3 AskYesNo, 4 AskYesNoPlain. The rows and the cases must be kept in step.
        QTest::addColumn<int>("routine");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addRow("ShowInfo") << 0 << int(MessageKind::Information) << "Information";
        QTest::addRow("ShowError") << 1 << int(MessageKind::Error) << "Error";
        // ShowNotice gives an Information box only for text without a conflict message;
        // rowConflictRewrite shows that it turns into a Warning when one is present.
        QTest::addRow("ShowNotice") << 2 << int(MessageKind::Information) << "Information";
        QTest::addRow("AskYesNo") << 3 << int(MessageKind::Confirmation) << "Confirm";
        QTest::addRow("AskYesNoPlain") << 4 << int(MessageKind::Confirmation) << "Confirm";
    }
    void boxKinds()
    {
        QFETCH(int, routine);
        QFETCH(int, kind);
        QFETCH(QString, caption);
        MessageRecorder recorder;
        // The doubled carriage return checks that line breaks reach the box unchanged, because
        // lastText must equal the input exactly.
        const QString text = QStringLiteral("Text\r\rmed rader");
        switch (routine) {
        case 0:
            ShowInfo(text);
            break;
        case 1:
            ShowError(text);
            break;
        case 2:
            ShowNotice(text);
            break;
        case 3:
            AskYesNo(text);
            break;
        case 4:
            AskYesNoPlain(text);
            break;
        }
        // A size of 1 shows that each routine raises a single box and no extra one.
        QCOMPARE(recorder.boxes().size(), 1);
        QCOMPARE(int(recorder.boxes().first().kind), kind);
        QCOMPARE(recorder.boxes().first().caption, caption);
        QCOMPARE(recorder.lastText(), text);
    }

    void rowConflictRewrite_data()
    {
        QTest::addColumn<QString>("conflict");
        QTest::addRow("English") << kRowConflictEnglish;
        QTest::addRow("Swedish") << kRowConflictSwedish;
    }
    void rowConflictRewrite()
    {
        QFETCH(QString, conflict);
        // These lengths pin both conflict constants, so a change to their wording fails here
        // before it fails the rewrite comparison below.
        QCOMPARE(kRowConflictEnglish.size(), 92);
        QCOMPARE(kRowConflictSwedish.size(), 96);
        MessageRecorder recorder;
        // Only the conflict part is replaced. The text before it and after it stays, and the
        // English and the Swedish forms both map to the same expected text.
        ShowError(QStringLiteral("Inledning: ") + conflict + QStringLiteral(" (slut)"));
        const QString expected = QStringLiteral("Inledning: Uppgifterna kan ha ändrats av en annan "
                                                "användare.\rOm möjligt, kopiera dina "
                                                "ändringar till klippbordet.\r\rTryck sedan Ångra "
                                                "för att se de aktuella uppgifterna. (slut)");
        QCOMPARE(recorder.lastText(), expected);
        // The box kind stays Error for ShowError even though its text was rewritten.
        QCOMPARE(recorder.boxes().first().kind, MessageKind::Error);

        // With a conflict, ShowNotice raises a Warning with the caption "Warning" instead of its
        // usual Information box.
        ShowNotice(conflict);
        QCOMPARE(recorder.boxes().last().kind, MessageKind::Warning);
        QCOMPARE(recorder.boxes().last().caption, QStringLiteral("Warning"));
    }

    void noticeWithoutConflictIsUnchanged()
    {
        MessageRecorder recorder;
        ShowNotice(QStringLiteral("Row cannot be located")); // a part of the text is no conflict
        QCOMPARE(recorder.lastText(), QStringLiteral("Row cannot be located"));
        QCOMPARE(recorder.boxes().first().kind, MessageKind::Information);
    }

    void questionAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addRow("yes") << int(mrYes);
        QTest::addRow("no") << int(mrNo);
        // Closing the box counts as mrCancel, and it must read as a refusal just as "no" does.
        QTest::addRow("closed") << int(mrCancel);
    }
    void questionAnswers()
    {
        QFETCH(int, answer);
        MessageRecorder recorder;
        recorder.setNextAnswer(answer);
        // Only mrYes makes AskYesNo's result equal mrYes; every other answer must compare unequal.
        QCOMPARE(AskYesNo(QStringLiteral("Spara?")) == mrYes, answer == mrYes);
    }

    void balloonHasTranslatedTitle()
    {
        MessageRecorder recorder;
        // Both calls use the same text position, and the count of 2 shows that each call records a
        // box of its own.
        ShowBalloonInfo(QStringLiteral("Sparat"), QPoint(10, 20));
        ShowBalloonInfo(QStringLiteral("Sparat igen"), QPoint(10, 20));
        QCOMPARE(recorder.boxes().size(), 2);
        QCOMPARE(recorder.boxes().last().kind, MessageKind::Balloon);
        QCOMPARE(recorder.boxes().last().caption, QStringLiteral("Information"));
        // The balloon text is recorded with one carriage return added at its end.
        QCOMPARE(recorder.lastText(), QStringLiteral("Sparat igen\r"));
        QCOMPARE(recorder.boxes().last().point, QPoint(10, 20));
    }

    void queryFailureText()
    {
        // The expected result places the query after a fixed lead-in, then an exclamation mark,
        // two carriage returns and the error text exactly as given.
        QCOMPARE(
                QueryFailureText(QStringLiteral("SELECT x"), QStringLiteral("no such column")),
                QStringLiteral("Det gick inte att utföra SQL-frågan: SELECT x!\r\rno such column"));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no real window can be shown.
QTEST_GUILESS_MAIN(TestMessages)
#include "test_messages.moc"
