/*
 * Runs the keypad screen on the widgets it is given. It builds every key twice, as a
 * custom-painted button and as a plain push button in the same place, and shows one set at a time.
 * Each click is routed by the key's tag to digit, undo or "Ok" handling, and "Ok" turns the entry
 * into a signal or an input-error message. A message is written into the message box in readable
 * colours, and a one-second timer rewrites it with the seconds left. At zero the timer returns the
 * screen to idle, and every key release ends in Button1MouseUp.
 */
#include "kiosk/keypad_flow.h"

#include "controls/ds_fancy_button.h"
#include "core/messages.h"
#include "core/translation.h"
#include "kiosk/area_look.h"
#include "kiosk/keypad_logic.h"
#include "kiosk/readability.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// One key of the twelve: the object names of its two buttons, its UTF-8 caption and the tag that
// decides what a click does.
struct KeyDefinition
{
    const char *fancyName;
    const char *plainName;
    const char *caption;
    int tag;
};

// Row by row: 1 2 3 / 4 5 6 / 7 8 9 / "Ångra" 0 "Ok".
const KeyDefinition kKeys[12] = {
        {"Button1", "Btn1", "1", kTagDigitKey},
        {"Button2", "Btn2", "2", kTagDigitKey},
        {"Button3", "Btn3", "3", kTagDigitKey},
        {"Button4", "Btn4", "4", kTagDigitKey},
        {"Button5", "Btn5", "5", kTagDigitKey},
        {"Button6", "Btn6", "6", kTagDigitKey},
        {"Button7", "Btn7", "7", kTagDigitKey},
        {"Button8", "Btn8", "8", kTagDigitKey},
        {"Button9", "Btn9", "9", kTagDigitKey},
        {"Button10", "Btn10", "Ångra", kTagUndoKey},
        {"Button11", "Btn0", "0", kTagDigitKey},
        {"Button12", "Btn12", "Ok", kTagConfirmKey},
};

// A plain key is let go after its click has been served, as a fancy key is: what comes of the
// key (the answer to "Ok") goes first, moving the pointer off the keys after it.
class PlainKey : public QPushButton
{
public:
    // `letGo` runs only after a mouse release that Qt reported as the button's own release, once
    // the click handlers it set off have returned.
    PlainKey(const QString &caption, QWidget *parent, std::function<void()> letGo)
        : QPushButton(caption, parent)
        , m_letGo(std::move(letGo))
    {
        connect(this, &QAbstractButton::released, this, [this] { m_released = true; });
    }

protected:
    // The flag is cleared first, so only a `released` signal emitted during this very event
    // counts.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_released = false;
        // A click handler may delete the key; the guard keeps `m_letGo` from running on a
        // destroyed object.
        const QPointer<PlainKey> self(this);
        QPushButton::mouseReleaseEvent(event); // released, then clicked
        // `std::exchange` also resets the flag, so `letGo` runs at most once per release.
        if (self && std::exchange(m_released, false))
            m_letGo();
    }

private:
    std::function<void()> m_letGo;
    bool m_released = false;
};

// An invalid colour keeps the one the box has; what is drawn is readable whatever the answer's
// colours are on the look's own.
void setColours(QPlainTextEdit *box, QColor text, QColor background)
{
    // An invalid colour falls back to the box's current palette colour, so the contrast check
    // always compares two real colours.
    const QColor drawnText = text.isValid() ? text : box->palette().color(QPalette::Text);
    const QColor drawnBackground
            = background.isValid() ? background : box->palette().color(QPalette::Base);
    // The minimum contrast depends on the box's font, and the text colour may be replaced; any
    // replacement is noted before it is applied.
    const QColor readable
            = ReadableTextColour(drawnText, drawnBackground, MinimumContrast(box->font()));
    if (readable != drawnText)
        NoteReadabilityChange(
                QStringLiteral("message box"),
                QStringLiteral("text %1 on %2 drawn %3 to be read")
                        .arg(drawnText.name(), drawnBackground.name(), readable.name()));
    SetAreaColours(box, readable, drawnBackground);
}

} // namespace

KeypadFlow::KeypadFlow(const Widgets &widgets, SettingReader timeoutSetting, QObject *parent)
    : QObject(parent)
    , m_widgets(widgets)
    , m_timeoutSetting(std::move(timeoutSetting))
{
    createKeys();
    // The timer fires once a second; each tick counts one second off the countdown.
    m_widgets.countdownTimer->setInterval(1000);
    connect(m_widgets.countdownTimer, &QTimer::timeout, this, &KeypadFlow::Timer2Timer);
}

void KeypadFlow::createKeys()
{
    for (size_t i = 0; i < 12; ++i) {
        const KeyDefinition &key = kKeys[i];
        const QString caption = QString::fromUtf8(key.caption);
        auto *fancy = new TDsFancyButton(caption, m_widgets.keypadArea);
        // The plain key's release is served through PlainKey, after its click; the fancy key's
        // release is connected directly below.
        auto *plain = new PlainKey(caption, m_widgets.keypadArea, [this] { Button1MouseUp(); });
        fancy->setObjectName(QLatin1String(key.fancyName));
        plain->setObjectName(QLatin1String(key.plainName));
        // Both buttons carry the same tag property. NoFocus keeps a click from taking the keyboard
        // focus away from the entry.
        for (QWidget *widget : {static_cast<QWidget *>(fancy), static_cast<QWidget *>(plain)}) {
            widget->setProperty("tag", key.tag);
            widget->setFocusPolicy(Qt::NoFocus);
        }
        // The caption is read from the button when it is clicked, so a text set later (a
        // translation) is what gets appended.
        connect(fancy, &TDsFancyButton::clicked, this, [this, fancy, tag = key.tag] {
            keyClicked(tag, fancy->text());
        });
        connect(plain, &QPushButton::clicked, this, [this, plain, tag = key.tag] {
            keyClicked(tag, plain->text());
        });
        connect(fancy, &TDsFancyButton::released, this, &KeypadFlow::Button1MouseUp);
        m_fancyKeys[i] = fancy;
        m_plainKeys[i] = plain;
    }
    // The fancy set is visible until a style switch chooses otherwise.
    showFancyKeys(true);
}

void KeypadFlow::keyClicked(int tag, const QString &caption)
{
    // Any tag other than undo or confirm counts as a digit key.
    if (tag == kTagUndoKey)
        Button10Click();
    else if (tag == kTagConfirmKey)
        Button12Click();
    else
        Button1Click(caption);
}

void KeypadFlow::showFancyKeys(bool fancy)
{
    for (size_t i = 0; i < 12; ++i) {
        m_fancyKeys[i]->setVisible(fancy);
        m_plainKeys[i]->setVisible(!fancy);
    }
}

void KeypadFlow::layoutKeys()
{
    const auto rects = KeypadKeyRects(m_widgets.keypadArea->size());
    for (size_t i = 0; i < 12; ++i) {
        m_fancyKeys[i]->setGeometry(rects[i]);
        // The plain key copies the fancy key's resulting geometry, so the two sets cover exactly
        // the same places.
        m_plainKeys[i]->setGeometry(m_fancyKeys[i]->geometry());
    }
}

// A ninth of the keypad screen, and never less than a line of the entry's font: a large font on a
// small screen would otherwise lose the bottom of its digits.
void KeypadFlow::layoutEntryArea(int keypadScreenHeight)
{
    QPlainTextEdit *entry = m_widgets.entry;
    const QMargins margins = entry->contentsMargins();
    // For example, a line spacing of 60, a document margin of 4 and content margins of 1 and 1
    // give 60 + 8 + 2 = 70. On a 540-high screen the ninth (60) is too small, so 70 is used; on a
    // 900-high screen it is 100.
    const int line = QFontMetrics(entry->font()).lineSpacing()
                     + 2 * int(std::ceil(entry->document()->documentMargin())) + margins.top()
                     + margins.bottom();
    m_widgets.entryArea->setFixedHeight(std::max(EntryAreaHeight(keypadScreenHeight), line));
}

QString KeypadFlow::entry() const
{
    return m_widgets.entry->toPlainText();
}

void KeypadFlow::setEntry(const QString &text)
{
    m_widgets.entry->setPlainText(text);
    // The cursor stands where the next digit goes, after the ones keyed.
    m_widgets.entry->moveCursor(QTextCursor::End);
}

void KeypadFlow::Button1Click(const QString &caption)
{
    // The answer on screen was for the one before: a new entry ends that turn first, so the
    // next person neither reads it nor types after the number it answered.
    if (answerShown())
        returnToIdle();
    // Once the entry holds twelve characters, further digits are dropped.
    setEntry(EntryAfterDigit(entry(), caption));
}

bool KeypadFlow::answerShown() const
{
    // Port entry is excluded, so typing a port number never clears the prompt that asked for it.
    return !SelectingPort && m_widgets.countdownTimer->isActive() && messageShown();
}

void KeypadFlow::Button10Click()
{
    // While a countdown runs, undo dismisses the message and clears the whole entry instead of one
    // character. It does not emit `returnedToIdle` or reset port selection.
    if (m_widgets.countdownTimer->isActive()) {
        m_widgets.messageBox->hide();
        setEntry(QString());
        m_widgets.entry->setFocus();
        m_widgets.countdownTimer->stop();
        return;
    }
    // On an empty entry this leaves the entry empty.
    setEntry(EntryAfterUndo(entry()));
}

void KeypadFlow::Button12Click()
{
    // Stopping first means a countdown left over from an earlier answer cannot return to idle in
    // the middle of the new request.
    m_widgets.countdownTimer->stop();
    if (SelectingPort) {
        // In port selection the raw entry is passed on without the length rules.
        emit portEntered(entry());
        return;
    }
    const EntryDispatch dispatch = DispatchEntry(entry());
    switch (dispatch.kind) {
    case EntryDispatch::PrelBokningar:
        emit prelBokningarRequested(dispatch.value);
        break;
    case EntryDispatch::CheckIn:
        emit checkInRequested(dispatch.value);
        break;
    case EntryDispatch::InputError:
        setMessage(Translate(QStringLiteral("Din inmatning var felaktig.")) + QLatin1Char('\n')
                   + Translate(QStringLiteral("Tryck på Ångra och försök igen")));
        // 0 means the clinic's "TIMEOUT" setting decides the length.
        ShowMessageCountdown(0);
        break;
    }
}

void KeypadFlow::Button1MouseUp()
{
    ReleaseKeypadButtons();
    emit keyReleased();
}

void KeypadFlow::ReleaseKeypadButtons()
{
    // Every fancy key is set back to not pressed, not just the one released.
    for (TDsFancyButton *key : m_fancyKeys)
        key->SetFIsDown(false);
}

void KeypadFlow::setMessage(const QString &text, QColor textColour, QColor background)
{
    QString shown = text;
    // A carriage return and line feed together are one line break, as each alone is.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The pair is replaced first: "a\r\nb" becomes "a\nb", whereas replacing single returns first
    // would give "a\n\nb".
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setColours(m_widgets.messageBox, textColour, background);
    m_widgets.messageBox->setPlainText(shown);
}

QString KeypadFlow::messageText() const
{
    return m_widgets.messageBox->toPlainText();
}

void KeypadFlow::ShowMessageCountdown(int seconds)
{
    // The setting is only read when no length is requested. For example, 0 with "TIMEOUT" missing
    // (-1) gives 10 seconds, and a request of 1 also gives 10.
    const int setting = seconds != 0 ? 0 : m_timeoutSetting(QStringLiteral("TIMEOUT"));
    startCountdown(MessageCountdownSeconds(seconds, setting));
}

void KeypadFlow::ShowPrelBokCountdown()
{
    // A missing setting (-1) gives 20 seconds.
    startCountdown(PrelBokCountdownSeconds(m_timeoutSetting(QStringLiteral("TIMEOUTPRELBOK"))));
}

void KeypadFlow::startCountdown(int seconds)
{
    m_countdown = seconds;
    const QString message = messageText();
    // Base text and countdown are kept, so each tick rebuilds the text instead of appending to it.
    m_messageBaseText = CountdownBaseText(message);
    m_widgets.countdownTimer->start();
    // The box is raised above its siblings so it covers the keypad while shown.
    m_widgets.messageBox->show();
    m_widgets.messageBox->raise();
    emit countdownStarted(message, seconds);
}

void KeypadFlow::extendCountdown(int seconds)
{
    if (!m_widgets.countdownTimer->isActive() || seconds <= 0)
        return;
    m_countdown += seconds;
    // The text is rewritten at once rather than waiting for the next tick.
    m_widgets.messageBox->setPlainText(CountdownText(m_messageBaseText, m_countdown));
}

bool KeypadFlow::messageShown() const
{
    // Visibility is judged relative to the parent, so a box that is not hidden counts as shown
    // even while the window itself is not on screen.
    return m_widgets.messageBox->isVisibleTo(m_widgets.messageBox->parentWidget());
}

void KeypadFlow::Timer2Timer()
{
    // Stopping and restarting after the text update gives each following second a full interval.
    m_widgets.countdownTimer->stop();
    --m_countdown;
    m_widgets.messageBox->setPlainText(CountdownText(m_messageBaseText, m_countdown));
    if (m_countdown != 0)
        m_widgets.countdownTimer->start();
    // A tick of 0 is emitted before `returnedToIdle`.
    emit countdownTicked(m_countdown);
    if (m_countdown == 0)
        returnToIdle();
}

void KeypadFlow::returnToIdle()
{
    // A box still open was for the patient whose turn this was.
    DismissBoxes();
    // The timer is stopped here too, because idle can also be reached from a digit key while a
    // countdown runs.
    m_widgets.countdownTimer->stop();
    SelectingPort = false;
    m_widgets.messageBox->hide();
    setEntry(QString());
    m_widgets.entry->setFocus();
    // Emitted last, after the entry, box and port selection are reset.
    emit returnedToIdle();
}
