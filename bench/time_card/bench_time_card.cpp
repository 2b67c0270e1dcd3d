// A time card's template filled in and printed to PDF as the kiosk does it (every placeholder
// replaced in its own look, then printed with the stored margins), against Qt's own
// QTextDocument::print of the same template unfilled, side by side.
#include "common/bench_util.h"
#include "richtext/rich_text_operations.h"
#include "richtext/rich_text_printing.h"
#include "richtext/rtf_reader.h"

#include <QApplication>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>
#include <memory>

namespace {

// A one-page card as a clinic designs it: a centred heading, the patient's details, a table of
// the booking laid out on tab stops with an indent, and closing lines.
QByteArray cardTemplate()
{
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1053{\\fonttbl{\\f0\\fswiss\\fcharset0 "
           "Arial;}"
           "{\\f1\\froman\\fcharset0 Times New Roman;}}{\\colortbl ;\\red0\\green64\\blue128;}\r\n"
           "\\viewkind4\\uc1\\pard\\qc\\sa240\\cf1\\b\\f0\\fs32 V\\'e5rdcentralen "
           "Norrby\\cf0\\b0\\fs20\\par\r\n"
           "\\pard\\qc Storgatan 12, 753 20 Uppsala\\par\\pard\\sb240\\fs24 %titel% %f\\'f6rnamn% "
           "%efternamn%\\par\r\n"
           "%adress%\\par %postnr% %ort%\\par\\pard\\sb120 Personnummer: %personnr%\\par Telefon: "
           "%telnr%\\par\r\n"
           "\\pard\\li567\\sb240\\tx2835\\tqr\\tx8505\\b Tid\\tab Mottagning\\tab "
           "Utskrivet\\b0\\par\r\n"
           "\\pard\\li567\\tx2835\\tqr\\tx8505 %datumtid%\\tab %tidboks\\'e4gare%\\tab "
           "%utskriftsdatum%\\par\r\n"
           "\\pard\\sb360\\f1\\i Vid f\\'f6rhinder, avboka senast 24 timmar innan.\\i0\\par "
           "V\\'e4lkommen!\\par}\r\n";
}

// Eleven placeholder and value pairs, the count the printed heading names. They are replaced in
// list order on a fresh clone each turn, so the stored template keeps every placeholder for the
// next turn.
const QList<QPair<QString, QString>> kValues = {
        {QStringLiteral("%efternamn%"), QStringLiteral("Öberg")},
        {QStringLiteral("%förnamn%"), QStringLiteral("Åsa")},
        {QStringLiteral("%utskriftsdatum%"), QStringLiteral("2012-08-27")},
        {QStringLiteral("%personnr%"), QStringLiteral("19850412-1234")},
        {QStringLiteral("%adress%"), QStringLiteral("Storgatan 1")},
        {QStringLiteral("%tidboksägare%"), QStringLiteral("Dr Berg")},
        {QStringLiteral("%postnr%"), QStringLiteral("222 22")},
        {QStringLiteral("%ort%"), QStringLiteral("Lund")},
        {QStringLiteral("%telnr%"), QStringLiteral("046-123")},
        {QStringLiteral("%titel%"), QStringLiteral("Fru")},
        {QStringLiteral("%datumtid%"), QStringLiteral("Måndag den 27 augusti 2012 kl: 08:30")},
};

std::unique_ptr<QPrinter> pdfPrinter(const QString &file)
{
    // HighResolution uses the printer's full resolution for the PDF. Each turn overwrites the same
    // output file, so the folder holds one PDF per printer.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is set only when the caller has chosen no platform, so the bench runs without a
    // display while an explicit choice still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The folder and both PDFs are removed when main returns and this object goes out of scope.
    QTemporaryDir folder;

    // The template is parsed once, outside the timed lambdas, so RTF reading counts in neither
    // time.
    QTextDocument stored;
    readRtf(stored, cardTemplate());
    const PrintMargins margins{1.0, 1.0, 0.5, 0.5};

    auto ours = pdfPrinter(folder.filePath(QStringLiteral("ours.pdf")));
    auto qt = pdfPrinter(folder.filePath(QStringLiteral("qt.pdf")));
    // Only Qt's printer gets page margins: 5 mm left and right, 10 mm top and bottom. Our printer
    // is left as built, because printRichText is given the stored margins instead.
    qt->setPageMargins(QMarginsF(5, 10, 5, 10), QPageLayout::Millimeter);

    // Two lambdas are timed in turns. The first time is read as the filled print and the second as
    // Qt's plain print.
    const QList<double> times = inTurns(
            5,
            {[&] {
                 // The clone is inside the timed part, so copying the template is counted against
                 // our side.
                 std::unique_ptr<QTextDocument> card(stored.clone());
                 for (const auto &[placeholder, value] : kValues)
                     ReplaceTemplateField(*card, placeholder, value);
                 printRichText(*card, *ours, QStringLiteral("Orla tidkort-KIOSK1"), margins);
             },
             [&] { stored.print(qt.get()); }});

    std::printf("Time card: fill 11 placeholders and print one A4 page to PDF, median of 7 turns "
                "of 5\n");
    // The first time is set against the second, with the target "at most 1.5x" shown beside the
    // ratio.
    printRatio("filled and printed against QTextDocument::print of the unfilled template",
               times.at(0),
               times.at(1),
               "ms",
               "at most 1.5x");
    return 0;
}
