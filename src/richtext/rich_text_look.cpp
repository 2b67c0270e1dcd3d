/*
 * Resolves a character format into a complete font and an optional colour.
 */
#include "richtext/rich_text_look.h"

#include <QBrush>
#include <QTextCharFormat>
#include <QTextDocument>

CharacterLook characterLook(const QTextDocument &document, const QTextCharFormat &format)
{
    CharacterLook look;
    look.font = format.font().resolve(document.defaultFont());
    // Without a set, visible brush the colour stays invalid.
    if (format.hasProperty(QTextFormat::ForegroundBrush)
        && format.foreground().style() != Qt::NoBrush) {
        look.color = format.foreground().color();
    }
    return look;
}
