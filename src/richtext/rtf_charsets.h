#pragma once

#include <QByteArray>
#include <QStringDecoder>

// The character sets of an RTF document: a font's charset as a code page, the decoders of code
// pages, and the symbol fonts' characters as Unicode.
namespace Rtf {

// The code page that stands for the symbol charset: its characters are mapped by a table of
// their own.
inline constexpr int kSymbolCodePage = 42;

// The code page of a font's charset; 0 leaves the document's.
int codePageOfCharset(int charset);
// The names ICU knows the Macintosh code pages by.
QByteArray macCodePageName(int codePage);
QStringDecoder decoderOfCodePage(int codePage);
// A character of a symbol-charset font (a byte, or the private-use character U+F0xx a word
// processor writes for it) as the Unicode character it shows.
char16_t symbolCharacter(char16_t code, bool wingdings);

} // namespace Rtf
