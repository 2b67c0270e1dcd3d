#include "demo_kiosk.h"
#include "support/drawn_pixels.h"
#include "support/memory_registry.h"

#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "database/connection_setup.h"
#include "kiosk/check_in_decision.h"
#include "kiosk/delay_notice.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/main_window.h"
#include "kiosk/message_colours.h"
#include "kiosk/readability.h"
#include "kiosk/screen_texts.h"
#include "kiosk/time_card_screen.h"
#include "printing/time_card.h"
#include "ui/progress_window.h"
#include "ui/visual_styles.h"
#include "ui/widget_message_presenter.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace {

// The demonstration's two text backgrounds (BKCOLOR1, BKCOLOR2).
const QColor kHeaderBackground(236, 230, 247);
const QColor kLeftBackground(250, 248, 255);
// Capitals without a descender or a ring: their ink is as tall as a capital.
const QString kCapitals = QStringLiteral("KOM TILL RECEPTIONEN");

QRect rectIn(const QWidget *window, const QWidget *widget)
{
    return QRect(widget->mapTo(window, QPoint()), widget->size());
}

// One look at one size, state after state: one grab each, measured where the text should be.
class ScreenCheck
{
public:
    ScreenCheck(TForm1 &form, const QString &row)
        : m_form(form)
        , m_row(row)
        , m_rule(ScreenReadabilityRule(form.screen(), QString()))
    {}

    void grab(const char *state)
    {
        m_state = QLatin1String(state);
        m_image = m_form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    const QImage &image() const { return m_image; }

    // Text in the area, readable on its background, its tallest line at least a capital high.
    DrawnText readable(const QString &area, const QWidget *widget, bool onItsBackground = false)
    {
        return readableIn(area, rectIn(&m_form, widget), onItsBackground);
    }
    DrawnText readableIn(const QString &area, const QRect &rect, bool onItsBackground = false)
    {
        return readableOn(m_image, area, rect, onItsBackground);
    }
    // The same on a grab of another window (a dialog over the kiosk).
    DrawnText readableOn(const QImage &image,
                         const QString &area,
                         const QRect &rect,
                         bool onItsBackground = false)
    {
        const DrawnText text = onItsBackground ? MeasureTextOnItsBackground(image, rect)
                                               : MeasureText(image, rect);
        if (!text.present()) {
            fail(area, QStringLiteral("no text drawn"));
            return text;
        }
        // Large text (18 pt, about 17 pixels of capital) needs 3:1, the rest 4.5:1.
        const double minimum = text.tallestLine() >= 17 ? 3.0 : 4.5;
        if (text.contrast < minimum - 0.05)
            fail(area,
                 QStringLiteral("contrast %1:1 (%2 on %3)")
                         .arg(text.contrast, 0, 'f', 2)
                         .arg(text.text.name(), text.background.name()));
        if (text.tallestLine() < m_rule.minCapitalPixels() - 1)
            fail(area,
                 QStringLiteral("lines %1 px, capitals need %2 px")
                         .arg(text.tallestLine())
                         .arg(m_rule.minCapitalPixels(), 0, 'f', 1));
        return text;
    }
    void background(const QString &area, const QWidget *widget, const QColor &expected)
    {
        const QColor drawn = DominantColour(m_image, rectIn(&m_form, widget));
        if (drawn != expected)
            fail(area, QStringLiteral("background %1, not %2").arg(drawn.name(), expected.name()));
    }
    void fail(const QString &area, const QString &what)
    {
        m_failures << QStringLiteral("%1, %2, %3: %4").arg(m_row, m_state, area, what);
    }
    QStringList failures() const { return m_failures; }
    const ReadabilityRule &rule() const { return m_rule; }

private:
    TForm1 &m_form;
    QString m_row;
    ReadabilityRule m_rule;
    QString m_state;
    QImage m_image;
    QStringList m_failures;
};

} // namespace

// Every look, at two sizes of screen, in every state a patient or staff member meets: what is
// drawn is there, readable and large enough, on the backgrounds the clinic chose.
class TestReadableScreen : public QObject
{
    Q_OBJECT
private:
    DemoKioskSite m_site{QStringLiteral("readable_screen")};
    bool m_prepared = false;

    void keysReadable(ScreenCheck &check, TForm1 &form);
    void messageReadable(ScreenCheck &check, TForm1 &form, CheckInColours colours);

private slots:
    void initTestCase()
    {
        CreateSuiteCipher(SuiteKey());
        // A blinking cursor would come and go between grabs.
        QApplication::setCursorFlashTime(0);
        // The kiosk's own progress window comes up during start-up, as on the terminal.
        WidgetProgressHost::install();
    }
    // One demonstration site for the table; each row starts from Greta not yet arrived.
    void init()
    {
        if (!m_prepared) {
            m_site.prepare();
            m_prepared = true;
        }
        m_site.exec(QStringLiteral("UPDATE TB SET TYP = '1' WHERE IDNR = 99 AND PERIOD = 60"));
    }
    void cleanupTestCase() { m_site.finish(); }

    void everyLookEveryState_data();
    void everyLookEveryState();
    void plainLeftTextKeepsTheKeysReadable();
};

void TestReadableScreen::everyLookEveryState_data()
{
    QTest::addColumn<QString>("look");
    QTest::addColumn<QSize>("size");
    const QStringList looks = VisualStyles::names();
    for (const QSize size : {QSize(1280, 1024), QSize(1024, 768)}) {
        for (const QString &look : looks)
            QTest::addRow("%s %dx%d", qPrintable(look), size.width(), size.height())
                    << look << size;
    }
}

void TestReadableScreen::everyLookEveryState()
{
    QFETCH(QString, look);
    QFETCH(QSize, size);
    // A fresh install has no look stored: it starts in "Amethyst Kamri".
    // Each row is a terminal of its own: a fresh registry.
    MemoryRegistry registry;
    InitSuitePaths();
    if (look != QLatin1String("Amethyst Kamri"))
        WriteSetting(QStringLiteral("KlientSettings"), QStringLiteral("Style"), look);
    KioskAt kiosk(QDateTime(m_site.today, QTime(9, 30, 10)));
    TForm1 &form = kiosk.form;
    QVERIFY(form.FormCreate());
    QCOMPARE(VisualStyles::activeName(), look);
    form.show();
    form.setGeometry(QRect(QPoint(), size));
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    ScreenCheck check(form,
                      QStringLiteral("%1 %2x%3").arg(look).arg(size.width()).arg(size.height()));

    check.grab("idle");
    check.readable(QStringLiteral("header"), form.wwDBRichEdit1);
    check.background(QStringLiteral("header"), form.wwDBRichEdit1, kHeaderBackground);
    check.readable(QStringLiteral("left text"), form.wwDBRichEdit2);
    check.background(QStringLiteral("left text"), form.wwDBRichEdit2, kLeftBackground);
    check.readable(QStringLiteral("clock"), form.panKlocka);
    keysReadable(check, form);

    KeyIn(*form.keypad, QStringLiteral("1945"));
    check.grab("typing");
    const DrawnText digits = check.readable(QStringLiteral("entry"), form.entryDisplay->viewport());
    const QRect entry = rectIn(&form, form.entryDisplay->viewport());
    if (digits.ink.bottom() >= entry.bottom() || digits.ink.top() <= entry.top())
        check.fail(QStringLiteral("entry"), QStringLiteral("digits cut at the edge"));
    // The cursor, as tall as the line and taller than a digit, stands after the digits.
    const auto columnHeight = [&](int x) {
        return InkBounds(check.image(), QRect(x, entry.top(), 1, entry.height()), digits.background)
                .height();
    };
    if (columnHeight(digits.ink.right()) < digits.ink.height() - 1
        || columnHeight(digits.ink.left()) >= digits.ink.height() - 1)
        check.fail(QStringLiteral("entry"), QStringLiteral("the cursor is not after the digits"));

    // Greta checks in on time: her answer in the kiosk's green.
    KeyIn(*form.keypad, QStringLiteral("05054545"));
    TapKey(*form.keypad, kOkKey);
    check.grab("check-in on time");
    const DrawnText greeting = check.readable(QStringLiteral("message"), form.messageBox);
    check.background(QStringLiteral("message"), form.messageBox, QColor(0, 128, 0));
    form.keypad->Button10Click();

    for (const CheckInColours colours : {CheckInColours::Warning,
                                         CheckInColours::Late,
                                         CheckInColours::Early,
                                         CheckInColours::Unchanged})
        messageReadable(check, form, colours);
    form.keypad->Button10Click();

    {
        TForm2 notice(&form);
        notice.minuterforsenad = 20;
        notice.FormCreate(QColor(255, 244, 214), form.DsFancyButton1);
        notice.ShowDelayText(ReadDelayText(form.Database2, CurrentKlinikNr().toInt()));
        notice.resize(size / 2);
        notice.show();
        const QImage drawn = notice.grab().toImage().convertToFormat(QImage::Format_RGB32);
        check.readableOn(
                drawn, QStringLiteral("delay notice"), rectIn(&notice, notice.wwDBRichEdit2));
        check.readableOn(drawn, QStringLiteral("Stäng"), rectIn(&notice, notice.Button12), true);
    }

    KeyIn(*form.keypad, QStringLiteral("1234"));
    TapKey(*form.keypad, kOkKey);
    QCOMPARE(form.frontScreen(), form.bookingScreen);
    check.grab("booking list");
    const QRect firstRow
            = form.prelBokList->visualItemRect(form.prelBokList->item(0))
                      .translated(rectIn(&form, form.prelBokList->viewport()).topLeft());
    check.readableIn(QStringLiteral("booking list"), firstRow);
    check.readable(QStringLiteral("Välj bokning"), form.DsFancyButton1, true);
    check.readable(QStringLiteral("message"), form.messageBox);

    TimeCardContents card;
    card.patientName = QStringLiteral("Greta Garbo");
    card.bookOwner = QStringLiteral("Dr Test");
    card.bookingTime = QStringLiteral("10:00");
    form.timeCardScreen->showContents(card);
    form.bringToFront(form.timeCardScreen);
    check.grab("card on screen");
    check.readable(QStringLiteral("card"), form.timeCardScreen);
    form.timeCardScreen->clear();
    form.keypad->Button10Click();
    form.ReturnToIdle();

    form.FormKeyDown(Qt::Key_F10);
    QCOMPARE(form.frontScreen(), form.clinicScreen);
    check.grab("F10 clinic list");
    const QRect clinicRow
            = form.clinicList->visualItemRect(form.clinicList->item(0))
                      .translated(rectIn(&form, form.clinicList->viewport()).topLeft());
    check.readableIn(QStringLiteral("clinic list"), clinicRow);
    check.readable(QStringLiteral("Välj klinik"), form.DsFancyButton2, true);
    check.readable(QStringLiteral("Avbryt"), form.DsFancyButton3, true);
    form.bringToFront(form.keypadScreen);

    form.FormKeyDown(Qt::Key_F11);
    check.grab("F11 port prompt");
    check.readable(QStringLiteral("message"), form.messageBox);
    form.keypad->Button10Click();
    form.keypad->SelectingPort = false;

    // After a reload the patient's answer is drawn as it was after start-up.
    form.LoadScreenTexts();
    KeyIn(*form.keypad, QStringLiteral("194505054545"));
    TapKey(*form.keypad, kOkKey);
    check.grab("answer after a reload");
    const DrawnText again = check.readable(QStringLiteral("message"), form.messageBox);
    if (std::abs(again.tallestLine() - greeting.tallestLine()) > 1)
        check.fail(QStringLiteral("message"),
                   QStringLiteral("lines %1 px after a reload, %2 px after start-up")
                           .arg(again.tallestLine())
                           .arg(greeting.tallestLine()));

    QVERIFY2(check.failures().isEmpty(), qPrintable(check.failures().join(QLatin1Char('\n'))));
}

// Each visible key's caption, on its own face.
void TestReadableScreen::keysReadable(ScreenCheck &check, TForm1 &form)
{
    for (size_t i = 0; i < 12; ++i) {
        QWidget *fancy = form.keypad->fancyKeys()[i];
        QWidget *plain = form.keypad->plainKeys()[i];
        QWidget *key = fancy->isVisibleTo(&form) ? fancy : plain;
        const QRect face = rectIn(&form, key).marginsRemoved(QMargins(8, 8, 8, 8));
        check.readableIn(QStringLiteral("key ") + key->objectName(), face, true);
    }
}

// An answer in the outcome's colours, as the check-in puts it up.
void TestReadableScreen::messageReadable(ScreenCheck &check, TForm1 &form, CheckInColours colours)
{
    form.keypad->setMessage(kCapitals, MessageTextColour(colours), MessageBackground(colours));
    form.keypad->ShowMessageCountdown(0);
    check.grab("answer");
    const QString area = QStringLiteral("message in outcome colours %1").arg(int(colours));
    const QRect box = rectIn(&form, form.messageBox);
    const DrawnText text = check.readable(area, form.messageBox);
    if (MessageBackground(colours).isValid() && text.background != MessageBackground(colours))
        check.fail(area, QStringLiteral("background %1").arg(text.background.name()));
    // The first line is capitals only: its ink is a capital's height.
    if (!text.lines.isEmpty() && text.lines.first().height < check.rule().minCapitalPixels() - 1)
        check.fail(area,
                   QStringLiteral("capitals %1 px in a %2 px high box")
                           .arg(text.lines.first().height)
                           .arg(box.height()));
}

// "set-text left greeting.txt": a left text without formatting carries no font markers, so the
// keys, the entry and the clock keep the sizes of a touch screen, readable on their colours.
void TestReadableScreen::plainLeftTextKeepsTheKeysReadable()
{
    m_site.exec(QStringLiteral("UPDATE ZENTRATEXTER SET RICHEDITTEXT = :t WHERE TEXTTYP = 2"),
                {{QStringLiteral("t"), QStringLiteral("Välkommen! Knappa in ditt personnummer.")}});
    MemoryRegistry registry;
    InitSuitePaths();
    WriteSetting(QStringLiteral("KlientSettings"), QStringLiteral("Style"), VisualStyles::kWindows);
    KioskAt kiosk(QDateTime(m_site.today, QTime(9, 30, 10)));
    TForm1 &form = kiosk.form;
    QVERIFY(form.FormCreate());
    form.show();
    form.setGeometry(0, 0, 1280, 1024);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ScreenCheck check(form, QStringLiteral("plain left text"));
    check.grab("idle");
    keysReadable(check, form);
    check.readable(QStringLiteral("clock"), form.panKlocka);
    // A digit key's caption at a touch screen's size: far more than the text's 9 points.
    const QRect one
            = rectIn(&form, form.keypad->fancyKeys()[0]).marginsRemoved(QMargins(8, 8, 8, 8));
    const DrawnText digit = MeasureTextOnItsBackground(check.image(), one);
    QVERIFY2(digit.ink.height() >= 2 * check.rule().minCapitalPixels(),
             qPrintable(QString::number(digit.ink.height())));
    QVERIFY2(check.failures().isEmpty(), qPrintable(check.failures().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestReadableScreen)
#include "test_readable_screen.moc"
