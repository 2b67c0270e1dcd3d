/*
 * Turns a text document into RTF bytes in two passes over its blocks. The first pass only
 * registers every font family and colour the text uses, so the font and colour tables are complete
 * when the header is written. The second pass writes each block as a paragraph: its alignment and
 * layout, then its runs. Each run states only the character attributes that differ from the state
 * recorded in m_current. The word helpers and writeEscaped share m_needsDelimiter, which decides
 * whether a space must end the previous control word.
 */
#include "richtext/rtf_writer.h"

#include "richtext/rich_text_look.h"
#include "richtext/rtf_reader.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Largest \fs value written, so font sizes end up between half a point and 1638 points.
constexpr int kMaxHalfPoints = 3276;

// The character attributes as the writer states them.
struct RunFormat
{
    int font = 0;
    // 24 half points are 12 points.
    int halfPoints = 24;
    int color = 0; // colour table index; 0 automatic
    // Colour table index of the highlight; 0 means none.
    int background = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    QTextCharFormat::VerticalAlignment vertical = QTextCharFormat::AlignNormal;
};

class RtfWriter
{
public:
    explicit RtfWriter(const QTextDocument &document)
        : m_document(document)
    {}

    QByteArray write();

private:
    void collectTables();
    int fontIndex(const QString &family);
    int colorIndex(const QColor &color);
    RunFormat runFormat(const QTextCharFormat &format);
    void writeHeader();
    void writeBlock(const QTextBlock &block);
    void switchTo(const RunFormat &format);
    void writeParagraphLayout(const QTextBlockFormat &format);
    void writePicture(const QTextImageFormat &format);
    void writeText(QStringView text);
    void writeEscaped(QStringView text);
    void word(const char *name, int parameter);
    void word(const char *name);

    const QTextDocument &m_document;
    // The output as it grows; write returns it.
    QByteArray m_out;
    QStringList m_fonts;
    QHash<QString, int> m_fontIndexes;
    // Colour table entries in order of first use; an entry's index is its position plus one.
    QList<QColor> m_colors;
    QHash<QRgb, int> m_colorIndexes;
    // Attributes in force at the current output position; switchTo writes only the differences
    // from it.
    RunFormat m_current;
    // True after a control word, so that a following printable character is first separated by a
    // space, e.g. "\b" then "old" gives "\b old" and not "\bold".
    bool m_needsDelimiter = false;
};

QByteArray RtfWriter::write()
{
    // The tables must be known before writeHeader emits them, so this pass must come first.
    collectTables();
    writeHeader();
    bool first = true;
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
        if (!first) {
            // The paragraph mark carries the format the next block starts with.
            switchTo(runFormat(block.charFormat()));
            const bool newPage = block.blockFormat().pageBreakPolicy().testFlag(
                    QTextFormat::PageBreak_AlwaysBefore);
            // The page break is put in place of the paragraph mark that ends the previous block.
            word(newPage ? "page" : "par");
            m_out += "\r\n";
            m_needsDelimiter = false;
        }
        first = false;
        writeBlock(block);
    }
    // Ends the last block, which has no following block to write its mark.
    word("par");
    m_out += "\r\n}\r\n";
    return m_out;
}

void RtfWriter::collectTables()
{
    // Registered first so the default family gets index 0.
    fontIndex(m_document.defaultFont().family()); // \deff0
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
        // Called only to register fonts and colours; the results are discarded.
        runFormat(block.charFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it)
            runFormat(it.fragment().charFormat());
    }
}

int RtfWriter::fontIndex(const QString &family)
{
    const auto found = m_fontIndexes.constFind(family);
    if (found != m_fontIndexes.constEnd())
        return found.value();
    m_fonts.append(family);
    m_fontIndexes.insert(family, int(m_fonts.size() - 1));
    return int(m_fonts.size() - 1);
}

int RtfWriter::colorIndex(const QColor &color)
{
    if (!color.isValid())
        return 0;
    // Alpha is forced opaque so colours that differ only in transparency share one entry.
    const QRgb rgb = color.rgb() | 0xFF000000u;
    const auto found = m_colorIndexes.constFind(rgb);
    if (found != m_colorIndexes.constEnd())
        return found.value();
    m_colors.append(QColor::fromRgb(rgb));
    m_colorIndexes.insert(rgb, int(m_colors.size())); // index 0 is the automatic colour
    return int(m_colors.size());
}

RunFormat RtfWriter::runFormat(const QTextCharFormat &format)
{
    const CharacterLook look = characterLook(m_document, format);
    RunFormat run;
    run.font = fontIndex(look.font.family());
    // Fonts with no point size, such as pixel-sized ones, count as 12 points; e.g. 10.5 points
    // gives 21 half points.
    const qreal points = look.font.pointSizeF() > 0 ? look.font.pointSizeF() : 12.0;
    run.halfPoints = std::clamp(int(std::lround(points * 2)), 1, kMaxHalfPoints);
    run.color = colorIndex(look.color);
    if (format.hasProperty(QTextFormat::BackgroundBrush)
        && format.background().style() != Qt::NoBrush) {
        run.background = colorIndex(format.background().color());
    }
    run.bold = look.font.bold();
    run.italic = look.font.italic();
    run.underline = look.font.underline();
    run.strike = look.font.strikeOut();
    run.vertical = format.verticalAlignment();
    // Any other alignment, such as middle or baseline, is written as normal text.
    if (run.vertical != QTextCharFormat::AlignSuperScript
        && run.vertical != QTextCharFormat::AlignSubScript) {
        run.vertical = QTextCharFormat::AlignNormal;
    }
    return run;
}

void RtfWriter::writeHeader()
{
    m_out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1053{\\fonttbl";
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        // Every font is written as \fnil with charset 0, whatever its real family and script.
        m_out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
        QString name = m_fonts.at(i);
        // A semicolon ends a font entry in the table, so it is dropped from the name.
        name.remove(QLatin1Char(';'));
        writeEscaped(name);
        m_out += ";}";
    }
    m_out += "}\r\n";
    if (!m_colors.isEmpty()) {
        // The leading ";" is the empty automatic entry 0 that colorIndex keeps free.
        m_out += "{\\colortbl ;";
        for (const QColor &color : std::as_const(m_colors)) {
            m_out += "\\red" + QByteArray::number(color.red()) + "\\green"
                     + QByteArray::number(color.green()) + "\\blue"
                     + QByteArray::number(color.blue()) + ';';
        }
        m_out += "}\r\n";
    }
    if (const std::optional<PrintMargins> margins = documentPageMargins(m_document)) {
        // For example, 2.5 cm is 2.5 / 2.54 * 1440 = 1417.3, written as 1417 twips.
        const auto twipsOf
                = [](double centimetres) { return int(std::lround(centimetres / 2.54 * 1440.0)); };
        word("margl", twipsOf(margins->left));
        word("margr", twipsOf(margins->right));
        word("margt", twipsOf(margins->top));
        word("margb", twipsOf(margins->bottom));
    }
    m_out += "\\viewkind4\\uc1";
    m_needsDelimiter = true;
    // The state every reader starts from after \plain.
    m_current = RunFormat();
}

void RtfWriter::writeBlock(const QTextBlock &block)
{
    // \pard resets paragraph properties, so each block restates its whole layout and nothing leaks
    // from the previous one.
    word("pard");
    const Qt::Alignment alignment = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    // Left and unset alignment write nothing, since left is what \pard leaves.
    if (alignment & Qt::AlignHCenter)
        word("qc");
    else if (alignment & (Qt::AlignRight | Qt::AlignTrailing))
        word("qr");
    else if (alignment & Qt::AlignJustify)
        word("qj");
    writeParagraphLayout(block.blockFormat());
    // An empty block has no fragments, so its own character format is written to keep the empty
    // line's font and size.
    if (block.length() <= 1)
        switchTo(runFormat(block.charFormat()));
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.charFormat().isImageFormat()) {
            writePicture(fragment.charFormat().toImageFormat());
            continue;
        }
        switchTo(runFormat(fragment.charFormat()));
        writeText(fragment.text());
    }
}

// Lengths of the document are pixels at 96 per inch; RTF counts twips.
int twips(double pixels)
{
    // 1440 twips per inch over 96 pixels per inch is 15 twips per pixel; e.g. 20 px gives 300.
    return int(std::lround(pixels * 15.0));
}

void RtfWriter::writeParagraphLayout(const QTextBlockFormat &format)
{
    const auto length = [this](const char *name, double pixels) {
        // Zero lengths are left out because \pard already sets them to zero.
        if (const int value = twips(pixels); value != 0)
            word(name, value);
    };
    length("li", format.leftMargin());
    length("ri", format.rightMargin());
    length("fi", format.textIndent());
    length("sb", format.topMargin());
    length("sa", format.bottomMargin());
    switch (format.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        // The line height is a percentage; e.g. 150 gives \sl360\slmult1, while 100 gives 240,
        // single spacing, which is not written.
        if (const int value = int(std::lround(format.lineHeight() * 240.0 / 100.0));
            value != 240 && value > 0) {
            word("sl", value);
            word("slmult", 1);
        }
        break;
    case QTextBlockFormat::FixedHeight:
        // A negative \sl means an exact line height.
        word("sl", -twips(format.lineHeight()));
        word("slmult", 0);
        break;
    case QTextBlockFormat::MinimumHeight:
        // A positive \sl with \slmult0 means at least this height.
        word("sl", twips(format.lineHeight()));
        word("slmult", 0);
        break;
    default:
        break;
    }
    for (const QTextOption::Tab &tab : format.tabPositions()) {
        // The tab kind must precede its \tx; left tabs have no kind word.
        if (tab.type == QTextOption::RightTab)
            word("tqr");
        else if (tab.type == QTextOption::CenterTab)
            word("tqc");
        else if (tab.type == QTextOption::DelimiterTab)
            word("tqdec");
        word("tx", twips(tab.position + format.leftMargin())); // from the margin, not the indent
    }
}

// A picture as PNG data in the document's text, at the size it is shown.
void RtfWriter::writePicture(const QTextImageFormat &format)
{
    const QVariant resource
            = m_document.resource(QTextDocument::ImageResource, QUrl(format.name()));
    // The resource may be held as an image or as a pixmap; when neither yields pixels, nothing is
    // written.
    QImage image = resource.value<QImage>();
    if (image.isNull())
        image = QImage(resource.value<QPixmap>().toImage());
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The shown size comes from the format when set, else from the image's own pixel size.
    const double width = format.width() > 0 ? format.width() : image.width();
    const double height = format.height() > 0 ? format.height() : image.height();
    m_out += "{\\pict\\pngblip";
    m_needsDelimiter = true;
    // \picw and \pich give the pixel size of the data; the goal values give the shown size in
    // twips.
    word("picw", image.width());
    word("pich", image.height());
    word("picwgoal", twips(width));
    word("pichgoal", twips(height));
    // The line break ends the \pichgoal parameter, so hex digits that start with a number do not
    // run into it.
    m_out += '\n';
    m_out += png.toHex();
    m_out += '}';
    // The closing brace already ends the group, so the next text needs no space.
    m_needsDelimiter = false;
}

void RtfWriter::switchTo(const RunFormat &format)
{
    RunFormat &current = m_current;
    if (format.font != current.font)
        word("f", format.font);
    if (format.halfPoints != current.halfPoints)
        word("fs", format.halfPoints);
    if (format.color != current.color)
        word("cf", format.color);
    if (format.background != current.background)
        word("highlight", format.background);
    if (format.bold != current.bold)
        format.bold ? word("b") : word("b", 0);
    if (format.italic != current.italic)
        format.italic ? word("i") : word("i", 0);
    if (format.underline != current.underline)
        format.underline ? word("ul") : word("ulnone");
    if (format.strike != current.strike)
        format.strike ? word("strike") : word("strike", 0);
    if (format.vertical != current.vertical) {
        if (format.vertical == QTextCharFormat::AlignSuperScript)
            word("super");
        else if (format.vertical == QTextCharFormat::AlignSubScript)
            word("sub");
        else
            word("nosupersub");
    }
    current = format;
}

void RtfWriter::writeText(QStringView text)
{
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'\t':
            word("tab");
            continue;
        case QChar::LineSeparator:
            word("line");
            continue;
        case QChar::ObjectReplacementCharacter:
            continue; // pictures are not written
        default:
            break;
        }
        // Other characters go through the same escaping as font names.
        writeEscaped(QStringView(&qc, 1));
    }
}

void RtfWriter::writeEscaped(QStringView text)
{
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            m_out += '\\';
            m_out += char(c);
        } else if (c == 0x00A0) {
            m_out += "\\~";
        } else if (c == 0x00AD) {
            m_out += "\\-";
        } else if (c == 0x2011) {
            m_out += "\\_";
        } else if (c >= 0x20 && c < 0x7F) {
            if (m_needsDelimiter)
                m_out += ' ';
            m_out += char(c);
        } else if (c >= 0xA0 && c <= 0xFF) {
            // Windows-1252 equals Latin-1 here.
            static constexpr char hex[] = "0123456789abcdef";
            m_out += "\\'";
            m_out += hex[c >> 4];
            m_out += hex[c & 0xF];
        } else if (c < 0x20) {
            // Control characters are dropped, and the delimiter flag stays as it was since nothing
            // was written.
            continue;
        } else {
            m_out += "\\u" + QByteArray::number(qint16(c)) + '?';
        }
        // Each form written above ends on a character that needs no separating space before the
        // next text.
        m_needsDelimiter = false;
    }
}

void RtfWriter::word(const char *name, int parameter)
{
    m_out += '\\';
    m_out += name;
    m_out += QByteArray::number(parameter);
    m_needsDelimiter = true;
}

void RtfWriter::word(const char *name)
{
    m_out += '\\';
    m_out += name;
    m_needsDelimiter = true;
}

} // namespace

QByteArray writeRtf(const QTextDocument &document)
{
    // A new writer for each call, since its tables and output only grow.
    return RtfWriter(document).write();
}
