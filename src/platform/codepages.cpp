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
    return encode(oemCodePageName(), text);
}

QString fromOem(QByteArrayView bytes)
{
    return decode(oemCodePageName(), bytes);
}

QByteArray ansiToOem(QByteArrayView ansiBytes)
{
    return toOem(fromAnsi(ansiBytes));
}

} // namespace platform
