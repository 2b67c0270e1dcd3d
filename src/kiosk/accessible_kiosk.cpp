/*
 * Stands beside the keypad flow as an application-wide event filter. Each keypad key press or
 * release is mapped to a KeypadKey and kept only when it belongs to the kiosk's windows. It then
 * passes through a KeyHold that spots the held speech digit before going to the handlers for
 * digits, OK, undo, more time, speech and contrast, which drive the KeypadFlow and the Speaker.
 * Touch keys are followed through signals, and the keypad's countdown signals and the window's
 * calls stretch countdowns, dress the high-contrast look and say what is shown. start() must
 * follow construction: it reads the settings, picks the sound output and opens the voice, and
 * refreshBar() follows each change of state.
 */
#include "kiosk/accessible_kiosk.h"

#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/needs_attention.h"
#include "core/translation.h"
#include "kiosk/delay_notice.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/keypad_logic.h"
#include "speech/device_audio_output.h"
#include "speech/espeak_engine.h"
#include "speech/speaker.h"
#include "speech/speech_log.h"
#include "speech/spoken_texts.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace {

constexpr int kBarHeight = 64;
// What the setting reader returns for a missing setting; start() treats it like an empty one.
const QString kMissing = QStringLiteral("ERROR");

// The timer is a function-local static started on the first call, so the values count up from near
// zero. This is the default clock of held keys, which setClock replaces.
qint64 monotonicMilliseconds()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// What a key is to the hold: the digit for digit keys (with or without Num Lock), else the action.
int holdIdentity(const KeypadKey &key)
{
    // Actions are offset by 0x10000 so none collides with a digit's code point: '5' gives 0x35,
    // the same number the hold is built with from m_holdDigit.unicode().
    return key.action == KeypadAction::Digit ? key.digit.unicode() : 0x10000 + int(key.action);
}

// Used only in the log line of turnSpeechOn; a value outside the enum gives the empty text.
const char *activationName(AccessibleKiosk::Activation how)
{
    switch (how) {
    case AccessibleKiosk::Activation::HeldKey:
        return "a held key";
    case AccessibleKiosk::Activation::SpeechKey:
        return "the speech key";
    case AccessibleKiosk::Activation::Headset:
        return "a headset plugged in";
    case AccessibleKiosk::Activation::Setting:
        return "the setting Speech";
    }
    return "";
}

} // namespace

// The speaker starts without an output; start() or useOutput() gives it one.
AccessibleKiosk::AccessibleKiosk(const Widgets &widgets,
                                 ReloadScreen reloadScreen,
                                 SettingReader setting,
                                 QObject *parent)
    : QObject(parent)
    , m_widgets(widgets)
    , m_reloadScreen(std::move(reloadScreen))
    , m_setting(std::move(setting))
    , m_speaker(std::make_unique<Speaker>(std::make_unique<EspeakEngine>(), nullptr))
    , m_clock(&monotonicMilliseconds)
{
    // Built with the default digit so a hold works before start(), which builds it again from the
    // setting.
    m_hold = std::make_unique<KeyHold>(
            m_holdDigit.unicode(), kHoldMilliseconds, [this] { return m_clock(); });
    buildBar();
    connectKeys();
    KeypadFlow *keypad = m_widgets.keypad;
    connect(keypad, &KeypadFlow::countdownStarted, this, &AccessibleKiosk::onCountdownStarted);
    connect(keypad, &KeypadFlow::countdownTicked, this, &AccessibleKiosk::onCountdownTicked);
    connect(keypad, &KeypadFlow::returnedToIdle, this, &AccessibleKiosk::onReturnedToIdle);
    // Every key event of the application passes through eventFilter from here on; the destructor
    // removes the filter.
    qApp->installEventFilter(this);
    // Needs the bar that buildBar made.
    refreshBar();
}

AccessibleKiosk::~AccessibleKiosk()
{
    qApp->removeEventFilter(this);
    // The speaker is destroyed here while the other members and the child objects, such as the
    // device output it may play to, still exist.
    m_speaker.reset();
}

void AccessibleKiosk::buildBar()
{
    m_bar = new QWidget(m_widgets.leftColumn);
    m_bar->setObjectName(QStringLiteral("AccessibilityBar"));
    m_bar->setFixedHeight(kBarHeight);
    auto *layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(4, 4, 4, 4);
    m_contrastButton = new QPushButton(Translate(QStringLiteral("Hög kontrast")), m_bar);
    m_contrastButton->setObjectName(QStringLiteral("HighContrastButton"));
    m_moreTimeButton = new QPushButton(Translate(QStringLiteral("Mer tid")), m_bar);
    m_moreTimeButton->setObjectName(QStringLiteral("MoreTimeButton"));
    m_hint = new QLabel(Translate(QStringLiteral("* Upprepa  + Mer tid  / Tyst")), m_bar);
    m_hint->setObjectName(QStringLiteral("SpeechHint"));
    // None of the three takes focus, so touching them never moves the keyboard focus that isOurs
    // uses to pick the widget whose key events count.
    for (QWidget *w : {static_cast<QWidget *>(m_contrastButton),
                       static_cast<QWidget *>(m_moreTimeButton),
                       static_cast<QWidget *>(m_hint)}) {
        w->setFocusPolicy(Qt::NoFocus);
        QFont font = w->font();
        font.setPointSize(14);
        font.setBold(true);
        w->setFont(font);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(w);
    }
    m_hint->setAlignment(Qt::AlignCenter);
    connect(m_contrastButton, &QPushButton::clicked, this, &AccessibleKiosk::toggleHighContrast);
    connect(m_moreTimeButton, &QPushButton::clicked, this, &AccessibleKiosk::moreTime);
    // With any other layout the bar stays a child of the column without being placed by it.
    if (auto *column = qobject_cast<QBoxLayout *>(m_widgets.leftColumn->layout()))
        column->addWidget(m_bar);
}

void AccessibleKiosk::connectKeys()
{
    KeypadFlow *keypad = m_widgets.keypad;
    // The fancy and plain keys are paired by index; each key's "tag" property tells touchKeyed a
    // digit key from the undo key.
    for (size_t i = 0; i < 12; ++i) {
        TDsFancyButton *fancy = keypad->fancyKeys()[i];
        QPushButton *plain = keypad->plainKeys()[i];
        const int tag = fancy->property("tag").toInt();
        // Connected after the keypad's own handlers: the key has done its work when these run.
        connect(fancy, &TDsFancyButton::pressed, this, [this] { m_inKey = true; });
        connect(plain, &QPushButton::pressed, this, [this] { m_inKey = true; });
        // The click ends what the press began: a return to idle emitted in between is ignored by
        // onReturnedToIdle because m_inKey is set.
        connect(fancy, &TDsFancyButton::clicked, this, [this, fancy, tag] {
            touchKeyed(tag, fancy->text());
        });
        connect(plain, &QPushButton::clicked, this, [this, plain, tag] {
            touchKeyed(tag, plain->text());
        });
    }
}

void AccessibleKiosk::start()
{
    // Only "1" turns speech on all day; anything else, "ERROR" included, leaves it off.
    m_speechAllDay = m_setting(QStringLiteral("Speech")).trimmed() == QLatin1String("1");
    const QString holdKey = m_setting(QStringLiteral("SpeechHoldKey")).trimmed();
    // Only a single digit is taken; otherwise the digit stays as it was ('5' unless set before).
    if (holdKey.size() == 1 && holdKey.front().isDigit())
        m_holdDigit = holdKey.front();
    // Built again because the digit may have changed; a hold in progress is dropped.
    m_hold = std::make_unique<KeyHold>(
            m_holdDigit.unicode(), kHoldMilliseconds, [this] { return m_clock(); });
    QString voice = m_setting(QStringLiteral("SpeechVoice")).trimmed();
    if (voice.isEmpty() || voice == kMissing)
        voice = QLatin1String(EspeakEngine::kDefaultVoice);
    const QString headsetNames = m_setting(QStringLiteral("HeadsetDevice")).trimmed();
    // The setting is a case-insensitive pattern of device names; empty or missing gives the
    // output's default pattern.
    const QRegularExpression headset
            = headsetNames.isEmpty() || headsetNames == kMissing
                      ? DeviceAudioOutput::defaultHeadsetPattern()
                      : QRegularExpression(headsetNames, QRegularExpression::CaseInsensitiveOption);
    // Made on the first start only and then made the speaker's output, replacing one set earlier
    // by useOutput. A later start keeps it and its pattern even if the setting changed.
    if (!m_deviceOutput) {
        m_deviceOutput = new DeviceAudioOutput(headset, this);
        useOutput(m_deviceOutput);
    }
    m_speaker->open(voice);
    // Set before turnSpeechOn and reportState so that useOutput and onOutputChanged report from
    // now on.
    m_started = true;
    if (m_speechAllDay)
        turnSpeechOn(Activation::Setting);
    reportState();
}

void AccessibleKiosk::useOutput(AudioOutput *output)
{
    // Only the current output's availability changes may reach onOutputChanged.
    if (AudioOutput *before = m_speaker->output())
        disconnect(before, nullptr, this, nullptr);
    m_speaker->setOutput(output);
    // Taken from the new output so that choosing an output that is already private does not count
    // as a headset plugged in.
    m_wasPrivate = output && output->isPrivate();
    if (output)
        connect(output, &AudioOutput::availabilityChanged, this, &AccessibleKiosk::onOutputChanged);
    if (m_started)
        reportState();
}

void AccessibleKiosk::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

bool AccessibleKiosk::highContrastOn() const
{
    return VisualStyles::activeName() == VisualStyles::kHighContrast;
}

bool AccessibleKiosk::accessibleMode() const
{
    return speechOn() || highContrastOn();
}

QString AccessibleKiosk::speechStatus() const
{
    if (m_speaker->speechWorks())
        return QStringLiteral("ready");
    // Before start() the speaker's problem is not reported, only "not started".
    return m_started ? m_speaker->problem() : QStringLiteral("not started");
}

QString AccessibleKiosk::audioStatus() const
{
    const AudioOutput *output = m_speaker->output();
    return output && output->isAvailable() ? output->deviceName() : QStringLiteral("none");
}

// What staff must settle is reported once when it starts and once when it ends.
void AccessibleKiosk::reportState()
{
    if (m_speaker->speechWorks())
        ClearAttention(Attention::kSpeechUnavailable);
    else
        RaiseAttention(Attention::kSpeechUnavailable, m_speaker->problem());
    if (m_speaker->soundWorks())
        ClearAttention(Attention::kAudioDeviceMissing);
    else
        RaiseAttention(Attention::kAudioDeviceMissing,
                       m_speaker->output() ? m_speaker->output()->problem()
                                           : QStringLiteral("no sound output"));
}

// ---- keys

bool AccessibleKiosk::isOurs(QObject *watched, QKeyEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    QWidget *window = widget->window();
    // Only the main window and the open delay notice count; m_notice is null once the notice is
    // destroyed.
    if (window != m_widgets.window && (!m_notice || window != m_notice))
        return false;
    // A box of the kiosk's own keeps its keys.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != m_notice)
        return false;
    const QWidget *focus = QApplication::focusWidget();
    // The filter sees an event once for each widget it is handed to. Only the delivery to the
    // focus widget counts, or to the window itself when nothing has focus.
    if (focus ? widget != focus : widget != window)
        return false;
    // The window system may hand the same press over twice, until its release.
    if (event->type() == QEvent::KeyRelease) {
        // A release clears the pair, so the next press is taken even if its event lands at the
        // same address.
        m_lastEvent = nullptr;
    } else {
        if (event == m_lastEvent && event->timestamp() == m_lastTimestamp)
            return false;
        m_lastEvent = event;
        m_lastTimestamp = event->timestamp();
    }
    return true;
}

bool AccessibleKiosk::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    const KeypadKey key = KeypadKeyOf(keyEvent->key(), keyEvent->modifiers());
    // Keys with no keypad action, and events not meant for the kiosk, pass on untouched.
    if (key.action == KeypadAction::None || !isOurs(watched, keyEvent))
        return false;
    // Releases only end a hold; they are consumed so the widget never sees them.
    if (event->type() == QEvent::KeyRelease) {
        m_hold->released(holdIdentity(key), keyEvent->isAutoRepeat());
        return true;
    }
    // Returning true keeps the widget from the press: the kiosk does the key's work itself through
    // the keypad's handlers.
    keyPressed(key, keyEvent->isAutoRepeat());
    return true;
}

void AccessibleKiosk::keyPressed(const KeypadKey &key, bool autoRepeat)
{
    if (m_hold->pressed(holdIdentity(key), autoRepeat)) {
        // The hold's first press typed its digit: the patient did not mean it.
        const QString entry = m_widgets.keypad->entry();
        // Only the entry screen typed the digit; with the notice or the booking list in front,
        // digitKeyed typed nothing.
        if (!m_notice && !bookingListInFront() && entry.endsWith(m_holdDigit))
            m_widgets.keypad->setEntry(entry.chopped(1));
        turnSpeechOn(Activation::HeldKey);
        return;
    }
    // A key held down counts once.
    if (autoRepeat)
        return;
    // Held through the handling below, so a return to idle it causes is taken for the same patient
    // going on.
    m_inKey = true;
    switch (key.action) {
    case KeypadAction::Digit:
        digitKeyed(key.digit);
        break;
    case KeypadAction::Ok:
        okKeyed();
        break;
    case KeypadAction::Undo:
        undoKeyed();
        break;
    case KeypadAction::MoreTime:
        moreTime();
        break;
    case KeypadAction::SpeechKey:
        // The same key says the screen again once speech is on.
        if (speechOn())
            repeat();
        else
            turnSpeechOn(Activation::SpeechKey);
        break;
    case KeypadAction::StopSpeech:
        m_speaker->stop();
        break;
    case KeypadAction::HighContrast:
        toggleHighContrast();
        break;
    case KeypadAction::None:
        break;
    }
    m_inKey = false;
    refreshBar();
}

void AccessibleKiosk::digitKeyed(QChar digit)
{
    if (m_notice)
        return;
    if (bookingListInFront()) {
        // The list's items by their numbers, as they are said.
        const int row = digit.digitValue() - 1;
        if (row >= 0 && row < m_widgets.bookingList->count()) {
            m_widgets.bookingList->setCurrentRow(row);
            if (speechOn())
                say({SpokenListItems(listItems())[row]});
        }
        return;
    }
    // The digit goes through the keypad's own button handler, as a touch on it would.
    m_widgets.keypad->Button1Click(QString(digit));
    if (speechOn())
        say({QString(digit)});
}

void AccessibleKiosk::okKeyed()
{
    if (m_notice) {
        m_notice->accept();
        return;
    }
    // The answer is said as it is put up.
    m_speaker->stop();
    if (bookingListInFront())
        QMetaObject::invokeMethod(m_widgets.valjBokning, "clicked");
    else
        m_widgets.keypad->Button12Click();
}

void AccessibleKiosk::undoKeyed()
{
    // Undo does nothing over the notice or the booking list.
    if (m_notice || bookingListInFront())
        return;
    m_widgets.keypad->Button10Click();
    if (speechOn())
        say({Translate(QStringLiteral("Ångra")), SpokenDigits(m_widgets.keypad->entry())});
}

void AccessibleKiosk::touchKeyed(int tag, const QString &caption)
{
    m_inKey = false;
    refreshBar();
    if (!speechOn())
        return;
    // A digit key says its caption, and the undo key its caption and the digits left; the other
    // keys say nothing.
    if (tag == kTagDigitKey)
        say({caption});
    else if (tag == kTagUndoKey)
        say({caption, SpokenDigits(m_widgets.keypad->entry())});
}

QStringList AccessibleKiosk::listItems() const
{
    QStringList items;
    for (int i = 0; i < m_widgets.bookingList->count(); ++i)
        items.append(m_widgets.bookingList->item(i)->text());
    return items;
}

bool AccessibleKiosk::bookingListInFront() const
{
    return m_widgets.mainArea->currentWidget() == m_widgets.bookingScreen;
}

bool AccessibleKiosk::countdownRunning() const
{
    // At zero seconds the countdown no longer counts as running.
    return m_widgets.keypad->messageShown() && m_widgets.keypad->countdown() > 0;
}

// ---- what the patient asks for

void AccessibleKiosk::turnSpeechOn(Activation how)
{
    // Taken before m_speech changes, so a countdown is stretched only on entering accessible mode.
    // A 10 s countdown gains 20 s, and m_countdownSeconds becomes 30.
    const bool wasAccessible = accessibleMode();
    const AudioOutput *output = m_speaker->output();
    // The output's privacy at this moment decides; onOutputChanged moves between the two later.
    m_speech = output && output->isPrivate() ? Speech::Headset : Speech::Loudspeaker;
    qCInfo(lcSpeech).noquote() << "speech on by" << activationName(how)
                               << (headset() ? "into the headset" : "through the loudspeaker");
    // Speech is turned on even if it cannot be heard; the reason is only logged.
    if (!m_speaker->speechWorks() || !m_speaker->soundWorks())
        qCWarning(lcSpeech).noquote() << "speech asked for, but" << m_speaker->problem();
    if (!wasAccessible && countdownRunning()) {
        m_widgets.keypad->extendCountdown(m_countdownSeconds * (kTimeFactor - 1));
        m_countdownSeconds *= kTimeFactor;
    }
    refreshBar();
    if (how == Activation::Setting)
        return; // nobody asked: nothing to say yet
    // The open notice is said first, then the answer on screen, else the instructions and the
    // digits typed so far.
    if (m_notice)
        repeat();
    else if (countdownRunning() && m_answerShown)
        say(idleTexts() + lastSaid());
    else
        say(idleTexts() + QStringList{SpokenDigits(m_widgets.keypad->entry())});
}

void AccessibleKiosk::repeat()
{
    // The same order as when speech is turned on, but without the instructions before the answer
    // or the digits.
    if (m_notice)
        say({SpeakableText(m_notice->wwDBRichEdit2->toPlainText())});
    else if (countdownRunning() && m_answerShown)
        say(lastSaid());
    else if (!m_widgets.keypad->entry().isEmpty())
        say({SpokenDigits(m_widgets.keypad->entry())});
    else
        say(idleTexts());
}

void AccessibleKiosk::moreTime()
{
    if (m_notice) {
        m_notice->addSeconds(TForm2::kSeconds);
        if (speechOn())
            say({SpokenSeconds(m_notice->secondsLeft())});
        return;
    }
    if (!countdownRunning())
        return;
    const int left = m_widgets.keypad->countdown();
    // The countdown's own length is added, never less than 10 s, and capped at kMostSeconds. With
    // 30 s and 285 left, 15 s are added to reach 300.
    const int more = std::min(std::max(m_countdownSeconds, 10), kMostSeconds - left);
    m_widgets.keypad->extendCountdown(more);
    if (speechOn())
        say({SpokenSeconds(m_widgets.keypad->countdown())});
}

void AccessibleKiosk::toggleHighContrast()
{
    if (!m_lookBefore.isEmpty()) {
        leaveHighContrast();
        return;
    }
    // The staff's high-contrast look stays.
    if (highContrastOn())
        return;
    const bool wasAccessible = accessibleMode();
    // Kept so leaveHighContrast can put the staff's look back; while it is not empty the patient's
    // look is on.
    m_lookBefore = VisualStyles::activeName();
    qCInfo(lcSpeech).noquote() << "high-contrast look chosen by the patient";
    VisualStyles::switchTo(VisualStyles::kHighContrast);
    // The fancy keys are hidden in this look; leaveHighContrast shows them again only for the
    // Windows look.
    m_widgets.keypad->showFancyKeys(false);
    m_reloadScreen();
    // The same stretching as in turnSpeechOn, for the same reason.
    if (!wasAccessible && countdownRunning()) {
        m_widgets.keypad->extendCountdown(m_countdownSeconds * (kTimeFactor - 1));
        m_countdownSeconds *= kTimeFactor;
    }
    refreshBar();
}

void AccessibleKiosk::leaveHighContrast()
{
    if (m_lookBefore.isEmpty())
        return;
    const QString look = m_lookBefore;
    // Cleared before switching, so whatever the switch and reload call back finds the patient's
    // look already gone.
    m_lookBefore.clear();
    VisualStyles::switchTo(look);
    m_widgets.keypad->showFancyKeys(look == VisualStyles::kWindows);
    m_reloadScreen();
    refreshBar();
}

// ---- the screen's moments

void AccessibleKiosk::onCountdownStarted(const QString &message, int seconds)
{
    // The countdown's full length in use, the base for more time and for a later stretch.
    m_countdownSeconds = seconds;
    if (accessibleMode()) {
        // A 10 s message is extended by 20 s, and 30 is kept.
        m_widgets.keypad->extendCountdown(seconds * (kTimeFactor - 1));
        m_countdownSeconds = seconds * kTimeFactor;
    }
    if (highContrastOn())
        HighContrast::DressMessage(m_widgets.messageBox);
    // The answer is kept as shown; lastSaid puts it into words only when it is said.
    m_answerShown = message;
    // The list beside the answer is kept only if the booking list is in front.
    m_listShown = bookingListInFront() ? listItems() : QStringList();
    if (speechOn())
        say(lastSaid());
    refreshBar();
}

void AccessibleKiosk::onCountdownTicked(int secondsLeft)
{
    // Only the tick at exactly kWarningSeconds warns.
    if (secondsLeft == kWarningSeconds && accessibleMode())
        warn();
    // The more-time button must hide once the countdown stops running.
    if (secondsLeft == 0)
        refreshBar();
}

void AccessibleKiosk::onReturnedToIdle()
{
    if (m_inKey)
        return; // the same patient keys on
    m_answerShown.reset();
    m_listShown.clear();
    // Staff may have switched speech on or off for the day meanwhile.
    m_speechAllDay = m_setting(QStringLiteral("Speech")).trimmed() == QLatin1String("1");
    // Speech ends here unless it is on all day; the patient's high-contrast look always ends.
    if (speechOn() && !m_speechAllDay) {
        m_speech = Speech::Off;
        m_speaker->stop();
        qCInfo(lcSpeech) << "speech off at the return to idle";
    }
    leaveHighContrast();
    refreshBar();
}

void AccessibleKiosk::screenTextsLoaded()
{
    if (!highContrastOn())
        return;
    // The left text's last seven characters carry the clinic's fonts, not words.
    HighContrast::Dress(m_widgets.look, 7);
    // The message box is dressed only while it is shown within its parent.
    if (m_widgets.messageBox->isVisibleTo(m_widgets.messageBox->parentWidget()))
        HighContrast::DressMessage(m_widgets.messageBox);
}

void AccessibleKiosk::delayNoticeOpened(TForm2 *notice)
{
    // A QPointer: it becomes null when the notice is destroyed, and the keys go back to the main
    // window.
    m_notice = notice;
    // Tripled like the other countdowns: twice the notice's own seconds are added to them.
    if (accessibleMode())
        notice->addSeconds(TForm2::kSeconds * (kTimeFactor - 1));
    if (highContrastOn()) {
        HighContrast::Widgets look;
        look.richTexts = {notice->wwDBRichEdit2};
        look.textAreas = {notice->Label1, notice->Label2};
        look.buttons = {notice->Button12};
        // Unlike the left text, nothing at the end of the notice's texts is spared.
        HighContrast::Dress(look, 0);
    }
    connect(notice->Timer1, &QTimer::timeout, this, [this, notice] {
        if (notice->secondsLeft() == kWarningSeconds && accessibleMode())
            warn();
    });
    if (speechOn())
        repeat();
}

void AccessibleKiosk::onOutputChanged()
{
    const AudioOutput *output = m_speaker->output();
    const bool isPrivate = output && output->isPrivate();
    // Plugging a headset in turns speech on. Unplugging it leaves speech on but moves it to the
    // loudspeaker, cutting off what was being said.
    if (isPrivate && !m_wasPrivate) {
        m_wasPrivate = true;
        turnSpeechOn(Activation::Headset);
    } else if (!isPrivate && m_wasPrivate) {
        m_wasPrivate = false;
        // Out of the headset: nothing more is said that only the patient should hear.
        if (m_speech == Speech::Headset) {
            m_speech = Speech::Loudspeaker;
            m_speaker->stop();
        }
    }
    if (m_started)
        reportState();
}

void AccessibleKiosk::warn()
{
    // The seconds are given as text only when speech is on.
    m_speaker->warn(speechOn() ? SpokenSeconds(kWarningSeconds) : QString());
}

void AccessibleKiosk::say(const QStringList &texts)
{
    m_speaker->say(texts);
}

QStringList AccessibleKiosk::idleTexts() const
{
    QStringList texts{SpeakableText(m_widgets.headerText->toPlainText()),
                      SpeakableText(m_widgets.leftText->toPlainText())};
    // The hint is included as soon as speech is on, even before refreshBar has shown it.
    if (m_hint->isVisible() || speechOn())
        texts.append(SpeakableText(m_hint->text()));
    return texts;
}

QStringList AccessibleKiosk::lastSaid() const
{
    if (!m_answerShown)
        return {};
    // The answer first, then each booking listed beside it.
    return QStringList{answerAsSaid(*m_answerShown)} + SpokenListItems(m_listShown);
}

QString AccessibleKiosk::answerAsSaid(const QString &shown) const
{
    // The patient's name is taken out of the answer unless it goes into a headset.
    return SpeakableText(headset() ? shown : WithoutPatientName(shown));
}

void AccessibleKiosk::refreshBar()
{
    // The contrast button shows only on the idle keypad screen with no countdown or notice; more
    // time shows only in accessible mode during a countdown.
    const bool idleScreen = m_widgets.mainArea->currentWidget() == m_widgets.keypadScreen;
    m_contrastButton->setVisible(idleScreen && !countdownRunning() && !m_notice);
    m_moreTimeButton->setVisible(accessibleMode() && countdownRunning());
    m_hint->setVisible(speechOn());
}
