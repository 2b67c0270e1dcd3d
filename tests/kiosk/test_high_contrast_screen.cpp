/*
 * Drives the kiosk main window through each state a patient meets: idle, typing, a check-in
 * answer, each outcome colour pair, the delay notice, the booking list and the time card. After
 * each state it grabs the window and measures every text area's contrast and line height on the
 * drawn pixels. A ContrastCheck holds the current grab and the state's name and collects failures
 * without stopping, so one run reports every area; the list must be empty only at the very end.
 * The rows cover the look set by staff and the look switched on with the patient's button, each at
 * two window sizes.
 */
#include "demo_kiosk.h"
#include "support/drawn_pixels.h"

#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "database/connection_setup.h"
#include "kiosk/accessible_kiosk.h"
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
#include "ui/visual_styles.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The high-contrast look asks more than the floor every look keeps: 7:1 for all text.
constexpr double kMinimumContrast = 7.0;
// Shown in every outcome colour pair in turn; written in capitals, with nothing below the
// baseline, so the tallest line measured is the capital height that the readability rule is
// checked against.
const QString kCapitals = QStringLiteral("KOM TILL RECEPTIONEN");

// Maps the widget's origin into the window's coordinates and keeps its size, so the rectangle
// covers the same pixels in a grab of the whole window; the widget must be a descendant of the
// window.
QRect rectIn(const QWidget *window, const QWidget *widget)
{
    return QRect(widget->mapTo(window, QPoint()), widget->size());
}

// One grab per state; each area's text measured on the drawn pixels.
class ContrastCheck
{
public:
    // The rule is taken from the screen the window is on, so the minimum capital height follows
    // that screen; the row name starts every failure line.
    ContrastCheck(QWidget &window, const QString &row)
        : m_window(window)
        , m_row(row)
        , m_rule(ScreenReadabilityRule(window.screen(), QString()))
    {}

    // Must be called before text or textIn for a state, since they measure the last grab;
    // converting to RGB32 gives every pixel read one format, whatever format grab returns.
    void grab(const char *state)
    {
        m_state = QLatin1String(state);
        m_image = m_window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    DrawnText text(const QString &area, const QWidget *widget, bool onItsBackground = false)
    {
        return textIn(area, rectIn(&m_window, widget), onItsBackground);
    }
    DrawnText textIn(const QString &area, const QRect &rect, bool onItsBackground = false)
    {
        return textOn(m_image, area, rect, onItsBackground);
    }
    // Takes any image, so windows other than the main one (the delay notice) are measured the same
    // way. With onItsBackground the text is measured against the face of its own control, as for
    // buttons and keys.
    DrawnText textOn(const QImage &image,
                     const QString &area,
                     const QRect &rect,
                     bool onItsBackground = false)
    {
        const DrawnText text = onItsBackground ? MeasureTextOnItsBackground(image, rect)
                                               : MeasureText(image, rect);
        // Nothing drawn gives no contrast or height worth checking, so only the one failure is
        // recorded.
        if (!text.present()) {
            fail(area, QStringLiteral("no text drawn"));
            return text;
        }
        // A 0.05 allowance for rounding: a measured 6.97:1 passes (not below 6.95), while 6.94:1
        // fails.
        if (text.contrast < kMinimumContrast - 0.05)
            fail(area,
                 QStringLiteral("contrast %1:1 (%2 on %3)")
                         .arg(text.contrast, 0, 'f', 2)
                         .arg(text.text.name(), text.background.name()));
        // One pixel of slack: if the rule asks 30 px, lines of 29 px pass and 28 px fail.
        if (text.tallestLine() < m_rule.minCapitalPixels() - 1)
            fail(area, QStringLiteral("lines %1 px").arg(text.tallestLine()));
        return text;
    }
    void fail(const QString &area, const QString &what)
    {
        // Each failure reads like "patient 1280x1024, typing, entry: digits cut at the edge", so
        // the joined list names the row, state and area.
        m_failures << QStringLiteral("%1, %2, %3: %4").arg(m_row, m_state, area, what);
    }
    QStringList failures() const { return m_failures; }
    const QImage &image() const { return m_image; }

private:
    QWidget &m_window;
    QString m_row;
    ReadabilityRule m_rule;
    QString m_state;
    QImage m_image;
    QStringList m_failures;
};

// The height of the keyed digits, without the cursor after them (as tall as the line).
int DigitHeight(const QImage &image, const QRect &entry)
{
    const DrawnText text = MeasureText(image, entry);
    // Keeps the left three quarters of the ink's width, which leaves out the cursor at the right
    // end: ink 80 px wide gives a 60 px box. It uses the full entry height so no digit is clipped
    // at the top or bottom.
    const QRect digits(text.ink.left(), entry.top(), text.ink.width() * 3 / 4, entry.height());
    // Ink is found against the background that MeasureText reported, so the height is that of the
    // digits alone.
    return InkBounds(image, digits, text.background).height();
}

} // namespace

// The high-contrast look, chosen by the patient on the idle screen or by staff for the kiosk,
// in every state a patient meets: black, white and yellow at 7:1 or more, text half as large
// again as in the clinic's own look.
class TestHighContrastScreen : public QObject
{
    Q_OBJECT
private:
    // One demo site shared by all rows; prepared once in initTestCase and finished once in
    // cleanupTestCase.
    DemoKioskSite m_site{QStringLiteral("high_contrast_screen")};

private slots:
    void initTestCase()
    {
        CreateSuiteCipher(SuiteKey());
        // With no blinking, each grab draws the cursor the same way, whatever moment it is taken
        // at.
        QApplication::setCursorFlashTime(0);
        m_site.prepare();
    }
    void cleanupTestCase() { m_site.finish(); }
    void everyState_data();
    void everyState();
};

// Four rows: the two sizes, each with the look chosen by the patient and by staff.
void TestHighContrastScreen::everyState_data()
{
    QTest::addColumn<bool>("byStaff");
    QTest::addColumn<QSize>("size");
    for (const QSize size : {QSize(1280, 1024), QSize(1024, 768)}) {
        QTest::addRow("chosen by the patient %dx%d", size.width(), size.height()) << false << size;
        QTest::addRow("chosen by staff %dx%d", size.width(), size.height()) << true << size;
    }
}

void TestHighContrastScreen::everyState()
{
    QFETCH(bool, byStaff);
    QFETCH(QSize, size);
    m_site.exec(QStringLiteral("UPDATE TB SET TYP = '1' WHERE IDNR = 99 AND PERIOD = 60"));
    InitSuitePaths();
    // The patient's kiosk in the look a fresh install has: the same typefaces, smaller.
    const QString clinicLook = QStringLiteral("Amethyst Kamri");
    // Staff rows write the high-contrast look to the settings before the window is created.
    // Patient rows start in the clinic look and switch with the button further down.
    WriteSetting(QStringLiteral("KlientSettings"),
                 QStringLiteral("Style"),
                 byStaff ? VisualStyles::kHighContrast : clinicLook);
    // The kiosk is built with a clock of 09:30:10 on the site's day.
    KioskAt kiosk(QDateTime(m_site.today, QTime(9, 30, 10)));
    TForm1 &form = kiosk.form;
    QVERIFY(form.FormCreate());
    form.show();
    // The geometry is set after show; waiting until the window is exposed and active means grabs
    // and clicks reach a painted, focused window.
    form.setGeometry(QRect(QPoint(), size));
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    ContrastCheck check(form,
                        QStringLiteral("%1 %2x%3")
                                .arg(byStaff ? QStringLiteral("staff") : QStringLiteral("patient"))
                                .arg(size.width())
                                .arg(size.height()));

    // The clinic's own look first, to measure how much larger the text becomes.
    int clinicDigits = 0;
    // Only patient rows can measure the clinic look. clinicDigits stays 0 for staff rows, so the
    // size comparison further down is skipped for them. The entry is emptied again before the
    // high-contrast button is clicked.
    if (!byStaff) {
        KeyIn(*form.keypad, QStringLiteral("1945"));
        const QImage clinic = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        clinicDigits = DigitHeight(clinic, rectIn(&form, form.entryDisplay->viewport()));
        form.keypad->Button10Click();
        form.keypad->setEntry(QString());
        QTest::mouseClick(form.accessible->highContrastButton(), Qt::LeftButton);
        // The larger entry is laid out as the window paints next.
        QCoreApplication::processEvents();
    }
    // Both kinds of row must be in the high-contrast look from here on, whether by the setting or
    // by the button.
    QCOMPARE(VisualStyles::activeName(), VisualStyles::kHighContrast);
    QCOMPARE(form.accessible->highContrastOn(), true);

    check.grab("idle");
    check.text(QStringLiteral("header"), form.wwDBRichEdit1);
    check.text(QStringLiteral("left text"), form.wwDBRichEdit2);
    check.text(QStringLiteral("clock"), form.panKlocka);
    check.text(QStringLiteral("Hög kontrast"), form.accessible->highContrastButton(), true);
    for (QPushButton *key : form.keypad->plainKeys()) {
        QVERIFY(key->isVisibleTo(&form));
        // Each key is measured inside an 8-pixel inset, so its outline is outside the rectangle
        // and only the label counts.
        check.textIn(QStringLiteral("key ") + key->objectName(),
                     rectIn(&form, key).marginsRemoved(QMargins(8, 8, 8, 8)),
                     true);
    }

    // The same four digits as in the clinic look, so the two digit heights compare like for like.
    KeyIn(*form.keypad, QStringLiteral("1945"));
    check.grab("typing");
    const DrawnText digits = check.text(QStringLiteral("entry"), form.entryDisplay->viewport());
    const QRect entry = rectIn(&form, form.entryDisplay->viewport());
    // Ink on the viewport's top or bottom row may go on past it, so it counts as cut.
    if (digits.ink.bottom() >= entry.bottom() || digits.ink.top() <= entry.top())
        check.fail(QStringLiteral("entry"), QStringLiteral("digits cut at the edge"));
    const int digitHeight = DigitHeight(check.image(), entry);
    // 1.4 leaves slack below half as large again: clinic digits of 20 px need at least 28 px here,
    // so 27 px fails.
    if (clinicDigits > 0 && digitHeight < 1.4 * clinicDigits)
        check.fail(QStringLiteral("entry"),
                   QStringLiteral("digits %1 px, in the clinic's look %2 px")
                           .arg(digitHeight)
                           .arg(clinicDigits));

    // Appended to the 1945 already keyed, this makes twelve digits; Ok then dispatches a check-in.
    KeyIn(*form.keypad, QStringLiteral("05054545"));
    TapKey(*form.keypad, kOkKey);
    check.grab("check-in on time");
    check.text(QStringLiteral("message"), form.messageBox);
    check.text(QStringLiteral("Mer tid"), form.accessible->moreTimeButton(), true);
    form.keypad->Button10Click();

    // The colour pairs are set on the keypad directly, so each outcome's colours are measured
    // without needing a booking that yields that outcome; the enum's number tells the rows apart.
    for (const CheckInColours colours : {CheckInColours::Warning,
                                         CheckInColours::Late,
                                         CheckInColours::Early,
                                         CheckInColours::Unchanged}) {
        form.keypad->setMessage(kCapitals, MessageTextColour(colours), MessageBackground(colours));
        form.keypad->ShowMessageCountdown(0);
        check.grab("answer");
        check.text(QStringLiteral("message in outcome colours %1").arg(int(colours)),
                   form.messageBox);
    }
    form.keypad->Button10Click();

    {
        // The notice is scoped so it is gone before the booking list. It is its own window, so it
        // is grabbed on its own and measured with rectangles relative to it.
        TForm2 notice(&form);
        notice.minuterforsenad = 20;
        notice.FormCreate(QColor(255, 244, 214), form.DsFancyButton1);
        notice.ShowDelayText(ReadDelayText(form.Database2, CurrentKlinikNr().toInt()));
        // The accessible part is told of the notice before it is shown and grabbed.
        form.accessible->delayNoticeOpened(&notice);
        notice.resize(size / 2);
        notice.show();
        const QImage drawn = notice.grab().toImage().convertToFormat(QImage::Format_RGB32);
        check.textOn(drawn, QStringLiteral("delay notice"), rectIn(&notice, notice.wwDBRichEdit2));
        check.textOn(drawn, QStringLiteral("Stäng"), rectIn(&notice, notice.Button12), true);
    }

    // A four-digit entry dispatches as a booking code, which must bring the booking screen to the
    // front.
    KeyIn(*form.keypad, QStringLiteral("1234"));
    TapKey(*form.keypad, kOkKey);
    QCOMPARE(form.frontScreen(), form.bookingScreen);
    check.grab("booking list");
    // visualItemRect is in the viewport's coordinates, so it is moved by the viewport's position
    // in the window; this needs the site to list at least one booking.
    const QRect firstRow
            = form.prelBokList->visualItemRect(form.prelBokList->item(0))
                      .translated(rectIn(&form, form.prelBokList->viewport()).topLeft());
    check.textIn(QStringLiteral("booking list"), firstRow);
    check.text(QStringLiteral("Välj bokning"), form.DsFancyButton1, true);
    check.text(QStringLiteral("message"), form.messageBox);

    TimeCardContents card;
    card.patientName = QStringLiteral("Greta Garbo");
    card.bookOwner = QStringLiteral("Dr Test");
    card.bookingTime = QStringLiteral("10:00");
    // The card's contents are set directly, and its screen is brought to the front for the grab.
    // Afterwards it is cleared and the keypad is brought back for the last step.
    form.timeCardScreen->showContents(card);
    form.bringToFront(form.timeCardScreen);
    check.grab("card on screen");
    check.text(QStringLiteral("card"), form.timeCardScreen);
    form.timeCardScreen->clear();
    form.keypad->Button10Click();
    form.bringToFront(form.keypadScreen);

    // The end of the patient's turn takes a patient's choice back; staff's stays.
    KeyIn(*form.keypad, QStringLiteral("12345"));
    // Five digits are an input error, so Ok shows a message with a running countdown. Timer2Timer
    // is called until the countdown reaches zero, which ends the turn without waiting in real
    // seconds.
    TapKey(*form.keypad, kOkKey);
    while (form.keypad->countdown() > 0)
        form.keypad->Timer2Timer();
    // A patient's row falls back to the clinic look, while a staff row keeps the high-contrast
    // look.
    QCOMPARE(VisualStyles::activeName(), byStaff ? VisualStyles::kHighContrast : clinicLook);
    // All failures from every state are reported together in one message.
    QVERIFY2(check.failures().isEmpty(), qPrintable(check.failures().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestHighContrastScreen)
#include "test_high_contrast_screen.moc"
