#pragma once

#include "printing/star_command_writer.h"

#include <QByteArrayView>
#include <QSerialPort>
#include <QString>

#include <chrono>

// The Star receipt printer on a serial port. A document is BeginDoc, any number of PrintLine /
// PrintString / SendCommand, and EndDoc; the port is open only in between. Texts are 8-bit text in
// the ANSI code page. Sending raises SuiteError when the port is not open or fails.
class TStarPrinter
{
public:
    TStarPrinter();
    ~TStarPrinter();
    TStarPrinter(const TStarPrinter &) = delete;
    TStarPrinter &operator=(const TStarPrinter &) = delete;

    // Serial port number, 1 for COM1. Another number closes an open port.
    int ComPortNr() const { return m_portNumber; }
    void setComPortNr(int portNumber);

    // "COM" and the port number. Only a four-character name (COM3) is taken: its last character
    // is the digit of the port; a non-digit gives port 1. The port is not closed for it.
    QString DeviceName() const;
    void setDeviceName(const QString &name);

    // Character expansion and emphasis; a change is sent to the printer at once.
    quint8 FontSize() const { return m_fontSize; }
    void setFontSize(quint8 size);
    StarFontStyles FontStyle() const { return m_fontStyle; }
    void setFontStyle(StarFontStyles style);

    // Opens the port and initialises the printer, then feeds iCount lines. A port that cannot be
    // opened gets a message box and nothing is sent.
    void BeginDoc(quint8 iCount);
    void PrintString(QByteArrayView iStr);
    void PrintLine(QByteArrayView iLine);
    // Feeds iCount lines, pauses a second, cuts when asked, waits until the port has sent
    // everything and closes it. A port that stops sending is given up on and reported.
    void EndDoc(quint8 iCount, bool iCut);
    void SendCommand(QByteArrayView iStr);
    // Waits at least mSecs milliseconds while the user interface keeps running.
    void Delay(int mSecs);

    bool isPortOpen() const { return m_port.isOpen(); }

private:
    friend TStarPrinter &StarPrinter();

    // How long EndDoc waits for bytes to leave the port: twice their time on the line, and a
    // margin.
    static std::chrono::milliseconds drainTimeLimit(qint64 pendingBytes);

    bool openPort();
    void closePort();
    void configurePort();
    qint64 pendingBytes() const;
    void waitUntilSent();
    void raisePortFailure();
    void restoreFontAfterReset();

    QSerialPort m_port;
    StarCommandWriter m_writer{&m_port};
    int m_portNumber = 1;
    quint8 m_fontSize = 0;
    StarFontStyles m_fontStyle;
};

// The process-wide printer.
TStarPrinter &StarPrinter();
