/*
 * Holds the keypad's rules as plain functions on strings, sizes and numbers. They cover editing
 * the entry, classifying a confirmed entry by its length, checking the number forms handed to
 * check-in, placing the twelve keys, and clamping countdown lengths.
 */
#include "kiosk/keypad_logic.h"

#include "booking/personnr_search.h"

#include "core/translation.h"

#include <algorithm>

QString EntryAfterDigit(const QString &entry, const QString &caption)
{
    // A full entry of twelve characters is returned unchanged.
    return entry.size() < kMaxEntryLength ? entry + caption : entry;
}

QString EntryAfterUndo(const QString &entry)
{
    // On an empty entry `left(-1)` returns the whole (empty) string, so undo on nothing leaves
    // nothing.
    return entry.left(entry.size() - 1);
}

QString EntryDigits(QStringView offered, qsizetype room)
{
    QString digits;
    // Non-digits are skipped, and reading stops once `room` digits are taken; a room of 0 gives an
    // empty string.
    for (const QChar c : offered) {
        if (digits.size() >= room)
            break;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

namespace {

bool hasCenturyPrefix(const QString &entry)
{
    return entry.startsWith(QLatin1String("19")) || entry.startsWith(QLatin1String("20"))
           || entry.startsWith(QLatin1String("18"));
}

EntryDispatch checkIn(const QString &number)
{
    return {EntryDispatch::CheckIn, number};
}

bool allDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

} // namespace

// An eight-digit entry without a century in front is an input error: the check-in must never
// search with an empty number, which would match every patient. Six digits (or eight with the
// century) that are no date of birth are one too: they could only match some other patient.
EntryDispatch DispatchEntry(const QString &entry)
{
    // An empty entry passes this check but has length 0, so it ends as an input error by the
    // default case.
    if (!allDigits(entry))
        return {EntryDispatch::InputError, QString()};
    switch (entry.size()) {
    case 4:
        return {EntryDispatch::PrelBokningar, entry};
    case 6:
        if (IsDateOfBirth(entry))
            return checkIn(entry);
        break;
    case 8:
        // For example "19800101" checks "800101" as a date of birth and checks in with those six
        // digits.
        if (hasCenturyPrefix(entry) && IsDateOfBirth(QStringView(entry).right(6)))
            return checkIn(entry.right(6));
        break;
    case 10:
        // For example "8001011234" becomes "800101-1234", and twelve digits become
        // "19800101-1234".
        return checkIn(entry.left(6) + QLatin1Char('-') + entry.mid(6));
    case 12:
        return checkIn(entry.left(8) + QLatin1Char('-') + entry.mid(8));
    default:
        break;
    }
    return {EntryDispatch::InputError, QString()};
}

bool IsCheckInNumber(const QString &number)
{
    const QStringView view(number);
    switch (number.size()) {
    case 6:
        return IsDateOfBirth(view);
    case 11:
    case 13: {
        // The dash stands five from the end (index 6 of 11, index 8 of 13), leaving four digits
        // after it.
        const qsizetype dash = number.size() - 5;
        return number.at(dash) == QLatin1Char('-') && allDigits(view.first(dash))
               && allDigits(view.sliced(dash + 1));
    }
    default:
        return false;
    }
}

std::array<QRect, 12> KeypadKeyRects(QSize keypadArea)
{
    // For an area of 680 by 500: w = 660/3 - 20 = 200, h = 400/4 = 100, q = 480/4 = 120. Columns
    // start at 20, 240 and 460, and rows at 20, 140, 260 and 380, leaving 20 between keys.
    const int w = (keypadArea.width() - 20) / 3 - 20;
    const int h = (keypadArea.height() - 100) / 4;
    const int q = (keypadArea.height() - 20) / 4;
    const int lefts[3] = {20, w + 40, 2 * w + 60};
    const int tops[4] = {20, q + 20, h + q + 40, 2 * h + q + 60};
    std::array<QRect, 12> keys;
    for (int i = 0; i < 12; ++i)
        keys[size_t(i)] = QRect(lefts[i % 3], tops[i / 3], w, h);
    return keys;
}

int EntryAreaHeight(int keypadScreenHeight)
{
    return keypadScreenHeight / 9;
}

int MessageCountdownSeconds(int requested, int timeoutSetting)
{
    const int seconds = requested != 0 ? requested : timeoutSetting;
    return seconds < 2 ? 10 : seconds;
}

int PrelBokCountdownSeconds(int timeoutSetting)
{
    return timeoutSetting < 10 ? 20 : timeoutSetting;
}
