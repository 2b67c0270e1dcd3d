/*
 * Reads and writes a stored printer set-up: a Windows device mode followed by a fixed-size trailer
 * with four margins, a version tag and the printer name. ReadPrinterSetupBlob splits the trailer
 * off the end, keeps a tagged device mode once its declared sizes fit, and passes an untagged one
 * to WidenDeviceMode, which turns the ANSI layout into the Unicode one. fields() reads the common
 * settings from the Unicode form; WriteDeviceMode and WritePrinterSetupBlob build the same layouts
 * back, little-endian throughout.
 */
#include "printing/printer_setup_blob.h"

#include "platform/codepages.h"

#include <QtEndian>

#include <algorithm>

namespace {

// Byte offsets of the Unicode device mode's fields; the ANSI form has the same fields with
// 32-byte names, so everything between the names sits 32 bytes earlier and everything after
// the form name 64 bytes earlier.
constexpr int kNameChars = 32;
constexpr int kWideDeviceName = 0;
constexpr int kWideSize = 68;
constexpr int kWideDriverExtra = 70;
constexpr int kWideFields = 72;
constexpr int kWideOrientation = 76;
constexpr int kWidePaperSize = 78;
constexpr int kWidePaperLength = 80;
constexpr int kWidePaperWidth = 82;
constexpr int kWideCopies = 86;
constexpr int kWideDuplex = 94;
constexpr int kWideFormName = 102;
constexpr int kWidePublicHead = 76; // name, versions, sizes, fields: what every device mode has

constexpr int kAnsiSize = 36;
constexpr int kAnsiDriverExtra = 38;
constexpr int kAnsiFormName = 70;
constexpr int kAnsiPublicHead = 44;
// Two 32-character names each grow by 32 bytes from ANSI to Unicode: 2 × 32 = 64.
constexpr int kWidening = 64;

// Offsets inside the trailer: the margins take its first 16 bytes, the tag follows at 16 and the
// printer name sits at 761.
constexpr int kTrailerTag = 16;
constexpr int kTagSize = 10;
constexpr int kTrailerName = 761;
constexpr int kNameField = 255;

template<typename T>
T readAt(const QByteArray &bytes, int offset)
{
    // No bounds check here: every caller makes sure offset plus the value's size lies inside
    // bytes.
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

template<typename T>
void writeAt(QByteArray &bytes, int offset, T value)
{
    qToLittleEndian<T>(value, bytes.data() + offset);
}

QString zeroEndedAnsi(const QByteArray &bytes, int offset, int size)
{
    const QByteArray field = bytes.mid(offset, size);
    // A field with no zero byte is taken whole.
    const qsizetype end = field.indexOf('\0');
    return platform::fromAnsi(end < 0 ? field : field.left(end));
}

QString zeroEndedWide(const QByteArray &bytes, int offset, int chars)
{
    QString text;
    // Stops at a zero unit, after chars units, or where fewer than two bytes remain.
    for (int i = 0; i < chars && offset + 2 * i + 2 <= bytes.size(); ++i) {
        const char16_t c = readAt<quint16>(bytes, offset + 2 * i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

void writeWide(QByteArray &bytes, int offset, const QString &text)
{
    // At most 31 units are written and nothing after them, so the terminator comes from the buffer
    // being zero-filled, as every caller's buffer is.
    const QString cut = text.left(kNameChars - 1);
    for (int i = 0; i < cut.size(); ++i)
        writeAt<quint16>(bytes, offset + 2 * i, cut.at(i).unicode());
}

} // namespace

QString TrimmedSetupText(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Every character at or below a space, control characters included, counts as blank: " A\t"
    // gives A.
    while (start < end && text.at(start) <= QLatin1Char(' '))
        ++start;
    while (end > start && text.at(end - 1) <= QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}

DeviceModeFields PrinterSetupBlob::fields() const
{
    DeviceModeFields result;
    // The size is the driver's declared public size read at kWideSize, or 0 when the buffer is too
    // short to hold the common head.
    const int size
            = deviceMode.size() >= kWidePublicHead ? readAt<quint16>(deviceMode, kWideSize) : 0;
    // Only what lies inside the public part the driver declared is read.
    const auto has = [&](int offset, int bytes) {
        return offset + bytes <= size && offset + bytes <= deviceMode.size();
    };
    // Without the fields word nothing is read and the result keeps the values DeviceModeFields
    // starts with.
    if (!has(kWideFields, 4))
        return result;
    result.deviceName = zeroEndedWide(deviceMode, kWideDeviceName, kNameChars);
    result.fields = readAt<quint32>(deviceMode, kWideFields);
    const auto readShort = [&](int offset, qint16 fallback) {
        return has(offset, 2) ? readAt<qint16>(deviceMode, offset) : fallback;
    };
    // A setting outside the declared size takes its fallback: 1 for orientation, copies and
    // duplex, 0 for the paper values.
    result.orientation = readShort(kWideOrientation, 1);
    result.paperSize = readShort(kWidePaperSize, 0);
    result.paperLength = readShort(kWidePaperLength, 0);
    result.paperWidth = readShort(kWidePaperWidth, 0);
    result.copies = readShort(kWideCopies, 1);
    result.duplex = readShort(kWideDuplex, 1);
    if (has(kWideFormName, 2 * kNameChars))
        result.formName = zeroEndedWide(deviceMode, kWideFormName, kNameChars);
    return result;
}

QByteArray WidenDeviceMode(const QByteArray &ansi)
{
    if (ansi.size() < kAnsiPublicHead)
        return QByteArray();
    const int size = readAt<quint16>(ansi, kAnsiSize);
    const int extra = readAt<quint16>(ansi, kAnsiDriverExtra);
    // The declared public size must cover the head and, with the driver's extra bytes, fit in the
    // input.
    if (size < kAnsiPublicHead || size + extra > ansi.size())
        return QByteArray();

    // Example: size 156 and extra 20 give 156 + 64 + 20 = 240 bytes.
    QByteArray wide(size + kWidening + extra, '\0');
    writeWide(wide, kWideDeviceName, zeroEndedAnsi(ansi, 0, kNameChars));
    // Versions, sizes, fields and the settings up to the form name move by the name's growth.
    const int middle = std::min(size, kAnsiFormName) - kNameChars;
    std::copy_n(ansi.constData() + kNameChars, middle, wide.data() + 2 * kNameChars);
    // The form name and what follows are converted only when the whole ANSI form name lies inside
    // size.
    if (size >= kAnsiFormName + kNameChars) {
        writeWide(wide, kWideFormName, zeroEndedAnsi(ansi, kAnsiFormName, kNameChars));
        // Bytes after the ANSI form name land 64 bytes further on, right after the wide form name.
        const int tail = size - (kAnsiFormName + kNameChars);
        std::copy_n(ansi.constData() + kAnsiFormName + kNameChars,
                    tail,
                    wide.data() + kWideFormName + 2 * kNameChars);
    }
    writeAt<quint16>(wide, kWideSize, quint16(size + kWidening));
    // The driver's extra bytes follow the widened public part unchanged.
    std::copy_n(ansi.constData() + size, extra, wide.data() + size + kWidening);
    return wide;
}

std::optional<PrinterSetupBlob> ReadPrinterSetupBlob(const QByteArray &blob, QString *error)
{
    const auto damaged = [&](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (blob.size() < PrinterSetupBlob::kTrailerSize)
        return damaged(
                QStringLiteral(
                        "The stored printer set-up is %1 bytes, shorter than its %2-byte trailer.")
                        .arg(blob.size())
                        .arg(PrinterSetupBlob::kTrailerSize));

    PrinterSetupBlob setup;
    // The trailer is taken from the end, so the device mode is whatever comes before it.
    const int trailer = int(blob.size()) - PrinterSetupBlob::kTrailerSize;
    setup.marginLeft = readAt<qint32>(blob, trailer);
    setup.marginRight = readAt<qint32>(blob, trailer + 4);
    setup.marginTop = readAt<qint32>(blob, trailer + 8);
    setup.marginBottom = readAt<qint32>(blob, trailer + 12);
    setup.tag = TrimmedSetupText(zeroEndedAnsi(blob, trailer + kTrailerTag, kTagSize));
    setup.printerName = TrimmedSetupText(zeroEndedAnsi(blob, trailer + kTrailerName, kNameField));

    const QByteArray deviceMode = blob.left(trailer);
    // A tagged blob already holds the Unicode form; its declared public and extra sizes must fit
    // in what is stored.
    if (setup.hasVersionTag()) {
        if (deviceMode.size() < kWidePublicHead)
            return damaged(QStringLiteral("The stored printer set-up holds no device mode."));
        const int declared = readAt<quint16>(deviceMode, kWideSize)
                             + readAt<quint16>(deviceMode, kWideDriverExtra);
        if (declared > deviceMode.size())
            return damaged(QStringLiteral("The stored device mode claims %1 bytes but holds %2.")
                                   .arg(declared)
                                   .arg(deviceMode.size()));
        setup.deviceMode = deviceMode;
    } else {
        // An untagged blob holds the ANSI form and is widened; an empty result means it failed the
        // size checks.
        setup.deviceMode = WidenDeviceMode(deviceMode);
        if (setup.deviceMode.isEmpty())
            return damaged(QStringLiteral("The stored device mode (older format) is damaged."));
    }
    return setup;
}

QByteArray WriteDeviceMode(const DeviceModeFields &fields)
{
    // Zero-filled, so unset fields and the name terminators are zero.
    QByteArray mode(PrinterSetupBlob::kDeviceModeWSize, '\0');
    writeWide(mode, kWideDeviceName, fields.deviceName);
    writeAt<quint16>(mode, 64, 0x0401); // the structure's version
    writeAt<quint16>(mode, kWideSize, PrinterSetupBlob::kDeviceModeWSize);
    writeAt<quint16>(mode, kWideDriverExtra, 0);
    writeAt<quint32>(mode, kWideFields, fields.fields);
    writeAt<qint16>(mode, kWideOrientation, fields.orientation);
    writeAt<qint16>(mode, kWidePaperSize, fields.paperSize);
    writeAt<qint16>(mode, kWidePaperLength, fields.paperLength);
    writeAt<qint16>(mode, kWidePaperWidth, fields.paperWidth);
    writeAt<qint16>(mode, kWideCopies, fields.copies);
    writeAt<qint16>(mode, kWideDuplex, fields.duplex);
    writeWide(mode, kWideFormName, fields.formName);
    return mode;
}

QByteArray WritePrinterSetupBlob(const QByteArray &deviceMode,
                                 qint32 left,
                                 qint32 right,
                                 qint32 top,
                                 qint32 bottom,
                                 const QString &printerName)
{
    QByteArray trailer(PrinterSetupBlob::kTrailerSize, '\0');
    writeAt<qint32>(trailer, 0, left);
    writeAt<qint32>(trailer, 4, right);
    writeAt<qint32>(trailer, 8, top);
    writeAt<qint32>(trailer, 12, bottom);
    const QByteArray tag("VERSION:02");
    std::copy_n(tag.constData(), kTagSize, trailer.data() + kTrailerTag);
    // Cut one byte short of the 255-byte field so the zero-filled trailer keeps a terminator in
    // it.
    const QByteArray name = platform::toAnsi(printerName).left(kNameField - 1);
    std::copy_n(name.constData(), name.size(), trailer.data() + kTrailerName);
    return deviceMode + trailer;
}
