#pragma once

#include "suite/program_version.h"

#include <QString>

// The clinic this terminal serves: decimal text, empty when none is chosen. Appended to the
// section name of every per-clinic settings row ("ZENTRATEXTSETTINGS" + number).
QString CurrentKlinikNr();
void SetCurrentKlinikNr(const QString &number);
// Section name + current clinic number.
QString PerKlinikSection(const QString &section);

// The program's version text; VersionNumber gives the number published from it.
QString ProgramVersionText();
