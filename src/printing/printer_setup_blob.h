#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A stored printer set-up (PRINTERSETTINGS.SKRIVARDATA): the printer driver's device mode in its
// Unicode form with the driver's private bytes, then a 1016-byte trailer with four page margins,
// the format tag "VERSION:02" and the printer's name in the ANSI code page. Set-ups written
// before the tag existed hold the ANSI form of the device mode; it is widened when read.

// The public fields of a device mode the kiosk applies to its printer; the rest of the block is
// kept as it was stored.
struct DeviceModeFields
{
    // Which of the fields below the driver filled in.
    enum : quint32 {
        Orientation = 0x1,
        PaperSize = 0x2,
        PaperLength = 0x4,
        PaperWidth = 0x8,
        Copies = 0x100,
        Duplex = 0x1000,
        FormName = 0x10000,
    };
    QString deviceName;
    quint32 fields = 0;
    qint16 orientation = 1; // 1 portrait, 2 landscape
    qint16 paperSize = 0;   // the platform's paper number (9 is A4)
    qint16 paperLength = 0; // tenths of a millimetre
    qint16 paperWidth = 0;
    qint16 copies = 1;
    qint16 duplex = 1; // 1 one-sided, 2 long edge, 3 short edge
    QString formName;
};

struct PrinterSetupBlob
{
    static constexpr int kTrailerSize = 1016;
    static constexpr int kDeviceModeWSize = 220;
    static constexpr int kDeviceModeASize = 156;

    qint32 marginLeft = 0;
    qint32 marginRight = 0;
    qint32 marginTop = 0;
    qint32 marginBottom = 0;
    QString tag;
    QString printerName;
    // The Unicode device mode with the driver's private bytes, widened when stored in ANSI form.
    QByteArray deviceMode;

    bool hasVersionTag() const { return tag.contains(QStringLiteral("VERSION:")); }
    DeviceModeFields fields() const;
};

// A name or tag of a set-up as it is compared: blanks and control characters off both ends.
QString TrimmedSetupText(const QString &text);

// Reads a stored set-up. A blob shorter than its trailer, or whose device mode's size fields
// claim more bytes than it holds, is damaged: nullopt with the reason in *error. Nothing outside
// the blob is ever read.
std::optional<PrinterSetupBlob> ReadPrinterSetupBlob(const QByteArray &blob, QString *error);

// The Unicode device mode block for the fields given (no driver-private bytes).
QByteArray WriteDeviceMode(const DeviceModeFields &fields);
// The Unicode form of an ANSI device mode: names widened, size grown by 64, private bytes kept.
// Empty when the ANSI block is damaged.
QByteArray WidenDeviceMode(const QByteArray &ansiDeviceMode);
// A stored set-up in the current format: device mode, margins, "VERSION:02", printer name.
QByteArray WritePrinterSetupBlob(const QByteArray &deviceMode,
                                 qint32 left,
                                 qint32 right,
                                 qint32 top,
                                 qint32 bottom,
                                 const QString &printerName);
