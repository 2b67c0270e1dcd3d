/*
 * Reads and edits ADO connection strings in two ways. GetConnectionValue and SetConnectionValue
 * work on raw text by exact key search. ParseConnectionString splits a string into an ordered
 * key/value list that ConnectionProperty and HasConnectionProperty search by name.
 * ConnectionStringForDisplay masks password values.
 */
#include "database/connection_string.h"

#include <QRegularExpression>

QString GetConnectionValue(const QString &text, const QString &key, const QString &separator)
{
    const qsizetype at = text.indexOf(key, 0, Qt::CaseSensitive);
    // The empty-key test must stay, since an empty key is found at 0. Example: "Initial
    // Catalog=Db;Data Source=S" with key "Initial Catalog=" gives "Db".
    if (at < 0 || key.isEmpty())
        return QString();
    const qsizetype valueStart = at + key.size();
    const qsizetype end = text.indexOf(separator, valueStart, Qt::CaseSensitive);
    return end < 0 ? text.mid(valueStart) : text.mid(valueStart, end - valueStart);
}

void SetConnectionValue(QString &text,
                        const QString &key,
                        const QString &separator,
                        const QString &value)
{
    const qsizetype at = key.isEmpty() ? -1 : text.indexOf(key, 0, Qt::CaseSensitive);
    // A missing key is appended after ";" whatever separator was passed, and an empty value then
    // adds nothing.
    if (at < 0) {
        if (!value.isEmpty())
            text += QLatin1Char(';') + key + value;
        return;
    }
    const qsizetype valueStart = at + key.size();
    const qsizetype end = text.indexOf(separator, valueStart, Qt::CaseSensitive);
    const QString rest = end < 0 ? QString() : text.mid(end);
    // Only the first occurrence changes: "A=1;B=2" with key "A=" and value "9" becomes "A=9;B=2";
    // an empty value clears the value but keeps the key.
    text = text.left(at) + key + value + rest;
}

ConnectionProperties ParseConnectionString(const QString &text)
{
    ConnectionProperties properties;
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), at);
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), at);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // A part without "=": no property; go on after it.
            if (semicolon < 0)
                break;
            at = semicolon + 1;
            continue;
        }
        const QString key = text.mid(at, equals - at).trimmed();
        qsizetype valueAt = equals + 1;
        while (valueAt < size && text.at(valueAt).isSpace())
            ++valueAt;
        QString value;
        const QChar quote = valueAt < size ? text.at(valueAt) : QChar();
        // A quoted value runs to its closing quote, with a doubled quote giving one: Extended
        // Properties="DSN=x;PWD=""a""" yields DSN=x;PWD="a". Without a closing quote the value
        // runs to the end.
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            qsizetype i = valueAt + 1;
            while (i < size) {
                if (text.at(i) == quote) {
                    if (i + 1 < size && text.at(i + 1) == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    break;
                }
                value += text.at(i++);
            }
            // Anything between the closing quote and the next ";" is dropped.
            const qsizetype next = text.indexOf(QLatin1Char(';'), i);
            at = next < 0 ? size : next + 1;
        } else {
            const qsizetype next = text.indexOf(QLatin1Char(';'), valueAt);
            value = (next < 0 ? text.mid(valueAt) : text.mid(valueAt, next - valueAt)).trimmed();
            at = next < 0 ? size : next + 1;
        }
        // Parts with an empty key are dropped; repeated keys are all kept in order, and the
        // lookups below return the first.
        if (!key.isEmpty())
            properties.append({key, value});
    }
    return properties;
}

QString ConnectionProperty(const ConnectionProperties &properties, const QString &key)
{
    for (const auto &[name, value] : properties) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QString();
}

bool HasConnectionProperty(const ConnectionProperties &properties, const QString &key)
{
    for (const auto &property : properties) {
        if (property.first.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString ConnectionStringForDisplay(const QString &text)
{
    static const QRegularExpression password(
            QStringLiteral(R"((\b(?:password|pwd)\s*=\s*)("[^"]*"|'[^']*'|\{[^}]*\}|[^;"]*))"),
            QRegularExpression::CaseInsensitiveOption);
    QString shown = text;
    shown.replace(password, QStringLiteral("\\1***"));
    return shown;
}
