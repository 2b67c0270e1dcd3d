#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;
class TDsFancyButton;

// The keypad screen: both key sets, the entry display, the message box with its countdown and
// the return to idle. What "Ok" leads to is told through signals; the window wires them.
class KeypadFlow : public QObject
{
    Q_OBJECT
public:
    struct Widgets
    {
        QWidget *keypadArea = nullptr;
        QWidget *entryArea = nullptr;    // Panel4
        QPlainTextEdit *entry = nullptr; // entryDisplay
        QPlainTextEdit *messageBox = nullptr;
        QTimer *countdownTimer = nullptr; // Timer2
    };

    // Reads an integer setting of the current clinic's screen settings; -1 when missing.
    using SettingReader = std::function<int(const QString &key)>;

    KeypadFlow(const Widgets &widgets, SettingReader timeoutSetting, QObject *parent = nullptr);

    // Key positions, row by row: 1 2 3 / 4 5 6 / 7 8 9 / "Ångra" 0 "Ok".
    const std::array<TDsFancyButton *, 12> &fancyKeys() const { return m_fancyKeys; }
    const std::array<QPushButton *, 12> &plainKeys() const { return m_plainKeys; }
    // The custom-painted set with the plain system look, the plain set with a visual style.
    void showFancyKeys(bool fancy);
    void layoutKeys();
    void layoutEntryArea(int keypadScreenHeight);

    QString entry() const;
    void setEntry(const QString &text);

    void Button1Click(const QString &caption);
    void Button10Click();
    void Button12Click();
    void Button1MouseUp();
    void ReleaseKeypadButtons();

    // Puts a message into the message box, in the given colours when they are valid.
    void setMessage(const QString &text, QColor textColour = {}, QColor background = {});
    void ShowMessageCountdown(int seconds);
    void ShowPrelBokCountdown();
    void Timer2Timer();
    int countdown() const { return m_countdown; }
    // More seconds for the countdown running now (a patient asked for more time); none runs: no-op.
    void extendCountdown(int seconds);
    bool messageShown() const;
    // An answer to the last entry is on screen, counting down (port entry is no answer).
    bool answerShown() const;

    bool SelectingPort = false;

signals:
    void checkInRequested(const QString &number);
    void prelBokningarRequested(const QString &code);
    void portEntered(const QString &entry);
    // The countdown ran out: the window brings the keypad screen to the front, closes the
    // preliminary-booking list and rolls back open transactions.
    void returnedToIdle();
    // After every key release, once the key's click has been served: the window moves the
    // pointer away and takes back the focus.
    void keyReleased();
    // A message was put up with its countdown of the given seconds.
    void countdownStarted(const QString &message, int seconds);
    // One second of the countdown passed; 0: the screen is being cleared.
    void countdownTicked(int secondsLeft);

private:
    void createKeys();
    void keyClicked(int tag, const QString &caption);
    void startCountdown(int seconds);
    void returnToIdle();
    QString messageText() const;

    Widgets m_widgets;
    SettingReader m_timeoutSetting;
    std::array<TDsFancyButton *, 12> m_fancyKeys{};
    std::array<QPushButton *, 12> m_plainKeys{};
    int m_countdown = 0;
    QString m_messageBaseText;
};
