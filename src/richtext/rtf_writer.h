#pragma once

#include <QByteArray>

class QTextDocument;

// Writes a document as RTF in the style of the platform's rich-edit control, for what the
// kiosk's reader understands: fonts, sizes, bold, italic, underline, strike-out, super- and
// subscript, text and highlight colours, paragraph alignment, indents, space before and after,
// line spacing, tab stops, line and page breaks, tabs, pictures (as PNG) and the document's page
// margins. Pure 7-bit output: Windows-1252 characters as \'hh, the rest as \uN. readRtf of the
// result gives the same text and formats.
QByteArray writeRtf(const QTextDocument &document);
