/*
 * Tests TStarPrinter against a pseudo-terminal standing in for its serial port. The port number 7
 * is resolved to the terminal's slave device through the VX_COMPORT_7 variable, and the bytes are
 * collected at the master. Each test gets a new terminal, message recorder and printer from init,
 * and cleanup tears them down in reverse. startDocument opens the port with BeginDoc and discards
 * the initialisation bytes, so later checks see only the test's own output. The tests cover the
 * bytes of a document from BeginDoc to EndDoc, with its pause and its closing of the port, along
 * with port and device-name changes, font commands sent only on change, and errors from ports that
 * fail.
 */
#include "printing/star_printer.h"

#include "core/messages.h"
#include "core/suite_error.h"
#include "platform/codepages.h"
#include "pseudo_terminal.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Matches the variable below. Error texts name the port as "COM7".
constexpr int kPort = 7;
const char *const kPortVariable = "VX_COMPORT_7";

// Printer bytes written as text with {XX} for a byte in hex, so that no escape swallows the
// letter after it: "{1B}a{05}" is feed five lines.
QByteArray bytes(const char *text)
{
    // Only two upper-case hex digits in braces count as a byte. Any other brace stays as literal
    // text.
    static const QRegularExpression escape(QStringLiteral("\\{([0-9A-F]{2})\\}"));
    const QString source = QString::fromLatin1(text);
    QByteArray result;
    qsizetype at = 0;
    for (const QRegularExpressionMatch &match : escape.globalMatch(source)) {
        // The text between the previous match and this one is copied as Latin-1 characters.
        result += source.mid(at, match.capturedStart() - at).toLatin1();
        result += char(match.captured(1).toInt(nullptr, 16));
        at = match.capturedEnd();
    }
    // The tail after the last match, or the whole text when there is none.
    return result + source.mid(at).toLatin1();
}

// The same sequence that beginDocument writes in the command-writer tests, here as text with
// braces.
const QByteArray kInit = bytes("{1B}@{1B}{1D}t{04}{1B}R{05}");

QByteArray ansi(const char16_t *text)
{
    // Converts through the platform's ANSI code page, the encoding PrintLine expects its lines in.
    return platform::toAnsi(QStringView(text));
}

} // namespace

class TestStarPrinter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void beginDocSendsInitialisation_data();
    void beginDocSendsInitialisation();
    void printLineSendsPrinterBytes_data();
    void printLineSendsPrinterBytes();
    void endDocFeedsPausesCutsAndCloses();
    void endDocWithoutFeedOrCut();
    void comPortNr_data();
    void comPortNr();
    void deviceName_data();
    void deviceName();
    void fontChangesAreSentOnce();
    void fontHoldsAcrossDocuments();
    void portThatCannotBeOpened_data();
    void portThatCannotBeOpened();
    void lineFailuresAreReported_data();
    void lineFailuresAreReported();
    void delayKeepsEventsRunning();
    void fullTimeCard();

private:
    void startDocument(quint8 feed = 0);

    // Owned by unique pointers so that init and cleanup can build and destroy them in a set order.
    std::unique_ptr<PseudoTerminal> m_line;
    std::unique_ptr<TStarPrinter> m_printer;
    std::unique_ptr<MessageRecorder> m_messages;
};

// The variable must point at the slave device before the printer is asked to open port 7.
void TestStarPrinter::init()
{
    m_line = std::make_unique<PseudoTerminal>();
    QVERIFY(m_line->isValid());
    qputenv(kPortVariable, m_line->slaveDevice().toLocal8Bit());
    m_messages = std::make_unique<MessageRecorder>();
    m_printer = std::make_unique<TStarPrinter>();
    m_printer->setComPortNr(kPort);
}

// The printer goes first, so its port closes while the terminal still exists. The variables are
// unset so that no test's device leaks into the next, including port 8, which
// portThatCannotBeOpened sets.
void TestStarPrinter::cleanup()
{
    m_printer.reset();
    m_messages.reset();
    m_line.reset();
    qunsetenv(kPortVariable);
    qunsetenv("VX_COMPORT_8");
}

// Waits for the initialisation bytes and then clears them. The default feed of 0 is what keeps the
// cleared count exact, since a feed would add bytes of its own.
void TestStarPrinter::startDocument(quint8 feed)
{
    m_printer->BeginDoc(feed);
    QVERIFY(m_printer->isPortOpen());
    QVERIFY(m_line->waitForBytes(kInit.size()));
    m_line->clearReceived();
}

void TestStarPrinter::beginDocSendsInitialisation_data()
{
    QTest::addColumn<int>("feed");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("BeginDoc(0)") << 0 << kInit;
    QTest::addRow("BeginDoc(1)") << 1 << bytes("{1B}@{1B}{1D}t{04}{1B}R{05}{1B}a{01}");
}

void TestStarPrinter::beginDocSendsInitialisation()
{
    QFETCH(int, feed);
    QFETCH(QByteArray, expected);

    m_printer->BeginDoc(quint8(feed));

    QVERIFY(m_printer->isPortOpen());
    QVERIFY(m_line->waitForBytes(expected.size()));
    // The extra 50 ms catches any bytes after the expected ones, which would make the comparison
    // fail.
    m_line->collectFor(50ms);
    QCOMPARE(m_line->received().toHex(' '), expected.toHex(' '));
    QVERIFY(m_messages->boxes().isEmpty());
}

void TestStarPrinter::printLineSendsPrinterBytes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    // The same '@' wrapping as the command writer's, now through the serial line.
    QTest::addRow("a@b") << QByteArray("a@b") << bytes("a{1B}R{04}@{1B}R{05}b{0D}{0A}");
    QTest::addRow("empty line") << QByteArray() << bytes("{0D}{0A}");
    QTest::addRow("a-ring") << ansi(u"å") << bytes("{86}{0D}{0A}");
}

void TestStarPrinter::printLineSendsPrinterBytes()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    startDocument();

    m_printer->PrintLine(line);

    QVERIFY(m_line->waitForBytes(expected.size()));
    m_line->collectFor(50ms);
    QCOMPARE(m_line->received().toHex(' '), expected.toHex(' '));
}

void TestStarPrinter::endDocFeedsPausesCutsAndCloses()
{
    startDocument();
    bool timerRan = false;
    // The timer fires during EndDoc's pause, which is only possible if EndDoc keeps the event loop
    // running.
    QTimer::singleShot(100ms, this, [&] { timerRan = true; });

    m_printer->EndDoc(5, true);

    QVERIFY(!m_printer->isPortOpen());
    QVERIFY2(timerRan, "the user interface must run during the pause");
    m_line->collectFor(50ms);
    // The feed of five lines comes first, at index 0, and the cut starts at index 3.
    const QByteArray expected = bytes("{1B}a{05}{1B}d{03}");
    QCOMPARE(m_line->received().toHex(' '), expected.toHex(' '));
    // The cut leaves only after the pause of at least one second.
    QVERIFY2(m_line->arrivalOf(0) < m_line->arrivalOf(3), "the feed goes before the pause");
    // Arrival times count from the clear in startDocument, so the cut comes at least 1000 ms after
    // the document began.
    QVERIFY2(m_line->arrivalOf(3) >= 1000, qPrintable(QString::number(m_line->arrivalOf(3))));
}

void TestStarPrinter::endDocWithoutFeedOrCut()
{
    startDocument();
    QElapsedTimer elapsed;
    elapsed.start();

    m_printer->EndDoc(0, false);

    // The pause of at least one second happens even with no feed and no cut.
    QVERIFY(elapsed.elapsed() >= 1000);
    QVERIFY(!m_printer->isPortOpen());
    m_line->collectFor(100ms);
    // With a feed of 0 and no cut, nothing at all is sent.
    QCOMPARE(m_line->received().toHex(' '), QByteArray());
}

void TestStarPrinter::comPortNr_data()
{
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<bool>("staysOpen");

    // Setting the same number keeps the open port. Any other number closes it.
    QTest::addRow("same number") << kPort << true;
    QTest::addRow("other number") << 3 << false;
}

void TestStarPrinter::comPortNr()
{
    QFETCH(int, portNumber);
    QFETCH(bool, staysOpen);
    startDocument();

    m_printer->setComPortNr(portNumber);

    QCOMPARE(m_printer->ComPortNr(), portNumber);
    QCOMPARE(m_printer->isPortOpen(), staysOpen);
}

void TestStarPrinter::deviceName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("portNumber");

    // The device name chooses the port number by its fourth character.
    QTest::addRow("COM7") << "COM7" << 7;
    QTest::addRow("COM3") << "COM3" << 3;
    // Five characters leave the number at 7 from before.
    QTest::addRow("COM12 has five characters") << "COM12" << kPort;
    // A fourth character that is not a digit gives port 1.
    QTest::addRow("COMX is port 1") << "COMX" << 1;
    QTest::addRow("empty") << "" << kPort;
    // Only the fourth character counts, so the "LPT" prefix is ignored.
    QTest::addRow("only the fourth character counts") << "LPT2" << 2;
}

void TestStarPrinter::deviceName()
{
    QFETCH(QString, name);
    QFETCH(int, portNumber);
    startDocument();

    m_printer->setDeviceName(name);

    QCOMPARE(m_printer->ComPortNr(), portNumber);
    QCOMPARE(m_printer->DeviceName(), QStringLiteral("COM%1").arg(portNumber));
    // Unlike setComPortNr, a change of port through the device name leaves the open port alone.
    QVERIFY2(m_printer->isPortOpen(), "a new device name does not close the port");
}

void TestStarPrinter::fontChangesAreSentOnce()
{
    startDocument();

    // Only the first of each pair of equal calls sends bytes.
    m_printer->setFontSize(2);
    m_printer->setFontSize(2);
    m_printer->setFontStyle(StarFontStyle::Bold);
    m_printer->setFontStyle(StarFontStyle::Bold);
    // Adding strike-out changes the style value, so all three emphasis commands go out again, the
    // same as for bold alone.
    m_printer->setFontStyle(StarFontStyle::Bold | StarFontStyle::StrikeOut);

    // Strike-out has no command of its own, but a change of it sends the three again.
    const QByteArray expected = bytes("{1B}W{02}{1B}h{02}"
                                      "{1B}E{1B}-0{1B}5"
                                      "{1B}E{1B}-0{1B}5");
    QVERIFY(m_line->waitForBytes(expected.size()));
    m_line->collectFor(50ms);
    QCOMPARE(m_line->received().toHex(' '), expected.toHex(' '));
    QCOMPARE(m_printer->FontSize(), quint8(2));
    QCOMPARE(m_printer->FontStyle(), StarFontStyle::Bold | StarFontStyle::StrikeOut);
}

void TestStarPrinter::fontHoldsAcrossDocuments()
{
    startDocument();
    m_printer->setFontSize(1);
    m_printer->setFontStyle(StarFontStyle::Underline);
    // EndDoc closes the port after its pause, and the clear below drops any bytes from the first
    // document.
    m_printer->EndDoc(0, false);
    m_line->clearReceived();

    m_printer->BeginDoc(1);

    // Initialising resets the printer's font; the remembered one is sent again after the feed.
    const QByteArray expected = kInit + bytes("{1B}a{01}{1B}W{01}{1B}h{01}{1B}F{1B}-1{1B}5");
    QVERIFY(m_line->waitForBytes(expected.size()));
    m_line->collectFor(50ms);
    QCOMPARE(m_line->received().toHex(' '), expected.toHex(' '));
}

void TestStarPrinter::portThatCannotBeOpened_data()
{
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<QByteArray>("device");

    // A path that does not exist.
    QTest::addRow("no such device") << 8 << QByteArray("/nonexistent/ttyS7");
    // A device that opens but is not a serial line must be refused too.
    QTest::addRow("not a serial line") << 8 << QByteArray("/dev/null");
    // Port 0 gets no variable, so it fails without any device behind it.
    QTest::addRow("port 0") << 0 << QByteArray();
}

void TestStarPrinter::portThatCannotBeOpened()
{
    QFETCH(int, portNumber);
    QFETCH(QByteArray, device);
    if (!device.isEmpty())
        qputenv("VX_COMPORT_8", device);
    // Port 7 is opened first, so the failing BeginDoc follows an open port being closed by the
    // change of number.
    startDocument();

    m_printer->setComPortNr(portNumber);
    m_printer->BeginDoc(1);

    QVERIFY(!m_printer->isPortOpen());
    // One plain box naming the port number, and BeginDoc itself does not throw.
    QCOMPARE(m_messages->boxes().size(), 1);
    QCOMPARE(m_messages->boxes().first().kind, MessageKind::Plain);
    QCOMPARE(m_messages->lastText(),
             QStringLiteral("Det gick inte att öppna COM-portnummer: %1").arg(portNumber));
    // After a failed open, every write raises a SuiteError instead of being dropped silently.
    QVERIFY_THROWS_EXCEPTION(SuiteError, m_printer->PrintLine("text"));
    QVERIFY_THROWS_EXCEPTION(SuiteError, m_printer->SendCommand("text"));
    m_line->collectFor(50ms);
    QCOMPARE(m_line->received().toHex(' '), QByteArray());
}

void TestStarPrinter::lineFailuresAreReported_data()
{
    QTest::addColumn<bool>("pulled");
    QTest::addColumn<QString>("expectedError");

    // Nobody reads the line: the bytes never leave, and EndDoc must not wait for ever.
    QTest::addRow("line stalls") << false << "COM7: Porten har inte skickat klart efter";
    // The other end goes away: the port's own error reaches the caller.
    QTest::addRow("line pulled") << true << "COM7: Input/output error";
}

void TestStarPrinter::lineFailuresAreReported()
{
    QFETCH(bool, pulled);
    QFETCH(QString, expectedError);
    if (!pulled) {
        // Filled before BeginDoc, so even the initialisation bytes cannot leave the port.
        m_line->stopReading();
        QVERIFY(m_line->fillBuffer() > 0);
    }
    m_printer->BeginDoc(1);
    QVERIFY(m_printer->isPortOpen());
    // Hung up after the port opened, so the open succeeds and only the writes fail.
    if (pulled)
        m_line->hangUp();

    // The error may come from PrintLine or from EndDoc, and either one passes.
    try {
        m_printer->PrintLine("a line the printer never gets");
        m_printer->EndDoc(5, true);
        QFAIL("a line that cannot send must be reported");
    } catch (const SuiteError &error) {
        QVERIFY2(error.message().startsWith(expectedError), qPrintable(error.message()));
    }
    // Either failure leaves the port closed.
    QVERIFY(!m_printer->isPortOpen());
}

void TestStarPrinter::delayKeepsEventsRunning()
{
    bool timerRan = false;
    QTimer::singleShot(20ms, this, [&] { timerRan = true; });
    QElapsedTimer elapsed;
    elapsed.start();

    // Delay takes at least the given milliseconds and processes events meanwhile, so the 20 ms
    // timer runs.
    m_printer->Delay(200);

    QVERIFY(elapsed.elapsed() >= 200);
    QVERIFY(timerRan);
}

void TestStarPrinter::fullTimeCard()
{
    const QList<QByteArray> lines = {
            ansi(u"Vårdcentralen Åsen"),
            ansi(u"Storgatan 12, 123 45 Åby"),
            ansi(u"Tel 012-345 67 89"),
            ansi(u""),
            ansi(u"Din bokade tid"),
            ansi(u"Tidbok: Dr Örjan Ek"),
            ansi(u""),
            ansi(u"Avbokning: reception@asen.se"),
            ansi(u"eller 012-345 67 00"),
            ansi(u""),
            ansi(u"Åsa Ärlemark"),
            ansi(u""),
            ansi(u"Tid:"),
            ansi(u"Måndag den 27 augusti 2012 kl: 08:30"),
            ansi(u""),
            ansi(u"Kom 10 minuter före."),
            ansi(u"Ta med legitimation."),
            ansi(u""),
            ansi(u"Välkommen!"),
            ansi(u""),
    };
    // The document's bytes in order: the initialisation and a feed of 1, each line converted to
    // the OEM page with CR LF, the '@' of the address wrapped, and at the end a feed of five and
    // the cut.
    const QByteArray expected = bytes("{1B}@{1B}{1D}t{04}{1B}R{05}{1B}a{01}"
                                      "V{86}rdcentralen {8F}sen{0D}{0A}"
                                      "Storgatan 12, 123 45 {8F}by{0D}{0A}"
                                      "Tel 012-345 67 89{0D}{0A}"
                                      "{0D}{0A}"
                                      "Din bokade tid{0D}{0A}"
                                      "Tidbok: Dr {99}rjan Ek{0D}{0A}"
                                      "{0D}{0A}"
                                      "Avbokning: reception{1B}R{04}@{1B}R{05}asen.se{0D}{0A}"
                                      "eller 012-345 67 00{0D}{0A}"
                                      "{0D}{0A}"
                                      "{8F}sa {8E}rlemark{0D}{0A}"
                                      "{0D}{0A}"
                                      "Tid:{0D}{0A}"
                                      "M{86}ndag den 27 augusti 2012 kl: 08:30{0D}{0A}"
                                      "{0D}{0A}"
                                      "Kom 10 minuter f{94}re.{0D}{0A}"
                                      "Ta med legitimation.{0D}{0A}"
                                      "{0D}{0A}"
                                      "V{84}lkommen!{0D}{0A}"
                                      "{0D}{0A}"
                                      "{1B}a{05}{1B}d{03}");

    m_printer->BeginDoc(1);
    for (const QByteArray &line : lines)
        m_printer->PrintLine(line);
    m_printer->EndDoc(5, true);

    QVERIFY(!m_printer->isPortOpen());
    // The port is already closed, but the bytes written before are still collected at the master.
    QVERIFY(m_line->waitForBytes(expected.size()));
    m_line->collectFor(50ms);
    QCOMPARE(m_line->received().toHex(' '), expected.toHex(' '));
    QVERIFY(m_messages->boxes().isEmpty());
}

QTEST_GUILESS_MAIN(TestStarPrinter)
#include "test_star_printer.moc"
