// Feeds arbitrary bytes as the update server's message stream, cut into reads of varying size,
// and checks what the message connection relies on: the reader cuts exactly the frames the
// zero bytes mark, whatever the reads, every frame is decrypted or refused, and the texts the
// suite's programs exchange read back as they were written.
#include "common/fuzz_support.h"

#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "messaging/vx_message.h"
#include "platform/codepages.h"

namespace {

using VXMessage::ParseServerText;
using VXMessage::ServerText;

const VeltrixCipher &cipher()
{
    static const VeltrixCipher suiteCipher(SuiteKey());
    return suiteCipher;
}

void checkFrames(QByteArrayView stream, quint8 readSize)
{
    VXMessage::FrameReader reader;
    QList<QByteArray> frames;
    const qsizetype step = readSize % 64 + 1;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        reader.append(stream.sliced(at, qMin(step, stream.size() - at)).toByteArray());
        while (const auto frame = reader.next())
            frames.append(*frame);
    }
    if (reader.broken())
        return;
    QList<QByteArray> expected = stream.toByteArray().split('\0');
    const QByteArray unfinished = expected.takeLast();
    Fuzz::check(frames == expected,
                "frames cut differently from the zero bytes",
                QString::number(expected.size()),
                QString::number(frames.size()));
    Fuzz::check(reader.buffered() == unfinished.size(), "the unfinished frame was not kept");

    for (const QByteArray &frame : std::as_const(frames)) {
        try {
            ParseServerText(VXMessage::Unframe(cipher(), frame));
        } catch (const SuiteError &) {
        }
    }
}

void checkTexts(const QString &text, int program)
{
    const QString sent = platform::fromAnsi(platform::toAnsi(text));
    Fuzz::check(VXMessage::Unframe(cipher(), VXMessage::Frame(cipher(), text).chopped(1)) == sent,
                "a frame does not read back as it was written",
                sent);
    ParseServerText(text);

    // A command relayed to the kiosk, and the server's answer to a text sent.
    // (A command that makes the text read as a delivery count is no command of the suite.)
    const QString relayedText = VXMessage::RelayedText(program, text);
    if (!text.contains(QStringLiteral(":MSGTODO¤"))
        && !relayedText.contains(QStringLiteral("VXMESSAGERESULT:"))) {
        const ServerText relayed = ParseServerText(relayedText);
        Fuzz::check(relayed.kind == ServerText::Kind::Command && relayed.command == text,
                    "a relayed command reads back changed",
                    text,
                    relayed.command);
    }
    const QList<int> programs = VXMessage::ParseRecipientList(text);
    for (const int p : programs)
        Fuzz::check(p >= 0 && p <= VXMessage::kMaxProgram && programs.count(p) == 1,
                    "a recipient list with a program the relay does not know");
    const QString list = VXMessage::RecipientList(programs);
    Fuzz::check(VXMessage::RecipientList(VXMessage::ParseRecipientList(list)) == list,
                "a recipient list reads back changed",
                list);
    const ServerText result = ParseServerText(VXMessage::ResultText(list, program));
    Fuzz::check(result.kind == ServerText::Kind::Result && result.recipients == list
                        && result.delivered == program,
                "a delivery count reads back changed",
                list,
                result.recipients);
}

void vxMessageTarget(QByteArrayView input)
{
    Fuzz::Input parts(input);
    const quint8 readSize = parts.byte();
    const int program = parts.byte();
    checkFrames(parts.rest(), readSize);
    checkTexts(platform::fromAnsi(parts.rest()), program);
    checkTexts(QString::fromUtf8(parts.rest()), program);
}

} // namespace

NUVO_FUZZ_TARGET("vx_message", vxMessageTarget)
