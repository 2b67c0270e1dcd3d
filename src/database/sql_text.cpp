/*
 * Scans SQL text without parsing it: skipLiteral recognises quoted texts, bracketed names and
 * comments, and the two scanners build on it. parseParameters rewrites named parameters to
 * positional ones and copies every skipped span unchanged, so a colon inside a text or comment is
 * never taken for a parameter. topLevelTokens splits the statement into words and signs at bracket
 * depth zero, and isKeyword compares such a token with a list of words.
 */
#include "database/sql_text.h"

namespace SqlText {

bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isIdentifierPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// For a quoted start character it returns the index after the matching close. A doubled quote is
// an escaped quote, so "'it''s'" at 0 returns 7. ']' has no doubled form. An unclosed text or
// comment runs to n. A line comment ends after its newline.
qsizetype skipLiteral(const QString &sql, qsizetype i)
{
    const qsizetype n = sql.size();
    const QChar c = sql.at(i);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
        const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
        qsizetype j = i + 1;
        while (j < n) {
            if (sql.at(j) == close) {
                if (close != QLatin1Char(']') && j + 1 < n && sql.at(j + 1) == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
        const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
        return end < 0 ? n : end + 1;
    }
    if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
        const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? n : end + 2;
    }
    return i;
}

ParsedStatement parseParameters(const QString &sql)
{
    ParsedStatement parsed;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype after = skipLiteral(sql, i);
        if (after != i) {
            parsed.positional += QStringView(sql).mid(i, after - i);
            i = after;
            continue;
        }
        const QChar c = sql.at(i);
        // A colon right after another colon never opens a parameter, so "x:::t" yields no name.
        if (c == QLatin1Char(':') && i + 1 < n && isIdentifierStart(sql.at(i + 1))
            && (i == 0 || sql.at(i - 1) != QLatin1Char(':'))) {
            qsizetype j = i + 1;
            while (j < n && isIdentifierPart(sql.at(j)))
                ++j;
            parsed.names.append(sql.mid(i + 1, j - i - 1));
            parsed.positional += QLatin1Char('?');
            i = j;
            continue;
        }
        // Both colons of a cast are copied and skipped together, so the second one is never read
        // as the start of ":int".
        if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            parsed.positional += QLatin1String("::");
            i += 2;
            continue;
        }
        parsed.positional += c;
        ++i;
    }
    return parsed;
}

QStringList topLevelTokens(const QString &sql)
{
    QStringList tokens;
    const qsizetype n = sql.size();
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        // Double-quoted and bracketed names are kept as tokens with their text, since they can be
        // words that matter to the caller.
        if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            const qsizetype after = skipLiteral(sql, i);
            if (depth == 0)
                tokens.append(sql.mid(i, after - i));
            i = after;
            continue;
        }
        // Single-quoted texts and comments become one "'" token each, so only their place is kept
        // and a keyword inside them is never seen.
        const qsizetype after = skipLiteral(sql, i);
        if (after != i) {
            if (depth == 0)
                tokens.append(QStringLiteral("'"));
            i = after;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
            ++i;
            continue;
        }
        if (c == QLatin1Char(')')) {
            // A stray ')' cannot push the depth below zero; the words after it still count as top
            // level.
            depth = qMax(0, depth - 1);
            ++i;
            continue;
        }
        // Words may include dots, '#' and '$', so "dbo.#tmp" is one token. "SELECT a FROM (SELECT
        // b) t" gives SELECT, a, FROM, t.
        if (isIdentifierPart(c) || c == QLatin1Char('#') || c == QLatin1Char('$')) {
            qsizetype j = i;
            while (j < n
                   && (isIdentifierPart(sql.at(j)) || sql.at(j) == QLatin1Char('.')
                       || sql.at(j) == QLatin1Char('#') || sql.at(j) == QLatin1Char('$'))) {
                ++j;
            }
            if (depth == 0)
                tokens.append(sql.mid(i, j - i));
            i = j;
            continue;
        }
        // Any other character is a token of its own, so "<=" gives two tokens.
        if (depth == 0)
            tokens.append(QString(c));
        ++i;
    }
    return tokens;
}

bool isKeyword(const QString &token, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (token.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace SqlText
