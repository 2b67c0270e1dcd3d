#pragma once

#include <QChar>
#include <Qt>

#include <functional>

// A hardware numeric keypad, as a patient who cannot see the screen uses it. Its keys reach the
// kiosk with Qt::KeypadModifier; with Num Lock off the digits come as the arrow and page keys
// printed under them.
enum class KeypadAction {
    None,         // not a keypad key the kiosk uses
    Digit,        // 0-9
    Ok,           // Enter
    Undo,         // Backspace, Delete (","): "Ångra"
    MoreTime,     // "+"
    SpeechKey,    // "*": speech on, or said again
    StopSpeech,   // "/"
    HighContrast, // "-": the high-contrast look on or off
};

struct KeypadKey
{
    KeypadAction action = KeypadAction::None;
    QChar digit; // for KeypadAction::Digit
};

KeypadKey KeypadKeyOf(int key, Qt::KeyboardModifiers modifiers);

// Tells when a key has been held long enough: the first press starts the hold, the keyboard's
// own repeats carry it on, a real release (not a repeat's) ends it. It answers once a hold.
class KeyHold
{
public:
    using Clock = std::function<qint64()>; // milliseconds, never going back

    KeyHold(int key, int holdMilliseconds, Clock clock);

    // True once, on the press (first or repeated) that completes the hold.
    bool pressed(int key, bool autoRepeat);
    void released(int key, bool autoRepeat);
    // The key is held and not yet answered (a repeat will follow).
    bool holding() const { return m_since >= 0 && !m_answered; }
    int key() const { return m_key; }

private:
    int m_key;
    int m_holdMilliseconds;
    Clock m_clock;
    qint64 m_since = -1;
    bool m_answered = false;
};
