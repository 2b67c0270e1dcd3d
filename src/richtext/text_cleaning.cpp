/*
 * Cleans text one UTF-16 unit at a time. TextCleaner::append holds a high surrogate until the next
 * unit shows whether it has a partner, drops control characters and replaces units reserved by the
 * layout. cleanPlainText turns each line end into one '\n' and sends everything else through a
 * single cleaner. It calls finish at every line end and at the close, so an unpaired high
 * surrogate never crosses a break.
 */
#include "richtext/text_cleaning.h"

#include <QChar>

namespace {

bool isReservedForLayout(char16_t c)
{
    // Frame markers and object placeholders of the text layout, and noncharacters.
    return (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFFFE || c == 0xFFFF
           || c == QChar::ObjectReplacementCharacter;
}

} // namespace

void TextCleaner::append(QString &out, char16_t c)
{
    if (QChar::isHighSurrogate(c)) {
        // Two high surrogates in a row mean the held one had no partner. It becomes one
        // replacement character, and the new one is held instead.
        if (m_highSurrogate != 0)
            out.append(QChar::ReplacementCharacter);
        m_highSurrogate = c;
        return;
    }
    if (QChar::isLowSurrogate(c)) {
        if (m_highSurrogate != 0) {
            out.append(QChar(m_highSurrogate));
            out.append(QChar(c));
            m_highSurrogate = 0;
        } else {
            out.append(QChar::ReplacementCharacter);
        }
        return;
    }
    // Any other character ends a pending pair. A held high surrogate becomes a replacement
    // character before this character is written.
    finish(out);
    if (c == u'\t') {
        out.append(QChar(c));
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        return;
    } else if (c == QChar::ParagraphSeparator) {
        out.append(QChar(QChar::LineSeparator));
    } else if (isReservedForLayout(c)) {
        out.append(QChar::ReplacementCharacter);
    } else {
        out.append(QChar(c));
    }
}

void TextCleaner::finish(QString &out)
{
    if (m_highSurrogate != 0) {
        out.append(QChar::ReplacementCharacter);
        m_highSurrogate = 0;
    }
}

QString cleanPlainText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    TextCleaner cleaner;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n') {
            cleaner.finish(out);
            out.append(QChar(u'\n'));
            // "\r\n" counts as one break, so "a\r\nb" gives "a\nb". "a\r\rb" gives two breaks.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            continue;
        }
        cleaner.append(out, c);
    }
    cleaner.finish(out);
    return out;
}
