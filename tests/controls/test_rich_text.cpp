/*
 * Tests the suite's rich-text handling. It checks that replacing a template placeholder in an
 * RTF-loaded document keeps each occurrence's character format and paragraph alignment, and how
 * the character format a given count from the end is found. It also checks the read-only views,
 * including a data-bound view that follows a dataset's open, scroll and close signals.
 * SqlRowSource feeds that view from a temporary SQLite table. The printing test writes a PDF, then
 * reads it back with pdfinfo and pdftotext: the title, the text of each page, and each word's box
 * in points, which PdfLayout holds for the margin checks.
 */
#include "controls/rich_text_view.h"
#include "core/suite_error.h"
#include "database/data_row_source.h"
#include "richtext/rich_text_operations.h"
#include "richtext/rich_text_printing.h"
#include "richtext/rtf_reader.h"
#include "support/rich_text_test_support.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <memory>

using namespace RichTextTest;
using namespace Qt::StringLiterals;

namespace {

// A dataset over an SQL query, as the suite's query component presents one.
class SqlRowSource : public DataRowSource
{
public:
    // No query runs here; nothing is read until open().
    SqlRowSource(const QSqlDatabase &database, const QString &sql)
        : m_database(database)
        , m_sql(sql)
    {}

    // Closing on destruction emits afterClose if the source is still open, so a view bound to it
    // empties when the source is destroyed (see source.reset() in viewFollowsDataset).
    ~SqlRowSource() override { close(); }

    // A failed exec returns false without emitting anything and leaves the source inactive. On an
    // empty result first() fails, so the query is not on a row and currentFieldValue gives null
    // values.
    bool open()
    {
        m_query = QSqlQuery(m_database);
        if (!m_query.exec(m_sql))
            return false;
        // A freshly executed QSqlQuery sits before its first row; without this, value() would read
        // nothing when afterOpen reaches the view.
        m_query.first();
        m_active = true;
        emit afterOpen();
        return true;
    }

    void close()
    {
        // The guard makes a second close, including the one from the destructor, a no-op that
        // emits no second afterClose.
        if (!m_active)
            return;
        m_query.finish();
        m_active = false;
        emit afterClose();
    }

    void next()
    {
        // Past the end next() leaves the query off any row, so last() moves it back; scrolling
        // beyond the final row keeps showing that row, while afterScroll is still emitted.
        if (!m_query.next())
            m_query.last();
        emit afterScroll();
    }

    bool isActive() const override { return m_active; }

    // Returns a null QVariant when closed, off a row, or when the field is absent.
    // QSqlRecord::indexOf matches field names without regard to case, so "richedittext" finds
    // RICHEDITTEXT.
    QVariant currentFieldValue(const QString &fieldName) const override
    {
        if (!m_active || !m_query.isValid())
            return QVariant();
        const int index = m_query.record().indexOf(fieldName);
        return index < 0 ? QVariant() : m_query.value(index);
    }

private:
    QSqlDatabase m_database;
    QString m_sql;
    QSqlQuery m_query;
    // Tracks whether open() succeeded, so that only the first close() after it emits afterClose.
    bool m_active = false;
};

// Gives the alignment names used in the expected looks.
QString alignmentName(Qt::Alignment alignment)
{
    // Only the horizontal bits count, so AlignHCenter | AlignVCenter still gives "centre". Any
    // value other than centre, right or justify, AlignLeft included, reads as "left".
    switch (int(alignment & Qt::AlignHorizontal_Mask)) {
    case Qt::AlignHCenter:
        return u"centre"_s;
    case Qt::AlignRight:
        return u"right"_s;
    case Qt::AlignJustify:
        return u"justify"_s;
    default:
        return u"left"_s;
    }
}

// Wraps an RTF body in a minimal header whose only font, f0, is Arial, so the markerCounting rows
// differ only in their bodies. RTF \fsN sizes are in half-points, so \fs20 in a body means 10 pt.
QString rtfWithBody(const QByteArray &body)
{
    return QString::fromLatin1("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}}\\f0 " + body
                               + "}");
}

QString runTool(const QString &tool, const QStringList &arguments)
{
    // Searches PATH. A missing tool, a run longer than 30 seconds or a nonzero exit code ends the
    // whole test run through qFatal rather than failing one test.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        qFatal("%s is missing (poppler-utils)", qPrintable(tool));
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(tool), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// One word as pdftotext -bbox reports it. page counts from 0, and the box is in points from the
// page's top left corner.
struct PdfWord
{
    int page;
    double xMin, yMin, xMax, yMax;
    QString text;
};

// width and height come from the last page tag read, so every page is taken to have the same size.
struct PdfLayout
{
    double width = 0;
    double height = 0;
    QList<PdfWord> words;
};

// Where pdftotext finds each word, in points from the page's top left corner.
PdfLayout pdfLayout(const QString &pdf)
{
    const QString html = runTool(u"pdftotext"_s, {u"-bbox"_s, pdf, u"-"_s});
    PdfLayout layout;
    static const QRegularExpression pageTag(uR"re(<page width="([\d.]+)" height="([\d.]+)">)re"_s);
    static const QRegularExpression wordTag(
            uR"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"_s);
    // Starts at -1 so that the first page tag makes the page index 0.
    int page = -1;
    // Parses line by line, which relies on pdftotext writing each page and word tag on its own
    // line.
    for (const QString &line : html.split(u'\n')) {
        if (const auto match = pageTag.match(line); match.hasMatch()) {
            ++page;
            layout.width = match.captured(1).toDouble();
            layout.height = match.captured(2).toDouble();
        } else if (const auto word = wordTag.match(line); word.hasMatch()) {
            layout.words.append({page,
                                 word.captured(1).toDouble(),
                                 word.captured(2).toDouble(),
                                 word.captured(3).toDouble(),
                                 word.captured(4).toDouble(),
                                 word.captured(5)});
        }
    }
    return layout;
}

// 72 points per inch over 2.54 cm per inch, about 28.35 pt per cm; a 0.5 cm margin is therefore
// about 14.17 pt.
constexpr double kPointsPerCm = 72.0 / 2.54;

} // namespace

class TestRichText : public QObject
{
    Q_OBJECT

private slots:
    void replaceKeepsLook_data();
    void replaceKeepsLook();
    void multiLineValueKeepsAlignment();
    void fontMarkers_data();
    void fontMarkers();
    void markerCounting_data();
    void markerCounting();

    void viewTakesNoFocus();
    void viewBackgroundIsSettable();
    void viewFollowsDataset();

    void printsOneJobWithMarginsAndPages();
    void printFailureIsReported();
};

void TestRichText::replaceKeepsLook_data()
{
    // text is a null QString in rows that skip the whole-text check. looks holds one "font size
    // style colour alignment" entry per occurrence, and its length is also the replacement count
    // expected.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("looks"); // of each replaced occurrence, in order

    const QByteArray delay = fixture(u"delay.rtf"_s);
    const QByteArray timecard = fixture(u"timecard.rtf"_s);
    // toRawText separates paragraphs with U+2029, so the expected text joins its two paragraphs
    // with this character.
    const QChar paragraph = QChar::ParagraphSeparator;
    QTest::newRow("%min% bold red 12 pt, and in capitals")
            << delay << u"%min%"_s << u"12"_s
            << u"Tyvärr är din vårdgivare försenad med 12 minuter."_s + paragraph
                       + u"Vi ber om ursäkt, det dröjer 12 minuter."_s
            << QStringList{u"Arial 12pt bold #ff0000 centre"_s,
                           u"Comic Sans MS 12pt #008000 left"_s};
    // "%ort%" in blue, "%ORT%" in italics on the right, "%Ort%" in 10 pt.
    const QStringList ortLooks{u"Arial 12pt #0000ff left"_s,
                               u"Arial 12pt italic auto right"_s,
                               u"Arial 10pt auto right"_s};
    // Matching ignores case: "%ort%", "%ORT%" and "%Ort%" each count, which gives three
    // replacements, each keeping its own look.
    QTest::newRow("%ort% twice and in capitals")
            << timecard << u"%ort%"_s << u"Uppsala"_s << QString() << ortLooks;
    QTest::addRow("Swedish placeholder in capitals")
            << timecard << u"%FÖRNAMN%"_s << u"Åsa"_s << QString()
            << QStringList{u"Arial 12pt bold auto left"_s};
    // An empty value is written as a single space (see inserted below), in the placeholder's look.
    QTest::addRow("empty value becomes a blank")
            << timecard << u"%telnr%"_s << QString() << QString()
            << QStringList{u"Arial 12pt auto left"_s};
    // The value contains "%ORT%", yet the count and looks stay as in the plain "%ort%" row, so
    // inserted text is not searched again.
    QTest::addRow("value holding the placeholder is not replaced again")
            << timecard << u"%ort%"_s << u"%ORT%-stad"_s << QString() << ortLooks;
    // No occurrence means zero replacements and nothing to check.
    QTest::addRow("placeholder that is not there")
            << timecard << u"%saknas%"_s << u"x"_s << QString() << QStringList();
}

// Finds where each occurrence starts before replacing, then locates each inserted value by
// shifting that start by k * growth. For example, "%min%" (5 characters) replaced by "12" (2)
// gives growth -3, so the second occurrence, found at p, now starts at p - 3.
void TestRichText::replaceKeepsLook()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, placeholder);
    QFETCH(QString, value);
    QFETCH(QString, text);
    QFETCH(QStringList, looks);

    QTextDocument document;
    readRtf(document, rtf);
    QList<int> placeholderPositions;
    // Each search resumes at the previous match's end, so occurrences are found in document order
    // and never overlap.
    for (QTextCursor found = findText(document, placeholder); !found.isNull();
         found = findText(document, placeholder, found.selectionEnd())) {
        placeholderPositions << found.selectionStart();
    }
    // Setting the flag first lets the check below show that the replacement clears it, not merely
    // that it was never set.
    document.setModified(true);

    QCOMPARE(ReplaceTemplateField(document, placeholder, value), int(looks.size()));

    QVERIFY(!document.isModified());
    if (!text.isNull())
        QCOMPARE(document.toRawText(), text);
    // Mirrors the replacement's rule: an empty value becomes one blank.
    const QString inserted = value.isEmpty() ? u" "_s : value;
    const int growth = int(inserted.size() - placeholder.size());
    QCOMPARE(placeholderPositions.size(), looks.size());
    for (int k = 0; k < looks.size(); ++k) {
        QTextCursor replaced(&document);
        replaced.setPosition(placeholderPositions.at(k) + k * growth);
        replaced.setPosition(replaced.position() + int(inserted.size()), QTextCursor::KeepAnchor);
        QCOMPARE(replaced.selectedText(), inserted);
        // Every character of the value looks like the placeholder did.
        for (int position = replaced.selectionStart(); position < replaced.selectionEnd();
             ++position) {
            QTextCursor character(&document);
            character.setPosition(position);
            character.setPosition(position + 1, QTextCursor::KeepAnchor);
            const SelectionLook look = selectionLook(character);
            QCOMPARE(describe(look.character) + u' ' + alignmentName(look.alignment), looks.at(k));
        }
    }
}

// The "\r\n" in the value splits it into a new paragraph. The second line, "elva", must begin a
// block that carries on with the text after the placeholder, and keep the placeholder's bold red
// look and its paragraph's centred alignment. The count is 2 because delay.rtf holds %min% twice.
void TestRichText::multiLineValueKeepsAlignment()
{
    QTextDocument document;
    readRtf(document, fixture(u"delay.rtf"_s));
    QCOMPARE(ReplaceTemplateField(document, u"%min%"_s, u"tio\r\nelva"_s), 2);
    const QTextCursor eleven = findText(document, u"elva"_s);
    QVERIFY(!eleven.isNull());
    QCOMPARE(document.findBlock(eleven.selectionStart()).text(), u"elva minuter."_s);
    const SelectionLook look = selectionLook(eleven);
    QCOMPARE(describe(look.character), u"Arial 12pt bold #ff0000"_s);
    QCOMPARE(alignmentName(look.alignment), u"centre"_s);
}

void TestRichText::fontMarkers_data()
{
    // The left text of a clinic: its last seven characters carry the kiosk's fonts.
    QTest::addColumn<int>("fromEnd");
    // fromEnd 1 is the last character of the text.
    QTest::addColumn<QString>("look");
    QTest::addRow("1st: message box") << 1 << u"Comic Sans MS 20pt #ff0000"_s;
    QTest::addRow("2nd: entry display") << 2 << u"Comic Sans MS 48pt bold auto"_s;
    QTest::addRow("3rd: clock bar") << 3 << u"Courier New 14pt auto"_s;
    QTest::addRow("4th: Ok key") << 4 << u"Comic Sans MS 28pt auto"_s;
    QTest::addRow("5th: Ångra key") << 5 << u"Courier New 24pt auto"_s;
    QTest::addRow("6th: digit keys") << 6 << u"Comic Sans MS 36pt auto"_s;
    QTest::addRow("7th: list of bookings") << 7 << u"Comic Sans MS 18pt auto"_s;
}

void TestRichText::fontMarkers()
{
    QFETCH(int, fromEnd);
    QFETCH(QString, look);
    QTextDocument document;
    readRtf(document, fixture(u"markers.rtf"_s));
    QCOMPARE(describe(characterLookFromEnd(document, fromEnd)), look);
}

// Each row pins one counting rule of characterLookFromEnd.
void TestRichText::markerCounting_data()
{
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<int>("fromEnd");
    QTest::addColumn<QString>("look");

    // From the end: "b" (\fs60, 30 pt) is 1st, the line break (\fs40, 20 pt) 2nd, and "a" (\fs20,
    // 10 pt) 3rd.
    const QString lineBreak = rtfWithBody("\\fs20 a\\fs40\\line\\fs60 b\\par");
    QTest::addRow("last character") << lineBreak << 1 << u"Arial 30pt auto"_s;
    QTest::addRow("a line break is a character") << lineBreak << 2 << u"Arial 20pt auto"_s;
    QTest::addRow("before the line break") << lineBreak << 3 << u"Arial 10pt auto"_s;
    const QString twoParagraphs = rtfWithBody("\\fs20 a\\fs40\\par\\fs60 b");
    QTest::addRow("mark between paragraphs is a character")
            << twoParagraphs << 2 << u"Arial 20pt auto"_s;
    // The mark that ends the text is skipped, so the 1st character is "a" at 10 pt, not the 20 pt
    // mark.
    QTest::addRow("final paragraph mark is not counted")
            << rtfWithBody("\\fs20 a\\fs40\\par") << 1 << u"Arial 10pt auto"_s;
    // The final, empty paragraph's mark is skipped, but the mark ending the first paragraph, set
    // in \fs40 (20 pt), counts as the 1st.
    QTest::addRow("empty last paragraph: its mark before it counts")
            << rtfWithBody("\\fs20 a\\fs40\\par\\fs60\\par") << 1 << u"Arial 20pt auto"_s;
    // Asking for more characters than exist gives the first character's look.
    QTest::addRow("fewer characters than asked: the first")
            << rtfWithBody("\\fs20 a\\fs30 b") << 7 << u"Arial 10pt auto"_s;
    // With no characters, the paragraph's own format is used: \fs30 gives 15 pt.
    QTest::addRow("empty text: its paragraph's format")
            << rtfWithBody("\\fs30 ") << 1 << u"Arial 15pt auto"_s;
}

void TestRichText::markerCounting()
{
    QFETCH(QString, rtf);
    QFETCH(int, fromEnd);
    QFETCH(QString, look);
    QTextDocument document;
    // Uses the QStringView form of readRtf, since these rows hold text; fixtures are passed as
    // bytes.
    readRtf(document, QStringView(rtf));
    QCOMPARE(describe(characterLookFromEnd(document, fromEnd)), look);
}

// Clicking, double-clicking or tabbing must never move focus into the header view or select its
// text; focus stays with the entry field.
void TestRichText::viewTakesNoFocus()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *header = new DbRichTextView;
    auto *entry = new QLineEdit;
    layout->addWidget(header);
    layout->addWidget(entry);
    header->setRtf(fixture(u"delay.rtf"_s));
    window.show();
    window.activateWindow();
    // Focus goes only to widgets in the active window, so the test waits for activation;
    // QTRY_VERIFY then waits for the focus change to arrive.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    entry->setFocus();
    QTRY_VERIFY(entry->hasFocus());

    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(entry->hasFocus());
    QTest::keyClick(entry, Qt::Key_Tab);
    QTest::keyClick(entry, Qt::Key_Backtab);
    QVERIFY(!header->hasFocus());
    QVERIFY(header->textCursor().selectedText().isEmpty()); // a tap selects nothing
    QCOMPARE(header->focusPolicy(), Qt::NoFocus);
    QVERIFY(header->isReadOnly());
}

// grab() renders the view offscreen, and the pixel is sampled in the lower right of the 200×100
// view.
void TestRichText::viewBackgroundIsSettable()
{
    RichTextView view;
    view.resize(200, 100);
    view.setRtf(QByteArray("{\\rtf1 x}"));
    const QColor lateBlue(0x12, 0x34, 0x56);
    view.setBackgroundColor(lateBlue);
    QCOMPARE(view.backgroundColor(), lateBlue);
    QCOMPARE(view.grab().toImage().pixelColor(150, 70), lateBlue);

    // An invalid QColor drops the custom colour; the view then reports the palette's Base colour.
    view.setBackgroundColor(QColor()); // back to the look's own
    QCOMPARE(view.backgroundColor(), QApplication::palette(&view).color(QPalette::Base));
}

// The block scope destroys the QSqlDatabase and QSqlQuery handles before removeDatabase; Qt warns
// that a connection is still in use if they outlive it.
void TestRichText::viewFollowsDataset()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"rich_text_view"_s);
        database.setDatabaseName(dir.filePath(u"texts.db"_s));
        QVERIFY(database.open());
        QSqlQuery sql(database);
        QVERIFY(sql.exec(u"CREATE TABLE ZENTRATEXTER (TEXTTYP INTEGER, AKTIV CHAR(1), "
                         u"KLINIKNR INTEGER, RICHEDITTEXT BLOB)"_s));
        QVERIFY(sql.prepare(u"INSERT INTO ZENTRATEXTER VALUES (1, 'T', :klinik, :text)"_s));
        // The first row is RTF text at \fs40, the second RTF stored as bytes with a code-page
        // escape, and the third plain text that is not RTF and is shown as it stands.
        const QList<QPair<int, QVariant>> rows{
                {1, u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs40 Rubrik ett}"_s},
                {2, QByteArray("{\\rtf1\\ansi\\ansicpg1252 Rubrik tv\\'e5 \xe5}")},
                {3, u"Vanlig text"_s}};
        for (const auto &[klinik, text] : rows) {
            sql.bindValue(u":klinik"_s, klinik);
            sql.bindValue(u":text"_s, text);
            QVERIFY2(sql.exec(), qPrintable(sql.lastError().text()));
        }

        auto source = std::make_unique<SqlRowSource>(
                database,
                u"SELECT * FROM ZENTRATEXTER WHERE TEXTTYP = 1 AND AKTIV = 'T' ORDER BY KLINIKNR"_s);
        DbRichTextView view;
        view.setDataSource(source.get());
        view.setDataField(u"richedittext"_s); // field names without regard to case
        // The source is not yet open, so the bound view shows nothing.
        QVERIFY(view.document()->isEmpty());  // closed

        QVERIFY(source->open());
        QCOMPARE(view.toPlainText(), u"Rubrik ett"_s);
        // \fs40 is 40 half-points, that is 20 pt.
        QCOMPARE(describe(characterLookFromEnd(*view.document(), 1)), u"Arial 20pt auto"_s);
        source->next();
        QCOMPARE(view.toPlainText(), u"Rubrik två å"_s);
        source->next();
        QCOMPARE(view.toPlainText(), u"Vanlig text"_s);

        // The administration program changes the text; reopening shows it.
        QVERIFY(sql.exec(u"UPDATE ZENTRATEXTER SET RICHEDITTEXT = "
                         u"'{\\rtf1 Ny rubrik}' WHERE KLINIKNR = 1"_s));
        // Changing the table does not reach the view; it shows the old row until the dataset is
        // reopened.
        QCOMPARE(view.toPlainText(), u"Vanlig text"_s);
        source->close();
        QVERIFY(view.document()->isEmpty());
        QVERIFY(source->open());
        QCOMPARE(view.toPlainText(), u"Ny rubrik"_s);

        // Destroying the source must empty the view and detach it, leaving dataSource() null.
        source.reset();
        QVERIFY(view.document()->isEmpty());
        QVERIFY(!view.dataSource());
    }
    QSqlDatabase::removeDatabase(u"rich_text_view"_s);
}

// Prints a timecard followed by a forced page break, a right-aligned line and 80 numbered lines to
// an A5 PDF with 1 cm top and bottom and 0.5 cm side margins. It then checks the title, at least
// three pages, the page break, the absence of page numbers, and that every word's box lies within
// the margins.
void TestRichText::printsOneJobWithMarginsAndPages()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = dir.filePath(u"tidkort.pdf"_s);

    // The card, a page break, and more lines than one page holds.
    QByteArray rtf = fixture(u"timecard.rtf"_s);
    // Removes the final '}' and anything after it, so the added content stays inside the RTF
    // group. For example, a size of 100 with the last '}' at 97 chops 3 bytes, leaving 97.
    rtf.chop(rtf.size() - rtf.lastIndexOf('}'));
    // \page starts the new page; \pard\qr opens a right-aligned paragraph whose text is checked on
    // page 2, and \pard\ql returns to left alignment for the numbered lines.
    rtf += "\\page\\pard\\qr H\\'f6gerst\\'e4lld\\par\\pard\\ql ";
    for (int line = 1; line <= 80; ++line)
        rtf += "Rad " + QByteArray::number(line) + "\\par\r\n";
    rtf += "}";

    RichTextView view;
    view.setRtf(rtf);
    // Only %efternamn% is replaced, so %förnamn% must still appear literally on the first page.
    ReplaceTemplateField(*view.document(), u"%efternamn%"_s, u"Berg"_s);
    view.setPrintMargins({.top = 1.0, .bottom = 1.0, .left = 0.5, .right = 0.5});

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A5));
    // The second argument becomes the PDF's Title, checked through pdfinfo below.
    view.printDocument(printer, u"Orla tidkort-KASSA1"_s);

    const QString info = runTool(u"pdfinfo"_s, {pdf});
    QVERIFY2(info.contains(QRegularExpression(u"^Title:\\s+Orla tidkort-KASSA1$"_s,
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    const QStringList pages
            = runTool(u"pdftotext"_s, {pdf, u"-"_s}).split(u'\f', Qt::SkipEmptyParts);
    QVERIFY2(pages.size() >= 3, qPrintable(info));
    QVERIFY(pages.first().contains(u"Namn: %förnamn% Berg"_s));
    QVERIFY(!pages.first().contains(u"Rad"_s)); // the page break
    QVERIFY(pages.at(1).contains(u"Högerställd"_s));
    QVERIFY(pages.last().contains(u"Rad 80"_s));
    // A line made only of digits would be a printed page number.
    for (const QString &page : pages) {
        for (const QString &line : page.split(u'\n', Qt::SkipEmptyParts))
            QVERIFY2(!QRegularExpression(u"^\\s*\\d+\\s*$"_s).match(line).hasMatch(),
                     "a page number was printed");
    }

    const PdfLayout layout = pdfLayout(pdf);
    QVERIFY(!layout.words.isEmpty());
    // The margins in points. On A5, which is about 419.5 pt wide, the right edge allowed is about
    // 419.5 - 14.17 ≈ 405.4 pt.
    const double left = 0.5 * kPointsPerCm, right = layout.width - 0.5 * kPointsPerCm;
    const double top = 1.0 * kPointsPerCm, bottom = layout.height - 1.0 * kPointsPerCm;
    for (int page = 0; page < pages.size(); ++page) {
        // Sentinels that the first word on the page replaces.
        double minX = 1e9, maxX = 0, minY = 1e9, maxY = 0;
        for (const PdfWord &word : layout.words) {
            if (word.page != page)
                continue;
            minX = std::min(minX, word.xMin);
            maxX = std::max(maxX, word.xMax);
            minY = std::min(minY, word.yMin);
            maxY = std::max(maxY, word.yMax);
        }
        // Half a point of rounding is allowed outside each margin. The leftmost word must also
        // start within 3 pt of the left margin and the topmost within 6 pt of the top margin, so
        // the margins are not merely respected but used.
        QVERIFY2(minX >= left - 0.5 && minX < left + 3, qPrintable(QString::number(minX)));
        QVERIFY2(minY >= top - 0.5 && minY < top + 6, qPrintable(QString::number(minY)));
        QVERIFY2(maxY <= bottom + 0.5, qPrintable(QString::number(maxY)));
        QVERIFY2(maxX <= right + 0.5, qPrintable(QString::number(maxX)));
        // Page index 1 is the second page, which holds the right-aligned line.
        if (page == 1) // the right-aligned line reaches the right margin
            QVERIFY2(maxX > right - 3, qPrintable(QString::number(maxX)));
    }
}

// Printing must raise SuiteError both when the PDF cannot be written and when the margins leave no
// room. On A6 (14.8 cm tall), top and bottom margins of 10 cm each take 20 cm.
void TestRichText::printFailureIsReported()
{
    QTextDocument document;
    document.setPlainText(u"x"_s);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The file lies in a folder that does not exist, so it cannot be created.
    printer.setOutputFileName(u"/nonexistent-folder/tidkort.pdf"_s);
    QVERIFY_THROWS_EXCEPTION(SuiteError,
                             printRichText(document, printer, u"Orla tidkort"_s, PrintMargins()));

    QTemporaryDir dir;
    QPrinter tooSmall;
    tooSmall.setOutputFormat(QPrinter::PdfFormat);
    tooSmall.setOutputFileName(dir.filePath(u"never-printed.pdf"_s));
    tooSmall.setPageSize(QPageSize(QPageSize::A6));
    QVERIFY_THROWS_EXCEPTION(SuiteError,
                             printRichText(document,
                                           tooSmall,
                                           u"Orla tidkort"_s,
                                           {.top = 10, .bottom = 10, .left = 1, .right = 1}));
}

// QTEST_MAIN creates a QApplication, which the widget tests need.
QTEST_MAIN(TestRichText)
#include "test_rich_text.moc"
