#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

// Scanning a statement's text the way the query component needs it: its named parameters and
// its words outside texts, bracketed names and comments.
namespace SqlText {

bool isIdentifierStart(QChar c);
bool isIdentifierPart(QChar c);

// Skips a quoted text, a bracketed name or a comment that starts at i; returns the index after
// it, or i when none starts there.
qsizetype skipLiteral(const QString &sql, qsizetype i);

struct ParsedStatement
{
    QString positional;
    QStringList names;
};

// ":name" outside texts and comments becomes "?"; "::" (a type cast) stays as it is.
ParsedStatement parseParameters(const QString &sql);

// The words and signs of a statement outside brackets, texts and comments.
QStringList topLevelTokens(const QString &sql);

bool isKeyword(const QString &token, std::initializer_list<const char *> words);

} // namespace SqlText
