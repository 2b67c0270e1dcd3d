/*
 * Builds and reads the texts of the update server's message protocol and cuts the incoming byte
 * stream into frames. The builders join fixed markers around program numbers and text.
 * ParseServerText picks the kind of text by its marker and uses Between to pull out the fields.
 * Frame encrypts a text with the suite cipher and appends a zero byte, and Unframe reverses this.
 * FrameReader collects raw bytes, and each call to next hands out what lies before the next zero
 * byte.
 */
#include "messaging/vx_message.h"

#include "core/suite_cipher.h"
#include "platform/codepages.h"

#include <algorithm>

namespace VXMessage {

QString RecipientList(const QList<int> &programs)
{
    QString list = QStringLiteral(",");
    // Walking 0 to kMaxProgram rather than the input makes the list ascending and without repeats,
    // and it leaves out numbers outside the range. An empty input gives ",".
    for (int program = 0; program <= kMaxProgram; ++program) {
        if (programs.contains(program))
            list += QString::number(program) + QLatin1Char(',');
    }
    return list;
}

QList<int> ParseRecipientList(const QString &list)
{
    QList<int> programs;
    // Empty pieces are skipped, so ",16,21," and "16, 21" both give 16 and 21. Pieces that are not
    // numbers, are out of range or repeat an earlier one are dropped.
    const QStringList parts = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const int program = part.trimmed().toInt(&ok);
        if (ok && program >= 0 && program <= kMaxProgram && !programs.contains(program))
            programs.append(program);
    }
    return programs;
}

QString RegisterText(int program, const QString &workstation)
{
    return QStringLiteral("VXREGISTER:¤PROGRAM:") + QString::number(program)
           + QStringLiteral(":PROGRAM¤¤WORKSTATION:") + workstation
           + QStringLiteral(":WORKSTATION¤");
}

QString SendText(const QList<int> &programs, const QString &text)
{
    return QStringLiteral("VXMESSAGE:¤SENDTO:") + RecipientList(programs)
           + QStringLiteral(":SENDTO¤¤MSGTOSEND:") + text + QStringLiteral(":MSGTOSEND¤");
}

QString RelayedText(int fromProgram, const QString &text)
{
    return QStringLiteral("VXMESSAGE:¤FROM:") + QString::number(fromProgram)
           + QStringLiteral(":FROM¤¤MSGTODO:") + text + QStringLiteral(":MSGTODO¤");
}

QString ResultText(const QString &recipientList, int delivered)
{
    return QStringLiteral("VXMESSAGERESULT:¤SENDTO:") + recipientList + QStringLiteral(":SENDTO¤")
           + QString::number(delivered);
}

std::optional<QString> Between(const QString &text, const QString &open, const QString &close)
{
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + open.size();
    // Searching for the last `close` lets the enclosed text itself contain the closing marker
    // without cutting it short.
    const qsizetype end = text.lastIndexOf(close);
    if (end < from)
        return std::nullopt;
    return text.mid(from, end - from);
}

ServerText ParseServerText(const QString &text)
{
    ServerText parsed;
    if (text.contains(QLatin1String("VXMESSAGERESULT:"))) {
        parsed.kind = ServerText::Kind::Result;
        parsed.recipients = Between(text, QStringLiteral("¤SENDTO:"), QStringLiteral(":SENDTO¤"))
                                    .value_or(QString());
        const qsizetype end = text.lastIndexOf(QStringLiteral(":SENDTO¤"));
        // 8 is the length of ":SENDTO¤", so for "...:SENDTO¤3" the count is 3. A missing or
        // non-numeric count reads as 0.
        parsed.delivered = end < 0 ? 0 : text.mid(end + 8).trimmed().toInt();
    } else if (text.contains(QLatin1String("VXMESSAGE:"))) {
        // The relayed command, from the 11th character on.
        const auto command
                = Between(text.mid(10), QStringLiteral("¤MSGTODO:"), QStringLiteral(":MSGTODO¤"));
        // Without a complete MSGTODO pair the kind stays None and the text is ignored.
        if (command) {
            parsed.kind = ServerText::Kind::Command;
            parsed.command = *command;
            bool named = false;
            // Takes what lies after the first "¤FROM:" and before the next ":FROM¤". `from` stays
            // -1 unless this parses, the closing marker is present, and the number is within 0 to
            // kMaxProgram.
            const int from = text.section(QStringLiteral("¤FROM:"), 1)
                                     .section(QStringLiteral(":FROM¤"), 0, 0)
                                     .toInt(&named);
            if (named && text.contains(QStringLiteral(":FROM¤")) && from >= 0
                && from <= kMaxProgram)
                parsed.from = from;
        }
    }
    return parsed;
}

QByteArray Frame(const VeltrixCipher &cipher, const QString &text)
{
    // The cipher's text output is turned into bytes as Latin-1, and the zero byte marks the end of
    // the frame for the reader.
    return cipher.EncryptString(text).toLatin1() + '\0';
}

QString Unframe(const VeltrixCipher &cipher, const QByteArray &frame)
{
    // Whitespace around the frame is trimmed before it is decrypted.
    return cipher.DecryptString(QString::fromLatin1(frame).trimmed());
}

void FrameReader::append(const QByteArray &bytes)
{
    if (m_broken)
        return;
    m_buffer.append(bytes);
    // What is still waiting for its zero byte may not grow beyond one frame.
    const qsizetype lastZero = m_buffer.lastIndexOf('\0');
    // Only the bytes after the last zero byte count, which is the unfinished frame; complete
    // frames still waiting in the buffer do not. Once the reader is broken, its buffer is empty
    // and append ignores everything, so next keeps returning nullopt.
    if (m_buffer.size() - (lastZero + 1) > kMaxFrameBytes) {
        m_broken = true;
        m_buffer.clear();
    }
}

std::optional<QByteArray> FrameReader::next()
{
    const qsizetype zero = m_buffer.indexOf('\0');
    if (zero < 0)
        return std::nullopt;
    QByteArray frame = m_buffer.left(zero);
    // The frame and its zero byte are removed together, so two zero bytes in a row give an empty
    // frame.
    m_buffer.remove(0, zero + 1);
    return frame;
}

} // namespace VXMessage
