#pragma once

#include <QString>
#include <QStringView>

// Keeps out of a document the characters that would confuse it or the people reading it:
// control characters (a tab stays), characters a text layout reserves for itself and halves
// of surrogate pairs, which become the replacement character. A paragraph separator inside
// a run of text becomes a line break.
class TextCleaner
{
public:
    void append(QString &out, char16_t c);
    // Ends the text: a high surrogate still waiting for its partner is replaced.
    void finish(QString &out);
    bool holdsSurrogate() const { return m_highSurrogate != 0; }

private:
    char16_t m_highSurrogate = 0;
};

// Plain text for a document: line ends ("\r\n", "\r", "\n") become paragraph breaks and the
// rest is cleaned as above.
QString cleanPlainText(QStringView text);
