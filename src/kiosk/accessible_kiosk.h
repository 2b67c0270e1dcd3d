#pragma once

#include "kiosk/high_contrast_look.h"
#include "speech/keypad_keys.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AudioOutput;
class KeypadFlow;
class QAbstractButton;
class QKeyEvent;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QWidget;
class Speaker;
class TDsFancyButton;
class TForm2;

// The kiosk for a patient who cannot see the screen well, or at all, or needs more time:
// - speech: what is shown is said (the instructions, each key, the answer, the booking list, the
//   delay notice); the next key interrupts it, "*" says it again, "/" silences it. It starts when
//   the keypad's "5" is held two seconds, "*" is pressed or a headset is plugged in, or all day
//   by the setting; it ends at the return to idle. The patient's name is said only into a headset;
// - time: in this mode every countdown is three times as long, and "+" or "Mer tid" adds more;
// - warnings: five seconds before the screen is cleared, a tone, and the seconds said;
// - the high-contrast look, chosen with one key on the idle screen until the return to idle.
// Staff read in "STATUS?" whether speech and sound work.
class AccessibleKiosk : public QObject
{
    Q_OBJECT
public:
    struct Widgets
    {
        QWidget *window = nullptr; // Form1
        KeypadFlow *keypad = nullptr;
        QWidget *leftColumn = nullptr; // Panel5: the accessibility bar goes at its foot
        QTextEdit *headerText = nullptr;
        QTextEdit *leftText = nullptr;
        QStackedWidget *mainArea = nullptr;
        QWidget *keypadScreen = nullptr;
        QWidget *bookingScreen = nullptr;
        QListWidget *bookingList = nullptr;
        QPlainTextEdit *messageBox = nullptr;
        TDsFancyButton *valjBokning = nullptr;
        HighContrast::Widgets look; // dressed when the high-contrast look is on
    };
    // Reloads the screen texts in the look now active (the window's LoadScreenTexts).
    using ReloadScreen = std::function<void()>;
    // A setting of this kiosk (the registry's section "Nuvo"); "ERROR" when missing.
    using SettingReader = std::function<QString(const QString &name)>;

    // Seconds before the screen is cleared that the warning sounds.
    static constexpr int kWarningSeconds = 5;
    static constexpr int kTimeFactor = 3;
    static constexpr int kHoldMilliseconds = 2000;
    // No countdown is made longer than this by asking for more time.
    static constexpr int kMostSeconds = 300;

    AccessibleKiosk(const Widgets &widgets,
                    ReloadScreen reloadScreen,
                    SettingReader setting,
                    QObject *parent = nullptr);
    ~AccessibleKiosk() override;

    // Loads the voice and finds the sound device; what does not work is logged and reported.
    void start();
    // Sound goes here instead of the audio system's device (a sound file); not owned.
    void useOutput(AudioOutput *output);
    // The clock of held keys, in milliseconds (tests).
    void setClock(std::function<qint64()> clock);

    bool speechOn() const { return m_speech != Speech::Off; }
    bool headset() const { return m_speech == Speech::Headset; }
    bool highContrastOn() const;
    // Speech, high contrast or more time: every countdown three times as long.
    bool accessibleMode() const;
    // What is said for the answer on screen (said again by "*"); empty without one.
    QStringList lastSaid() const;
    Speaker *speaker() const { return m_speaker.get(); }

    // For "STATUS?": "ready", or what keeps it from speaking; the device, or "none".
    QString speechStatus() const;
    QString audioStatus() const;

    enum class Activation { HeldKey, SpeechKey, Headset, Setting };
    void turnSpeechOn(Activation how);
    void repeat();
    void moreTime();
    void toggleHighContrast();

    // The window's own moments: the screen texts loaded again, the delay notice opened.
    void screenTextsLoaded();
    void delayNoticeOpened(TForm2 *notice);

    QPushButton *highContrastButton() const { return m_contrastButton; }
    QPushButton *moreTimeButton() const { return m_moreTimeButton; }
    QLabel *speechHint() const { return m_hint; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Speech { Off, Loudspeaker, Headset };

    void buildBar();
    void connectKeys();
    void keyPressed(const KeypadKey &key, bool autoRepeat);
    void digitKeyed(QChar digit);
    void okKeyed();
    void undoKeyed();
    void touchKeyed(int tag, const QString &caption);
    bool isOurs(QObject *watched, QKeyEvent *event);
    bool bookingListInFront() const;
    bool countdownRunning() const;
    QStringList listItems() const;

    void onCountdownStarted(const QString &message, int seconds);
    void onCountdownTicked(int secondsLeft);
    void onReturnedToIdle();
    void onOutputChanged();
    void warn();
    void say(const QStringList &texts);
    QStringList idleTexts() const;
    QString answerAsSaid(const QString &shown) const;
    void reportState();
    void refreshBar();
    void leaveHighContrast();

    Widgets m_widgets;
    ReloadScreen m_reloadScreen;
    SettingReader m_setting;
    std::unique_ptr<Speaker> m_speaker;
    AudioOutput *m_deviceOutput = nullptr;
    bool m_started = false;
    // A key is being handled: a return to idle it causes is the same patient going on.
    bool m_inKey = false;
    Speech m_speech = Speech::Off;
    bool m_speechAllDay = false;
    bool m_wasPrivate = false;
    QString m_lookBefore; // the staff's look while a patient has the high-contrast one
    int m_countdownSeconds = 0;
    // The answer on screen and the booking list beside it, put into words only when said: the
    // patient's answer is drawn without waiting for that.
    std::optional<QString> m_answerShown;
    QStringList m_listShown;
    QChar m_holdDigit = QLatin1Char('5');
    std::function<qint64()> m_clock;
    std::unique_ptr<KeyHold> m_hold;
    const QKeyEvent *m_lastEvent = nullptr;
    quint64 m_lastTimestamp = 0;
    QPointer<TForm2> m_notice;

    QWidget *m_bar = nullptr;
    QPushButton *m_contrastButton = nullptr;
    QPushButton *m_moreTimeButton = nullptr;
    QLabel *m_hint = nullptr;
};
