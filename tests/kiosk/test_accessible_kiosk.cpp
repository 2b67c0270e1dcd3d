/*
 * Tests the kiosk's speech and accessible mode end to end, with hardware-keypad events against a
 * real window at a fixed clock. HeardKiosk starts the form, routes the synthesizer's sound into a
 * memory buffer through FileAudioSink, and records every text queued to the speaker with a
 * QSignalSpy; said() hands over and clears what was recorded. One DemoKioskSite is prepared for
 * the whole case, and init() puts Greta's booking and the speech and style settings back before
 * each test. The tests compare the texts said, the sound's length and loudness, countdown seconds,
 * warning tones and the status staff read.
 */
#include "demo_kiosk.h"
#include "speech/pcm_measure.h"

#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "database/connection_setup.h"
#include "kiosk/accessible_kiosk.h"
#include "kiosk/delay_notice.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/main_window.h"
#include "kiosk/screen_texts.h"
#include "kiosk/time_card_screen.h"
#include "messaging/admin_channel.h"
#include "speech/file_audio_sink.h"
#include "speech/speaker.h"
#include "speech/spoken_texts.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Greta's personal number without the dash, twelve digits as a patient keys them.
const QString kGreta = QStringLiteral("194505054545");

// The kiosk at a time of day, shown and active, its sound going into a buffer and every text
// that goes to the synthesizer recorded. Keys are a hardware keypad's.
class HeardKiosk
{
public:
    explicit HeardKiosk(const QDateTime &at)
        : kiosk(at)
    {}

    // Each step must succeed in this order: the window has to be exposed and active, with the
    // entry display focused, before key events reach it; then the sink, the clock and the text spy
    // are attached to the accessible kiosk.
    bool start()
    {
        TForm1 &form = kiosk.form;
        if (!form.FormCreate())
            return false;
        form.show();
        form.setGeometry(0, 0, 1280, 1024);
        if (!QTest::qWaitForWindowExposed(&form))
            return false;
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form))
            return false;
        form.entryDisplay->setFocus();
        buffer.open(QIODevice::ReadWrite);
        sink = std::make_unique<FileAudioSink>(&buffer, FileAudioSink::Format::RawPcm);
        accessible().useOutput(sink.get());
        // The accessible kiosk reads its time from the field now, so a test sets h.now to place
        // key repeats in time without waiting.
        accessible().setClock([this] { return now; });
        // The spy is made after FormCreate, so texts queued while the form starts are not
        // recorded.
        spy = std::make_unique<QSignalSpy>(accessible().speaker(), &Speaker::textQueued);
        return true;
    }

    AccessibleKiosk &accessible() { return *kiosk.form.accessible; }
    KeypadFlow &keypad() { return *kiosk.form.keypad; }

    void key(int code,
             const QString &text = {},
             bool autoRepeat = false,
             QEvent::Type type = QEvent::KeyPress)
    {
        // KeypadModifier marks each event as coming from the hardware keypad.
        QKeyEvent event(type, code, Qt::KeypadModifier, text, autoRepeat);
        // Each event gets a timestamp one above the last, so no two events share one.
        event.setTimestamp(++m_timestamp);
        // Events go to the focused widget, or to the form when nothing has focus.
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : &kiosk.form;
        QApplication::sendEvent(to, &event);
    }
    void tap(int code, const QString &text = {})
    {
        key(code, text);
        key(code, text, false, QEvent::KeyRelease);
    }
    void digits(const QString &number)
    {
        // Key_0 to Key_9 are consecutive, so each digit's key is Key_0 plus its value, sent with
        // the digit as text.
        for (const QChar d : number)
            tap(Qt::Key_0 + d.digitValue(), QString(d));
    }
    // Steps as a patient at the keypad takes them, one word each: a number is keyed digit by
    // digit; "*", "+", "/", "-", "enter", "undo", "headset".
    void run(const QString &steps)
    {
        // Words are split on spaces, empties dropped; any word not matched below is keyed as
        // digits.
        for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("*"))
                tap(Qt::Key_Asterisk, step);
            else if (step == QLatin1String("+"))
                tap(Qt::Key_Plus, step);
            else if (step == QLatin1String("/"))
                tap(Qt::Key_Slash, step);
            else if (step == QLatin1String("-"))
                tap(Qt::Key_Minus, step);
            else if (step == QLatin1String("enter"))
                tap(Qt::Key_Enter);
            else if (step == QLatin1String("undo"))
                tap(Qt::Key_Backspace);
            else if (step == QLatin1String("headset"))
                sink->setPrivate(true);
            else
                digits(step);
        }
    }
    // The texts that went to the synthesizer since the last call.
    QStringList said()
    {
        QStringList texts;
        // Only the first argument of each textQueued emission is taken; clearing the spy means the
        // next call returns only newer texts.
        for (const QList<QVariant> &call : std::as_const(*spy))
            texts << call.at(0).toString();
        spy->clear();
        return texts;
    }
    // Everything asked was rendered, within a bound.
    bool waitUntilSaid()
    {
        Speaker *speaker = accessible().speaker();
        QSignalSpy finished(speaker, &Speaker::finished);
        // True at once when nothing is being spoken; otherwise waits up to 20 seconds for
        // finished.
        return !speaker->isSpeaking() || finished.wait(20000);
    }
    QByteArray lastSound() const
    {
        // Empty when no sound has been recorded yet.
        if (sink->sounds().isEmpty())
            return {};
        const FileAudioSink::Sound s = sink->sounds().last();
        // The last sound's bytes, cut from the buffer by the offset and length the sink recorded.
        return buffer.data().mid(s.offset, s.bytes);
    }
    // Countdown ticks as the timer gives them, down to the seconds left given.
    void tickDownTo(int secondsLeft)
    {
        // Calls the timer's slot directly, one tick per call, so countdowns run without real time
        // passing.
        while (keypad().countdown() > secondsLeft)
            keypad().Timer2Timer();
    }

    KioskAt kiosk;
    QBuffer buffer;
    std::unique_ptr<FileAudioSink> sink;
    std::unique_ptr<QSignalSpy> spy;
    qint64 now = 0;

private:
    quint64 m_timestamp = 0;
};

// The idle screen said: its two texts and the keys' meaning shown beside them.
QStringList idleTexts(TForm1 &form)
{
    // The order is the one the idle screen is said in: the two rich texts, then the speech hint,
    // each passed through SpeakableText as the speaker would get it.
    return {SpeakableText(form.wwDBRichEdit1->toPlainText()),
            SpeakableText(form.wwDBRichEdit2->toPlainText()),
            SpeakableText(form.accessible->speechHint()->text())};
}

} // namespace

class TestAccessibleKiosk : public QObject
{
    Q_OBJECT
private:
    // One site for the whole test case, prepared in initTestCase and finished in cleanupTestCase.
    DemoKioskSite m_site{QStringLiteral("accessible_kiosk")};

private slots:
    void initTestCase()
    {
        CreateSuiteCipher(SuiteKey());
        m_site.prepare();
    }
    void init()
    {
        // A check-in in an earlier test sets TYP to '2'; putting '1' back lets every test check
        // Greta in afresh.
        m_site.exec(QStringLiteral("UPDATE TB SET TYP = '1' WHERE IDNR = 99 AND PERIOD = 60"));
        InitSuitePaths();
        // Speech settings are emptied each time, since some tests write Speech or SpeechVoice and
        // would otherwise change the next test's start.
        for (const char *name : {"Speech", "SpeechVoice", "SpeechHoldKey"})
            WriteSetting(QStringLiteral("Nuvo"), QLatin1String(name), QString());
        WriteSetting(QStringLiteral("KlientSettings"),
                     QStringLiteral("Style"),
                     QStringLiteral("Windows"));
        // Attention flags raised by an earlier test would make isRaised checks pass without cause.
        NeedsAttention::instance().reset();
    }
    void cleanupTestCase() { m_site.finish(); }

    void whatIsSaidInEachState_data();
    void whatIsSaidInEachState();
    void heldKeyStartsSpeech_data();
    void heldKeyStartsSpeech();
    void countdownsLastLonger_data();
    void countdownsLastLonger();
    void warningFiveSecondsBefore_data();
    void warningFiveSecondsBefore();
    void delayNoticeIsSaid();
    void speechEndsAtTheReturnToIdle();
    void staffStatusTellsSpeechAndSound();
    void missingVoiceLeavesTheKioskWorking();
    void spokenCheckIn();
};

void TestAccessibleKiosk::whatIsSaidInEachState_data()
{
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QString>("before"); // steps whose speech is not looked at
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("said"); // "{idle}": the idle screen; "{items}": the list
    // Half an hour before Greta's 10:00 booking, so the answer is the on-time one.
    const QTime onTime(9, 30, 10);
    const QString denna = QStringLiteral("Denna text raderas genom att trycka på Ångra,");
    // "*" at idle turns speech on and says the idle screen; rows without a "*" in before or steps
    // expect no speech at all.
    QTest::addRow("speech key at idle") << onTime << QString() << "*" << QStringList{"{idle}"};
    QTest::addRow("each digit") << onTime << "*"
                                << "1 9 4 5" << QStringList{"1", "9", "4", "5"};
    QTest::addRow("Ångra and what is left") << onTime << "* 19"
                                            << "undo" << QStringList{"Ångra", "1"};
    QTest::addRow("the number read back") << onTime << "* 1945"
                                          << "*" << QStringList{"1 9 4 5"};
    // Through the loudspeaker the greeting has no name; the headset row below has the same answer
    // with "Greta".
    QTest::addRow("on time, through the loudspeaker: no name")
            << onTime << "* " + kGreta << "enter"
            << QStringList{"Hejsan! Du har tid hos Dr Test kl 10:00. Sitt ner det blir snart din "
                           "tur. "
                           + denna};
    QTest::addRow("on time, into a headset: the name")
            << onTime << "headset " + kGreta << "enter"
            << QStringList{"Hejsan Greta! Du har tid hos Dr Test kl 10:00. Sitt ner det blir "
                           "snart din tur. "
                           + denna};
    // At 9:00:10 the patient is 50 minutes early, more than the 30 minutes the answer names.
    QTest::addRow("too early") << QTime(9, 0, 10) << "* " + kGreta << "enter"
                               << QStringList{"Hejsan! Du har tid hos Dr Test kl 10:00. Eftersom "
                                              "du är så tidig, måste du anmäla dig här igen om "
                                              "tidigast 30 minuter. "
                                              + denna};
    // At 10:40:10 the answer is 40 minutes late.
    QTest::addRow("late") << QTime(10, 40, 10) << "* " + kGreta << "enter"
                          << QStringList{"Hejsan! Du är 40 minuter sen, och bör kontakta "
                                         "receptionen. "
                                         + denna};
    QTest::addRow("not a patient")
            << onTime << "* 190101011111"
            << "enter"
            << QStringList{"Hejsan! Du är antagligen inte patient här, kontakta receptionen för "
                           "information. "
                           + denna};
    QTest::addRow("input error") << onTime << "* 12345"
                                 << "enter"
                                 << QStringList{"Din inmatning var felaktig. Tryck på Ångra och "
                                                "försök igen"};
    // The code 1234 gives three preliminary bookings in the demonstration data: the count is said,
    // then each row of the list.
    QTest::addRow("booking list item by item")
            << onTime << "* 1234"
            << "enter"
            << QStringList{"Hittade 3 preliminärbokningar. Markera den önskade tiden till höger "
                           "och tryck på 'Välj bokning'",
                           "{items}"};
    // Keying 2 while the list is shown says only the second row, the one picked out by {item 2}.
    QTest::addRow("an item chosen by its number") << onTime << "* 1234 enter"
                                                  << "2" << QStringList{"{item 2}"};
    QTest::addRow("the answer again") << onTime << "* 12345 enter"
                                      << "*"
                                      << QStringList{"Din inmatning var felaktig. Tryck på Ångra "
                                                     "och försök igen"};
    QTest::addRow("more time") << onTime << "* 12345 enter"
                               << "+" << QStringList{"60 sekunder"};
    QTest::addRow("silenced") << onTime << "* 12345 enter"
                              << "/" << QStringList{};
    QTest::addRow("speech off: nothing")
            << onTime << QString() << kGreta + " enter" << QStringList{};
}

// A row's steps run in two parts: before brings the kiosk to its state and its speech is dropped,
// then steps is what the row looks at.
void TestAccessibleKiosk::whatIsSaidInEachState()
{
    QFETCH(QTime, at);
    QFETCH(QString, before);
    QFETCH(QString, steps);
    QFETCH(QStringList, said);
    HeardKiosk h(QDateTime(m_site.today, at));
    QVERIFY(h.start());
    h.run(before);
    QVERIFY(h.waitUntilSaid());
    h.said();
    // The byte count is taken after the before-speech is finished, so only sound from steps is
    // measured.
    const qint64 bytesBefore = h.sink->pcmBytes();
    h.run(steps);
    QStringList expected;
    for (const QString &text : std::as_const(said)) {
        if (text == QLatin1String("{idle}"))
            expected += idleTexts(h.kiosk.form);
        else if (text == QLatin1String("{items}") || text == QLatin1String("{item 2}")) {
            QStringList items;
            for (int i = 0; i < h.kiosk.form.prelBokList->count(); ++i)
                items << h.kiosk.form.prelBokList->item(i)->text();
            // At least two rows are needed, or {item 2}'s mid(1, 1) would give nothing.
            QVERIFY(items.size() >= 2);
            expected += text == QLatin1String("{items}") ? SpokenListItems(items)
                                                         : SpokenListItems(items).mid(1, 1);
        } else {
            expected << text;
        }
    }
    QCOMPARE(h.said(), expected);
    QVERIFY(h.waitUntilSaid());
    // Said through the real voice: sound, and as much of it as the words need.
    const int rate = h.sink->sounds().isEmpty() ? 0 : h.sink->sounds().last().sampleRate;
    const PcmMeasure heard = MeasurePcm(h.buffer.data().mid(bytesBefore), rate);
    if (expected.isEmpty()) {
        QCOMPARE(h.sink->pcmBytes(), bytesBefore);
    } else {
        // The sound must be at least 0.25 × characters / 15 seconds: 60 characters of expected
        // text need 1.0 second.
        QVERIFY2(heard.seconds >= 0.25 * expected.join(QString()).size() / 15.0,
                 qPrintable(QString::number(heard.seconds)));
        // An RMS above 800 tells sound from near silence.
        QVERIFY2(heard.rms > 800, qPrintable(QString::number(heard.rms)));
    }
}

// The tactile "5" held two seconds: the keyboard's repeats carry the hold, the digit it typed is
// taken back, and the idle screen is said. Let go early, it is a 5.
void TestAccessibleKiosk::heldKeyStartsSpeech_data()
{
    QTest::addColumn<QList<int>>("repeatsAt"); // milliseconds after the press
    QTest::addColumn<bool>("speech");
    QTest::addColumn<QString>("entry");
    // The repeats carry the hold past two seconds; the digit the press typed is taken back,
    // leaving "19", while shorter holds leave "195".
    QTest::addRow("held two seconds") << QList<int>{500, 1000, 1500, 2000, 2030} << true << "19";
    QTest::addRow("let go after one second") << QList<int>{500, 1000} << false << "195";
    QTest::addRow("no repeats yet") << QList<int>{} << false << "195";
}

void TestAccessibleKiosk::heldKeyStartsSpeech()
{
    QFETCH(QList<int>, repeatsAt);
    QFETCH(bool, speech);
    QFETCH(QString, entry);
    HeardKiosk h(QDateTime(m_site.today, QTime(9, 30, 10)));
    QVERIFY(h.start());
    h.digits(QStringLiteral("19"));
    // The press is at 10000 ms on the kiosk's clock; each repeat is placed that many milliseconds
    // later.
    h.now = 10000;
    h.key(Qt::Key_5, QStringLiteral("5"));
    for (const int at : std::as_const(repeatsAt)) {
        h.now = 10000 + at;
        // The window system's release before each repeat, both marked as repeats.
        h.key(Qt::Key_5, QStringLiteral("5"), true, QEvent::KeyRelease);
        h.key(Qt::Key_5, QStringLiteral("5"), true);
    }
    h.key(Qt::Key_5, QStringLiteral("5"), false, QEvent::KeyRelease);
    QCOMPARE(h.accessible().speechOn(), speech);
    QCOMPARE(h.keypad().entry(), entry);
    if (speech)
        QCOMPARE(h.said(), idleTexts(h.kiosk.form) + QStringList{QStringLiteral("1 9")});
    else
        QCOMPARE(h.said(), QStringList());
}

// Every countdown, three times as long with speech or high contrast, and longer again on "+".
void TestAccessibleKiosk::countdownsLastLonger_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("countdown");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("afterMore");
    for (const QString &mode : QStringList{"plain", "speech", "high contrast"}) {
        // Speech and high contrast multiply every countdown by three; plain keeps the stock
        // seconds.
        const int f = mode == QLatin1String("plain") ? 1 : 3;
        QTest::addRow("%s: answer", qPrintable(mode)) << mode << "answer" << 10 * f << 20 * f;
        QTest::addRow("%s: booking list", qPrintable(mode))
                << mode << "booking list" << 30 * f << 60 * f; // the demonstration's TIMEOUTPRELBOK
        QTest::addRow("%s: card on screen", qPrintable(mode))
                << mode << "card" << 60 * f << std::min(120 * f, 300);
        QTest::addRow("%s: delay notice", qPrintable(mode))
                << mode << "delay notice" << 15 * f << 15 * f + 15;
    }
}

void TestAccessibleKiosk::countdownsLastLonger()
{
    QFETCH(QString, mode);
    QFETCH(QString, countdown);
    QFETCH(int, seconds);
    QFETCH(int, afterMore);
    HeardKiosk h(QDateTime(m_site.today, QTime(9, 30, 10)));
    QVERIFY(h.start());
    if (mode == QLatin1String("speech"))
        h.run(QStringLiteral("*"));
    else if (mode == QLatin1String("high contrast"))
        h.accessible().toggleHighContrast();
    TForm1 &form = h.kiosk.form;
    // The notice is a dialog of its own, built and opened here directly, and more time is given
    // through moreTime() rather than a key.
    if (countdown == QLatin1String("delay notice")) {
        TForm2 notice(&form);
        notice.FormCreate(QColor(255, 244, 214), form.DsFancyButton1);
        notice.ShowDelayText(ReadDelayText(form.Database2, CurrentKlinikNr().toInt()));
        h.accessible().delayNoticeOpened(&notice);
        QCOMPARE(notice.secondsLeft(), seconds);
        h.accessible().moreTime();
        QCOMPARE(notice.secondsLeft(), afterMore);
        return;
    }
    if (countdown == QLatin1String("answer"))
        h.run(kGreta + QStringLiteral(" enter"));
    else if (countdown == QLatin1String("booking list"))
        h.run(QStringLiteral("1234 enter"));
    else {
        // The card case is a message with a countdown of TimeCardScreen::kShownSeconds, with no
        // printer involved.
        form.keypad->setMessage(QStringLiteral("Kortet kunde inte skrivas ut."));
        form.keypad->ShowMessageCountdown(TimeCardScreen::kShownSeconds);
    }
    QCOMPARE(h.keypad().countdown(), seconds);
    // The more-time button is shown only in the accessible modes.
    QCOMPARE(h.accessible().moreTimeButton()->isVisibleTo(&form), mode != QLatin1String("plain"));
    h.run(QStringLiteral("+"));
    QCOMPARE(h.keypad().countdown(), afterMore);
}

// Five seconds before the screen is cleared: a tone for anyone in the accessible mode, the
// seconds said as well with speech; a patient who uses none of it hears nothing, as before.
void TestAccessibleKiosk::warningFiveSecondsBefore_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("tone");
    QTest::addColumn<QStringList>("said");
    QTest::addRow("plain") << "plain" << false << QStringList{};
    QTest::addRow("speech") << "speech" << true << QStringList{"5 sekunder"};
    QTest::addRow("high contrast") << "high contrast" << true << QStringList{};
}

void TestAccessibleKiosk::warningFiveSecondsBefore()
{
    QFETCH(QString, mode);
    QFETCH(bool, tone);
    QFETCH(QStringList, said);
    HeardKiosk h(QDateTime(m_site.today, QTime(9, 30, 10)));
    QVERIFY(h.start());
    if (mode == QLatin1String("speech"))
        h.run(QStringLiteral("*"));
    else if (mode == QLatin1String("high contrast"))
        h.accessible().toggleHighContrast();
    h.run(kGreta + QStringLiteral(" enter"));
    QVERIFY(h.waitUntilSaid());
    // Speech up to six seconds left is dropped and the sounds are counted, so the step to five
    // alone is measured.
    h.tickDownTo(6);
    h.said();
    const qsizetype soundsBefore = h.sink->sounds().size();
    h.tickDownTo(5);
    QCOMPARE(h.said(), said);
    QVERIFY(h.waitUntilSaid());
    QCOMPARE(h.sink->sounds().size(), soundsBefore + (tone ? 1 : 0));
    if (tone)
        QVERIFY(h.lastSound().startsWith(Speaker::tone(h.sink->sounds().last().sampleRate)));
    // One more tick adds no sound: the warning comes once, at five seconds.
    h.tickDownTo(4);
    QCOMPARE(h.sink->sounds().size(), soundsBefore + (tone ? 1 : 0));
}

void TestAccessibleKiosk::delayNoticeIsSaid()
{
    HeardKiosk h(QDateTime(m_site.today, QTime(9, 30, 10)));
    QVERIFY(h.start());
    h.run(QStringLiteral("*"));
    h.said();
    TForm1 &form = h.kiosk.form;
    TForm2 notice(&form);
    // Set before FormCreate, which builds the notice's text.
    notice.minuterforsenad = 20;
    notice.FormCreate(QColor(255, 244, 214), form.DsFancyButton1);
    notice.ShowDelayText(ReadDelayText(form.Database2, CurrentKlinikNr().toInt()));
    h.accessible().delayNoticeOpened(&notice);
    const QStringList said = h.said();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QStringLiteral("försenad")), qPrintable(said.first()));
    // The spoken text is the notice's second rich text, as SpeakableText makes it.
    QCOMPARE(said.first(), SpeakableText(notice.wwDBRichEdit2->toPlainText()));
}

// Speech and the patient's look end with the patient's turn; staff's setting keeps speech on.
void TestAccessibleKiosk::speechEndsAtTheReturnToIdle()
{
    // Run with the staff setting off and on: speech asked for by a patient ends with the turn, the
    // staff setting keeps it on.
    for (const bool allDay : {false, true}) {
        WriteSetting(QStringLiteral("Nuvo"),
                     QStringLiteral("Speech"),
                     allDay ? QStringLiteral("1") : QString());
        HeardKiosk h(QDateTime(m_site.today, QTime(9, 30, 10)));
        QVERIFY(h.start());
        QCOMPARE(h.accessible().speechOn(), allDay);
        // "*" turns speech on and "-" switches to high contrast before a wrong number gives an
        // answer with a countdown.
        h.run(QStringLiteral("* - 12345 enter"));
        QVERIFY(h.accessible().speechOn());
        QCOMPARE(VisualStyles::activeName(), VisualStyles::kHighContrast);
        // The countdown run to zero is the return to idle, where the look goes back to Windows and
        // the fancy keys show again.
        h.tickDownTo(0);
        QCOMPARE(h.accessible().speechOn(), allDay);
        QCOMPARE(VisualStyles::activeName(), VisualStyles::kWindows);
        QVERIFY(h.kiosk.form.keypad->fancyKeys()[0]->isVisibleTo(&h.kiosk.form));
    }
}

// Staff read whether speech and sound work; a kiosk without a sound device says so.
void TestAccessibleKiosk::staffStatusTellsSpeechAndSound()
{
    // No window is shown and no sink attached, so status reports the kiosk's own sound output.
    KioskAt kiosk(QDateTime(m_site.today, QTime(9, 30, 10)));
    QVERIFY(kiosk.form.FormCreate());
    const auto status = [&] {
        // As staff ask: the answer comes once the database has answered its probe.
        QString line;
        kiosk.form.AnswerStatus([&](const QString &answer) { line = answer; });
        QMap<QString, QString> values;
        // The answer comes through a callback; after 20 seconds with no line the map is empty, and
        // the comparisons below fail.
        if (!QTest::qWaitFor([&] { return !line.isEmpty(); }, 20000))
            return values;
        for (const auto &[key, value] : ParseStatusLine(line))
            values.insert(key, value);
        return values;
    };
    QCOMPARE(status().value(QStringLiteral("speech")), QStringLiteral("ready"));
    // This machine has no sound card: the audio system lists no device.
    if (!kiosk.form.accessible->speaker()->soundWorks()) {
        QCOMPARE(status().value(QStringLiteral("audio")), QStringLiteral("none"));
        QVERIFY(status().value(QStringLiteral("attention"))
                        .contains(Attention::kAudioDeviceMissing));
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    FileAudioSink sink(&buffer, FileAudioSink::Format::RawPcm);
    kiosk.form.accessible->useOutput(&sink);
    // With a buffer sink attached, audio reports "sound buffer" and the missing-device flag is no
    // longer raised.
    QCOMPARE(status().value(QStringLiteral("audio")), QStringLiteral("sound buffer"));
    QVERIFY(!NeedsAttention::instance().isRaised(Attention::kAudioDeviceMissing));
    // The local sink is detached before it goes out of scope.
    kiosk.form.accessible->useOutput(nullptr);
}

// No voice: staff are told, the patient checks in as ever, and asking for speech changes
// nothing but the time given.
void TestAccessibleKiosk::missingVoiceLeavesTheKioskWorking()
{
    // A voice named "xx-none": speech is reported unavailable and the name appears in the speech
    // status.
    WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("SpeechVoice"), QStringLiteral("xx-none"));
    HeardKiosk h(QDateTime(m_site.today, QTime(9, 30, 10)));
    QVERIFY(h.start());
    QVERIFY(NeedsAttention::instance().isRaised(Attention::kSpeechUnavailable));
    QVERIFY(h.accessible().speechStatus().contains(QStringLiteral("xx-none")));
    h.run(QStringLiteral("* ") + kGreta + QStringLiteral(" enter"));
    QCOMPARE(m_site.arrivalMark(), QStringLiteral("2"));
    // The countdown still triples on "*" (10 × 3 = 30), while no PCM byte is written.
    QCOMPARE(h.keypad().countdown(), 30);
    QCOMPARE(h.sink->pcmBytes(), 0);
}

// A patient who cannot see the screen, with the keypad and a headset: speech by the held "5",
// the number keyed and read back, the check-in and its answer with the name. The sound is kept
// as a WAV file where NUVO_SPOKEN_CHECKIN_WAV names one (the README's recording).
void TestAccessibleKiosk::spokenCheckIn()
{
    HeardKiosk h(QDateTime(m_site.today, QTime(9, 30, 10)));
    QVERIFY(h.start());
    // When the variable names a file, the sound goes there as WAV instead of into the buffer.
    const QString recording = qEnvironmentVariable("NUVO_SPOKEN_CHECKIN_WAV");
    QFile file(recording);
    std::unique_ptr<FileAudioSink> wav;
    if (!recording.isEmpty()) {
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        wav = std::make_unique<FileAudioSink>(&file, FileAudioSink::Format::Wav);
        h.accessible().useOutput(wav.get());
    }
    // The output is kept to check, after the answer, that it was private.
    AudioOutput *output = h.accessible().speaker()->output();
    QVERIFY(output);
    // The clock stays at 0 for the press; the repeats at 500 to 2000 ms make the two-second hold.
    h.key(Qt::Key_5, QStringLiteral("5"));
    for (int at = 500; at <= 2000; at += 500) {
        h.now = at;
        h.key(Qt::Key_5, QStringLiteral("5"), true);
    }
    h.key(Qt::Key_5, QStringLiteral("5"), false, QEvent::KeyRelease);
    QVERIFY(h.accessible().speechOn());
    QVERIFY(h.waitUntilSaid());
    // The headset is set on whichever sink is in use.
    if (wav)
        wav->setPrivate(true);
    else
        h.sink->setPrivate(true);
    QVERIFY(h.accessible().headset());
    h.said();
    h.run(kGreta);
    QVERIFY(h.waitUntilSaid());
    // Each digit is said on its own as it is keyed, so the texts joined give back the number.
    QCOMPARE(h.said().join(QString()), kGreta);
    // Read back, digit by digit.
    h.run(QStringLiteral("*"));
    QVERIFY(h.waitUntilSaid());
    QCOMPARE(h.said(), QStringList{SpokenDigits(kGreta)});
    const auto pcmOf = [&] { return wav ? wav->pcmBytes() : h.sink->pcmBytes(); };
    // Bytes before the answer, so only the answer's sound is weighed.
    const qint64 beforeAnswer = pcmOf();
    h.run(QStringLiteral("enter"));
    QVERIFY(h.waitUntilSaid());
    QCOMPARE(m_site.arrivalMark(), QStringLiteral("2"));
    const QStringList said = h.said();
    QCOMPARE(said.size(), 1);
    QVERIFY(said.first().startsWith(QStringLiteral("Hejsan Greta!")));
    // The answer was heard in the headset: seconds of voiced sound.
    QVERIFY(output->isPrivate());
    if (!wav) {
        const FileAudioSink::Sound answer = h.sink->sounds().last();
        // The last sound must start after the count taken before the answer, so it is the answer's
        // own.
        QVERIFY(answer.offset >= beforeAnswer);
        const PcmMeasure m = MeasurePcm(h.lastSound(), answer.sampleRate);
        // More than three seconds, loud enough, and over 40% of it voiced.
        QVERIFY2(m.seconds > 3 && m.rms > 800 && m.voicedShare > 0.4,
                 qPrintable(QStringLiteral("%1 s, rms %2, voiced %3")
                                    .arg(m.seconds)
                                    .arg(m.rms)
                                    .arg(m.voicedShare)));
    } else {
        // With a WAV file the bytes written since the answer began must exceed 3 × 22050 × 2 =
        // 132300.
        QVERIFY(pcmOf() > beforeAnswer + 3 * 22050 * 2);
    }
    if (wav) {
        // finish() is called before the file's size is read; it must then exceed 44 + 22050 =
        // 22094 bytes.
        wav->finish();
        QVERIFY(file.size() > 44 + 22050);
    }
}

QTEST_MAIN(TestAccessibleKiosk)
#include "test_accessible_kiosk.moc"
