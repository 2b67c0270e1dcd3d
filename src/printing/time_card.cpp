/*
 * Prints the patient's time card after a booking, on the Star receipt printer or on the
 * workstation's printer, chosen by the workstation's "KvittoPrinterType" counter. PrintTidKort
 * picks the path, and both paths read the booking through openBooking and contentsOfBooking. Each
 * path returns the card's contents so the caller can show them when nothing was printed. The
 * receipt path builds 20 lines from the line table and sends them as ANSI text. The template path
 * loads the stored printer setup, fills in the book's rich-text template and prints it. A
 * SuiteError on either path becomes a Failed result with a staff notice through failed.
 */
#include "printing/time_card.h"

#include "booking/named_queries.h"
#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "core/clock.h"
#include "core/formats.h"
#include "core/identity.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "platform/codepages.h"
#include "printing/printer_setup_dialog.h"
#include "printing/star_printer.h"
#include "richtext/rich_text_operations.h"
#include "richtext/rich_text_printing.h"
#include "richtext/rtf_reader.h"

#include <QLocale>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTextDocument>

#include <array>

namespace {

constexpr int kStarLines = 20;
// 1-based line numbers on the receipt card that hold the patient's name and the booking time
// instead of a table row.
constexpr int kNameLine = 11;
constexpr int kTimeLine = 14;
// Name of the stored printer setup that printFromTemplate loads for this workstation.
const QString kSetupName = QStringLiteral("kvittoskrivare.prn");

// Blank once spaces and control characters (line breaks included) are taken off both ends.
bool isBlank(const QString &text)
{
    // Each character is compared by its code value, so an empty text is blank, while a
    // non-breaking space (U+00A0) counts as content.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c <= QLatin1Char(' '); });
}

QString field(TVXAdoQuery &query, const char *name)
{
    return query.FieldByName(QString::fromLatin1(name)).AsString();
}

// text is the marker in the template, translated before it is replaced; column is the booking
// column whose value replaces it.
struct Placeholder
{
    const char16_t *text;
    const char *column; // nullptr: a value of its own
};

// In the order they are filled in.
const std::array<Placeholder, 11> kPlaceholders{{
        {u"%efternamn%", "EFTERNAMN"},
        {u"%förnamn%", "F_RNAMN"},
        {u"%utskriftsdatum%", nullptr},
        {u"%personnr%", "PERSONNR"},
        {u"%adress%", "ADRESS"},
        {u"%tidboksägare%", "TIDBOKBEN"},
        {u"%postnr%", "POSTNR"},
        {u"%ort%", "ORT"},
        {u"%telnr%", "TEL1"},
        {u"%titel%", "TITEL"},
        {u"%datumtid%", nullptr},
}};

// A queue CUPS has stopped takes jobs but prints none of them: that is a failure to the patient.
void requirePrinterReady(const QPrinter &printer)
{
    // A null info means no installed printer carries this name.
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer.printerName());
    if (info.isNull())
        return; // the default or a file; the print itself tells
    // Only the Error and Aborted states throw; an idle or busy queue passes.
    if (info.state() == QPrinter::Error || info.state() == QPrinter::Aborted)
        throw SuiteError(QStringLiteral("The printer %1 is stopped.").arg(printer.printerName()));
}

} // namespace

QString BookingTimeText(const QDateTime &datum, int period, int periodLength)
{
    // The date comes from datum, but the clock time comes only from period and periodLength, never
    // from datum's time of day.
    return WeekdayName(datum.date()) + QLatin1Char(' ') + LongDateText(datum.date())
           + QStringLiteral(" kl: ") + PeriodClockText(period, periodLength);
}

QStringList
StarTimeCardLines(const QStringList &rows, const QString &patientName, const QString &bookingTime)
{
    QStringList lines;
    for (int line = 1; line <= kStarLines; ++line) {
        if (line == kNameLine)
            lines << patientName;
        else if (line == kTimeLine)
            lines << bookingTime;
        else
            lines << (rows.isEmpty() ? QString()
                                     : rows.at(std::min<qsizetype>(line - 1, rows.size() - 1)));
    }
    return lines;
}

TimeCardPrinterKind TimeCardPrinterKindOf(int setting)
{
    // Example: a setting of 2 or -5 yields None, so no card is printed.
    if (setting == -1 || setting == 0)
        return TimeCardPrinterKind::Receipt;
    return setting == 1 ? TimeCardPrinterKind::Workstation : TimeCardPrinterKind::None;
}

int ReceiptPrinterPort()
{
    bool ok = false;
    const int port
            = ReadSetting(QStringLiteral("KvittoSkrivare"), QStringLiteral("Port")).toInt(&ok);
    // A missing or non-numeric value gives port 1; a numeric 0 or negative value is returned as it
    // stands.
    return ok ? port : 1;
}

TimeCardPrinter::TimeCardPrinter(const TimeCardParts &parts)
    : m_parts(parts)
{}

QString TimeCardPrinter::JobTitle()
{
    return Translate(QStringLiteral("Orla tidkort")) + QLatin1Char('-') + GetWorkstationName();
}

TimeCardResult TimeCardPrinter::PrintTidKort(int idnr, const QDateTime &datum, int period)
{
    // The setting is read on each call, so a changed printer type applies to the next card.
    const int setting = m_parts.settings->GetFieldCounter(GetWorkstationName(),
                                                          QStringLiteral("KvittoPrinterType"));
    TimeCardResult result;
    switch (TimeCardPrinterKindOf(setting)) {
    case TimeCardPrinterKind::Receipt:
        result = printOnReceiptPrinter(idnr, datum, period);
        break;
    case TimeCardPrinterKind::Workstation:
        result = printFromTemplate(idnr, datum, period);
        break;
    // result keeps its defaults: NothingToPrint with empty contents.
    case TimeCardPrinterKind::None:
        break;
    }
    // Only a printed card clears the attention flags; Failed, Aborted and NothingToPrint leave
    // them set.
    if (result.status == TimeCardResult::Printed) {
        for (const QString &item : {Attention::kPrinterMissing,
                                    Attention::kPrinterSetupMissing,
                                    Attention::kCardTemplateMissing})
            ClearAttention(item);
    }
    return result;
}

void TimeCardPrinter::openBooking(int idnr, const QDateTime &datum, int period)
{
    TVXAdoQuery &booking = *m_parts.queries->QKUNDERTB;
    // Closed first so that reopening runs with the new parameters. The query stays open for
    // contentsOfBooking and fillTemplate.
    booking.Close();
    booking.setParameter(QStringLiteral("idnr"), idnr);
    booking.setParameter(QStringLiteral("datum"), datum);
    booking.setParameter(QStringLiteral("period"), period);
    booking.Open();
}

TimeCardContents TimeCardPrinter::contentsOfBooking(const QDateTime &datum, int period)
{
    TimeCardContents contents;
    contents.bookingTime = BookingTimeText(datum, period, m_parts.periodLength);
    TVXAdoQuery &booking = *m_parts.queries->QKUNDERTB;
    // An inactive or empty booking leaves the name and book owner empty, but the booking time is
    // always filled in.
    if (booking.Active() && !booking.IsEmpty()) {
        contents.patientName
                = field(booking, "F_RNAMN") + QLatin1Char(' ') + field(booking, "EFTERNAMN");
        contents.bookOwner = field(booking, "TIDBOKBEN");
    }
    return contents;
}

TimeCardResult TimeCardPrinter::failed(const QString &errorText, TimeCardContents contents)
{
    // The returned contents are whatever the path had gathered before the error; an early error on
    // the receipt path leaves them all empty.
    qCWarning(lcPrint) << "The time card could not be printed:" << errorText;
    // The patient learns it from the card shown on the screen; the printer is for staff.
    ShowNotice(Translate(QStringLiteral("Det gick inte att skriva ut tidkort!")) + QLatin1Char('\n')
                       + Translate(QStringLiteral("Kontakta receptionen!")) + QStringLiteral("\n\n")
                       + errorText,
               ForStaff{Attention::kPrinterMissing});
    return {TimeCardResult::Failed, std::move(contents)};
}

TimeCardResult TimeCardPrinter::printOnReceiptPrinter(int idnr, const QDateTime &datum, int period)
{
    TVXAdoQuery &lines = *m_parts.queries->wwTidkort;
    TimeCardContents contents;
    try {
        lines.Close();
        // A transaction is begun only when none is running. The rollbacks at the end close it, so
        // these reads never commit.
        if (!lines.connection()->InTransaction())
            lines.connection()->BeginTrans();
        lines.setParameter(QStringLiteral("IDNR"), idnr);
        lines.Open();
        openBooking(idnr, datum, period);
        contents = contentsOfBooking(datum, period);

        QStringList rows;
        for (lines.First(); !lines.Eof(); lines.Next())
            rows << field(lines, "RAD");
        const QStringList card
                = StarTimeCardLines(rows, contents.patientName, contents.bookingTime);
        contents.cardText = card.join(QLatin1Char('\n'));

        TStarPrinter &printer = *m_parts.starPrinter;
        // The port is read from the registry for every card. setComPortNr closes an open port only
        // when the number changes.
        printer.setComPortNr(ReceiptPrinterPort());
        printer.BeginDoc(1);
        for (const QString &line : card)
            printer.PrintLine(platform::toAnsi(line));
        // Feeds five lines and cuts. EndDoc returns only after the port has sent everything, so
        // Printed means the bytes have left the port.
        printer.EndDoc(5, true);

        m_parts.queries->QKUNDERTB->Close();
        lines.Close();
        // Both connections are rolled back because the two queries may use different connections.
        m_parts.queries->QKUNDERTB->connection()->RollbackQuietly();
        lines.connection()->RollbackQuietly();
        return {TimeCardResult::Printed, contents};
    } catch (const SuiteError &error) {
        return failed(error.message(), contents);
    }
}

TimeCardResult TimeCardPrinter::printFromTemplate(int idnr, const QDateTime &datum, int period)
{
    TVXAdoQuery &booking = *m_parts.queries->QKUNDERTB;
    TVXAdoQuery &templates = *m_parts.queries->QKVITTOMALLAR;
    TimeCardResult result;
    TimeCardContents contents;
    contents.bookingTime = BookingTimeText(datum, period, m_parts.periodLength);
    try {
        // The workstation name is prefixed with two backslashes. A failed load reports the missing
        // setup and ends in a Failed result that carries the booking's contents.
        if (!m_parts.printerSetup->LoadPrinterSettingsFromDB(
                    QStringLiteral("\\\\") + GetWorkstationName(), kSetupName, true)) {
            ShowInfo(Translate(QStringLiteral("Det gick inte att ladda tidkorts-skrivaren!"))
                             + QLatin1Char('\n')
                             + Translate(QStringLiteral("Gå till Systemregistret - Tidkort för att "
                                                        "ställa in skrivare")),
                     ForStaff{Attention::kPrinterSetupMissing});
            return notPrinted(idnr, datum, period);
        }

        templates.Close();
        templates.setParameter(QStringLiteral("tidboknr"), idnr);
        templates.Open();
        // No template row for this book: staff are told, and the result is Failed.
        if (templates.IsEmpty()) {
            ShowInfo(Translate(QStringLiteral("Denna tidbok har inga tidkortsmallar!"))
                             + QLatin1Char('\n')
                             + Translate(QStringLiteral("Säg till i receptionen!")),
                     ForStaff{Attention::kCardTemplateMissing});
            return notPrinted(idnr, datum, period);
        }
        QTextDocument &document = *m_parts.templateDocument;
        readRichTextValue(document, templates.FieldByName(QStringLiteral("KVITTOTEXT")).Value());

        // A blank template prints nothing and the status stays NothingToPrint. The message appears
        // only when the setting is exactly "1". The booking is not opened here, yet it is still
        // closed and rolled back below.
        if (isBlank(document.toPlainText())) {
            if (ReadSetting(QStringLiteral("Miscellaneous"),
                            QStringLiteral("PrintBrevShowErrorMessageIfEmpty"))
                == QStringLiteral("1"))
                ShowInfo(Translate(QStringLiteral(
                                 "Det finns inget brev skapat på den valda tidboken!"))
                                 + QStringLiteral("\n\n")
                                 + Translate(QStringLiteral(
                                         "Gå till systemregistret - Brev för att skapa brev.")),
                         ForStaff{Attention::kCardTemplateMissing});
        } else {
            // A booking that cannot be opened ends with Aborted, and contents hold only the
            // booking time.
            try {
                openBooking(idnr, datum, period);
            } catch (const SuiteError &error) {
                ShowNotice(Translate(QStringLiteral("Det gick inte att öppna tabellen "))
                                   + QStringLiteral("KUNDERTB!") + QStringLiteral("\n\n")
                                   + error.message(),
                           ForStaff{});
                return {TimeCardResult::Aborted, contents};
            }
            contents = contentsOfBooking(datum, period);
            fillTemplate(datum, period);
            // Taken after fillTemplate, so the text shows the filled-in values.
            contents.cardText = document.toPlainText();
            printTemplate();
            result.status = TimeCardResult::Printed;
        }
        booking.Close();
        booking.connection()->RollbackQuietly();
        result.contents = contents;
        return result;
    } catch (const SuiteError &error) {
        return failed(error.message(), contents);
    }
}

// A card the workstation could not print: what the patient needs to know of the booking, read
// when it can be; the transaction of the read is rolled back either way.
TimeCardResult TimeCardPrinter::notPrinted(int idnr, const QDateTime &datum, int period)
{
    TVXAdoQuery &booking = *m_parts.queries->QKUNDERTB;
    // Starts as Failed with empty contents, whether or not the booking can be read.
    TimeCardResult result{TimeCardResult::Failed, {}};
    try {
        openBooking(idnr, datum, period);
        result.contents = contentsOfBooking(datum, period);
        booking.Close();
    } catch (const SuiteError &error) {
        qCWarning(lcPrint) << "The booking of the time card could not be read:" << error.message();
        // When the read fails, the contents keep only the time built from the arguments.
        result.contents.bookingTime = BookingTimeText(datum, period, m_parts.periodLength);
    }
    // Runs on both branches, so the transaction opened for the read does not stay open.
    booking.connection()->RollbackQuietly();
    return result;
}

void TimeCardPrinter::fillTemplate(const QDateTime &datum, int period)
{
    TVXAdoQuery &booking = *m_parts.queries->QKUNDERTB;
    QTextDocument &document = *m_parts.templateDocument;
    for (const Placeholder &placeholder : kPlaceholders) {
        const QString name = QString::fromUtf16(placeholder.text);
        QString value;
        if (placeholder.column)
            value = booking.IsEmpty() ? QString() : field(booking, placeholder.column);
        else if (name == QStringLiteral("%utskriftsdatum%"))
            value = FormatShortDate(Clock::current().now().date());
        else
            value = BookingTimeText(datum, period, m_parts.periodLength);
        // The marker is translated before it is looked up, so a template must contain the marker
        // in its translated form.
        ReplaceTemplateField(document, Translate(name), value);
    }
}

void TimeCardPrinter::printTemplate()
{
    TRDPrinterSetupDialog &setup = *m_parts.printerSetup;
    // The stored margins are hundredths of a millimetre.
    PrintMargins margins;
    // Example: a stored value of 1500 becomes 1.5.
    margins.top = setup.MarginTop / 1000.0;
    margins.bottom = setup.MarginBottom / 1000.0;
    margins.left = setup.MarginLeft / 1000.0;
    margins.right = setup.MarginRight / 1000.0;
    // A set-up without margins leaves the page to the template as the clinic designed it.
    if (margins == PrintMargins()) {
        if (const std::optional<PrintMargins> designed
            = documentPageMargins(*m_parts.templateDocument))
            margins = *designed;
    }
    // Checked before printing, so a stopped queue raises a SuiteError that printFromTemplate turns
    // into a Failed result.
    requirePrinterReady(setup.printer());
    printRichText(*m_parts.templateDocument, setup.printer(), JobTitle(), margins);
    qCInfo(lcPrint) << "Time card printed on" << setup.printer().printerName();
}
