#include "platform/codepages.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {
namespace {

QByteArray codePageFromEnvironment(const char *variable, const char *fallback)
{
    const QByteArray name = qgetenv(variable).trimmed();
    if (!name.isEmpty() && QStringEncoder(name.constData()).isValid())
        return name;
    return fallback;
}

QByteArray encode(const QByteArray &codePage, QStringView text)
{
    QStringEncoder encoder(codePage.constData(), QStringConverter::Flag::Stateless);
    return encoder.encode(text);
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

// The OEM pages share ASCII and the control bytes with every ANSI page, but the converter's IBM
// tables swap 1A, 1C and 7F for PC graphics, and put 7F for a character the page lacks. The
// workstation's own conversion keeps the control bytes and puts "?".
QByteArray encodeOem(QStringView text)
{
    QStringEncoder encoder(oemCodePageName().constData(), QStringConverter::Flag::Stateless);
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        if (isAscii(text[at])) {
            bytes += static_cast<char>(text[at].unicode());
            ++at;
            continue;
        }
        const qsizetype length = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        const QByteArray encoded = encoder.encode(text.sliced(at, length));
        bytes += encoder.hasError() || encoded.isEmpty() ? QByteArray(1, '?') : encoded;
        encoder.resetState();
        at += length;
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
    return encode(ansiCodePageName(), text);
}

QString fromAnsi(QByteArrayView bytes)
{
    return decode(ansiCodePageName(), bytes);
}

QByteArray toOem(QStringView text)
{
    return encodeOem(text);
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
