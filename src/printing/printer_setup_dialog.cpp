/*
 * Loads and stores the printer set-ups of the PRINTERSETTINGS table and turns them into the state
 * of one QPrinter that is made on first use. LoadPrinterSettingsFromDB reads a row inside a read
 * transaction and hands its blob to ApplyPrinterSetup. That method parses the blob, copies the
 * margins and checks the stored name against the installed printers. Through selectPrinter and
 * makeCurrent it then points the printer at the match and applies the device-mode fields. Writing
 * runs the other way: DeviceModeOf reads the QPrinter back into fields, CurrentPrinterSetup packs
 * them with the margins, and StorePrinterSetup replaces the row in a write transaction of its own.
 */
#include "printing/printer_setup_dialog.h"

#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/default_query.h"
#include "database/read_transaction.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QPageSize>
#include <QPrinterInfo>
#include <QSqlDatabase>

namespace {

const QString kTable = QStringLiteral("PRINTERSETTINGS");
constexpr int kDeviceNameLimit = 30;

// Whether the appointment-book database has the set-up table; asked of the driver, so it works
// the same on every database.
bool hasSetupTable(SqlConnection &connection)
{
    const QStringList tables = connection.tables();
    return std::any_of(tables.cbegin(), tables.cend(), [](const QString &table) {
        // The comparison ignores case, so a database that reports its table names in lower case
        // still counts as having the table.
        return table.compare(kTable, Qt::CaseInsensitive) == 0;
    });
}

// A user path with "%" is a LIKE pattern. "!" escapes, so a backslash stays a backslash on
// every database (PostgreSQL would take it as its escape otherwise).
QString userPathCondition(const QString &userpath)
{
    return userpath.contains(QLatin1Char('%'))
                   ? QStringLiteral("UPPER(USERPATH) LIKE UPPER(:userpath) ESCAPE '!'")
                   : QStringLiteral("UPPER(USERPATH) = UPPER(:userpath)");
}

QString userPathValue(const QString &userpath)
{
    // Without a "%" the path is compared with "=", where "!" and "_" mean nothing special, so it
    // goes through unchanged.
    if (!userpath.contains(QLatin1Char('%')))
        return userpath;
    QString pattern = userpath;
    // "!" is doubled first, so the "!" put before each "_" on the next line is not doubled again;
    // for example "C:\a_b!%" becomes "C:\a!_b!!%", and its "%" stays a wildcard.
    pattern.replace(QLatin1Char('!'), QStringLiteral("!!"));
    pattern.replace(QLatin1Char('_'), QStringLiteral("!_"));
    return pattern;
}

QStringList cupsPrinters()
{
    return QPrinterInfo::availablePrinterNames();
}

// Any number other than 2 or 3, including 1, 0 and out-of-range values, means one-sided.
QPrinter::DuplexMode duplexOf(qint16 duplex)
{
    switch (duplex) {
    case 2:
        return QPrinter::DuplexLongSide;
    case 3:
        return QPrinter::DuplexShortSide;
    default:
        return QPrinter::DuplexNone;
    }
}

// This is the inverse of duplexOf. DuplexAuto and any other mode are stored as 1, so automatic
// duplex does not survive a round trip through DeviceModeOf.
qint16 duplexNumber(QPrinter::DuplexMode duplex)
{
    switch (duplex) {
    case QPrinter::DuplexLongSide:
        return 2;
    case QPrinter::DuplexShortSide:
        return 3;
    default:
        return 1;
    }
}

} // namespace

void ApplyDeviceMode(QPrinter &printer, const DeviceModeFields &mode)
{
    using F = DeviceModeFields;
    // Any orientation other than 2 counts as portrait, so a zero or unknown value still gives a
    // valid layout.
    if (mode.fields & F::Orientation)
        printer.setPageOrientation(mode.orientation == 2 ? QPageLayout::Landscape
                                                         : QPageLayout::Portrait);
    const bool custom = (mode.fields & F::PaperLength) && (mode.fields & F::PaperWidth)
                        && mode.paperLength > 0 && mode.paperWidth > 0;
    // QPageSize::id maps the platform paper number to Qt's; an unknown number gives Custom, which
    // falls through to the measured size. For example, paperSize 9 gives A4, while paperSize 0
    // with width 800 and length 1500 gives 80 × 150 mm.
    const QPageSize::PageSizeId known = QPageSize::id(mode.paperSize);
    if ((mode.fields & F::PaperSize) && mode.paperSize > 0 && known != QPageSize::Custom)
        printer.setPageSize(QPageSize(known));
    else if (custom)
        printer.setPageSize(QPageSize(QSizeF(mode.paperWidth / 10.0, mode.paperLength / 10.0),
                                      QPageSize::Millimeter));
    // A copy count of zero or below leaves the printer's own count in place.
    if ((mode.fields & F::Copies) && mode.copies > 0)
        printer.setCopyCount(mode.copies);
    if (mode.fields & F::Duplex)
        printer.setDuplex(duplexOf(mode.duplex));
}

DeviceModeFields DeviceModeOf(const QPrinter &printer)
{
    using F = DeviceModeFields;
    DeviceModeFields mode;
    const QPageLayout layout = printer.pageLayout();
    const QSizeF millimetres = layout.pageSize().size(QPageSize::Millimeter);
    mode.deviceName = printer.printerName();
    mode.fields = F::Orientation | F::PaperSize | F::PaperLength | F::PaperWidth | F::Copies
                  | F::Duplex | F::FormName;
    mode.orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    mode.paperSize = qint16(layout.pageSize().windowsId());
    // Millimetres become tenths here, so an A4 width of 210 mm is stored as 2100.
    mode.paperWidth = qint16(qRound(millimetres.width() * 10));
    mode.paperLength = qint16(qRound(millimetres.height() * 10));
    // A copy count below 1 is stored as 1.
    mode.copies = qint16(std::max(1, printer.copyCount()));
    mode.duplex = duplexNumber(printer.duplex());
    mode.formName = layout.pageSize().name();
    return mode;
}

// The lister is stored as a function and called on each ApplyPrinterSetup, so the installed list
// is read fresh for every load rather than once here.
TRDPrinterSetupDialog::TRDPrinterSetupDialog()
    : m_installedPrinters(cupsPrinters)
{}

// Made on first use: a printer object loads the print system (CUPS and the libraries it brings)
// and asks its server, which a kiosk's start-up need not wait for.
QPrinter &TRDPrinterSetupDialog::madePrinter() const
{
    // m_printer is mutable, so the const printer() accessor can also create it, for example from
    // CurrentPrinterSetup.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

TRDPrinterSetupDialog::~TRDPrinterSetupDialog() = default;

// A connection set explicitly wins; otherwise the default query's is used, and null when neither
// exists, which both callers turn into a SuiteError.
SqlConnection *TRDPrinterSetupDialog::connection() const
{
    if (m_connection)
        return m_connection;
    TVXAdoQuery *defaultQuery = DefaultQuery();
    return defaultQuery ? defaultQuery->connection() : nullptr;
}

bool TRDPrinterSetupDialog::LoadPrinterSettingsFromDB(const QString &userpath,
                                                      const QString &prnname,
                                                      bool showerrormessages)
{
    SqlConnection *database = connection();
    QByteArray blob;
    try {
        // This throw is caught below, so a missing connection gives false and the optional error
        // box instead of propagating to the caller.
        if (!database)
            throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
        // A transaction begun here only to read is ended here: the caller's book work must
        // not find a read of ours still open.
        const ReadTransaction transaction(database);
        // A database without the table holds no set-ups. The result is false with no error, and
        // the read transaction still ends on return.
        if (!hasSetupTable(*database))
            return false;
        TVXAdoQuery query;
        query.setConnection(database);
        // Only the USERPATH test changes shape; SKRIVARFIL is compared exactly, case included.
        query.setSQL(QStringLiteral("SELECT * FROM PRINTERSETTINGS WHERE ")
                     + userPathCondition(userpath)
                     + QStringLiteral(" AND SKRIVARFIL = :skrivarfil"));
        query.setParameter(QStringLiteral("userpath"), userPathValue(userpath));
        query.setParameter(QStringLiteral("skrivarfil"), prnname);
        query.Open();
        // When a pattern matches several rows, the fields below come from the first row the query
        // returns.
        if (query.IsEmpty())
            return false;
        blob = query.FieldByName(QStringLiteral("SKRIVARDATA")).AsBytes();
        // The row's own path is kept because the DELETE below compares USERPATH exactly, and a "%"
        // pattern would not match it.
        const QString storedPath = query.FieldByName(QStringLiteral("USERPATH")).AsString();

        // A damaged blob throws and lands in the catch. A false result means an empty blob or a
        // printer that is not installed.
        if (ApplyPrinterSetup(blob)) {
            ClearAttention(Attention::kPrinterSetupStale);
            return true;
        }

        // Deleting the clinic's set-up is for staff to decide; nobody else is asked, and the
        // set-up is kept.
        const int answer = AskYesNoPlain(
                Translate(QStringLiteral("Skall denna skrivarinställningsfil laddas nästa gång?"))
                        + QStringLiteral("\n\n")
                        + Translate(QStringLiteral("Om skrivaren är utbytt eller har nytt namn så "
                                                   "svara Nej på denna fråga")),
                mrYes,
                ForStaff{Attention::kPrinterSetupStale});
        // Any answer other than mrYes deletes the row that was read, and the delete is committed
        // at once.
        if (answer != mrYes) {
            ExecStatement(database,
                          QStringLiteral("DELETE FROM PRINTERSETTINGS WHERE USERPATH = :userpath "
                                         "AND SKRIVARFIL = :skrivarfil"),
                          {{QStringLiteral("userpath"), storedPath},
                           {QStringLiteral("skrivarfil"), prnname}});
            database->CommitTrans();
            qCInfo(lcPrint) << "Deleted the stale printer set-up" << prnname << "of" << storedPath;
        }
        // The result is false even when the set-up is kept, because this load did not set the
        // printer up.
        return false;
    } catch (const SuiteError &error) {
        qCWarning(lcPrint) << "Printer set-up" << prnname
                           << "could not be loaded:" << error.message();
        // The failure is always logged; the box appears only when the caller asks for it.
        if (showerrormessages)
            ShowPlainMessage(QStringLiteral("Error loading printer settings from database!\n\n")
                                     + error.message(),
                             QStringLiteral("Error"),
                             MessageKind::Error,
                             ForStaff{Attention::kPrinterSetupMissing});
        return false;
    }
}

bool TRDPrinterSetupDialog::ApplyPrinterSetup(const QByteArray &blob)
{
    // A row with empty data counts as not applied, and no error is raised for it.
    if (blob.isEmpty())
        return false;
    QString damage;
    const std::optional<PrinterSetupBlob> setup = ReadPrinterSetupBlob(blob, &damage);
    if (!setup)
        throw SuiteError(damage);

    MarginLeft = setup->marginLeft;
    MarginRight = setup->marginRight;
    MarginTop = setup->marginTop;
    MarginBottom = setup->marginBottom;

    // The stored name is upper-cased but not trimmed; installed names are trimmed and upper-cased
    // before the comparison.
    const QString stored = setup->printerName.toUpper();
    const QStringList installed = m_installedPrinters();
    const bool listed = std::any_of(installed.cbegin(), installed.cend(), [&](const QString &name) {
        const QString listedName = TrimmedSetupText(name).toUpper();
        // A name matches when either one contains the other; for example, a stored "HP LASER"
        // matches an installed "HP LaserJet 400".
        return listedName.contains(stored) || stored.contains(listedName);
    });
    if (!listed) {
        ShowNotice(Translate(QStringLiteral("Den valda skrivaren")) + QLatin1Char(' ')
                           + setup->printerName + QLatin1Char(' ')
                           + Translate(QStringLiteral("kunde inte hittas i listan med skrivare!")),
                   ForStaff{Attention::kPrinterSetupStale});
        return false;
    }

    // The device mode is kept before selection, so deviceMode() holds it even when no printer
    // matches exactly.
    m_deviceMode = setup->deviceMode;
    // The loose test above has passed, so a failed exact match only leaves the printer where it
    // was, and the result is still true.
    if (!selectPrinter(stored, setup->fields(), installed))
        qCInfo(lcPrint) << "No installed printer is exactly" << setup->printerName
                        << "; printing goes to" << printer().printerName();
    return true;
}

bool TRDPrinterSetupDialog::selectPrinter(const QString &storedName,
                                          const DeviceModeFields &mode,
                                          const QStringList &installed)
{
    const QString deviceName = mode.deviceName.toUpper();
    // The list is walked from its end, so when two printers match, the one listed last wins. For
    // each printer, the trimmed exact name is tried before the device-name test.
    for (qsizetype i = installed.size() - 1; i >= 0; --i) {
        const QString &name = installed.at(i);
        if (TrimmedSetupText(name).toUpper() == storedName) {
            makeCurrent(name, mode);
            return true;
        }
        QString cut = name.toUpper();
        // Installed names longer than kDeviceNameLimit are cut to that length before the
        // device-name test. The warning, when enabled, appears for each such name on every pass.
        if (cut.size() > kDeviceNameLimit) {
            if (WarnIfPrinterNameToLong)
                ShowPlainMessage(QStringLiteral("Warning! Printername is to long. Max name length "
                                                "is 30 characters!"),
                                 QStringLiteral("Warning"),
                                 MessageKind::Error,
                                 ForStaff{});
            cut.truncate(kDeviceNameLimit);
        }
        // Equal length together with contains amounts to equality ignoring case. For example, a
        // 35-character installed name matches a stored device name made of its first 30
        // characters.
        if (deviceName.size() == cut.size() && cut.contains(deviceName)) {
            makeCurrent(name, mode);
            return true;
        }
    }
    return false;
}

void TRDPrinterSetupDialog::setCurrentPrinter(const QString &printerName)
{
    m_currentPrinter = printerName;
    // The output format is set to native before the name, so the name selects a print queue rather
    // than file output.
    printer().setOutputFormat(QPrinter::NativeFormat);
    printer().setPrinterName(printerName);
}

void TRDPrinterSetupDialog::makeCurrent(const QString &printerName, const DeviceModeFields &mode)
{
    // A new printer name starts from the printer's own defaults; the device mode goes on top.
    setCurrentPrinter(printerName);
    ApplyDeviceMode(printer(), mode);
    qCInfo(lcPrint) << "Printer" << printerName << "set up from the stored set-up";
}

QByteArray TRDPrinterSetupDialog::CurrentPrinterSetup() const
{
    DeviceModeFields mode = DeviceModeOf(printer());
    // When m_currentPrinter is set, it is written as both the device name and the printer name;
    // otherwise both come from the QPrinter.
    if (!m_currentPrinter.isEmpty())
        mode.deviceName = m_currentPrinter;
    return WritePrinterSetupBlob(WriteDeviceMode(mode),
                                 MarginLeft,
                                 MarginRight,
                                 MarginTop,
                                 MarginBottom,
                                 m_currentPrinter.isEmpty() ? printer().printerName()
                                                            : m_currentPrinter);
}

void TRDPrinterSetupDialog::SavePrinterSettingsToDB(const QString &userpath, const QString &prnname)
{
    SqlConnection *database = connection();
    // Unlike loading, saving lets a missing connection escape as SuiteError.
    if (!database)
        throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
    StorePrinterSetup(*database, userpath, prnname, CurrentPrinterSetup());
}

QByteArray
PrinterSetupOf(const QPrinterInfo &printer, qint32 left, qint32 right, qint32 top, qint32 bottom)
{
    QPrinter settings;
    // PdfFormat keeps this QPrinter away from the print system. Page size and duplex come from the
    // printer info, and orientation and copies come from QPrinter's own defaults.
    settings.setOutputFormat(QPrinter::PdfFormat);
    settings.setPageSize(printer.defaultPageSize());
    settings.setDuplex(printer.defaultDuplexMode());
    DeviceModeFields mode = DeviceModeOf(settings);
    // The name is set here because the PDF-format printer has none of its own.
    mode.deviceName = printer.printerName();
    return WritePrinterSetupBlob(
            WriteDeviceMode(mode), left, right, top, bottom, printer.printerName());
}

void StorePrinterSetup(SqlConnection &database,
                       const QString &userpath,
                       const QString &prnname,
                       const QByteArray &blob)
{
    // Any transaction left open on the connection is rolled back first, so the write transaction
    // begins cleanly.
    database.RollbackQuietly();
    database.BeginWriteTrans();
    try {
        const QVariantMap key{{QStringLiteral("userpath"), userpath},
                              {QStringLiteral("skrivarfil"), prnname}};
        // USERPATH is compared ignoring case, so a row stored under another case is replaced
        // rather than duplicated; the INSERT keeps the case it is given.
        ExecStatement(
                &database,
                QStringLiteral(
                        "DELETE FROM PRINTERSETTINGS WHERE UPPER(USERPATH) = UPPER(:userpath) "
                        "AND SKRIVARFIL = :skrivarfil"),
                key);
        QVariantMap row = key;
        row.insert(QStringLiteral("skrivardata"), blob);
        ExecStatement(
                &database,
                QStringLiteral("INSERT INTO PRINTERSETTINGS (USERPATH, SKRIVARFIL, SKRIVARDATA) "
                               "VALUES (:userpath, :skrivarfil, :skrivardata)"),
                row);
        database.CommitTrans();
    } catch (const SuiteError &) {
        // The work is rolled back before the error is rethrown, so a failed INSERT leaves the old
        // row in place.
        database.RollbackQuietly();
        throw;
    }
}
