#pragma once

#include "core/program_version.h"

#include <QString>

// The clinic this terminal serves: decimal text, empty when none is chosen. Appended to the
// section name of every per-clinic settings row ("ZENTRATEXTSETTINGS" + number).
QString CurrentKlinikNr();
void SetCurrentKlinikNr(const QString &number);
// Whether a stored clinic number is one (decimal digits, blanks around them aside); the clinic
// number itself is then the digits.
bool IsClinicNumber(const QString &text);
// Section name + current clinic number.
QString PerKlinikSection(const QString &section);

// The program's version text; VersionNumber gives the number published from it.
QString ProgramVersionText();
