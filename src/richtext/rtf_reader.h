#pragma once

#include "richtext/print_margins.h"

#include <QByteArrayView>
#include <QStringView>

#include <optional>

class QTextDocument;
class QVariant;

// Rich text as the administration program stores it: RTF written by the platform's rich-edit
// control or a word processor. The reader puts it into a document in place of the document's
// content, with the paragraphs' indents, spacing, line spacing and tab stops (lengths in pixels
// at 96 per inch), table rows as paragraphs whose cells sit on tab stops at the cell edges, and
// pictures (PNG, JPEG and bitmaps decoded; other kinds kept as empty space of their size).
// Text that does not begin with "{\rtf" is taken as plain text. Bad input never fails: whatever
// cannot be understood is left out, nesting is bounded and the reader never reads past the input.

// True when the data starts, after blanks, with "{\rtf".
bool isRtf(QByteArrayView data);
bool isRtf(QStringView data);

// Bytes as stored: 8-bit characters are in the document's code page ("\ansicpg", else
// Windows-1252) or the font's charset; plain text is in the ANSI code page.
void readRtf(QTextDocument &document, QByteArrayView data);
// Text a database driver has already decoded: characters beyond ASCII stand for themselves.
void readRtf(QTextDocument &document, QStringView data);
// A field value holding bytes or text; null clears the document.
void readRichTextValue(QTextDocument &document, const QVariant &value);

// The page margins the document was written with (\\margl and the like), in centimetres;
// none when it gave none. Reading a document sets or clears them.
std::optional<PrintMargins> documentPageMargins(const QTextDocument &document);
void setDocumentPageMargins(QTextDocument &document, const std::optional<PrintMargins> &margins);
