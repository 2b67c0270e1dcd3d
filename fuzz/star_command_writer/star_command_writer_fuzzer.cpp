// Feeds arbitrary bytes as the texts and settings of a receipt, written through the Star
// command writer to a buffer, and checks what the receipt printer relies on: every character
// leaves as one byte of the OEM code page (an "@" as its escape), a text ends at its first zero
// byte, a line always ends, and the device gets exactly the commands, in order.
#include "common/fuzz_support.h"

#include "core/suite_error.h"
#include "printing/star_command_writer.h"

#include <QBuffer>

#include <iterator>

namespace {

// The code pages a workstation may name (ANSI, OEM).
const char *const kCodePages[][2] = {
        {"windows-1252", "IBM850"},
        {"windows-1250", "IBM852"},
        {"windows-1251", "IBM866"},
        {"windows-1252", "IBM437"},
        {"", ""}, // the defaults
};

QByteArrayView upToZero(QByteArrayView text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.first(zero);
}

void checkText(QByteArrayView text)
{
    const QByteArrayView shown = upToZero(text);
    const QByteArray encoded = StarCommandWriter::encodeText(text);
    const qsizetype atSigns = shown.count('@');
    Fuzz::check(encoded.size() == shown.size() + 6 * atSigns,
                "a character did not become one byte",
                QString::number(shown.size()),
                QString::number(encoded.size()));
    Fuzz::check(encoded.count("\x1bR\x04@\x1bR\x05") == atSigns, "an at-sign without its escape");
    Fuzz::check(!encoded.contains('\0'), "a zero byte sent inside a text");
    Fuzz::check(StarCommandWriter::encodeCommand(text).size() == shown.size(),
                "a command byte did not become one byte");
}

// The workstation's code pages for one receipt, and the ones it had again afterwards.
class CodePages
{
public:
    CodePages(const char *ansi, const char *oem)
        : m_ansi(qgetenv("VX_ANSI_CODEPAGE"))
        , m_oem(qgetenv("VX_OEM_CODEPAGE"))
    {
        qputenv("VX_ANSI_CODEPAGE", ansi);
        qputenv("VX_OEM_CODEPAGE", oem);
    }
    ~CodePages()
    {
        qputenv("VX_ANSI_CODEPAGE", m_ansi);
        qputenv("VX_OEM_CODEPAGE", m_oem);
    }

private:
    QByteArray m_ansi;
    QByteArray m_oem;
};

void starCommandWriterTarget(QByteArrayView input)
{
    Fuzz::Input parts(input);
    const auto &pages = kCodePages[parts.byte() % std::size(kCodePages)];
    const CodePages codePages(pages[0], pages[1]);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    StarCommandWriter writer(&buffer);
    QByteArray expected;
    while (!parts.empty()) {
        const quint8 op = parts.byte();
        const quint8 n = parts.byte();
        switch (op % 8) {
        case 0:
            writer.beginDocument(n);
            expected += QByteArray("\x1b@\x1b\x1dt\x04\x1bR\x05", 9);
            if (n > 0)
                expected += QByteArray("\x1b"
                                       "a")
                            + char(n);
            break;
        case 1:
            writer.feedLines(n);
            if (n > 0)
                expected += QByteArray("\x1b"
                                       "a")
                            + char(n);
            break;
        case 2:
            writer.cut();
            expected += "\x1b"
                        "d\x03";
            break;
        case 3:
            writer.setCharacterExpansion(n);
            expected += QByteArray("\x1bW") + char(n) + "\x1bh" + char(n);
            break;
        case 4: {
            const StarFontStyles style(n & 0xF);
            writer.setEmphasis(style);
            expected += style.testFlag(StarFontStyle::Bold) ? "\x1b"
                                                              "E"
                                                            : "\x1b"
                                                              "F";
            expected += style.testFlag(StarFontStyle::Underline) ? "\x1b-1" : "\x1b-0";
            expected += style.testFlag(StarFontStyle::Italic) ? "\x1b"
                                                                "4"
                                                              : "\x1b"
                                                                "5";
            break;
        }
        case 5: {
            const QByteArrayView text = parts.part();
            checkText(text);
            writer.printString(text);
            expected += StarCommandWriter::encodeText(text);
            break;
        }
        case 6: {
            const QByteArrayView text = parts.part();
            writer.printLine(text);
            expected += StarCommandWriter::encodeText(text) + "\r\n";
            break;
        }
        case 7: {
            const QByteArrayView bytes = parts.part();
            writer.sendCommand(bytes);
            expected += StarCommandWriter::encodeCommand(bytes);
            break;
        }
        }
    }
    Fuzz::check(buffer.data() == expected,
                "the device got other bytes than the commands",
                QString::fromLatin1(expected.toHex()),
                QString::fromLatin1(buffer.data().toHex()));

    // A port that is not open takes nothing and says so.
    buffer.close();
    try {
        writer.printLine(input);
        Fuzz::fail("a closed port took a line");
    } catch (const SuiteError &) {
    }
}

} // namespace

NUVO_FUZZ_TARGET("star_command_writer", starCommandWriterTarget)
