#pragma once

#include "richtext/rich_text_look.h"

#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>

class QTextDocument;

// What the kiosk does with a rich text besides showing it: find a text, read the look of a
// selection, put a value in its place looking the same, and read the fonts the clinic put on
// the last characters of a text.

// The look of a selection: that of its first character, and its paragraph's alignment.
struct SelectionLook
{
    CharacterLook character;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// The format of the character at a position. A paragraph mark has the format the next
// paragraph starts with.
QTextCharFormat characterFormatAt(const QTextDocument &document, int position);

// Finds text in the document's plain text from a position on, without regard to letter case
// and not restricted to whole words. The match is selected; a null cursor when there is none.
QTextCursor findText(const QTextDocument &document, const QString &text, int from = 0);

SelectionLook selectionLook(const QTextCursor &selection);

// Puts value in place of the selection, in exactly the character format of the selection's
// first character and with its paragraph's alignment. An empty value becomes a single blank;
// line ends in the value become paragraph breaks. Afterwards the cursor selects the value.
void replaceSelectionKeepingLook(QTextCursor &selection, const QString &value);

// Replaces every occurrence of placeholder (letter case ignored) by value, each keeping the
// look of the placeholder it replaces, and clears the document's modified flag. The search
// goes on after each inserted value, so a value that contains the placeholder is not replaced
// again. Returns how many occurrences were replaced.
int ReplaceTemplateField(QTextDocument &document, const QString &placeholder, const QString &value);

// The look of the n-th character counted back from the end of the text (n = 1 is the last).
// How the end is counted: the text is the document's characters from its start, where the
// mark between two paragraphs is one character and the final paragraph mark (the one that
// ends the last paragraph, which a rich text always has) is not counted; a line break inside
// a paragraph is one character, as is a tab. So a text ending "...ABC" gives C for n = 1, and
// one ending with an empty paragraph gives that paragraph's mark. When the text has fewer
// than n characters, its first character counts; an empty text gives its paragraph's format.
CharacterLook characterLookFromEnd(const QTextDocument &document, int n);
