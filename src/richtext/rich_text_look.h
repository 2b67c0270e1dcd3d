#pragma once

#include <QColor>
#include <QFont>

class QTextCharFormat;
class QTextDocument;

// What a person sees of a character: typeface, size and style in the font, and its colour.
// An invalid colour means "automatic", the window text colour of whatever shows it.
struct CharacterLook
{
    QFont font;
    QColor color;

    bool operator==(const CharacterLook &other) const = default;
};

// The look of a character format in a document: what the format leaves open comes from the
// document's default font.
CharacterLook characterLook(const QTextDocument &document, const QTextCharFormat &format);
