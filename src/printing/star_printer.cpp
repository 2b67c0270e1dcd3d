#include "printing/star_printer.h"

#include "core/event_wait.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "platform/serial_ports.h"

#include <QCoreApplication>

namespace {

constexpr qint32 kBaudRate = 9600;
constexpr qint64 kBitsPerByte = 10; // start bit, eight data bits, stop bit
constexpr qint64 kInputBufferBytes = 4096;
constexpr std::chrono::milliseconds kDrainMargin{2000};
constexpr int kPauseBeforeCutMs = 1000;

} // namespace

TStarPrinter::TStarPrinter()
{
    configurePort();
}

TStarPrinter::~TStarPrinter()
{
    closePort();
}

// 9600 8N1 without flow control; the port opens only for a document. Output is queued by the
// port object without a fixed bound, above the driver's own buffer.
void TStarPrinter::configurePort()
{
    m_port.setBaudRate(kBaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(kInputBufferBytes);
}

void TStarPrinter::setComPortNr(int portNumber)
{
    if (portNumber == m_portNumber)
        return;
    closePort();
    m_portNumber = portNumber;
}

QString TStarPrinter::DeviceName() const
{
    return QStringLiteral("COM") + QString::number(m_portNumber);
}

void TStarPrinter::setDeviceName(const QString &name)
{
    if (name.size() != 4)
        return;
    const char16_t digit = name.at(3).unicode();
    // Unlike ComPortNr, an open port stays open on its device until the next document.
    m_portNumber = digit >= u'0' && digit <= u'9' ? digit - u'0' : 1;
}

void TStarPrinter::setFontSize(quint8 size)
{
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    raisePortFailure();
    m_writer.setCharacterExpansion(size);
}

void TStarPrinter::setFontStyle(StarFontStyles style)
{
    if (style == m_fontStyle)
        return;
    m_fontStyle = style;
    raisePortFailure();
    m_writer.setEmphasis(style);
}

void TStarPrinter::BeginDoc(quint8 iCount)
{
    closePort();
    if (!openPort()) {
        ShowPlainMessage(QStringLiteral("Det gick inte att öppna COM-portnummer: ")
                                 + QString::number(m_portNumber),
                         QCoreApplication::applicationName(),
                         MessageKind::Plain,
                         ForStaff{Attention::kPrinterMissing});
        return;
    }
    m_writer.beginDocument(iCount);
    restoreFontAfterReset();
}

// Initialising the printer resets its character size and emphasis; the remembered ones hold
// for the whole process, so a document that started with them gets them again.
void TStarPrinter::restoreFontAfterReset()
{
    if (m_fontSize != 0)
        m_writer.setCharacterExpansion(m_fontSize);
    if (m_fontStyle != StarFontStyles())
        m_writer.setEmphasis(m_fontStyle);
}

void TStarPrinter::PrintString(QByteArrayView iStr)
{
    raisePortFailure();
    m_writer.printString(iStr);
}

void TStarPrinter::PrintLine(QByteArrayView iLine)
{
    raisePortFailure();
    m_writer.printLine(iLine);
}

void TStarPrinter::SendCommand(QByteArrayView iStr)
{
    raisePortFailure();
    m_writer.sendCommand(iStr);
}

void TStarPrinter::EndDoc(quint8 iCount, bool iCut)
{
    raisePortFailure();
    m_writer.feedLines(iCount);
    Delay(kPauseBeforeCutMs);
    if (iCut) {
        raisePortFailure();
        m_writer.cut();
    }
    waitUntilSent();
    closePort();
}

void TStarPrinter::Delay(int mSecs)
{
    waitWithEvents(QDeadlineTimer(std::max(mSecs, 0), Qt::PreciseTimer));
}

std::chrono::milliseconds TStarPrinter::drainTimeLimit(qint64 pendingBytes)
{
    const qint64 bits = std::max<qint64>(pendingBytes, 0) * kBitsPerByte;
    const std::chrono::milliseconds lineTime{(bits * 1000 + kBaudRate - 1) / kBaudRate};
    return 2 * lineTime + kDrainMargin;
}

bool TStarPrinter::openPort()
{
    m_port.setPortName(platform::serialPortDevice(m_portNumber));
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    // Modem lines on where the device has them (a pseudo-terminal has none).
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
    return true;
}

void TStarPrinter::closePort()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

qint64 TStarPrinter::pendingBytes() const
{
    if (!m_port.isOpen())
        return 0;
    // QSerialPort::Handle is a descriptor or a HANDLE, depending on the system.
    return m_port.bytesToWrite() + platform::serialDriverPendingBytes(qintptr(m_port.handle()));
}

// Without flow control the bytes leave at line speed whether or not a printer takes them, so
// only a broken port stops draining; it is closed and reported like any other port failure.
void TStarPrinter::waitUntilSent()
{
    if (!m_port.isOpen())
        return;
    const std::chrono::milliseconds limit = drainTimeLimit(pendingBytes());
    const bool sent = waitWithEventsUntil(
            [this] { return pendingBytes() == 0 || m_port.error() != QSerialPort::NoError; },
            QDeadlineTimer(limit));
    raisePortFailure();
    if (!sent) {
        closePort();
        throw SuiteError(DeviceName() + QStringLiteral(": ")
                         + Translate(QStringLiteral("Porten har inte skickat klart efter"))
                         + QLatin1Char(' ') + QString::number((limit.count() + 999) / 1000)
                         + QStringLiteral(" s"));
    }
}

// A failure the port reported while sending in the background: the port is closed and the
// error goes to the caller.
void TStarPrinter::raisePortFailure()
{
    if (m_port.error() == QSerialPort::NoError)
        return;
    const QString detail = m_port.errorString();
    closePort();
    throw SuiteError(DeviceName() + QStringLiteral(": ") + detail);
}

TStarPrinter &StarPrinter()
{
    static TStarPrinter printer;
    // A document left open by a failed print is closed while the event system still runs.
    static const bool closesWithApplication = [] {
        qAddPostRoutine([] { printer.closePort(); });
        return true;
    }();
    Q_UNUSED(closesWithApplication);
    return printer;
}
