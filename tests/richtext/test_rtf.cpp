/*
 * Tests an RTF reader and writer that go between bytes and a QTextDocument: readRtf fills a
 * document, writeRtf turns one back into bytes, and readRichTextValue takes a QVariant. Each _data
 * slot fills rows for the test of the same name: input bytes plus the expected raw text, character
 * look, paragraph layout, tabs or pictures. Many tests also read, write and read again, comparing
 * with compareDocuments or the raw text, so the writer's output must always be readable by the
 * reader. Inputs come inline through richEdit or from fixture files loaded by the shared test
 * support, and the regression tests take whatever files are in one folder.
 */
#include "richtext/rich_text_operations.h"
#include "richtext/rtf_reader.h"
#include "richtext/rtf_writer.h"
#include "support/rich_text_test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

using namespace RichTextTest;
using namespace Qt::StringLiterals;

namespace {

// A rich-edit document around a body, with a font and colour table.
QByteArray richEdit(const QByteArray &body)
{
    // The first colour table entry is empty, so \cf0 is automatic and \cf1 is red. \fs counts
    // half-points, so \fs20 gives the 10 pt that the "Arial 10pt auto" rows expect.
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1053{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
           "{\\f1\\fnil\\fcharset204 Arial Cyr;}}\r\n"
           "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
           "\\viewkind4\\uc1\\pard\\f0\\fs20 "
           + body + "\\par\r\n}\r\n";
}

// toRawText keeps U+2029 between paragraphs and U+2028 for soft line breaks instead of turning
// them into newlines, so expected texts can tell \par from \line.
QString rawText(const QByteArray &rtf)
{
    QTextDocument document;
    readRtf(document, rtf);
    return document.toRawText();
}

// Expected texts are built from these two separators, as toRawText returns them.
const QChar kParagraph = QChar::ParagraphSeparator;
const QChar kLine = QChar::LineSeparator;

} // namespace

// Each _data slot is run before the test slot of the same name, which fetches the columns once per
// row.
class TestRtf : public QObject
{
    Q_OBJECT

private slots:
    void readsFormats_data();
    void readsFormats();
    void readsHighlight();
    void readsText_data();
    void readsText();
    void readsTextAlreadyDecoded();
    void survivesBadInput_data();
    void survivesBadInput();
    void survivesFoundFaults_data();
    void survivesFoundFaults();
    void writerRoundTrip_data();
    void writerRoundTrip();
    void writerStaysSevenBit();
    void readsParagraphLayout();
    void tableRowsLineUpOnTheirCells();
    void readsPictures();
    void readsPicturesByTheirData_data();
    void readsPicturesByTheirData();
    void readsCorpus_data();
    void readsCorpus();
    void corpusLayout();
};

// Each row names one word to find and the expected description of its character format (font,
// point size, flags, colour or "auto"), plus the paragraph's horizontal alignment.
void TestRtf::readsFormats_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("look");
    QTest::addColumn<int>("alignment");

    const QByteArray formats = fixture(u"formats.rtf"_s);
    // The alignment column holds an int, so Qt flags are cast before they go into a row.
    const int left = Qt::AlignLeft;
    QTest::addRow("bold red 20 pt centred")
            << formats << u"Välkommen"_s << u"Arial 20pt bold #ff0000"_s << int(Qt::AlignHCenter);
    QTest::addRow("second font") << formats << u"Vanlig"_s << u"Times New Roman 12pt auto"_s
                                 << left;
    QTest::addRow("italic") << formats << u"kursiv"_s << u"Times New Roman 12pt italic auto"_s
                            << left;
    QTest::addRow("underline") << formats << u"understruken"_s
                               << u"Times New Roman 12pt underline auto"_s << left;
    QTest::addRow("strike") << formats << u"genomdragen"_s << u"Times New Roman 12pt strike auto"_s
                            << left;
    QTest::addRow("bold italic") << formats << u"fetkursiv"_s
                                 << u"Times New Roman 12pt bold italic auto"_s << left;
    QTest::addRow("green by \\u, right")
            << formats << u"Höger"_s << u"Comic Sans MS 14pt #008000"_s << int(Qt::AlignRight);
    QTest::addRow("blue 9 pt justified")
            << formats << u"Justerad"_s << u"Courier New 9pt #0000ff"_s << int(Qt::AlignJustify);
    // \plain resets only the character format, so the font goes back to the default while the
    // paragraph stays justified.
    QTest::addRow("plain is the default font")
            << formats << u"ren"_s << u"Arial 12pt auto"_s << int(Qt::AlignJustify);
    // A size far past any integer range must not wrap around; it is clamped to the largest size,
    // 1638 pt.
    QTest::addRow("huge size is the largest")
            << richEdit("\\fs99999999999999 stor") << u"stor"_s << u"Arial 1638pt auto"_s << left;
    // The colour table has only entries 0 and 1, so index 9 falls back to the automatic colour
    // rather than failing.
    QTest::addRow("missing colour index is automatic")
            << richEdit("\\cf9 saknad") << u"saknad"_s << u"Arial 10pt auto"_s << left;
    QTest::addRow("missing font is the default font")
            << richEdit("\\f7 saknad") << u"saknad"_s << u"Arial 10pt auto"_s << left;
    // Closing a group restores the format that was in force before it opened, so "efter" loses the
    // bold and the red.
    QTest::addRow("group restores the format")
            << richEdit("{\\b\\cf1 fet}efter") << u"efter"_s << u"Arial 10pt auto"_s << left;
    QTest::addRow("b0 and i0 switch off")
            << richEdit("\\b\\i\\ul\\strike x\\b0\\i0\\ul0\\strike0 av") << u"av"_s
            << u"Arial 10pt auto"_s << left;
    QTest::addRow("pard resets alignment") << richEdit("\\qc mitt\\par\\pard v\\'e4nster")
                                           << u"vänster"_s << u"Arial 10pt auto"_s << left;
}

// The found selection must cover exactly the word. The alignment mask drops vertical flags, so
// only the horizontal part is compared. On failure, QVERIFY2 prints the whole text that was read.
void TestRtf::readsFormats()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, word);
    QFETCH(QString, look);
    QFETCH(int, alignment);

    QTextDocument document;
    readRtf(document, rtf);
    const QTextCursor found = findText(document, word);
    QVERIFY2(!found.isNull(), qPrintable(document.toRawText()));
    QCOMPARE(found.selectedText(), word);
    const SelectionLook seen = selectionLook(found);
    QCOMPARE(describe(seen.character), look);
    QCOMPARE(int(seen.alignment & Qt::AlignHorizontal_Mask), alignment);
}

// The highlight colour shows as the background after "on" in the description of the first selected
// character.
void TestRtf::readsHighlight()
{
    QTextDocument document;
    readRtf(document, fixture(u"formats.rtf"_s));
    const QTextCursor found = findText(document, u"markerad"_s);
    QVERIFY(!found.isNull());
    QCOMPARE(describeCharacter(document, found.selectionStart()),
             u"Courier New 9pt auto on #ffff00"_s);
}

// Rows pair input bytes with the exact raw text expected, separators included.
void TestRtf::readsText_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::addRow("fixture paragraphs")
            << fixture(u"formats.rtf"_s)
            << u"Välkommen"_s + kParagraph + u"Vanlig kursiv understruken genomdragen fetkursiv"_s
                       + kParagraph + u"Höger"_s + kParagraph + u"Justerad markerad ren"_s;
    QTest::addRow("Swedish letters by \\'")
            << richEdit("\\'e5\\'e4\\'f6 \\'c5\\'c4\\'d6") << u"åäö ÅÄÖ"_s;
    QTest::addRow("Swedish letters by \\u")
            << richEdit("\\u229?\\u228?\\u246? \\u197?\\u196?\\u214?") << u"åäö ÅÄÖ"_s;
    QTest::addRow("\\uc2 skips two") << richEdit("\\uc2\\u229??x") << u"åx"_s;
    QTest::addRow("\\uc0 skips nothing") << richEdit("\\uc0\\u229 x") << u"åx"_s;
    // With the default of one fallback character, the whole \'80 escape counts as that one
    // character and is skipped.
    QTest::addRow("fallback \\' counts as one") << richEdit("\\u8364\\'80x") << u"€x"_s;
    QTest::addRow("fallback ends at a group") << richEdit("\\uc3\\u229{x}y") << u"åxy"_s;
    // A negative parameter is a signed 16-bit value: -3913 + 65536 = 61623 = U+F0B7.
    QTest::addRow("negative \\u") << richEdit("\\u-3913?") << QString(QChar(0xF0B7));
    // -10179 + 65536 = 0xD83D and -8704 + 65536 = 0xDE00 form a high/low surrogate pair, which is
    // read as one emoji.
    QTest::addRow("surrogate pair") << richEdit("\\u-10179?\\u-8704?") << u"😀"_s;
    QTest::addRow("escaped braces and backslash") << richEdit("\\{a\\} \\\\b") << u"{a} \\b"_s;
    QTest::addRow("special hyphens and blank")
            << richEdit("a\\~b\\-c\\_d") << u"a\u00A0b\u00ADc\u2011d"_s;
    QTest::addRow("named characters")
            << richEdit("\\emdash\\endash\\bullet\\lquote\\rquote") << u"—–•‘’"_s;
    QTest::addRow("tab, line, paragraph") << richEdit("a\\tab b\\line c\\par d")
                                          << u"a\tb"_s + kLine + u"c"_s + kParagraph + u"d"_s;
    // A \par right before the closing brace adds no empty paragraph, but a second \par keeps one.
    QTest::addRow("final paragraph mark ends the text")
            << QByteArray("{\\rtf1 abc\\par}") << u"abc"_s;
    QTest::addRow("empty last paragraph is kept")
            << QByteArray("{\\rtf1 abc\\par\\par}") << u"abc"_s + kParagraph;
    // Raw CR and LF bytes in the source are formatting of the file, not text.
    QTest::addRow("line ends in the source are not text")
            << QByteArray("{\\rtf1 a\r\nb\nc}") << u"abc"_s;
    QTest::addRow("backslash line end is a paragraph")
            << QByteArray("{\\rtf1 a\\\nb}") << u"a"_s + kParagraph + u"b"_s;
    // Destinations the reader does not render are skipped together with every group nested in
    // them.
    QTest::addRow("unknown destinations skipped whole")
            << richEdit("{\\*\\unknown x{y}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}"
                        "{\\author A}}{\\pict\\wmetafile8 0102ff}{\\*\\generator Riched20;}A")
            << u"A"_s;
    QTest::addRow("escaped brace inside a skipped group")
            << richEdit("{\\*\\x \\} still skipped}A") << u"A"_s;
    // \bin3 makes the next three bytes data, so the braces in it do not close anything; "b" is
    // still inside the picture group, so only a and c remain.
    QTest::addRow("binary data inside a skipped group")
            << richEdit("a{\\pict\\bin3 }}}b}c") << u"ac"_s;
    // Outside a skipped group, the two \bin bytes "xy" are still dropped from the text.
    QTest::addRow("binary data in the text") << richEdit("a\\bin2 xyb") << u"ab"_s;
    QTest::addRow("unknown control words ignored")
            << richEdit("\\lang1053\\kerning1\\zzz A") << u"A"_s;
    // \v hides text until \v0 or the end of the group.
    QTest::addRow("hidden text left out") << richEdit("a{\\v skjult}b\\v c\\v0 d") << u"abd"_s;
    QTest::addRow("field result kept, instruction skipped")
            << richEdit("{\\field{\\*\\fldinst{HYPERLINK \"x\"}}{\\fldrslt{l\\'e4nk}}}")
            << u"länk"_s;
    QTest::addRow("bullet text kept") << richEdit("{\\pntext\\'b7\\tab}punkt") << u"·\tpunkt"_s;
    QTest::addRow("document code page")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1250 \\'9a\\'e8}") << u"šč"_s;
    QTest::addRow("font charset") << richEdit("\\f1\\'c0\\'e1\\f0\\'e5") << u"Абå"_s;
    QTest::addRow("raw 8-bit bytes in the code page") << QByteArray("{\\rtf1 \xe5\x80}") << u"å€"_s;
    // Each \cell becomes a tab and \row ends the paragraph, which gives the trailing tab before
    // the separator.
    QTest::addRow("table cells and rows")
            << QByteArray("{\\rtf1\\trowd\\cellx100\\cellx200 a\\cell b\\cell\\row c}")
            << u"a\tb\t"_s + kParagraph + u"c"_s;
    // \* after other words in a group drops only the control word it marks, not the group, so
    // "Hello" stays.
    QTest::addRow("\\* in the middle of a group leaves out only its word")
            << QByteArray("{\\rtf1\\ansi\\pard{\\b\\*\\cs7 Hello} world\\par}") << u"Hello world"_s;
    QTest::addRow("\\upr reads its Unicode part")
            << QByteArray("{\\rtf1 a{\\upr{b}{\\*\\ud{c\\u229?}}}d}") << u"acåd"_s;
    // Under code page 1251, a font with \fcharset0 still decodes its bytes as Windows-1252, while
    // \fcharset204 decodes the same byte as Cyrillic.
    QTest::addRow("fcharset0 is Windows-1252 in another code page") << QByteArray(
            "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset204 Cyr;}}"
            "\\f0\\'e5\\f1\\'e5}") << u"å\u0435"_s;
    QTest::addRow("symbol charset") << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 "
                                                  "Symbol;}}\\f1\\'b7\\'61\\'d3 \\u-3913?\\f0 x}")
                                    << u"\u2022\u03B1\u00A9 \u2022x"_s;
    QTest::addRow("Wingdings bullets") << QByteArray(
            "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f2\\fcharset2 Wingdings;}}\\f2\\'a7\\'fc}")
                                       << u"\u25AA\u2713"_s;
    QTest::addRow("Mac code page") << QByteArray("{\\rtf1\\mac \\'8a\\'9a\\'a5}") << u"äö•"_s;
    QTest::addRow("Mac Cyrillic font")
            << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset89 Cyr;}}\\f0\\'80\\'e0}")
            << u"\u0410\u0430"_s;
    // The nested-table text appears once: the \nonesttables copy, meant for readers without nested
    // tables, is skipped.
    QTest::addRow("nested table text once")
            << QByteArray("{\\rtf1\\pard\\intbl\\itap2 "
                          "inner\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}"
                          "{\\nonesttables inner\\par}\\pard\\intbl\\itap1 outer\\cell\\row}")
            << u"inner\touter\t"_s;
    // Reading stops at the brace that closes the root group.
    QTest::addRow("text after the document is not read")
            << QByteArray("{\\rtf1 abc} def}") << u"abc"_s;
    QTest::addRow("leading blanks") << QByteArray(" \r\n{\\rtf1 abc}") << u"abc"_s;
    // Input that does not start with an RTF group is read as plain ANSI text, and CRLF becomes a
    // paragraph break.
    QTest::addRow("plain text, ANSI") << QByteArray("Hej p\xe5 dig\r\nAndra raden")
                                      << u"Hej på dig"_s + kParagraph + u"Andra raden"_s;
    QTest::addRow("empty") << QByteArray() << QString();
}

void TestRtf::readsText()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(rawText(rtf), text);
}

// readRichTextValue is used on the same document four times, and each call replaces what the last
// one read; the null variant leaves the document empty.
void TestRtf::readsTextAlreadyDecoded()
{
    // A driver that decoded the column gives text; raw characters stand for themselves.
    QTextDocument document;
    readRichTextValue(document, QVariant(u"{\\rtf1 \\'e5 å \\u246? ü}"_s));
    QCOMPARE(document.toRawText(), u"å å ö ü"_s);
    readRichTextValue(document, QVariant(QByteArray("{\\rtf1 \xe5}")));
    QCOMPARE(document.toRawText(), u"å"_s);
    readRichTextValue(document, QVariant(u"Vanlig text"_s));
    QCOMPARE(document.toRawText(), u"Vanlig text"_s);
    readRichTextValue(document, QVariant());
    QVERIFY(document.isEmpty());
}

// Rows with a null expected text check only that reading finishes and that the survival checks in
// survivesBadInput hold.
void TestRtf::survivesBadInput_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text"); // null: any text will do

    const int deep = 100000;
    QTest::addRow("unclosed groups") << QByteArray("{\\rtf1 {\\b abc") << u"abc"_s;
    // Reading ends at the first brace that closes the root, so " b" is never read.
    QTest::addRow("extra closing braces") << QByteArray("{\\rtf1 a}}}} b}") << u"a"_s;
    QTest::addRow("100,000-deep nesting")
            << "{\\rtf1 a" + QByteArray(deep, '{') + "x" + QByteArray(deep, '}') + "b}" << u"ab"_s;
    QTest::addRow("100,000 groups never closed") << "{\\rtf1 a" + QByteArray(deep, '{') << u"a"_s;
    QTest::addRow("100,000-deep nesting in a skipped group")
            << "{\\rtf1 a{\\*\\x" + QByteArray(deep, '{') + QByteArray(deep, '}') + "}b}"
            << u"ab"_s;
    QTest::addRow("100,000 sibling groups")
            << "{\\rtf1 " + QByteArray("{\\b x}").repeated(deep) + "}"
            << QString(deep, QLatin1Char('x'));
    QTest::addRow("truncated \\' at the end") << QByteArray("{\\rtf1 a\\'") << u"a"_s;
    QTest::addRow("\\' with one digit at the end") << QByteArray("{\\rtf1 a\\'4") << u"a"_s;
    QTest::addRow("\\' without hex digits") << QByteArray("{\\rtf1 a\\'zzb}") << u"azzb"_s;
    QTest::addRow("backslash at the end") << QByteArray("{\\rtf1 a\\") << u"a"_s;
    QTest::addRow("control word at the end") << QByteArray("{\\rtf1 a\\b") << u"a"_s;
    QTest::addRow("huge parameter") << QByteArray("{\\rtf1 \\fs-99999999999999999999 a}") << u"a"_s;
    // The binary run claims everything after it, so only "a" is left.
    QTest::addRow("huge \\bin") << QByteArray("{\\rtf1 a\\bin999999999999 b}") << u"a"_s;
    // A negative count is ignored and b stays text.
    QTest::addRow("negative \\bin") << QByteArray("{\\rtf1 a\\bin-5 b}") << u"ab"_s;
    QTest::addRow("huge \\uc") << QByteArray("{\\rtf1 \\uc99999999\\u65 abc}") << u"A"_s;
    // A code point outside Unicode becomes U+FFFD.
    QTest::addRow("huge \\u") << QByteArray("{\\rtf1 \\u99999999?}") << u"\uFFFD"_s;
    QTest::addRow("lone surrogate") << QByteArray("{\\rtf1 \\u-10179?x}") << u"\uFFFDx"_s;
    // -560 is U+FDD0 and -4 is U+FFFC, which QTextDocument reserves for objects; both are replaced
    // by U+FFFD.
    QTest::addRow("frame marker character")
            << QByteArray("{\\rtf1 \\u-560?\\u-4?}") << u"\uFFFD\uFFFD"_s;
    // The length is given explicitly because the embedded NUL would end the literal early; 21
    // bytes cover the whole group.
    QTest::addRow("control characters")
            << QByteArray("{\\rtf1 a\0b\x01\\'00\\u7?c}", 21) << u"abc"_s;
    QTest::addRow("colour table without entries")
            << QByteArray("{\\rtf1{\\colortbl}\\cf1\\highlight2 a}") << u"a"_s;
    QTest::addRow("font table without names")
            << QByteArray("{\\rtf1{\\fonttbl{\\f0}{\\f}\\f1;}\\f0 a\\f1 b}") << u"ab"_s;
    QTest::addRow("only the header") << QByteArray("{\\rtf") << QString();
    QTest::addRow("skipped root group") << QByteArray("{\\rtf1\\*\\x a}b") << QString();

    // The fixed seed gives the same junk on every run. Each of the 20 rows has 4096 random bytes,
    // with 400 positions overwritten by one of the 19 characters in the string below.
    QRandomGenerator random(20240906);
    for (int i = 0; i < 20; ++i) {
        QByteArray junk(4096, '\0');
        for (char &byte : junk)
            byte = char(random.bounded(256));
        // Sprinkle the characters the reader reacts to.
        for (int k = 0; k < 400; ++k)
            junk[random.bounded(int(junk.size()))] = "{}\\'*u0123456789-; "[random.bounded(19)];
        QTest::addRow("binary junk %d", i) << "{\\rtf1 " + junk << QString();
    }
}

// Beyond the optional text check, whatever was read must have a valid layout size and must survive
// a write and read with the same raw text.
void TestRtf::survivesBadInput()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);

    QTextDocument document;
    readRtf(document, rtf);
    if (!text.isNull())
        QCOMPARE(document.toRawText(), text);
    // Whatever was read can be laid out, written and read back the same.
    QVERIFY(document.documentLayout()->documentSize().isValid());
    QTextDocument again;
    readRtf(again, writeRtf(document));
    QCOMPARE(again.toRawText(), document.toRawText());
}

void TestRtf::survivesFoundFaults_data()
{
    // Inputs that once made the reader fail, kept so that it never does again.
    QTest::addColumn<QString>("path");
    // One row per file in the regressions folder, sorted by name so rows keep a stable order.
    const QDir dir(fixturePath(u"regressions"_s));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
    // The placeholder row lets the test report a skip when the folder is empty.
    if (names.isEmpty())
        QTest::newRow("none") << QString();
}

// compareDocuments checks the round trip more strictly than raw text does.
void TestRtf::survivesFoundFaults()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP("no regression inputs");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTextDocument document;
    readRtf(document, file.readAll());
    QVERIFY(document.documentLayout()->documentSize().isValid());
    QTextDocument again;
    readRtf(again, writeRtf(document));
    compareDocuments(again, document);
}

// Each row is read, written and read again, and the copy must match the first reading.
void TestRtf::writerRoundTrip_data()
{
    QTest::addColumn<QByteArray>("rtf");
    for (const QString &name :
         {u"formats.rtf"_s, u"delay.rtf"_s, u"markers.rtf"_s, u"timecard.rtf"_s}) {
        QTest::newRow(qPrintable(name)) << fixture(name);
    }
    QTest::addRow("characters that need escaping")
            << richEdit("\\{x\\} \\\\ \\u8364? \\u-10179?\\u-8704? \\'e5\\'e4\\'f6 a\\tab b"
                        "\\line c\\~d\\-e\\_f 12\\b 34\\b0 \\u1488?");
    // The font size of an empty paragraph's mark must survive writing, so empty lines keep their
    // height.
    QTest::addRow("marks of empty paragraphs keep their size")
            << richEdit("a\\fs48\\par\\fs8\\par\\fs30\\par b");
    QTest::addRow("page break") << richEdit("sida ett\\page sida tv\\'e5");
    QTest::addRow("highlight and super/subscript")
            << richEdit("{\\highlight1 gul}{\\super upp}{\\sub ner}{\\cf1\\ul r\\'f6d}");
    QTest::addRow("empty") << QByteArray("{\\rtf1}");
}

void TestRtf::writerRoundTrip()
{
    QFETCH(QByteArray, rtf);
    QTextDocument original;
    readRtf(original, rtf);
    QTextDocument copy;
    readRtf(copy, writeRtf(original));
    compareDocuments(copy, original);
}

// Builds the document with a cursor, so formats are only partly set, then requires the output to
// start with the Windows-1252 header and to be pure 7-bit. Å, €, emoji, braces and backslash must
// therefore all be escaped.
void TestRtf::writerStaysSevenBit()
{
    // A document typed by hand, not read from RTF: formats only partly set.
    QTextDocument document;
    document.setDefaultFont(QFont(u"Arial"_s, 11));
    QTextCursor cursor(&document);
    cursor.insertText(u"Åsa Öberg € 😀 {a} \\ \t"_s);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(0, 0, 255));
    cursor.insertText(u"fet blå"_s, bold);
    cursor.insertBlock();
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    cursor.insertText(u"mitten"_s);

    const QByteArray rtf = writeRtf(document);
    QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"));
    QVERIFY(std::all_of(rtf.cbegin(), rtf.cend(), [](char c) { return uchar(c) < 0x80; }));
    QTextDocument copy;
    copy.setDefaultFont(QFont(u"Times New Roman"_s, 20)); // the reader must not depend on it
    readRtf(copy, rtf);
    compareDocuments(copy, document);
}

QTEST_MAIN(TestRtf)
#include "test_rtf.moc"

namespace {

// Each tab is its position with one decimal plus a letter indexed by QTextOption::TabType (Left,
// Right, Center, Delimiter); a right tab at 336 px gives "336.0R", and no tabs gives an empty
// string.
QString describeTabs(const QTextBlockFormat &format)
{
    QStringList tabs;
    for (const QTextOption::Tab &tab : format.tabPositions())
        tabs << QStringLiteral("%1%2")
                        .arg(tab.position, 0, 'f', 1)
                        .arg(QStringLiteral("LRCD").at(tab.type));
    return tabs.join(u' ');
}

// Indents, spacing, line height and tabs of a paragraph, in the document's pixels (96 per inch).
QString describeLayout(const QTextBlock &block)
{
    // lineHeightType prints as the QTextBlockFormat enum value: 1 is proportional (percent), 2
    // fixed and 3 minimum, both in pixels.
    const QTextBlockFormat f = block.blockFormat();
    return QStringLiteral("li %1 ri %2 fi %3 sb %4 sa %5 lh %6/%7 tabs %8")
            .arg(f.leftMargin())
            .arg(f.rightMargin())
            .arg(f.textIndent())
            .arg(f.topMargin())
            .arg(f.bottomMargin())
            .arg(f.lineHeight())
            .arg(f.lineHeightType())
            .arg(describeTabs(f));
}

} // namespace

// Twips divide by 15 for 96 dpi pixels: \li720 gives 48, \fi-360 gives -24, \sb120 gives 8 and
// \sa240 gives 16. \sl360 with \slmult1 is 360/240 = 1.5 lines, which is 150 percent.
void TestRtf::readsParagraphLayout()
{
    const QByteArray rtf
            = "{\\rtf1\\ansi\\pard\\li720\\ri360\\fi-360\\sb120\\sa240\\sl360\\slmult1"
              "\\tx1440\\tqr\\tx5760\\tqc\\tx3000 a\\tab b\\par\\pard\\sl-300\\slmult0 c\\par"
              "\\pard\\sl300 d\\par}";
    QTextDocument document;
    readRtf(document, rtf);
    QCOMPARE(document.blockCount(), 3);
    // Tab stops are measured from the left indent: \tx1440 is 96 px minus 48 = 48, \tx3000 is 200
    // - 48 = 152 and \tx5760 is 384 - 48 = 336, listed in order of position.
    const QString first
            = u"li 48 ri 24 fi -24 sb 8 sa 16 lh 150/1 tabs 48.0L 152.0C 336.0R"_s; // tabs from the
                                                                                    // indent
    QCOMPARE(describeLayout(document.begin()), first);
    // A negative \sl is an exact height: 300 twips gives a fixed 20 px.
    QCOMPARE(describeLayout(document.begin().next()), u"li 0 ri 0 fi 0 sb 0 sa 0 lh 20/2 tabs "_s);
    // A positive \sl without \slmult1 is a minimum: 20 px.
    QCOMPARE(describeLayout(document.lastBlock()), u"li 0 ri 0 fi 0 sb 0 sa 0 lh 20/3 tabs "_s);

    // What the writer writes the reader reads back the same.
    QTextDocument again;
    readRtf(again, writeRtf(document));
    // The two documents are walked block by block, so the writer must keep every paragraph's
    // layout.
    for (QTextBlock a = document.begin(), b = again.begin(); a.isValid();
         a = a.next(), b = b.next())
        QCOMPARE(describeLayout(b), describeLayout(a));
}

// Cell boundaries become tab stops: \cellx2000 is 133.3 px and \cellx4000 is 266.7 px, while the
// last boundary adds no tab. The paragraph after the table has none.
void TestRtf::tableRowsLineUpOnTheirCells()
{
    QTextDocument document;
    readRtf(document,
            QByteArray("{\\rtf1\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl Namn\\cell "
                       "Tid\\cell Rum\\cell\\row"
                       "\\pard\\intbl \\'c5sa\\cell 08:30\\cell 12\\cell\\row\\pard efter\\par}"));
    QCOMPARE(document.blockCount(), 3);
    QCOMPARE(describeTabs(document.begin().blockFormat()), u"133.3L 266.7L"_s);
    QCOMPARE(describeTabs(document.begin().next().blockFormat()), u"133.3L 266.7L"_s);
    QCOMPARE(describeTabs(document.lastBlock().blockFormat()), QString());
    QCOMPARE(document.begin().next().text(), u"Åsa\t08:30\t12\t"_s);
}

// The first picture is a PNG whose \shppict wins over the \nonshppict alternative. The second is a
// metafile. The goal sizes of 600 and 450 twips give 40 by 30 px.
void TestRtf::readsPictures()
{
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QByteArray rtf
            = "{\\rtf1 x{\\*\\shppict{\\pict\\pngblip\\picw4\\pich3\\picwgoal600\\pichgoal450\n"
              + png.toHex()
              + "}}{\\nonshppict{\\pict\\wmetafile8 00}}y"
                "{\\pict\\wmetafile8\\picw2540\\pich1270 0102ff}z}";
    QTextDocument document;
    readRtf(document, rtf);
    // Each picture takes one character in the plain text.
    QCOMPARE(document.toPlainText().size(), 5); // x, picture, y, picture, z

    QList<QTextImageFormat> images;
    // All five items sit in the first paragraph, so only its fragments are searched.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().isImageFormat())
            images << it.fragment().charFormat().toImageFormat();
    }
    QCOMPARE(images.size(), 2);
    QCOMPARE(images.at(0).width(), 40.0);
    QCOMPARE(images.at(0).height(), 30.0);
    // The image format names a resource the reader added to the document; decoding it gives back
    // the 4 by 3 red PNG.
    const QImage decoded
            = document.resource(QTextDocument::ImageResource, QUrl(images.at(0).name()))
                      .value<QImage>();
    QCOMPARE(decoded.size(), QSize(4, 3));
    QCOMPARE(decoded.pixelColor(1, 1), QColor(Qt::red));
    // A metafile Qt cannot draw keeps its place and size: 2.54 by 1.27 cm.
    QCOMPARE(images.at(1).width(), 96.0);
    QCOMPARE(images.at(1).height(), 48.0);

    // The round trip must keep both pictures, the metafile one included.
    QTextDocument again;
    readRtf(again, writeRtf(document));
    QCOMPARE(again.toPlainText().size(), 5);
}

// The blip label and the format of the data can differ; the last row labels JPEG data as PNG.
void TestRtf::readsPicturesByTheirData_data()
{
    QTest::addColumn<QByteArray>("blip");
    QTest::addColumn<QByteArray>("format");
    QTest::addRow("PNG") << QByteArray("pngblip") << QByteArray("PNG");
    QTest::addRow("JPEG") << QByteArray("jpegblip") << QByteArray("JPEG");
    // Some writers label every picture PNG.
    QTest::addRow("JPEG said to be PNG") << QByteArray("pngblip") << QByteArray("JPEG");
}

// The loop keeps the last image found, and the test requires the data to decode whatever the label
// says.
void TestRtf::readsPicturesByTheirData()
{
    QFETCH(QByteArray, blip);
    QFETCH(QByteArray, format);
    QImage red(4, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(red.save(&buffer, format.constData()));
    QTextDocument document;
    readRtf(document,
            QByteArray("{\\rtf1{\\pict\\" + blip + "\\picw4\\pich3\n" + data.toHex() + "}}"));
    QTextImageFormat image;
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().isImageFormat())
            image = it.fragment().charFormat().toImageFormat();
    }
    QVERIFY(image.isValid());
    const QImage decoded
            = document.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    QCOMPARE(decoded.size(), QSize(4, 3));
}

// Files from other writers and old code pages, with their full expected raw text.
void TestRtf::readsCorpus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addRow("IBM 850 document") << u"corpus/fdo85889-pca.rtf"_s << u"\u00B1\u2017\u00BE"_s;
    QTest::addRow("IBM 437 document") << u"corpus/fdo85889-pc.rtf"_s << u"\u00B1\u2265\u2264"_s;
    QTest::addRow("LibreOffice Writer 7.4 card")
            << u"corpus/tidkort-libreoffice.rtf"_s
            << u"Tid\tMottagning\tRum\u2029%datumtid%\t%tidboks\u00E4gare%\t12\u2029"
               "Namn\t%f\u00F6rnamn% %efternamn%\t\u2029Ort\tV\u00E4xj\u00F6 \u2013 \u00C5re "
               "\u20AC \u00BC\t\u2029"
               "V\u00E4lkommen! \u00C4rendet g\u00E4ller \u00D8resund och \u0141\u00F3d\u017A."_s;
}

void TestRtf::readsCorpus()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QCOMPARE(rawText(fixture(file)), text);
}

// The card a clinic would lay out in a word processor (LibreOffice Writer), read back as laid out.
void TestRtf::corpusLayout()
{
    QTextDocument document;
    readRtf(document, fixture(u"corpus/tidkort-libreoffice.rtf"_s));
    const QTextBlock heading = document.begin();
    QCOMPARE(heading.blockFormat().leftMargin(), 567 / 15.0);
    // The stops lie 5 and 15 cm from the margin, less the 1 cm indent: 4 cm is 2268 twips, or
    // 151.2 px.
    QCOMPARE(describeTabs(heading.blockFormat()),
             u"151.2L 529.1R"_s); // 5 and 15 cm from the margin
    QCOMPARE(describeTabs(heading.next().next().blockFormat()),
             u"151.2L"_s); // the table's first cell
    // The page margins come from the document, and the left and top ones must round to 2.00.
    const std::optional<PrintMargins> margins = documentPageMargins(document);
    QVERIFY(margins);
    QCOMPARE(qRound(margins->left * 100), 200);
    QCOMPARE(qRound(margins->top * 100), 200);

    // A picture in a drawing shape, centred with the text beside it, at 1.5 line spacing.
    readRtf(document, fixture(u"corpus/tidkort-libreoffice-bild.rtf"_s));
    // The second reading replaces the first document; U+FFFC stands for the picture, and
    // toPlainText shows the paragraph break as a newline.
    QCOMPARE(document.toPlainText(), u"\uFFFC V\u00E5rdcentralen\nV\u00E4lkommen!"_s);
    const QTextBlock first = document.begin();
    QCOMPARE(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(first.blockFormat().lineHeight(), 150.0);
    const QTextImageFormat picture = first.begin().fragment().charFormat().toImageFormat();
    QVERIFY(picture.isValid());
    // 1132 twips / 15 = 75.5 px, so both sides are rounded before they are compared.
    QCOMPARE(qRound(picture.width()), qRound(1132 / 15.0)); // the shape: 2 cm, 1132 twips
    const QImage logo
            = document.resource(QTextDocument::ImageResource, QUrl(picture.name())).value<QImage>();
    // The decoded logo must keep its own pixel size and colour, whatever size it is shown at.
    QCOMPARE(logo.size(), QSize(40, 20));
    QCOMPARE(logo.pixelColor(5, 5), QColor(0xc0, 0, 0));
}
