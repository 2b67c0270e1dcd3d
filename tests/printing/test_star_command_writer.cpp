/*
 * Tests for StarCommandWriter, which turns ANSI text into printer bytes on a QIODevice: code-page
 * conversion, the escape sequence around each '@', CR LF line ends, document, feed, cut, expansion
 * and emphasis commands, and the SuiteError raised when a write is refused. Every row writes into
 * a QBuffer over m_bytes, which init empties before each row, and compares the bytes as spaced hex
 * so a failure shows which byte differs. ScopedCodePages sets the ANSI and OEM code-page variables
 * for a row and puts them back afterwards.
 */
#include "core/suite_error.h"
#include "printing/star_command_writer.h"

#include <QBuffer>
#include <QTest>

#include <functional>

using WriterStep = std::function<void(StarCommandWriter &)>;

namespace {

QByteArray hex(const char *spaced)
{
    // Lets expected bytes be written as spaced hex pairs, for example "0D 0A" becomes the two
    // bytes CR and LF.
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// A device that refuses every write, as a port does when its line breaks.
class FailingDevice : public QIODevice
{
public:
    // Opening succeeds, so the writer gets past its open check and its writes reach writeData,
    // which refuses every one.
    FailingDevice()
    {
        open(QIODevice::WriteOnly);
        // The writer is expected to put this text into its SuiteError, as refusedWrites checks.
        setErrorString(QStringLiteral("Input/output error"));
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override { return -1; }
};

// Sets the code-page variables for one test row and restores them afterwards.
class ScopedCodePages
{
public:
    // The constructor reads the current values first, so the destructor can restore them even when
    // a row changes both.
    ScopedCodePages(const QByteArray &ansi, const QByteArray &oem)
        : m_ansi(qgetenv("VX_ANSI_CODEPAGE"))
        , m_oem(qgetenv("VX_OEM_CODEPAGE"))
    {
        set("VX_ANSI_CODEPAGE", ansi);
        set("VX_OEM_CODEPAGE", oem);
    }
    ~ScopedCodePages()
    {
        set("VX_ANSI_CODEPAGE", m_ansi);
        set("VX_OEM_CODEPAGE", m_oem);
    }

private:
    // An empty value unsets the variable, so rows with empty columns run under the default code
    // pages. By the row names, the default OEM page is 850.
    static void set(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray m_ansi;
    QByteArray m_oem;
};

} // namespace

class TestStarCommandWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void printLine_data();
    void printLine();
    void textKinds_data();
    void textKinds();
    void documentCommands_data();
    void documentCommands();
    void emphasis_data();
    void emphasis();
    void refusedWrites_data();
    void refusedWrites();

private:
    // Declared in this order on purpose: the buffer needs the byte array and the writer needs the
    // buffer, and members are built in declaration order.
    QByteArray m_bytes;
    QBuffer m_buffer{&m_bytes};
    StarCommandWriter m_writer{&m_buffer};
};

// Runs before every row. Closing, clearing and reopening lets each row's bytes start at offset
// zero with nothing left from the previous row.
void TestStarCommandWriter::init()
{
    m_buffer.close();
    m_bytes.clear();
    m_buffer.open(QIODevice::WriteOnly);
}

void TestStarCommandWriter::printLine_data()
{
    QTest::addColumn<QByteArray>("ansiText");
    QTest::addColumn<QByteArray>("ansiCodePage");
    QTest::addColumn<QByteArray>("oemCodePage");
    QTest::addColumn<QByteArray>("expected");

    // The '@' byte 40 is sent between 1B 52 04 and 1B 52 05. The letters around it pass through
    // unchanged.
    QTest::addRow("at sign between letters") << QByteArray("a@b") << QByteArray() << QByteArray()
                                             << hex("61 1B 52 04 40 1B 52 05 62 0D 0A");
    // Each '@' gets its own pair of sequences, even when two are adjacent.
    QTest::addRow("two at signs") << QByteArray("@@") << QByteArray() << QByteArray()
                                  << hex("1B 52 04 40 1B 52 05 1B 52 04 40 1B 52 05 0D 0A");
    // Empty text still gives the line end.
    QTest::addRow("empty line") << QByteArray() << QByteArray() << QByteArray() << hex("0D 0A");
    QTest::addRow("a-ring in code page 850")
            << hex("E5") << QByteArray() << QByteArray() << hex("86 0D 0A");
    QTest::addRow("Swedish letters") << hex("C5 C4 D6 E5 E4 F6") << QByteArray() << QByteArray()
                                     << hex("8F 8E 99 86 84 94 0D 0A");
    // The text is cut at the first zero byte, yet CR LF is still sent.
    QTest::addRow("zero byte ends the text, not the line")
            << QByteArray("ab\0cd", 5) << QByteArray() << QByteArray() << hex("61 62 0D 0A");
    // Control bytes below 20 and byte 7F pass through unchanged.
    QTest::addRow("control bytes unchanged") << hex("1B 45 1A 1C 1D 7F 09") << QByteArray()
                                             << QByteArray() << hex("1B 45 1A 1C 1D 7F 09 0D 0A");
    // A character the OEM page lacks becomes '?', byte 3F.
    QTest::addRow("euro sign missing from 850")
            << hex("41 80 42") << QByteArray() << QByteArray() << hex("41 3F 42 0D 0A");
    QTest::addRow("euro sign in 858")
            << hex("80") << QByteArray() << QByteArray("IBM858") << hex("D5 0D 0A");
    // Both pages are given, so the mapping goes from windows-1251 to IBM866.
    QTest::addRow("Cyrillic pages") << hex("C6 E0") << QByteArray("windows-1251")
                                    << QByteArray("IBM866") << hex("86 A0 0D 0A");
}

void TestStarCommandWriter::printLine()
{
    QFETCH(QByteArray, ansiText);
    QFETCH(QByteArray, ansiCodePage);
    QFETCH(QByteArray, oemCodePage);
    QFETCH(QByteArray, expected);
    const ScopedCodePages pages(ansiCodePage, oemCodePage);

    m_writer.printLine(ansiText);

    QCOMPARE(m_bytes.toHex(' '), expected.toHex(' '));
}

void TestStarCommandWriter::textKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("ansiText");
    QTest::addColumn<QByteArray>("expected");

    // printString converts the text like printLine, '@' included, but sends no line end.
    QTest::addRow("string has no line end")
            << "string" << QByteArray("a@b") << hex("61 1B 52 04 40 1B 52 05 62");
    QTest::addRow("string stops at zero") << "string" << QByteArray("x\0y", 3) << hex("78");
    // A text that is only a zero byte sends nothing.
    QTest::addRow("string of zero only") << "string" << QByteArray("\0", 1) << QByteArray();
    // sendCommand sends '@' as a plain byte without the surrounding sequences.
    QTest::addRow("command keeps at sign") << "command" << QByteArray("a@b") << hex("61 40 62");
    // A command is still converted by code page, so E5 becomes 86 even inside an escape sequence.
    // Commands built from numbers must therefore not go through it.
    QTest::addRow("command is converted")
            << "command" << hex("1B 1D 74 04 E5") << hex("1B 1D 74 04 86");
    // sendCommand also stops at zero, which is why setCharacterExpansion(0) must write its bytes
    // another way.
    QTest::addRow("command stops at zero") << "command" << hex("1B 57 00 1B 68 00") << hex("1B 57");
}

void TestStarCommandWriter::textKinds()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, ansiText);
    QFETCH(QByteArray, expected);

    if (kind == QLatin1String("string"))
        m_writer.printString(ansiText);
    else
        m_writer.sendCommand(ansiText);

    QCOMPARE(m_bytes.toHex(' '), expected.toHex(' '));
}

void TestStarCommandWriter::documentCommands_data()
{
    QTest::addColumn<WriterStep>("command");
    QTest::addColumn<QByteArray>("expected");

    // Every beginDocument starts with this same sequence, whatever the feed.
    const QByteArray init = hex("1B 40 1B 1D 74 04 1B 52 05");
    // A feed of 0 adds no feed command.
    QTest::addRow("begin, no feed")
            << WriterStep([](StarCommandWriter &w) { w.beginDocument(0); }) << init;
    QTest::addRow("begin, feed 1") << WriterStep([](StarCommandWriter &w) { w.beginDocument(1); })
                                   << init + hex("1B 61 01");
    // 255 is sent as the single byte FF, the top of the quint8 range.
    QTest::addRow("begin, feed 255")
            << WriterStep([](StarCommandWriter &w) { w.beginDocument(255); })
            << init + hex("1B 61 FF");
    // feedLines(0) writes nothing at all, not a feed command with a count of zero.
    QTest::addRow("feed 0") << WriterStep([](StarCommandWriter &w) { w.feedLines(0); })
                            << QByteArray();
    QTest::addRow("feed 5") << WriterStep([](StarCommandWriter &w) { w.feedLines(5); })
                            << hex("1B 61 05");
    QTest::addRow("cut") << WriterStep([](StarCommandWriter &w) { w.cut(); }) << hex("1B 64 03");
    // Unlike sendCommand, the zero bytes here are written out.
    QTest::addRow("expansion 0 keeps its zero bytes")
            << WriterStep([](StarCommandWriter &w) { w.setCharacterExpansion(0); })
            << hex("1B 57 00 1B 68 00");
    QTest::addRow("expansion 2") << WriterStep([](StarCommandWriter &w) {
        w.setCharacterExpansion(2);
    }) << hex("1B 57 02 1B 68 02");
    // C8 would be remapped by code-page conversion, so the expansion bytes are written raw.
    QTest::addRow("expansion 200 is not converted")
            << WriterStep([](StarCommandWriter &w) { w.setCharacterExpansion(200); })
            << hex("1B 57 C8 1B 68 C8");
}

void TestStarCommandWriter::documentCommands()
{
    QFETCH(WriterStep, command);
    QFETCH(QByteArray, expected);

    command(m_writer);

    QCOMPARE(m_bytes.toHex(' '), expected.toHex(' '));
}

void TestStarCommandWriter::emphasis_data()
{
    QTest::addColumn<StarFontStyles>("style");
    QTest::addColumn<QByteArray>("expected");

    // All three emphasis commands are always sent. The bold row differs from plain only in 45
    // against 46, underline only in the 30 against 31, italic only in 35 against 34.
    QTest::addRow("plain") << StarFontStyles() << hex("1B 46 1B 2D 30 1B 35");
    QTest::addRow("bold") << StarFontStyles(StarFontStyle::Bold) << hex("1B 45 1B 2D 30 1B 35");
    QTest::addRow("underline") << StarFontStyles(StarFontStyle::Underline)
                               << hex("1B 46 1B 2D 31 1B 35");
    QTest::addRow("italic") << StarFontStyles(StarFontStyle::Italic) << hex("1B 46 1B 2D 30 1B 34");
    // Strike-out has no command, so on its own it gives the same bytes as plain.
    QTest::addRow("strike-out alone")
            << StarFontStyles(StarFontStyle::StrikeOut) << hex("1B 46 1B 2D 30 1B 35");
    QTest::addRow("all four") << (StarFontStyle::Bold | StarFontStyle::Italic
                                  | StarFontStyle::Underline | StarFontStyle::StrikeOut)
                              << hex("1B 45 1B 2D 31 1B 34");
}

void TestStarCommandWriter::emphasis()
{
    QFETCH(StarFontStyles, style);
    QFETCH(QByteArray, expected);

    m_writer.setEmphasis(style);

    QCOMPARE(m_bytes.toHex(' '), expected.toHex(' '));
}

void TestStarCommandWriter::refusedWrites_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expectedError");

    QTest::addRow("closed device") << "closed"
                                   << "Porten är inte öppen";
    QTest::addRow("failing device") << "failing"
                                    << "Input/output error";
}

void TestStarCommandWriter::refusedWrites()
{
    QFETCH(QString, device);
    QFETCH(QString, expectedError);
    // A QBuffer never opened, so the writer fails its open check before writing anything.
    QBuffer closed;
    FailingDevice failing;
    StarCommandWriter writer(device == QLatin1String("closed") ? static_cast<QIODevice *>(&closed)
                                                               : &failing);

    try {
        writer.printLine("text");
        // Reached only if printLine returns without throwing.
        QFAIL("a refused write must raise");
    } catch (const SuiteError &error) {
        // Only part of the message is checked, because the writer may put more text around the
        // cause.
        QVERIFY2(error.message().contains(expectedError), qPrintable(error.message()));
    }
}

// GUI-less, because a writer over a QIODevice needs no GUI application object.
QTEST_GUILESS_MAIN(TestStarCommandWriter)
#include "test_star_command_writer.moc"
