/*
 * Keeps the terminal's current clinic number in one file-local text, shared by the getter, the
 * setter and the per-clinic section builder, and checks whether stored text is a clinic number.
 */
#include "kiosk/kiosk_state.h"

#include <algorithm>

namespace {
QString g_currentKlinikNr;
}

QString CurrentKlinikNr()
{
    return g_currentKlinikNr;
}

void SetCurrentKlinikNr(const QString &number)
{
    g_currentKlinikNr = number;
}

bool IsClinicNumber(const QString &text)
{
    // Blanks around the text are dropped first, so " 042 " passes as "042", while "4 2" fails on
    // its inner blank.
    const QString digits = text.trimmed();
    // As many digits as a clinic's number (an integer) can have.
    return !digits.isEmpty() && digits.size() <= 9
           && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
              });
}

QString PerKlinikSection(const QString &section)
{
    return section + g_currentKlinikNr;
}

QString ProgramVersionText()
{
    return QStringLiteral(NUVO_VERSION_TEXT);
}
