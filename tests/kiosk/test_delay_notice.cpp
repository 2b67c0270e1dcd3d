/*
 * QtTest checks of the delay-notice dialog TForm2 and of CopyButtonLook. Stored rich-text delay
 * messages go through ShowDelayText with minuterforsenad set, and the tests read back both the
 * plain text and the character look of the inserted minutes. A stored text that is too short or
 * absent must fall back to the built-in notice. FormCreate starts Timer1, each Timer1Timer call
 * counts one second of a 15-second countdown that closes the dialog, and Button12 closes it at
 * once.
 */
#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/translation.h"
#include "kiosk/delay_notice.h"
#include "kiosk/readability.h"
#include "richtext/rich_text_operations.h"

#include "core/registry.h"
#include "support/memory_registry.h"
#include <QLabel>
#include <QSignalSpy>

#include <QTest>
#include <QTextBlock>
#include <QTimer>

namespace {

// A stored delay text in rich-edit style with the place-holder in bold red 12 pt, centred.
QByteArray storedText(const char *body)
{
    // The header sets Arial, a colour table whose entry 1 is pure red, centred paragraphs and 10
    // pt text (\fs20 counts half-points). The body is placed before the closing paragraph mark.
    return QByteArray(
                   "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1053{\\fonttbl{\\f0\\fswiss Arial;}}"
                   "{\\colortbl ;\\red255\\green0\\blue0;}\\viewkind4\\uc1\\pard\\qc\\f0\\fs20 ")
           + body + "\\par}";
}

} // namespace

class TestDelayNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LanguageLoaded = false; }

    void placeholderKeepsItsLook_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // Inside the body, \cf1\b\fs24 switches to red, bold 12 pt for the placeholder, and
        // \cf0\b0\fs20 switches back.
        QTest::addRow("once") << QByteArray(
                "V\\'e5rdgivaren \\'e4r \\cf1\\b\\fs24 %min%\\cf0\\b0\\fs20  minuter sen.")
                              << "Vårdgivaren är 12 minuter sen.";
        // Both %min% and %MIN% are replaced, so the placeholder is matched without regard to case.
        QTest::addRow("twice") << QByteArray("Sen \\cf1\\b\\fs24 %min%\\cf0\\b0\\fs20  min, ja "
                                             "\\cf1\\b\\fs24 %MIN%\\cf0\\b0\\fs20  min.")
                               << "Sen 12 min, ja 12 min.";
    }
    void placeholderKeepsItsLook()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // A coarse panel, on which the clinic's 12 points are readable and stay as they are.
        MemoryRegistry registry;
        // The screen DPI is read from settings; at 50 the clinic's 12 pt must come out unchanged.
        WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("ScreenDpi"), QStringLiteral("50"));
        TForm2 form;
        // The number that replaces every placeholder.
        form.minuterforsenad = 12;
        form.ShowDelayText(storedText(body.constData()));
        QCOMPARE(form.wwDBRichEdit2->toPlainText(), shown);
        // Finds the inserted number, so the test can check that the placeholder's formatting
        // carried over to it.
        const QTextCursor twelve = findText(*form.wwDBRichEdit2->document(), QStringLiteral("12"));
        QVERIFY(!twelve.isNull());
        const SelectionLook look = selectionLook(twelve);
        // The placeholder's red, drawn as dark as the floor needs on the notice's background.
        QCOMPARE(look.character.color,
                 ReadableTextColour(QColor(255, 0, 0), form.wwDBRichEdit2->backgroundColor(), 4.5));
        QVERIFY(look.character.font.bold());
        QCOMPARE(look.character.font.pointSizeF(), 12.0);
        // Only the horizontal alignment bits are compared, which is the \qc centring.
        QCOMPARE(look.alignment & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }

    void shortTextKeepsTheDefault_data()
    {
        // The stored value may be a null variant (no row), an empty byte array, or a text too
        // short to use.
        QTest::addColumn<QVariant>("stored");
        QTest::addRow("no row") << QVariant();
        QTest::addRow("ten characters") << QVariant(storedText("  %min% min  "));
        QTest::addRow("empty") << QVariant(QByteArray());
    }
    void shortTextKeepsTheDefault()
    {
        QFETCH(QVariant, stored);
        TForm2 form;
        form.minuterforsenad = 5;
        form.ShowDelayText(stored);
        // Each case falls back to the built-in notice, whose first word is drawn in green (0, 128,
        // 0).
        QVERIFY(form.wwDBRichEdit2->toPlainText().startsWith(
                QStringLiteral("Tyvärr är den vårdgivare")));
        const QTextCursor first
                = findText(*form.wwDBRichEdit2->document(), QStringLiteral("Tyvärr"));
        QCOMPARE(selectionLook(first).character.color, QColor(0, 128, 0));
    }

    void countdownClosesAfterFifteenSeconds()
    {
        TForm2 form;
        form.FormCreate(Qt::yellow, nullptr);
        QVERIFY(form.Timer1->isActive());
        // The label shows 0 until the first tick, and the first tick shows 14, so the dialog
        // counts down 15 seconds.
        QCOMPARE(form.Label2->text(), QStringLiteral("0 sekunder"));
        QSignalSpy finished(&form, &QDialog::finished);
        form.Timer1Timer();
        QCOMPARE(form.Label2->text(), QStringLiteral("14 sekunder"));
        // Thirteen more ticks reach 1, which is spelled in the singular.
        for (int i = 0; i < 13; ++i)
            form.Timer1Timer();
        QCOMPARE(form.Label2->text(), QStringLiteral("1 sekund"));
        QVERIFY(finished.isEmpty());
        // The fifteenth tick closes the dialog exactly once and stops the timer.
        form.Timer1Timer();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!form.Timer1->isActive());
        // The colour given to FormCreate becomes the notice's background.
        QCOMPARE(form.wwDBRichEdit2->backgroundColor(), QColor(Qt::yellow));
    }

    void closeButtonClosesAtOnce()
    {
        TForm2 form;
        // An invalid colour is passed here, because this test only needs the dialog running.
        form.FormCreate(QColor(), nullptr);
        form.show();
        QSignalSpy finished(&form, &QDialog::finished);
        // A real mouse click closes the dialog at once, without waiting for the countdown.
        QTest::mouseClick(form.Button12, Qt::LeftButton, {}, form.Button12->rect().center());
        QCOMPARE(finished.size(), 1);
        QVERIFY(!form.Timer1->isActive());
    }

    void buttonLookIsCopiedButNotHover()
    {
        TDsFancyButton model;
        // Each property gets its own value, so any property left uncopied shows up as a mismatch.
        model.setFontColor(0x00FF0000);
        model.effects()->setFaceColor(0x0000FF00);
        model.effects()->setCornerRadius(20);
        model.effects()->setFrameWidth(9);
        model.effects()->setShape(btnCapsule);
        model.effects()->setHoverColor(0x00123456);
        TDsFancyButton target;
        CopyButtonLook(model, target);
        QCOMPARE(target.fontColor(), model.fontColor());
        QCOMPARE(target.effects()->faceColor(), model.effects()->faceColor());
        QCOMPARE(target.effects()->cornerRadius(), 20);
        QCOMPARE(target.effects()->frameWidth(), 9);
        QCOMPARE(target.effects()->shape(), btnCapsule);
        // The hover colour is not copied and stays the target's own.
        QVERIFY(target.effects()->hoverColor() != model.effects()->hoverColor());
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TestDelayNotice)
#include "test_delay_notice.moc"
