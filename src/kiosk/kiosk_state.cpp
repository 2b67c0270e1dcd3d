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

int VersionNumber(const QString &versionText)
{
    QString digits;
    for (const QChar c : versionText) {
        if (c.isDigit())
            digits += c;
    }
    return digits.toInt();
}
