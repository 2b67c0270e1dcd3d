#pragma once

#include <QByteArray>
#include <QString>

// OLE DB data link files (".udl"): UTF-16 LE text with a byte-order mark in ini layout; the
// whole initialisation string is the value of key "Provider" in section "oledb". UTF-16 without
// the mark, ANSI and UTF-8 files are read too.

// One value of an ini-layout file, as the private-profile reader gives it: sections and keys
// without regard to case, the value trimmed and unquoted, at most 254 characters (a longer
// value is cut). Empty when the file, the section or the key is missing.
QString ReadIniString(const QString &fileName, const QString &section, const QString &key);

// The text of an ini-layout file of any of the accepted encodings, up to its first zero.
QString DecodeIniText(const QByteArray &bytes);

// The initialisation string a data link file carries (what follows "Provider=").
QString ReadDataLinkProvider(const QString &fileName);

// Writes a data link file the way the platform's editor does: UTF-16 LE with a byte-order
// mark, CR LF line ends. initString is what follows "Provider=". Replaces the file atomically.
bool WriteDataLinkFile(const QString &fileName,
                       const QString &initString,
                       QString *error = nullptr);

// What the data link editor shows of an initialisation string: the provider, the server or
// file, the database and the login; every other property is kept as it was.
struct DataLinkFields
{
    QString provider;
    QString dataSource;
    QString initialCatalog;
    QString userId;
    QString password;
    QString otherProperties; // "Key=value;..." as read
};

DataLinkFields ParseDataLinkFields(const QString &initString);
// The initialisation string (what follows "Provider=") of the fields. Empty fields are left out;
// a login is written with "Persist Security Info=True".
QString ComposeDataLinkFields(const DataLinkFields &fields);
