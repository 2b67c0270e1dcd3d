#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Version numbers of the suite's program files. A build embeds its version once as the text
// VXVERSION= followed by the version ("4.50.0"), and its program's name as VXPROGRAM= followed
// by the name ("zentra-nuvo"); the file is scanned for them. A file without a version is known
// by its modification time packed as a DOS date-time, and a missing file counts as 1.

// The version text embedded in the file, empty when it carries none (or cannot be read).
QString FileVersionText(const QString &path);
// The program name embedded in the file, empty when it carries none: what the file is, whatever
// it is called on disk.
QString FileProgramName(const QString &path);
// The version number of a program file as the update client compares it.
qint64 FileVersionNumber(const QString &path);
// A version text with its dots removed, read as a whole number ("4.50.0" gives 4500);
// nullopt-like: ok is false and 0 is returned when it does not read as a number.
qint64 VersionTextNumber(const QString &text, bool *ok = nullptr);
// Date in the high 16 bits (years from 1980, month, day), time in the low 16 bits (hours,
// minutes, seconds / 2), in local time; 0 before 1980.
quint32 DosDateTime(const QDateTime &when);
// The version text a file offers the update server: its embedded version, or its version
// number as decimal text.
QString FileVersionReplyText(const QString &path);

// The digit characters of a version text read as one decimal number ("4.50.0" gives 4500),
// as the program publishes its own version.
int VersionNumber(const QString &versionText);

// The longest version text (and program name) the scan accepts after its marker.
inline constexpr int kMaxVersionTextLength = 32;

// What a program file is, byte for byte: its length and BLAKE2b-256 (lower-case hexadecimal).
struct FileIdentity
{
    qint64 size = -1;
    QByteArray hash;

    bool known() const { return size >= 0 && !hash.isEmpty(); }
    bool operator==(const FileIdentity &other) const
    {
        return size == other.size && hash == other.hash;
    }
    // "<size> <hash>"; parse gives nullopt for anything else.
    QByteArray text() const;
    static std::optional<FileIdentity> parse(const QByteArray &text);
    static std::optional<FileIdentity> ofFile(const QString &path);
};
