#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>

class QIODevice;

// Character emphasis of the receipt printer; strike-out has no command of its own.
enum class StarFontStyle : quint8 { Bold = 0x1, Italic = 0x2, Underline = 0x4, StrikeOut = 0x8 };
Q_DECLARE_FLAGS(StarFontStyles, StarFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(StarFontStyles)

// The byte stream of a Star receipt printer in line mode, written to any device: the serial port
// in the kiosk, a buffer in tests. Texts arrive as 8-bit text in the ANSI code page and leave in
// the workstation's OEM code page. Every write raises SuiteError when the device is not open or
// does not take the bytes.
class StarCommandWriter
{
public:
    explicit StarCommandWriter(QIODevice *device);

    // Initialise, select code table 4 and international character set 5, then feed
    // feedCount lines when it is above 0.
    void beginDocument(quint8 feedCount);
    // Feeds count lines; nothing for 0.
    void feedLines(quint8 count);
    // Feeds to the cutter and cuts.
    void cut();
    // Width and height expansion.
    void setCharacterExpansion(quint8 size);
    void setEmphasis(StarFontStyles style);

    // The text with every "@" sent through international character set 4, in the OEM code page,
    // up to its first zero byte.
    void printString(QByteArrayView ansiText);
    // printString, then CR LF. The line always ends, even when a zero byte cuts the text short.
    void printLine(QByteArrayView ansiText);
    // A command sequence of the caller: code-page conversion and zero end, no at-sign escape.
    void sendCommand(QByteArrayView ansiBytes);

    // What printString sends for a text.
    static QByteArray encodeText(QByteArrayView ansiText);
    // What sendCommand sends for a command sequence.
    static QByteArray encodeCommand(QByteArrayView ansiBytes);

private:
    void put(const QByteArray &bytes);

    QIODevice *m_device;
};
