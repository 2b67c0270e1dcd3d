#pragma once

#include <QList>
#include <QString>

#include <utility>

// ADO connection strings: "Key=value;Key=value".

// The text after the first occurrence of key (which carries its "="), up to the next
// separator or the end; empty when the key does not occur. Case-sensitive.
QString GetConnectionValue(const QString &text, const QString &key, const QString &separator);

// Puts value behind key, keeping the rest of the text from the next separator on; appends
// separator-less ";" + key + value when the key is missing and the value is not empty.
// Case-sensitive.
void SetConnectionValue(QString &text,
                        const QString &key,
                        const QString &separator,
                        const QString &value);

// The properties of a connection string the way the OLE DB providers read them: keys without
// regard to case and trimmed, values trimmed, a value in double or single quotes taken whole
// (a doubled quote inside stands for one), so an ODBC string can travel in one property.
using ConnectionProperties = QList<std::pair<QString, QString>>;
ConnectionProperties ParseConnectionString(const QString &text);
// The value of the first property named key (without "="), ignoring case; empty when absent.
QString ConnectionProperty(const ConnectionProperties &properties, const QString &key);
bool HasConnectionProperty(const ConnectionProperties &properties, const QString &key);

// The connection string as a person may be shown it: the value of every password key
// ("Password", "Pwd", also inside an ODBC string) replaced by asterisks.
QString ConnectionStringForDisplay(const QString &text);
