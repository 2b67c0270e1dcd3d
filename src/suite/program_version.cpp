#include "suite/program_version.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Built from two halves so that the scanner's own needle never reads as a marker with a version.
QByteArray markerNeedle()
{
    return QByteArray("VXVER") + QByteArray("SION=");
}

bool isVersionByte(char c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

// The version text behind the marker at `at` in `data`, empty when none follows it.
QByteArray versionAfter(const QByteArray &data, qsizetype at)
{
    qsizetype end = at;
    while (end < data.size() && end - at <= kMaxVersionTextLength && isVersionByte(data[end]))
        ++end;
    const QByteArray text = data.mid(at, end - at);
    const bool hasDigit = std::any_of(text.begin(), text.end(), [](char c) { return c != '.'; });
    return hasDigit && end - at <= kMaxVersionTextLength ? text : QByteArray();
}

} // namespace

QString FileVersionText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray needle = markerNeedle();
    constexpr qint64 kChunk = 1 << 20;
    // Each chunk keeps the tail of the one before, so a marker across the boundary is found.
    const qsizetype overlap = needle.size() + kMaxVersionTextLength + 1;
    QByteArray window;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        window.append(chunk);
        qsizetype from = 0;
        while ((from = window.indexOf(needle, from)) >= 0) {
            const qsizetype textStart = from + needle.size();
            // A marker at the very end of the window may still get its digits with the next chunk.
            if (!file.atEnd() && window.size() - textStart <= kMaxVersionTextLength)
                break;
            const QByteArray text = versionAfter(window, textStart);
            if (!text.isEmpty())
                return QString::fromLatin1(text);
            from = textStart;
        }
        if (window.size() > overlap)
            window.remove(0, window.size() - overlap);
    }
    return QString();
}

qint64 VersionTextNumber(const QString &text, bool *ok)
{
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
    for (const QChar c : versionText) {
        if (c.isDigit())
            digits += c;
    }
    return digits.toInt();
}
