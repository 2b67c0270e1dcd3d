/*
 * Finds a program's version by scanning the whole file for the embedded mark, falling back to the
 * modification time packed as a DOS date-time. VersionNumber turns any version text into one
 * integer made of its digits.
 */
#include "suite/file_version.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>

namespace {

// The version that follows the first mark with a digit after it (the scanning code itself
// holds the bare mark too).
QString embeddedVersion(const QByteArray &bytes)
{
    static const QByteArray mark = QByteArrayLiteral("VXVERSION") + '=';
    // Every occurrence is tried in turn, each search starting one byte after the previous hit.
    for (qsizetype at = bytes.indexOf(mark); at >= 0; at = bytes.indexOf(mark, at + 1)) {
        qsizetype end = at + mark.size();
        // The version runs over digits and dots, so "VXVERSION=4.50.0x" gives "4.50.0".
        while (end < bytes.size() && (std::isdigit(uchar(bytes[end])) || bytes[end] == '.'))
            ++end;
        const QByteArray version = bytes.mid(at + mark.size(), end - at - mark.size());
        if (!version.isEmpty() && std::isdigit(uchar(version.front())))
            return QString::fromLatin1(version);
    }
    return {};
}

quint32 dosDateTime(const QDateTime &when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    // Year minus 1980 goes from bit 25 up, then month, day, hour and minute; years before 1980
    // clamp to 0, and seconds are halved, so 59 becomes 29.
    return quint32(std::max(date.year() - 1980, 0)) << 25 | quint32(date.month()) << 21
           | quint32(date.day()) << 16 | quint32(time.hour()) << 11 | quint32(time.minute()) << 5
           | quint32(time.second() / 2);
}

} // namespace

QString FileVersionText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // readAll loads the whole file into memory for the scan.
    const QString version = embeddedVersion(file.readAll());
    if (!version.isEmpty())
        return version;
    return QString::number(dosDateTime(QFileInfo(path).lastModified()));
}

int VersionNumber(const QString &versionText)
{
    QString digits;
    for (const QChar c : versionText) {
        if (c.isDigit())
            digits += c;
    }
    // A text with no digits, or with more digits than an int holds, gives 0.
    return digits.toInt();
}
