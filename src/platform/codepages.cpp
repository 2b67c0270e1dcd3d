#include "platform/codepages.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace platform {
namespace {

QByteArray codePageFromEnvironment(const char *variable, const char *fallback)
{
    const QByteArray name = qgetenv(variable).trimmed();
    if (!name.isEmpty() && QStringEncoder(name.constData()).isValid())
        return name;
    return fallback;
}

QString decode(const QByteArray &codePage, QByteArrayView bytes)
{
    QStringDecoder decoder(codePage.constData(), QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

bool isAscii(QChar c)
{
    return c.unicode() < 0x80;
}

// Characters of the page in its bytes; nothing when any of them is missing from the page.
std::optional<QByteArray> encodeAll(const QByteArray &codePage, QStringView text)
{
    QStringEncoder encoder(codePage.constData(), QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError() || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// A run of characters beyond ASCII; "?" for each one the page lacks.
QByteArray encodeRun(const QByteArray &codePage, QStringView run)
{
    if (const auto whole = encodeAll(codePage, run))
        return *whole;
    QByteArray bytes;
    for (qsizetype at = 0; at < run.size();) {
        const qsizetype length = run[at].isHighSurrogate() && at + 1 < run.size() ? 2 : 1;
        bytes += encodeAll(codePage, run.sliced(at, length)).value_or(QByteArray(1, '?'));
        at += length;
    }
    return bytes;
}

// The 8-bit pages share ASCII and the control bytes, but the converter's IBM tables swap 1A,
// 1C and 7F for PC graphics, and a character the page lacks becomes 7F or 1A. The
// workstation's own conversion keeps the control bytes and puts "?", on every page.
QByteArray encodeWithQuestionMarks(const QByteArray &codePage, QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        const bool ascii = isAscii(text[at]);
        while (end < text.size() && isAscii(text[end]) == ascii)
            ++end;
        const QStringView run = text.sliced(at, end - at);
        bytes += ascii ? run.toLatin1() : encodeRun(codePage, run);
        at = end;
    }
    return bytes;
}

// The reverse of encodeOem. In a single-byte page every ASCII byte stands for itself.
QString decodeOem(QByteArrayView bytes)
{
    QString text = decode(oemCodePageName(), bytes);
    if (text.size() != bytes.size())
        return text;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        if (static_cast<uchar>(bytes[at]) < 0x80)
            text[at] = QLatin1Char(bytes[at]);
    }
    return text;
}

} // namespace

QByteArray ansiCodePageName()
{
    return codePageFromEnvironment("VX_ANSI_CODEPAGE", "windows-1252");
}

QByteArray oemCodePageName()
{
    return codePageFromEnvironment("VX_OEM_CODEPAGE", "IBM850");
}

QByteArray toAnsi(QStringView text)
{
    return encodeWithQuestionMarks(ansiCodePageName(), text);
}

QString fromAnsi(QByteArrayView bytes)
{
    return decode(ansiCodePageName(), bytes);
}

QByteArray toOem(QStringView text)
{
    return encodeWithQuestionMarks(oemCodePageName(), text);
}

QString fromOem(QByteArrayView bytes)
{
    return decodeOem(bytes);
}

QByteArray ansiToOem(QByteArrayView ansiBytes)
{
    return toOem(fromAnsi(ansiBytes));
}

} // namespace platform
