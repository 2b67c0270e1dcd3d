#pragma once

#include "core/messages.h" // CountdownText, CountdownBaseText

#include <QRect>
#include <QSize>
#include <QString>

#include <array>

// The keypad's rules, apart from the widgets that show them.

inline constexpr int kMaxEntryLength = 12;

// Key tags: what kind of key a button is; the screen texts style keys by them.
inline constexpr int kTagDigitKey = 666;
inline constexpr int kTagUndoKey = 555;
inline constexpr int kTagConfirmKey = 777;

// A digit key appends its caption while the entry is shorter than twelve characters.
QString EntryAfterDigit(const QString &entry, const QString &caption);
QString EntryAfterUndo(const QString &entry);
// The digits of what a keyboard, a paste or an input method offers the entry, at most `room` of
// them; the rest is let go unread.
QString EntryDigits(QStringView offered, qsizetype room);

// What "Ok" does with the entry, by its length.
struct EntryDispatch
{
    enum Kind { InputError, PrelBokningar, CheckIn };
    Kind kind = InputError;
    QString value; // the user code, or the personal number to check in with
};
// A keyboard can type anything into the entry: only digits are taken, so that nothing but a
// number reaches a search.
EntryDispatch DispatchEntry(const QString &entry);
// The forms the keypad hands to the check-in: YYMMDD (a date of birth), YYMMDD-NNNN,
// YYYYMMDD-NNNN.
bool IsCheckInNumber(const QString &number);

// Key positions, row by row: 1 2 3 / 4 5 6 / 7 8 9 / "Ångra" 0 "Ok".
std::array<QRect, 12> KeypadKeyRects(QSize keypadArea);
// The entry area's height for a keypad screen of the given height.
int EntryAreaHeight(int keypadScreenHeight);

// Seconds of a message countdown: requested (0 for the "TIMEOUT" setting), below 2 gives 10.
int MessageCountdownSeconds(int requested, int timeoutSetting);
// Seconds of the booking list's countdown ("TIMEOUTPRELBOK"), below 10 gives 20.
int PrelBokCountdownSeconds(int timeoutSetting);
