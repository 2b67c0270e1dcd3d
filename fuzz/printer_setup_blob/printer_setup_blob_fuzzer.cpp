// Feeds arbitrary bytes as a stored printer set-up (PRINTERSETTINGS.SKRIVARDATA) and checks what
// the time card relies on: a damaged set-up is refused and nothing outside it is read, a set-up
// written again reads back the same, and the fields of a device mode read back as written.
#include "common/fuzz_support.h"

#include "platform/codepages.h"
#include "printing/printer_setup_blob.h"

#include <QtEndian>

namespace {

QString describe(const DeviceModeFields &f)
{
    return QStringList{f.deviceName,
                       QString::number(f.fields),
                       QString::number(f.orientation),
                       QString::number(f.paperSize),
                       QString::number(f.paperLength),
                       QString::number(f.paperWidth),
                       QString::number(f.copies),
                       QString::number(f.duplex),
                       f.formName}
            .join(QLatin1Char('|'));
}

QString describe(const PrinterSetupBlob &b)
{
    return QStringList{QString::number(b.marginLeft),
                       QString::number(b.marginRight),
                       QString::number(b.marginTop),
                       QString::number(b.marginBottom),
                       b.printerName,
                       QString::fromLatin1(b.deviceMode.toHex())}
            .join(QLatin1Char('|'));
}

// A name the trailer can carry as it is: what the ANSI code page holds, within the field.
bool carriedWhole(const QString &name)
{
    const QByteArray ansi = platform::toAnsi(name);
    return ansi.size() < 255 && platform::fromAnsi(ansi) == name && !ansi.contains('\0');
}

void checkStoredSetup(const QByteArray &blob)
{
    QString error;
    const std::optional<PrinterSetupBlob> setup = ReadPrinterSetupBlob(blob, &error);
    if (!setup) {
        Fuzz::check(!error.isEmpty(), "a set-up refused without a reason");
        return;
    }
    const DeviceModeFields fields = setup->fields();
    if (!carriedWhole(setup->printerName))
        return;
    const QByteArray again = WritePrinterSetupBlob(setup->deviceMode,
                                                   setup->marginLeft,
                                                   setup->marginRight,
                                                   setup->marginTop,
                                                   setup->marginBottom,
                                                   setup->printerName);
    const std::optional<PrinterSetupBlob> reread = ReadPrinterSetupBlob(again, &error);
    Fuzz::check(reread.has_value(), "a set-up written again is refused", QString(), error);
    Fuzz::check(describe(*reread) == describe(*setup),
                "a set-up written again reads back changed",
                describe(*setup),
                describe(*reread));
    Fuzz::check(describe(reread->fields()) == describe(fields),
                "a device mode written again reads back changed",
                describe(fields),
                describe(reread->fields()));
}

// Fields up to the first zero character and within the 32 characters of a name field.
QString nameField(QByteArrayView bytes)
{
    QString name = QString::fromUtf8(bytes).left(31);
    const qsizetype zero = name.indexOf(QChar(0));
    return zero < 0 ? name : name.left(zero);
}

void checkWrittenFields(QByteArrayView bytes)
{
    Fuzz::Input parts(bytes);
    DeviceModeFields fields;
    fields.deviceName = nameField(parts.part());
    fields.formName = nameField(parts.part());
    const auto number = [&parts] { return qint16(parts.byte() | (parts.byte() << 8)); };
    fields.fields = quint32(number()) | DeviceModeFields::Orientation;
    fields.orientation = number();
    fields.paperSize = number();
    fields.paperLength = number();
    fields.paperWidth = number();
    fields.copies = number();
    fields.duplex = number();
    const QString printer = QString::fromUtf8(parts.rest()).trimmed();
    const QByteArray blob = WritePrinterSetupBlob(WriteDeviceMode(fields), 1, 2, 3, 4, printer);
    QString error;
    const std::optional<PrinterSetupBlob> setup = ReadPrinterSetupBlob(blob, &error);
    Fuzz::check(setup.has_value(), "a set-up just written is refused", QString(), error);
    Fuzz::check(describe(setup->fields()) == describe(fields),
                "the fields of a device mode read back changed",
                describe(fields),
                describe(setup->fields()));
}

void printerSetupBlobTarget(QByteArrayView input)
{
    checkStoredSetup(input.toByteArray());
    checkWrittenFields(input);
    // The same bytes as a device mode in either form, behind a trailer of this format and of
    // the older one.
    const QByteArray tagged = WritePrinterSetupBlob(input.toByteArray(), 0, 0, 0, 0, {});
    checkStoredSetup(tagged);
    QByteArray untagged = tagged;
    untagged.replace(
            untagged.size() - PrinterSetupBlob::kTrailerSize + 16, 10, QByteArray(10, '\0'));
    checkStoredSetup(untagged);
}

} // namespace

NUVO_FUZZ_TARGET("printer_setup_blob", printerSetupBlobTarget)
