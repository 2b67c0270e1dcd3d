#include "richtext/rich_text_printing.h"

#include "core/suite_error.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <memory>

namespace {

constexpr double kDocumentDpi = 96.0;

void applyMargins(QPrinter &printer, const PrintMargins &margins)
{
    const auto millimetres = [](double centimetres) { return std::max(0.0, centimetres) * 10.0; };
    const QMarginsF wanted(millimetres(margins.left),
                           millimetres(margins.top),
                           millimetres(margins.right),
                           millimetres(margins.bottom));
    printer.setFullPage(false);
    if (printer.setPageMargins(wanted, QPageLayout::Millimeter))
        return;
    // Smaller than the printer can print: take its own minimum where asked for less.
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF minimumMm = layout.minimumMargins();
    const QMarginsF widened(std::max(wanted.left(), minimumMm.left()),
                            std::max(wanted.top(), minimumMm.top()),
                            std::max(wanted.right(), minimumMm.right()),
                            std::max(wanted.bottom(), minimumMm.bottom()));
    if (!printer.setPageMargins(widened, QPageLayout::Millimeter))
        throw SuiteError(QStringLiteral("The margins do not fit on the printer's paper."));
}

// A document's horizontal paragraph lengths are pixels at 96 per inch; laid out on a printer
// they would be taken as the printer's own pixels, so they are scaled to it (Qt scales fonts,
// tabs, pictures and the space above and below paragraphs itself).
void scaleParagraphIndents(QTextDocument &document, double factor)
{
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (format.leftMargin() == 0 && format.rightMargin() == 0 && format.textIndent() == 0)
            continue;
        format.setLeftMargin(format.leftMargin() * factor);
        format.setRightMargin(format.rightMargin() * factor);
        format.setTextIndent(format.textIndent() * factor);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
}

} // namespace

void printRichText(const QTextDocument &document,
                   QPrinter &printer,
                   const QString &jobTitle,
                   const PrintMargins &margins)
{
    applyMargins(printer, margins);
    printer.setDocName(jobTitle);
    const QRectF body = printer.pageRect(QPrinter::DevicePixel);
    if (body.width() < 1 || body.height() < 1)
        throw SuiteError(QStringLiteral("The margins leave no room to print on the page."));

    // Lay out a copy at the printer's resolution, one page the size of the printable area.
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->documentLayout()->setPaintDevice(&printer);
    scaleParagraphIndents(*copy, printer.logicalDpiY() / kDocumentDpi);
    QTextFrameFormat frame = copy->rootFrame()->frameFormat();
    frame.setMargin(0);
    frame.setPadding(0);
    frame.setBorder(0);
    copy->rootFrame()->setFrameFormat(frame);
    copy->setPageSize(body.size());
    const int pages = std::max(1, copy->pageCount());

    QPainter painter;
    if (!painter.begin(&printer))
        throw SuiteError(QStringLiteral("The printer could not start the print job."));
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !printer.newPage()) {
            painter.end();
            throw SuiteError(QStringLiteral("The printer could not start a new page."));
        }
        // The next page's first line starts right at this page's bottom edge; a clip that
        // stops one device pixel short keeps it off this page instead of printing it hidden.
        const QRectF pageArea(0, page * body.height(), body.width(), body.height() - 1);
        painter.save();
        painter.translate(0, -pageArea.top());
        copy->drawContents(&painter, pageArea);
        painter.restore();
    }
    if (!painter.end())
        throw SuiteError(QStringLiteral("The printer could not finish the print job."));
}
