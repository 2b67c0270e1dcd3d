#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QTextStream;

namespace nuvoadmin {

// Exit codes: 0 done, 1 the database or the kiosk failed, 2 a wrong argument.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs one command line (the program's name first). Help and results go to out, a one-line
// error to err.
int Run(const QStringList &arguments, QTextStream &out, QTextStream &err);

// A colour as a settings row stores it (red in the lowest byte): "#rrggbb" or a colour name
// ("red", "lightsteelblue"); none for anything else.
std::optional<qint32> ParseColour(const QString &text);

// The text type of ZENTRATEXTER: "header" 1, "left" 2, "delay" 3, or the number itself.
std::optional<int> ParseTextType(const QString &text);

// A screen text file as stored: RTF as it is (8-bit characters in the ANSI code page), other
// text as UTF-8 plain text.
QString StoredScreenText(const QByteArray &file);

} // namespace nuvoadmin
