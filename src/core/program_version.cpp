/*
 * Finds the version text and program name a build embeds in its file by scanning its bytes chunk
 * by chunk for a marker and reading the value after it. It also turns version texts into the
 * numbers the update client compares. A file without a readable version falls back to its
 * modification time packed as a DOS date-time. FileIdentity pairs a file's size with its
 * BLAKE2b-256 digest and writes and reads it as "<size> <hash>".
 */
#include "core/program_version.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Built from two halves so that the scanner's own needles never read as markers with a value.
QByteArray versionNeedle()
{
    return QByteArray("VXVER") + QByteArray("SION=");
}

QByteArray programNeedle()
{
    return QByteArray("VXPRO") + QByteArray("GRAM=");
}

bool isVersionByte(char c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

bool isProgramByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'
           || c == '_' || c == '.';
}

struct Marker
{
    QByteArray needle;
    bool (*isValueByte)(char);
    // A version needs a digit; a program name only needs to be there.
    bool needsDigit;
};

// The value behind the marker at `at` in `data`, empty when none follows it.
QByteArray valueAfter(const QByteArray &data, qsizetype at, const Marker &marker)
{
    // The loop can step one byte past kMaxVersionTextLength (32), to end - at = 33, and that case
    // is refused below. So a value of 33 bytes gives nothing rather than its first 32.
    qsizetype end = at;
    while (end < data.size() && end - at <= kMaxVersionTextLength && marker.isValueByte(data[end]))
        ++end;
    const QByteArray text = data.mid(at, end - at);
    const bool hasDigit
            = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool usable = !text.isEmpty() && (hasDigit || !marker.needsDigit);
    return usable && end - at <= kMaxVersionTextLength ? text : QByteArray();
}

QString scanFile(const QString &path, const Marker &marker)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    constexpr qint64 kChunk = 1 << 20;
    // Each chunk keeps the tail of the one before, so a marker across the boundary is found.
    const qsizetype overlap = marker.needle.size() + kMaxVersionTextLength + 1;
    QByteArray window;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        window.append(chunk);
        qsizetype from = 0;
        while ((from = window.indexOf(marker.needle, from)) >= 0) {
            const qsizetype textStart = from + marker.needle.size();
            // A marker at the very end of the window may still get its value with the next chunk.
            if (!file.atEnd() && window.size() - textStart <= kMaxVersionTextLength)
                break;
            const QByteArray text = valueAfter(window, textStart, marker);
            if (!text.isEmpty())
                return QString::fromLatin1(text);
            // A marker without a usable value is passed over, so the first marker that has one
            // wins.
            from = textStart;
        }
        // This keeps the last 43 bytes (10-byte needle + 32 + 1). That holds any marker deferred
        // at the break above, whose value starts within the last 32 bytes, and the first 9 bytes
        // of a needle cut by the chunk end.
        if (window.size() > overlap)
            window.remove(0, window.size() - overlap);
    }
    return QString();
}

} // namespace

QString FileVersionText(const QString &path)
{
    return scanFile(path, Marker{versionNeedle(), &isVersionByte, true});
}

QString FileProgramName(const QString &path)
{
    return scanFile(path, Marker{programNeedle(), &isProgramByte, false});
}

qint64 VersionTextNumber(const QString &text, bool *ok)
{
    // " 4.50.0 " trims to "4.50.0", loses its dots to "4500" and reads as 4500. An empty text, or
    // one with any other character such as "4.5b", sets ok to false and gives 0.
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('.'));
    bool read = false;
    const qint64 number = digits.toLongLong(&read);
    if (ok)
        *ok = read;
    return read ? number : 0;
}

quint32 DosDateTime(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    if (!date.isValid() || date.year() < 1980 || date.year() > 2107)
        return 0;
    const quint32 dosDate = quint32((date.year() - 1980) << 9 | date.month() << 5 | date.day());
    // Seconds are stored halved in five bits: 14:30:46 packs as 14 << 11 | 30 << 5 | 23 = 28672 +
    // 960 + 23 = 29655.
    const quint32 dosTime = quint32(time.hour() << 11 | time.minute() << 5 | time.second() / 2);
    return dosDate << 16 | dosTime;
}

qint64 FileVersionNumber(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return 1;
    bool ok = false;
    const qint64 number = VersionTextNumber(FileVersionText(path), &ok);
    if (ok)
        return number;
    // This covers both a missing version and one that does not read as a number; outside the DOS
    // range the time gives 0.
    return DosDateTime(info.lastModified());
}

QString FileVersionReplyText(const QString &path)
{
    const QString text = FileVersionText(path);
    return text.isEmpty() ? QString::number(FileVersionNumber(path)) : text;
}

int VersionNumber(const QString &versionText)
{
    QString digits;
    // Every non-digit is dropped, not only dots, so "v4.50.0-rc1" gives 45001. No digits, or more
    // than an int holds, gives 0 from toInt.
    for (const QChar c : versionText) {
        if (c.isDigit())
            digits += c;
    }
    return digits.toInt();
}

QByteArray FileIdentity::text() const
{
    return QByteArray::number(size) + ' ' + hash;
}

std::optional<FileIdentity> FileIdentity::parse(const QByteArray &text)
{
    // The text is split on single spaces, so a doubled space or a third word makes the count
    // differ from 2 and is refused. The hash is lowered first, so upper-case hex is accepted and
    // equals ofFile's lower-case output.
    const QList<QByteArray> parts = text.trimmed().split(' ');
    bool sized = false;
    FileIdentity identity{parts.value(0).toLongLong(&sized), parts.value(1).toLower()};
    static const QByteArray hexDigits = "0123456789abcdef";
    const bool hex = identity.hash.size() == 64
                     && std::all_of(identity.hash.begin(), identity.hash.end(), [](char c) {
                            return hexDigits.contains(c);
                        });
    if (parts.size() != 2 || !sized || identity.size < 0 || !hex)
        return std::nullopt;
    return identity;
}

std::optional<FileIdentity> FileIdentity::ofFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    if (!hash.addData(&file))
        return std::nullopt;
    return FileIdentity{file.size(), hash.result().toHex()};
}
