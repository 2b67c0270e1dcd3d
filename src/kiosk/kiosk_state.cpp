#include "kiosk/kiosk_state.h"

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

QString PerKlinikSection(const QString &section)
{
    return section + g_currentKlinikNr;
}

QString ProgramVersionText()
{
    return QStringLiteral(NUVO_VERSION_TEXT);
}
