/*
 * Maps a Qt key event to a keypad action. Only keys that carry Qt::KeypadModifier count, so the
 * same keys on the main keyboard give KeypadAction::None. Digits come from Key_0 to Key_9 or, with
 * Num Lock off, from the navigation key printed with them. KeyHold follows one key: a press that
 * is not a repeat starts the hold at the clock's time, repeats return true once the hold time has
 * passed, and another key or a real release resets it.
 */
#include "speech/keypad_keys.h"

namespace {

// The digit printed on a keypad key that sends a navigation key with Num Lock off.
QChar digitUnderNumLock(int key)
{
    switch (key) {
    case Qt::Key_Insert:
        return QLatin1Char('0');
    case Qt::Key_End:
        return QLatin1Char('1');
    case Qt::Key_Down:
        return QLatin1Char('2');
    case Qt::Key_PageDown:
        return QLatin1Char('3');
    case Qt::Key_Left:
        return QLatin1Char('4');
    case Qt::Key_Clear:
        return QLatin1Char('5');
    case Qt::Key_Right:
        return QLatin1Char('6');
    case Qt::Key_Home:
        return QLatin1Char('7');
    case Qt::Key_Up:
        return QLatin1Char('8');
    case Qt::Key_PageUp:
        return QLatin1Char('9');
    default:
        return {};
    }
}

} // namespace

KeypadKey KeypadKeyOf(int key, Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & Qt::KeypadModifier))
        return {};
    // Key_0 to Key_9 are consecutive codes, so Key_7 gives '0' + 7 = '7'.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return {KeypadAction::Digit, QChar(u'0' + (key - Qt::Key_0))};
    if (const QChar digit = digitUnderNumLock(key); !digit.isNull())
        return {KeypadAction::Digit, digit};
    switch (key) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return {KeypadAction::Ok, {}};
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Comma:
    case Qt::Key_Period:
        return {KeypadAction::Undo, {}};
    case Qt::Key_Plus:
        return {KeypadAction::MoreTime, {}};
    case Qt::Key_Asterisk:
        return {KeypadAction::SpeechKey, {}};
    case Qt::Key_Slash:
        return {KeypadAction::StopSpeech, {}};
    case Qt::Key_Minus:
        return {KeypadAction::HighContrast, {}};
    default:
        return {};
    }
}

KeyHold::KeyHold(int key, int holdMilliseconds, Clock clock)
    : m_key(key)
    , m_holdMilliseconds(holdMilliseconds)
    , m_clock(std::move(clock))
{}

bool KeyHold::pressed(int key, bool autoRepeat)
{
    if (key != m_key) {
        m_since = -1; // another key: the hold is broken
        return false;
    }
    const qint64 now = m_clock();
    // A press with no hold running starts a new hold instead of answering, even when it is a
    // repeat.
    if (!autoRepeat || m_since < 0) {
        m_since = now;
        m_answered = false;
        return false;
    }
    // With a 2000 ms hold, a repeat 1500 ms after the first press returns false and one at 2040 ms
    // returns true. Later repeats return false until the hold restarts.
    if (m_answered || now - m_since < m_holdMilliseconds)
        return false;
    m_answered = true;
    return true;
}

void KeyHold::released(int key, bool autoRepeat)
{
    // The window system sends a release before each repeat; only a real one ends the hold.
    if (key == m_key && !autoRepeat)
        m_since = -1;
}
