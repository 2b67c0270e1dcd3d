/*
 * Builds the byte commands of a Star line-mode receipt printer and writes each group in a single
 * put. put raises SuiteError when the device is closed or takes fewer bytes than it was sent.
 * Texts and caller commands go through the static encoders, which stop at the first zero byte and
 * convert ANSI to OEM; only texts have their "@" routed through character set 4. beginDocument
 * selects set 5, which the at-sign escape switches back to, so it is meant to come before any
 * text.
 */
#include "printing/star_command_writer.h"

#include "core/suite_error.h"
#include "core/translation.h"
#include "platform/codepages.h"

#include <QIODevice>

namespace {

constexpr char ESC = '\x1b';

QByteArray command(std::initializer_list<char> bytes)
{
    return QByteArray(bytes.begin(), static_cast<qsizetype>(bytes.size()));
}

// The printer prints "@" only from international character set 4; the documents use set 5.
const QByteArray kAtSign = command({ESC, 'R', '\x04', '@', ESC, 'R', '\x05'});
const QByteArray kLineEnd = command({'\r', '\n'});

// A text ends at its first zero byte, as the printer driver has always treated it.
QByteArrayView upToZero(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    // Without a zero byte the whole view is kept; "AB\0C" gives "AB".
    return zero < 0 ? bytes : bytes.first(zero);
}

} // namespace

StarCommandWriter::StarCommandWriter(QIODevice *device)
    : m_device(device)
{}

void StarCommandWriter::beginDocument(quint8 feedCount)
{
    put(command({ESC, '@'}) + command({ESC, '\x1d', 't', '\x04'}) + command({ESC, 'R', '\x05'}));
    feedLines(feedCount);
}

void StarCommandWriter::feedLines(quint8 count)
{
    // The count is sent as one raw byte, so 255 lines is the most a single call feeds.
    if (count > 0)
        put(command({ESC, 'a', static_cast<char>(count)}));
}

void StarCommandWriter::cut()
{
    put(command({ESC, 'd', '\x03'}));
}

void StarCommandWriter::setCharacterExpansion(quint8 size)
{
    const char n = static_cast<char>(size);
    // The same byte n goes to both commands, so width and height always grow together.
    put(command({ESC, 'W', n, ESC, 'h', n}));
}

void StarCommandWriter::setEmphasis(StarFontStyles style)
{
    QByteArray bytes;
    // Each flag sends its on or its off command, so the call sets all three states, not only the
    // flags given; StrikeOut sends nothing.
    bytes += command({ESC, style.testFlag(StarFontStyle::Bold) ? 'E' : 'F'});
    bytes += command({ESC, '-', style.testFlag(StarFontStyle::Underline) ? '1' : '0'});
    bytes += command({ESC, style.testFlag(StarFontStyle::Italic) ? '4' : '5'});
    put(bytes);
}

void StarCommandWriter::printString(QByteArrayView ansiText)
{
    put(encodeText(ansiText));
}

void StarCommandWriter::printLine(QByteArrayView ansiText)
{
    put(encodeText(ansiText) + kLineEnd);
}

void StarCommandWriter::sendCommand(QByteArrayView ansiBytes)
{
    put(encodeCommand(ansiBytes));
}

QByteArray StarCommandWriter::encodeText(QByteArrayView ansiText)
{
    QByteArray text = upToZero(ansiText).toByteArray();
    // Each "@" becomes the seven-byte switch sequence, and those escape bytes then go through the
    // code-page conversion along with the text.
    text.replace('@', kAtSign);
    return platform::ansiToOem(text);
}

QByteArray StarCommandWriter::encodeCommand(QByteArrayView ansiBytes)
{
    return platform::ansiToOem(upToZero(ansiBytes));
}

void StarCommandWriter::put(const QByteArray &bytes)
{
    if (!m_device || !m_device->isOpen())
        throw SuiteError(Translate(QStringLiteral("Porten är inte öppen")));
    // An empty result writes nothing but still requires an open device.
    if (bytes.isEmpty())
        return;
    // A short write counts as a failure, and nothing is retried.
    if (m_device->write(bytes) != bytes.size())
        throw SuiteError(Translate(QStringLiteral("Det gick inte att skicka till porten:"))
                         + QLatin1Char(' ') + m_device->errorString());
}
