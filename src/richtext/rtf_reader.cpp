#include "richtext/rtf_reader.h"

#include "platform/codepages.h"
#include "richtext/rtf_charsets.h"
#include "richtext/rtf_keywords.h"
#include "richtext/text_cleaning.h"

#include <QHash>
#include <QImage>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextOption>
#include <QUrl>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace {

using namespace Rtf;

// Groups nested deeper than this are left out whole; rich-edit output stays far below it.
constexpr qsizetype kMaxGroupDepth = 256;
// 24 half-points is 12 pt, the size used when \fs is missing, zero or negative.
constexpr int kDefaultHalfPoints = 24;
// 1638 points, the largest size the rich-edit control accepts.
constexpr int kMaxHalfPoints = 3276;
constexpr int kMaxUnicodeSkip = 64;
constexpr int kDefaultCodePage = 1252;
// Parameters saturate here while their digits are read, so they always fit an int:
// "\fs99999999999" gives 2147483647, which FontSize then cuts to 3276.
constexpr qint64 kMaxParameter = 2147483647;

// Where plain characters of a group go: into the document, into a font name, as colour-table
// separators, as picture hex digits, or into a shape property name.
enum class Destination : quint8 { Text, FontTable, ColorTable, Picture, ShapePropertyName };

// Twips (1/1440 inch) as the document's lengths: pixels at 96 per inch, which printing scales
// to the printer's resolution.
double twipsToPixels(int twips)
{
    // 1440 twips per inch over 96 pixels per inch gives 15 twips per pixel: 720 twips (half an
    // inch) is 48 pixels.
    return twips / 15.0;
}

// The paragraph properties of the word processor the kiosk keeps: indents, spacing, line
// spacing and tab stops. Cell boundaries of a table row become tab stops of its paragraphs.
struct ParagraphState
{
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;
    int rightIndent = 0;
    int firstLineIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    int lineSpacing = 0; // \sl: > 0 at least, < 0 exactly, in twips; or 240ths with \slmult1
    bool lineMultiple = false;
    QList<QTextOption::Tab> tabs;
    // The kind set by \tqr, \tqc or \tqdec; the next \tx uses it and sets it back to a left tab.
    QTextOption::TabType nextTabType = QTextOption::LeftTab;
    bool inTable = false;

    bool operator==(const ParagraphState &) const = default;
};

// A group's character properties; charFormat compares them with m_formatState to decide whether
// the cached format can be reused.
struct CharacterState
{
    int font = -1; // font table number; -1 is the default font (\deff)
    int halfPoints = kDefaultHalfPoints;
    int color = 0; // colour table index; 0 and missing entries are automatic
    int background = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    QTextCharFormat::VerticalAlignment vertical = QTextCharFormat::AlignNormal;

    bool operator==(const CharacterState &) const = default;
};

// Everything a group inherits from the group around it and loses at its '}': openGroup pushes a
// copy of the top entry and closeGroup pops it.
struct GroupState
{
    CharacterState character;
    ParagraphState paragraph;
    int unicodeSkip = 1;
    Destination destination = Destination::Text;
    // \upr: the group's first subgroup is the ANSI twin of its \ud part and is left out.
    bool skipNextSubgroup = false;
};

// A picture as the word processor stores it: its data and the size it is shown at.
struct PictureState
{
    // Only Png, Jpeg and Bitmap are decoded; Unknown and Metafile pictures become a blank space of
    // their size.
    enum Kind { Unknown, Png, Jpeg, Bitmap, Metafile };
    Kind kind = Unknown;
    int width = 0; // \picw: pixels of a bitmap, hundredths of a millimetre of a metafile
    int height = 0;
    int goalWidth = 0; // twips
    int goalHeight = 0;
    int scaleX = 100;
    int scaleY = 100;
    // The picture's data as hex digits, gathered from the text of the \pict group and from any
    // \bin data, which is turned into hex.
    QByteArray hex;
    int bitsPerPixel = 0;
};

struct FontEntry
{
    QString name;
    // Set from \cpg, or from \fcharset when no \cpg came first.
    int codePage = 0; // 0: the document's code page
};

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// -1 marks a character that is not a hex digit; readHexByte stops on it and the picture
// destination drops it.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

class RtfParser
{
public:
    // The stack starts with one state for what lies outside "{\rtf...}", so the document's own
    // group is entry two; closeGroup and skipGroupContent treat a stack of two or fewer as the
    // document ending.
    RtfParser(QTextDocument &document, QStringView input, bool rawBytes)
        : m_cursor(&document)
        , m_in(input)
        , m_rawBytes(rawBytes)
    {
        m_stack.reserve(64);
        m_stack.emplace_back(); // the state outside the document's group
    }

    void run();

private:
    // No bounds check: every caller compares i with m_in.size() first.
    char16_t at(qsizetype i) const { return m_in[i].unicode(); }
    GroupState &state() { return m_stack.back(); }
    const GroupState &state() const { return m_stack.back(); }

    void skipGroupContent();
    void openGroup();
    void closeGroup();
    void beginSkippingGroup();
    void readControl();
    void readControlSymbol(char16_t symbol);
    void readHexByte();
    struct ControlWord
    {
        QStringView word;
        bool hasParameter = false;
        int parameter = 0;
    };
    // Reads a control word from its first letter on: the letters, the parameter and the
    // blank that ends it.
    ControlWord readControlWord();
    void handleControlWord(const ControlWord &control);
    void applyControlWord(const KeywordInfo &info, bool hasParameter, int parameter);
    void applyParagraphWord(const KeywordInfo &info, bool hasParameter, int parameter);
    void applyPictureProperty(QStringView word, bool hasParameter, int parameter);
    void insertPicture();
    bool symbolFont() const;
    bool wingdingsFont() const;
    void skipBinary(int length);
    void readTextRun();

    void addChar(char16_t c);
    void addByte(uchar byte);
    void addFontNameChar(char16_t c);
    void flushBytes();
    void flushText();
    void endParagraph(bool newPage);
    void insertPendingParagraph();
    void finish();

    void commitFont();
    void commitColor();
    const FontEntry *currentFont() const;
    int currentCodePage() const;
    QStringDecoder &decoder(int codePage);
    QColor colorAt(int index) const;
    const QTextCharFormat &charFormat();
    QTextBlockFormat blockFormat() const;

    // Stays at the document's end, so every insert appends.
    QTextCursor m_cursor;
    QStringView m_in;
    qsizetype m_pos = 0;
    // True when the input was bytes widened one to one into characters; characters 0x80 to 0xFF
    // are then bytes in a code page and are decoded by it, not taken as Unicode.
    bool m_rawBytes = false;
    // Set only by finish; run's loop stops on it, so nothing after the document's closing brace is
    // read.
    bool m_finished = false;

    std::vector<GroupState> m_stack;
    // Inside a group left out whole: its nesting below that group, and whether the group
    // has a state of its own on the stack.
    int m_skipDepth = 0;
    bool m_skipPopsGroup = false;
    // Fallback characters still to be skipped after \uN.
    int m_pendingSkip = 0;

    // The document's code page from \ansi, \mac, \pc, \pca or \ansicpgN; used by fonts with no
    // code page of their own.
    int m_codePage = kDefaultCodePage;
    // The \deff font number, used when a group names no font or a number missing from the table.
    int m_defaultFont = 0;
    QHash<int, FontEntry> m_fonts;
    int m_fontNumber = -1; // the font table entry being read
    // The entry being read; commitFont files it under m_fontNumber at ';', at the next \f or when
    // the table's group closes.
    FontEntry m_font;
    TextCleaner m_fontNameCleaner;
    // One entry per ';' of the colour table, so \cfN picks the (N+1)th entry; colorAt treats index
    // 0 as automatic.
    QList<QColor> m_colors;
    // The components of the entry being read; without any of \red, \green, \blue the entry stays
    // an invalid QColor, which means automatic, as in a table that starts with a bare ";".
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorGiven = false;
    // One decoder per code page, made on first use; a std::map keeps the references decoder hands
    // out valid while more are added.
    std::map<int, QStringDecoder> m_decoders;

    QString m_text;     // text waiting to go into the document in the current format
    QByteArray m_bytes; // 8-bit characters waiting to be decoded
    // The code page the bytes in m_bytes belong to; addByte decodes the bytes held before taking a
    // byte of another code page.
    int m_bytesCodePage = kDefaultCodePage;
    TextCleaner m_cleaner;

    // A cache for charFormat: m_format matches m_formatState while m_formatValid is true; changes
    // to the font or colour tables clear m_formatValid, since the format is built from those
    // tables.
    CharacterState m_formatState;
    QTextCharFormat m_format;
    bool m_formatValid = false;

    // A paragraph mark read but not yet put in: the last one of a text is the document's
    // own end, not an empty paragraph of its own.
    bool m_paragraphPending = false;
    QTextBlockFormat m_pendingBlockFormat;
    QTextCharFormat m_pendingMarkFormat;
    // Whether the held mark was \page, so that the block after it must start a new page.
    bool m_pendingPageBreak = false;
    // The block the cursor is in follows a \page mark; its break policy is set when its own format
    // is set.
    bool m_blockStartsPage = false;
    // Whether any text, paragraph or picture went in; if none did, finish gives the empty block
    // the character format so that typing in it starts in that format.
    bool m_anyText = false;

    // After "\*": at the start of a group it marks a destination, left out unless known; in
    // the middle of a group it marks the one control word that follows.
    bool m_groupStart = false;
    bool m_starDestination = false;
    bool m_starWord = false;
    // The cells' right edges of the table row being read (twips).
    QList<int> m_rowCells;
    PictureState m_picture;
    // Counts pictures so each one gets a resource name of its own in the document.
    int m_pictures = 0;
    // The drawing shape being read: its box (left, top, right, bottom, twips) and the name of
    // the property whose value comes next.
    std::array<int, 4> m_shapeBox{0, 0, 0, 0};
    QString m_shapePropertyName;
    // The document's page margins (left, right, top, bottom) in twips; -1 when not given.
    std::array<int, 4> m_pageMargins{-1, -1, -1, -1};
};

void RtfParser::run()
{
    // One edit: the cursor would otherwise lay out its paragraph again after every insert.
    m_cursor.beginEditBlock();
    const qsizetype size = m_in.size();
    // The loop runs until the input ends or finish has been called by the document's closing
    // brace.
    while (m_pos < size && !m_finished) {
        // While a group is being left out, all input goes through skipGroupContent until its
        // closing brace.
        if (m_skipDepth > 0) {
            skipGroupContent();
            continue;
        }
        const char16_t c = at(m_pos);
        switch (c) {
        case u'{':
            ++m_pos;
            openGroup();
            break;
        case u'}':
            ++m_pos;
            closeGroup();
            break;
        case u'\\':
            ++m_pos;
            readControl();
            break;
        // Bare line breaks carry no meaning in RTF; only an escaped one ends a paragraph, in
        // readControlSymbol.
        case u'\r':
        case u'\n':
            ++m_pos;
            break;
        default:
            readTextRun();
            break;
        }
    }
    if (!m_finished)
        finish(); // a text cut short keeps what was read
    m_cursor.endEditBlock();
}

// Counts braces until the skipped group's own '}' brings m_skipDepth to 0, so groups nested inside
// it are left out with it.
void RtfParser::skipGroupContent()
{
    const qsizetype size = m_in.size();
    while (m_pos < size && m_skipDepth > 0) {
        const char16_t c = at(m_pos++);
        if (c == u'{') {
            ++m_skipDepth;
        } else if (c == u'}') {
            --m_skipDepth;
        } else if (c == u'\\' && m_pos < size) {
            if (!isAsciiLetter(at(m_pos))) {
                // "\{" and "\}" are taken as a pair of characters, so the brace in them never
                // changes the depth.
                ++m_pos; // an escaped brace or backslash does not count
                continue;
            }
            const ControlWord control = readControlWord();
            // \bin's data is skipped by its length, not scanned, so bytes that look like braces in
            // it cannot end the skip early.
            if (control.word == u"bin") // its data may hold anything, braces too
                skipBinary(control.hasParameter ? control.parameter : 0);
        }
    }
    // A skipped group that had pushed its own state is popped here, since its '}' was read by this
    // loop and not by closeGroup.
    if (m_skipDepth == 0 && m_skipPopsGroup) {
        m_skipPopsGroup = false;
        if (m_stack.size() <= 2) {
            // The stack holds at most the outer state and the document's group, so the group that
            // just closed was the document's own.
            finish(); // the whole document was a skipped destination
            return;
        }
        m_stack.pop_back();
    }
}

// Text before the brace is inserted first, so it keeps the format of the group it was read in.
void RtfParser::openGroup()
{
    flushText();
    m_pendingSkip = 0;
    // With the outer state plus 256 groups on the stack, a 257th nested group is left out without
    // a state of its own; m_skipPopsGroup stays false so nothing is popped when its skip ends.
    if (qsizetype(m_stack.size()) > kMaxGroupDepth) {
        m_skipDepth = 1;
        m_skipPopsGroup = false;
        return;
    }
    m_stack.push_back(m_stack.back());
    m_stack.back().skipNextSubgroup = false;
    m_groupStart = true;
    m_starWord = false;
    GroupState &outer = m_stack[m_stack.size() - 2];
    if (outer.skipNextSubgroup) {
        outer.skipNextSubgroup = false;
        beginSkippingGroup();
    }
}

void RtfParser::closeGroup()
{
    flushText();
    m_pendingSkip = 0;
    if (m_stack.size() <= 2) {
        finish(); // the document's own group ends the document; anything after it is not read
        return;
    }
    // The font table's last entry may end without ';', so the entry is filed when its group
    // closes.
    if (state().destination == Destination::FontTable)
        commitFont();
    // Only the outermost \pict group's '}' inserts the picture; groups nested inside it close
    // without inserting it too early.
    const bool pictureEnds = state().destination == Destination::Picture
                             && m_stack[m_stack.size() - 2].destination != Destination::Picture;
    m_stack.pop_back();
    // The picture is inserted after the pop, so it goes in under the state of the group around
    // \pict.
    if (pictureEnds)
        insertPicture();
}

void RtfParser::beginSkippingGroup()
{
    m_skipDepth = 1;
    m_skipPopsGroup = true;
}

// A backslash at the very end of the input is ignored.
void RtfParser::readControl()
{
    const qsizetype size = m_in.size();
    if (m_pos >= size)
        return;
    const char16_t first = at(m_pos);
    if (!isAsciiLetter(first)) {
        ++m_pos;
        readControlSymbol(first);
        return;
    }
    handleControlWord(readControlWord());
}

RtfParser::ControlWord RtfParser::readControlWord()
{
    const qsizetype size = m_in.size();
    const qsizetype start = m_pos;
    while (m_pos < size && isAsciiLetter(at(m_pos)))
        ++m_pos;
    ControlWord control;
    control.word = m_in.sliced(start, m_pos - start);
    bool negative = false;
    // The minus counts only when a digit follows it, so in "\li-x" the minus stays in the input as
    // text.
    if (m_pos + 1 < size && at(m_pos) == u'-' && isDigit(at(m_pos + 1))) {
        negative = true;
        ++m_pos;
    }
    qint64 value = 0;
    while (m_pos < size && isDigit(at(m_pos))) {
        control.hasParameter = true;
        value = std::min(value * 10 + (at(m_pos++) - u'0'), kMaxParameter);
    }
    // With no digits, hasParameter stays false and the parameter is 0; words read "no parameter"
    // differently, \b as on and \f as the default font.
    control.parameter = int(negative ? -value : value);
    if (m_pos < size && at(m_pos) == u' ')
        ++m_pos; // the blank that ends a control word belongs to it
    return control;
}

void RtfParser::readControlSymbol(char16_t symbol)
{
    // Any symbol but '*' ends what a preceding "\*" marked.
    if (symbol != u'*')
        m_groupStart = m_starWord = m_starDestination = false;
    if (symbol == u'\'') {
        readHexByte();
        return;
    }
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    switch (symbol) {
    case u'{':
    case u'}':
    case u'\\':
        addChar(symbol);
        break;
    case u'~':
        addChar(0x00A0);
        break;
    case u'-':
        addChar(0x00AD);
        break;
    case u'_':
        addChar(0x2011);
        break;
    case u'\t':
        addChar(u'\t');
        break;
    // An escaped line break is a paragraph mark, as \par is.
    case u'\r':
    case u'\n':
        endParagraph(false);
        break;
    // The text so far is inserted before the destination or word is judged, so it is not lost if a
    // skip follows.
    case u'*':
        flushText();
        if (m_groupStart)
            m_starDestination = true;
        else
            m_starWord = true;
        return;
    // Control symbols the reader does not know add nothing.
    default:
        break;
    }
}

// Reads up to two hex digits; with fewer than two no byte is added, though the digits read are
// passed over.
void RtfParser::readHexByte()
{
    const qsizetype size = m_in.size();
    int value = 0;
    int digits = 0;
    while (digits < 2 && m_pos < size) {
        const int digit = hexValue(at(m_pos));
        if (digit < 0)
            break;
        value = value * 16 + digit;
        ++digits;
        ++m_pos;
    }
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    if (digits == 2)
        addByte(uchar(value));
}

void RtfParser::handleControlWord(const ControlWord &control)
{
    const KeywordInfo info = lookUp(control.word);
    m_groupStart = false;
    // After "\*" at a group start, only the six destinations this reader handles are read; any
    // other word leaves the whole group out.
    if (std::exchange(m_starDestination, false)) {
        switch (info.keyword) {
        case Keyword::FontTable:
        case Keyword::ColorTable:
        case Keyword::UnicodeAlternative:
        case Keyword::ShapePicture:
        case Keyword::Picture:
        case Keyword::Shape:
            break;
        default:
            flushText();
            beginSkippingGroup(); // a destination this reader does not know
            return;
        }
    } else if (std::exchange(m_starWord, false)) {
        return; // an optional word inside a group: only it is left out
    }
    if (info.keyword == Keyword::PictureProperty) {
        applyPictureProperty(control.word, control.hasParameter, control.parameter);
        return;
    }
    if (info.keyword == Keyword::ShapeBox) {
        const int twips
                = std::clamp(control.hasParameter ? control.parameter : 0, -1000000, 1000000);
        // The index follows m_shapeBox's order of left, top, right, bottom.
        const int side = control.word == u"shpleft"    ? 0
                         : control.word == u"shptop"   ? 1
                         : control.word == u"shpright" ? 2
                                                       : 3;
        m_shapeBox[side] = twips;
        return;
    }
    if (info.keyword == Keyword::PageMargin) {
        const int twips = std::clamp(control.hasParameter ? control.parameter : 0, 0, 56700);
        // The word's last letter picks the side: \margt720 finds 't' at index 2 of "lrtb" and
        // stores 720 in m_pageMargins[2].
        const int side = QStringView(u"lrtb").indexOf(control.word.back());
        m_pageMargins[side] = twips;
        return;
    }
    // The data after \bin is skipped as a block; inside a picture it is turned back into bytes
    // with Latin-1 and hex-encoded so it joins the hex digits read as text.
    if (info.keyword == Keyword::Binary) {
        const qsizetype start = m_pos;
        skipBinary(control.hasParameter ? control.parameter : 0);
        if (state().destination == Destination::Picture)
            m_picture.hex += m_in.sliced(start, m_pos - start).toLatin1().toHex();
        return;
    }
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    // Words that only add characters, or that are unknown, leave the text waiting so it goes in as
    // one run; all others insert it first since they may change the format.
    switch (info.keyword) {
    case Keyword::Unknown:
    case Keyword::Character:
    case Keyword::Unicode:
    case Keyword::Tab:
    case Keyword::Cell:
    case Keyword::Line:
        break;
    default:
        flushText(); // the text so far keeps the format it was read in
        break;
    }
    applyControlWord(info, control.hasParameter, control.parameter);
}

void RtfParser::applyControlWord(const KeywordInfo &info, bool hasParameter, int parameter)
{
    CharacterState &character = state().character;
    // A toggle is on with no parameter or a nonzero one: \b and \b1 set bold, \b0 clears it.
    const bool on = !hasParameter || parameter != 0;
    const Destination destination = state().destination;
    switch (info.keyword) {
    case Keyword::Unknown:
    case Keyword::Binary:
        break;
    case Keyword::Ansi:
        m_codePage = kDefaultCodePage;
        break;
    case Keyword::Mac:
        m_codePage = 10000;
        break;
    case Keyword::Pc:
        m_codePage = 437;
        break;
    case Keyword::Pca:
        m_codePage = 850;
        break;
    case Keyword::AnsiCodePage:
        if (hasParameter && parameter > 0)
            m_codePage = parameter;
        break;
    case Keyword::DefaultFont:
        if (hasParameter)
            m_defaultFont = parameter;
        // The default font may be the one in use, so the cached format is rebuilt.
        m_formatValid = false;
        break;
    case Keyword::FontTable:
        state().destination = Destination::FontTable;
        break;
    case Keyword::ColorTable:
        state().destination = Destination::ColorTable;
        // A colour table starts with no components given, so a first bare ';' gives the automatic
        // entry 0.
        m_colorGiven = false;
        break;
    case Keyword::SkippedDestination:
        beginSkippingGroup();
        break;
    case Keyword::Font:
        // In the font table \fN starts a new entry and files the one before; elsewhere it picks
        // the group's font, and \f alone picks the default.
        if (destination == Destination::FontTable) {
            commitFont();
            m_fontNumber = hasParameter ? parameter : 0;
        } else {
            character.font = hasParameter ? parameter : -1;
        }
        break;
    case Keyword::FontCharset:
        // A \cpg read earlier in the entry wins over \fcharset, while \cpg always replaces what
        // \fcharset set.
        if (destination == Destination::FontTable && m_font.codePage == 0)
            m_font.codePage = codePageOfCharset(parameter);
        break;
    case Keyword::FontCodePage:
        if (destination == Destination::FontTable && parameter > 0)
            m_font.codePage = parameter;
        break;
    case Keyword::Red:
        // Components are clamped into 0 to 255; any of the three marks the entry as given.
        m_red = std::clamp(parameter, 0, 255);
        m_colorGiven = true;
        break;
    case Keyword::Green:
        m_green = std::clamp(parameter, 0, 255);
        m_colorGiven = true;
        break;
    case Keyword::Blue:
        m_blue = std::clamp(parameter, 0, 255);
        m_colorGiven = true;
        break;
    case Keyword::Color:
        character.color = parameter;
        break;
    case Keyword::Background:
        character.background = parameter;
        break;
    case Keyword::FontSize:
        // Zero or negative sizes fall back to 12 pt, and \fs7000 is cut to 3276 half-points, 1638
        // pt.
        character.halfPoints
                = parameter > 0 ? std::min(parameter, kMaxHalfPoints) : kDefaultHalfPoints;
        break;
    case Keyword::Bold:
        character.bold = on;
        break;
    case Keyword::Italic:
        character.italic = on;
        break;
    case Keyword::Underline:
        character.underline = on;
        break;
    case Keyword::UnderlineNone:
        character.underline = false;
        break;
    case Keyword::Strike:
        character.strike = on;
        break;
    case Keyword::Hidden:
        character.hidden = on;
        break;
    case Keyword::Superscript:
        character.vertical = QTextCharFormat::AlignSuperScript;
        break;
    case Keyword::Subscript:
        character.vertical = QTextCharFormat::AlignSubScript;
        break;
    case Keyword::NoSuperSub:
        character.vertical = QTextCharFormat::AlignNormal;
        break;
    case Keyword::Plain:
        // \plain also returns to the default font (-1) and to automatic colours.
        character = CharacterState();
        break;
    case Keyword::Pard:
        // \pard also drops the tab stops and the table flag, so a paragraph outside a table stops
        // using the row's cells.
        state().paragraph = ParagraphState();
        break;
    case Keyword::LeftIndent:
    case Keyword::RightIndent:
    case Keyword::FirstLineIndent:
    case Keyword::SpaceBefore:
    case Keyword::SpaceAfter:
    case Keyword::LineSpacing:
    case Keyword::LineMultiple:
    case Keyword::TabRight:
    case Keyword::TabCenter:
    case Keyword::TabDecimal:
    case Keyword::TabPosition:
    case Keyword::InTable:
    case Keyword::RowDefaults:
    case Keyword::CellBoundary:
        applyParagraphWord(info, hasParameter, parameter);
        break;
    case Keyword::UnicodePair:
        state().skipNextSubgroup = true;
        break;
    // These words matter only as accepted "\*" destinations or are handled in handleControlWord;
    // here there is nothing left to do.
    case Keyword::UnicodeAlternative:
    case Keyword::ShapePicture:
    case Keyword::PictureProperty:
    case Keyword::PageMargin:
    case Keyword::ShapeBox:
        break;
    case Keyword::Shape:
        // Each shape word met in text starts an empty box, so an earlier shape's box does not size
        // a later picture.
        if (destination == Destination::Text)
            m_shapeBox = {0, 0, 0, 0};
        break;
    case Keyword::ShapeProperty:
        m_shapePropertyName.clear();
        break;
    case Keyword::ShapePropertyName:
        state().destination = Destination::ShapePropertyName;
        m_shapePropertyName.clear();
        break;
    case Keyword::ShapePropertyValue:
        // Only the shape's picture is content; its other values are settings.
        if (m_shapePropertyName != QLatin1String("pib"))
            beginSkippingGroup();
        break;
    case Keyword::Picture:
        state().destination = Destination::Picture;
        // A new \pict starts with the defaults, 100 percent scale included.
        m_picture = PictureState();
        break;
    case Keyword::Row:
        // A table row's end closes its paragraph; the cells before it are tab-separated in that
        // paragraph.
        endParagraph(false);
        break;
    case Keyword::AlignLeft:
        state().paragraph.alignment = Qt::AlignLeft;
        break;
    case Keyword::AlignCenter:
        state().paragraph.alignment = Qt::AlignHCenter;
        break;
    case Keyword::AlignRight:
        state().paragraph.alignment = Qt::AlignRight;
        break;
    case Keyword::AlignJustify:
        state().paragraph.alignment = Qt::AlignJustify;
        break;
    case Keyword::Par:
        endParagraph(false);
        break;
    case Keyword::Page:
        endParagraph(true);
        break;
    case Keyword::Line:
        addChar(QChar::LineSeparator);
        break;
    case Keyword::Tab:
    case Keyword::Cell:
        addChar(u'\t');
        break;
    case Keyword::Character:
        addChar(info.character);
        break;
    case Keyword::Unicode: {
        int code = parameter < 0 ? parameter + 65536 : parameter;
        if (code < 0 || code > 0xFFFF)
            code = QChar::ReplacementCharacter;
        addChar(char16_t(code));
        m_pendingSkip = state().unicodeSkip;
        break;
    }
    case Keyword::UnicodeSkip:
        state().unicodeSkip = std::clamp(parameter, 0, kMaxUnicodeSkip);
        break;
    }
}

// The skip is clamped so the position never passes the input's end, and a negative length skips
// nothing.
void RtfParser::skipBinary(int length)
{
    const qsizetype left = m_in.size() - m_pos;
    m_pos += std::clamp<qsizetype>(length, 0, left);
}

void RtfParser::readTextRun()
{
    // Plain text ends what a preceding "\*" marked.
    m_groupStart = m_starWord = m_starDestination = false;
    const qsizetype size = m_in.size();
    // The fast path is taken only when nothing can alter the characters: text destination, no
    // fallback to skip, no hidden text, no bytes waiting and no half surrogate held by the
    // cleaner.
    if (state().destination == Destination::Text && m_pendingSkip == 0 && !state().character.hidden
        && m_bytes.isEmpty() && !m_cleaner.holdsSurrogate()) {
        // Plain ASCII needs no decoding or cleaning: take it in one piece.
        qsizetype end = m_pos;
        while (end < size) {
            const char16_t c = at(end);
            // The run stops at control characters, anything beyond ASCII, braces and backslashes,
            // which all need the one-character path.
            if (c < 0x20 || c > 0x7E || c == u'{' || c == u'}' || c == u'\\')
                break;
            ++end;
        }
        if (end > m_pos) {
            m_text.append(m_in.sliced(m_pos, end - m_pos));
            m_pos = end;
            return;
        }
    }
    const char16_t c = at(m_pos++);
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    // In byte input, 0x80 to 0xFF are bytes of a code page and wait to be decoded; in string input
    // they are already Unicode.
    if (c >= 0x80 && c <= 0xFF && m_rawBytes)
        addByte(uchar(c));
    else
        addChar(c);
}

void RtfParser::addChar(char16_t c)
{
    switch (state().destination) {
    case Destination::FontTable:
        // In the font table ';' ends an entry and anything else is part of its name.
        if (c == u';')
            commitFont();
        else
            addFontNameChar(c);
        return;
    case Destination::ColorTable:
        // In the colour table the values come as words; a character only matters when it is the
        // ';' that ends an entry.
        if (c == u';')
            commitColor();
        return;
    case Destination::Picture:
        // Line breaks and blanks between hex digits are dropped.
        if (hexValue(c) >= 0)
            m_picture.hex.append(char(c));
        return;
    case Destination::ShapePropertyName:
        // The name keeps at most 64 characters, without blanks and control characters.
        if (c > u' ' && m_shapePropertyName.size() < 64)
            m_shapePropertyName.append(QChar(c));
        return;
    case Destination::Text:
        if (state().character.hidden)
            return;
        // Bytes still waiting are decoded first so they stay in front of this character.
        flushBytes();
        // In a symbol-charset font the character is mapped through the symbol table, with the
        // Wingdings table when the font's name says so.
        m_cleaner.append(m_text, symbolFont() ? symbolCharacter(c, wingdingsFont()) : c);
        return;
    }
}

void RtfParser::addFontNameChar(char16_t c)
{
    // A name is one line of text without the entry separator.
    if (m_fontNumber >= 0 && c >= 0x20 && c != u';')
        m_fontNameCleaner.append(m_font.name, c);
}

void RtfParser::addByte(uchar byte)
{
    switch (state().destination) {
    case Destination::FontTable:
        // Each byte of a name is decoded on its own, with the entry's code page or else the
        // document's.
        if (m_fontNumber >= 0) {
            const int codePage = m_font.codePage > 0 ? m_font.codePage : m_codePage;
            const char raw = char(byte);
            const QString decoded = decoder(codePage).decode(QByteArrayView(&raw, 1));
            for (const QChar c : decoded)
                addFontNameChar(c.unicode());
        }
        return;
    case Destination::ColorTable:
    case Destination::Picture:
    case Destination::ShapePropertyName:
        return;
    case Destination::Text:
        if (state().character.hidden)
            return;
        // Bytes of one code page are decoded together, so a character written as two \'hh bytes
        // decodes as one; a change of code page decodes what was held before.
        if (!m_bytes.isEmpty() && m_bytesCodePage != currentCodePage())
            flushBytes();
        m_bytesCodePage = currentCodePage();
        m_bytes.append(char(byte));
        return;
    }
}

void RtfParser::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    QString decoded;
    // Bytes of a symbol-charset font are mapped one by one through the symbol table, not by a
    // decoder.
    if (m_bytesCodePage == kSymbolCodePage) {
        const bool wingdings = wingdingsFont();
        for (const char byte : std::as_const(m_bytes))
            decoded.append(QChar(symbolCharacter(uchar(byte), wingdings)));
    } else {
        decoded = decoder(m_bytesCodePage).decode(m_bytes);
    }
    m_bytes.clear();
    for (const QChar c : decoded)
        m_cleaner.append(m_text, c.unicode());
}

void RtfParser::flushText()
{
    flushBytes();
    m_cleaner.finish(m_text);
    if (m_text.isEmpty())
        return;
    // A held paragraph mark goes in only when text follows it, so a mark at the very end never
    // makes an empty last block.
    if (m_paragraphPending)
        insertPendingParagraph();
    m_cursor.insertText(m_text, charFormat());
    m_text.clear();
    m_anyText = true;
}

void RtfParser::endParagraph(bool newPage)
{
    // The paragraph's text goes in under its own format before the mark is taken.
    flushText();
    // An earlier held mark goes in first, so "\par\par" leaves an empty paragraph between the two.
    if (m_paragraphPending)
        insertPendingParagraph();
    m_paragraphPending = true;
    // The formats are taken now, at the mark, since a \pard or \plain after it must not change the
    // paragraph it ends.
    m_pendingBlockFormat = blockFormat();
    m_pendingMarkFormat = charFormat();
    m_pendingPageBreak = newPage;
}

void RtfParser::insertPendingParagraph()
{
    QTextBlockFormat ended = m_pendingBlockFormat;
    if (m_blockStartsPage)
        ended.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    // The ending block gets the format read at its mark, and the new block starts with a default
    // one until its own mark or finish.
    m_cursor.setBlockFormat(ended);
    m_cursor.insertBlock(QTextBlockFormat(), m_pendingMarkFormat);
    // The block just started is on a new page when the mark that made it was \page.
    m_blockStartsPage = m_pendingPageBreak;
    m_paragraphPending = false;
    m_anyText = true;
}

void RtfParser::finish()
{
    flushText();
    // A held mark means the document ended with \par; its format, not the state after it, belongs
    // to the last paragraph.
    QTextBlockFormat last = m_paragraphPending ? m_pendingBlockFormat : blockFormat();
    if (m_blockStartsPage)
        last.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    m_cursor.setBlockFormat(last);
    if (!m_anyText)
        m_cursor.setBlockCharFormat(m_paragraphPending ? m_pendingMarkFormat : charFormat());
    m_paragraphPending = false;
    m_finished = true;
    // Margins are set only when the document gave at least one; the sides it left out take the
    // defaults below.
    if (std::any_of(m_pageMargins.cbegin(), m_pageMargins.cend(), [](int twips) {
            return twips >= 0;
        })) {
        // Word processors leave out what is their default: 1.25 inch left and right, 1 inch above
        // and below.
        const auto side = [this](int index, int fallback) {
            // Twips become centimetres: divided by 1440 per inch and multiplied by 2.54, so the
            // default 1800 twips gives 3.175.
            return (m_pageMargins[index] >= 0 ? m_pageMargins[index] : fallback) / 1440.0 * 2.54;
        };
        setDocumentPageMargins(
                *m_cursor.document(),
                PrintMargins{side(2, 1440), side(3, 1440), side(0, 1800), side(1, 1800)});
    }
}

void RtfParser::commitFont()
{
    // A ';' with no open \fN entry files nothing.
    if (m_fontNumber >= 0) {
        m_fontNameCleaner.finish(m_font.name);
        m_font.name = m_font.name.trimmed();
        m_fonts.insert(m_fontNumber, m_font);
        // A font of this number may already be in use, so the cached format is rebuilt.
        m_formatValid = false;
    }
    m_fontNumber = -1;
    m_font = FontEntry();
}

void RtfParser::commitColor()
{
    // Each ';' adds exactly one entry and resets the components, so the entries line up with their
    // \cfN numbers.
    m_colors.append(m_colorGiven ? QColor(m_red, m_green, m_blue) : QColor());
    m_red = m_green = m_blue = 0;
    m_colorGiven = false;
    m_formatValid = false;
}

const FontEntry *RtfParser::currentFont() const
{
    // The group's own font comes first if it is in the table; otherwise the \deff font, or null
    // when neither exists.
    const int number = state().character.font;
    if (number >= 0) {
        const auto it = m_fonts.constFind(number);
        if (it != m_fonts.constEnd())
            return &it.value();
    }
    const auto fallback = m_fonts.constFind(m_defaultFont);
    return fallback != m_fonts.constEnd() ? &fallback.value() : nullptr;
}

int RtfParser::currentCodePage() const
{
    const FontEntry *font = currentFont();
    // A font with code page 0 uses the document's code page.
    return font && font->codePage > 0 ? font->codePage : m_codePage;
}

bool RtfParser::symbolFont() const
{
    const FontEntry *font = currentFont();
    return font && font->codePage == kSymbolCodePage;
}

bool RtfParser::wingdingsFont() const
{
    const FontEntry *font = currentFont();
    // Wingdings is told apart from other symbol fonts by its name alone, in any case.
    return font && font->name.contains(QStringLiteral("wingdings"), Qt::CaseInsensitive);
}

QStringDecoder &RtfParser::decoder(int codePage)
{
    // A symbol font's name is still ordinary text and is decoded with the default code page.
    if (codePage == kSymbolCodePage)
        codePage = kDefaultCodePage; // the font's name, not its characters
    auto it = m_decoders.find(codePage);
    if (it == m_decoders.end())
        it = m_decoders.emplace(codePage, decoderOfCodePage(codePage)).first;
    return it->second;
}

QColor RtfParser::colorAt(int index) const
{
    // Index 0, negative indexes and indexes past the table all give an invalid colour, which
    // leaves the colour unset.
    return index > 0 && index < m_colors.size() ? m_colors.at(index) : QColor();
}

const QTextCharFormat &RtfParser::charFormat()
{
    const CharacterState &character = state().character;
    // The cached format is reused while the character state is the same and no table changed; the
    // reference stays valid until the next rebuild.
    if (m_formatValid && m_formatState == character)
        return m_format;
    QTextCharFormat format;
    // A font with an empty name leaves the family unset, so the document's default family applies.
    if (const FontEntry *font = currentFont(); font && !font->name.isEmpty())
        format.setFontFamilies(QStringList{font->name});
    // Half-points become points: 24 becomes 12.
    format.setFontPointSize(character.halfPoints / 2.0);
    format.setFontWeight(character.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(character.italic);
    format.setFontUnderline(character.underline);
    format.setFontStrikeOut(character.strike);
    if (character.vertical != QTextCharFormat::AlignNormal)
        format.setVerticalAlignment(character.vertical);
    if (const QColor color = colorAt(character.color); color.isValid())
        format.setForeground(color);
    if (const QColor background = colorAt(character.background); background.isValid())
        format.setBackground(background);
    m_format = format;
    m_formatState = character;
    m_formatValid = true;
    return m_format;
}

// Zero lengths are left unset so the document's defaults apply.
QTextBlockFormat RtfParser::blockFormat() const
{
    const ParagraphState &paragraph = state().paragraph;
    QTextBlockFormat format;
    format.setAlignment(paragraph.alignment);
    if (paragraph.leftIndent)
        format.setLeftMargin(twipsToPixels(paragraph.leftIndent));
    if (paragraph.rightIndent)
        format.setRightMargin(twipsToPixels(paragraph.rightIndent));
    if (paragraph.firstLineIndent)
        format.setTextIndent(twipsToPixels(paragraph.firstLineIndent));
    if (paragraph.spaceBefore)
        format.setTopMargin(twipsToPixels(paragraph.spaceBefore));
    if (paragraph.spaceAfter)
        format.setBottomMargin(twipsToPixels(paragraph.spaceAfter));
    if (paragraph.lineSpacing != 0) {
        // With \slmult1, \sl is in 240ths of a line: \sl360\slmult1 gives 150 percent; otherwise
        // negative is exact and positive is at least, as with \sl-240 giving exactly 16 pixels.
        if (paragraph.lineMultiple)
            format.setLineHeight(std::abs(paragraph.lineSpacing) * 100.0 / 240.0,
                                 QTextBlockFormat::ProportionalHeight);
        else if (paragraph.lineSpacing < 0)
            format.setLineHeight(twipsToPixels(-paragraph.lineSpacing),
                                 QTextBlockFormat::FixedHeight);
        else
            format.setLineHeight(twipsToPixels(paragraph.lineSpacing),
                                 QTextBlockFormat::MinimumHeight);
    }
    // RTF measures tab stops from the page's margin, the layout from the paragraph's indent.
    QList<QTextOption::Tab> tabs;
    for (QTextOption::Tab tab : paragraph.tabs) {
        // With \li720 (48 px) a \tx1440 stop (96 px) lands 48 px into the paragraph; stops at or
        // left of the indent are dropped.
        tab.position -= twipsToPixels(paragraph.leftIndent);
        if (tab.position > 0)
            tabs.append(tab);
    }
    if (paragraph.inTable && !m_rowCells.isEmpty()) {
        // A cell's text starts where the cell before it ends.
        tabs.clear();
        // Every cell but the last gives a stop at its right edge: \cellx2000\cellx4000\cellx6000
        // with no indent gives stops at 133.3 and 266.7 pixels.
        for (qsizetype cell = 0; cell + 1 < m_rowCells.size(); ++cell)
            tabs.append(QTextOption::Tab(twipsToPixels(m_rowCells.at(cell) - paragraph.leftIndent),
                                         QTextOption::LeftTab));
    }
    if (!tabs.isEmpty())
        format.setTabPositions(tabs);
    return format;
}

void RtfParser::applyParagraphWord(const KeywordInfo &info, bool hasParameter, int parameter)
{
    ParagraphState &paragraph = state().paragraph;
    // Lengths beyond a metre are damage, not layout.
    const int length = std::clamp(hasParameter ? parameter : 0, -56700, 56700);
    switch (info.keyword) {
    case Keyword::LeftIndent:
        paragraph.leftIndent = length;
        break;
    case Keyword::RightIndent:
        paragraph.rightIndent = length;
        break;
    case Keyword::FirstLineIndent:
        paragraph.firstLineIndent = length;
        break;
    case Keyword::SpaceBefore:
        // Spacing before and after cannot be negative.
        paragraph.spaceBefore = std::max(0, length);
        break;
    case Keyword::SpaceAfter:
        paragraph.spaceAfter = std::max(0, length);
        break;
    case Keyword::LineSpacing:
        paragraph.lineSpacing = length;
        break;
    case Keyword::LineMultiple:
        paragraph.lineMultiple = !hasParameter || parameter != 0;
        break;
    case Keyword::TabRight:
        paragraph.nextTabType = QTextOption::RightTab;
        break;
    case Keyword::TabCenter:
        paragraph.nextTabType = QTextOption::CenterTab;
        break;
    case Keyword::TabDecimal:
        // A decimal stop is laid out as a delimiter stop on ','.
        paragraph.nextTabType = QTextOption::DelimiterTab;
        break;
    case Keyword::TabPosition: {
        // Negative positions are ignored, and a paragraph keeps at most 64 stops.
        if (length < 0 || paragraph.tabs.size() >= 64)
            break;
        const QChar delimiter
                = paragraph.nextTabType == QTextOption::DelimiterTab ? QLatin1Char(',') : QChar();
        const QTextOption::Tab tab(twipsToPixels(length), paragraph.nextTabType, delimiter);
        // upper_bound keeps the stops sorted by position, with a new stop placed after existing
        // ones at the same position.
        const auto at = std::upper_bound(paragraph.tabs.begin(),
                                         paragraph.tabs.end(),
                                         tab,
                                         [](const QTextOption::Tab &a, const QTextOption::Tab &b) {
                                             return a.position < b.position;
                                         });
        paragraph.tabs.insert(at, tab);
        paragraph.nextTabType = QTextOption::LeftTab;
        break;
    }
    case Keyword::InTable:
        paragraph.inTable = true;
        break;
    case Keyword::RowDefaults:
        // \trowd starts a new row's cell list.
        m_rowCells.clear();
        break;
    case Keyword::CellBoundary:
        // Negative edges become 0, and at most 64 cells are kept.
        if (m_rowCells.size() < 64)
            m_rowCells.append(std::max(0, length));
        break;
    default:
        break;
    }
}

void RtfParser::applyPictureProperty(QStringView word, bool hasParameter, int parameter)
{
    // These words mean nothing outside a \pict group.
    if (state().destination != Destination::Picture)
        return;
    // Values are clamped into 0 to 1000000, and a missing parameter gives 0, so \picscalex alone
    // sets a scale of 0.
    const int value = hasParameter ? std::clamp(parameter, 0, 1000000) : 0;
    if (word == u"pngblip")
        m_picture.kind = PictureState::Png;
    else if (word == u"jpegblip")
        m_picture.kind = PictureState::Jpeg;
    else if (word == u"dibitmap")
        m_picture.kind = PictureState::Bitmap;
    else if (word == u"wmetafile" || word == u"emfblip" || word == u"macpict" || word == u"wbitmap")
        m_picture.kind = PictureState::Metafile;
    else if (word == u"picw")
        m_picture.width = value;
    else if (word == u"pich")
        m_picture.height = value;
    else if (word == u"picwgoal")
        m_picture.goalWidth = value;
    else if (word == u"pichgoal")
        m_picture.goalHeight = value;
    else if (word == u"picscalex")
        m_picture.scaleX = value;
    else if (word == u"picscaley")
        m_picture.scaleY = value;
    else if (word == u"wbmbitspixel")
        m_picture.bitsPerPixel = value;
}

// A device-independent bitmap as a BMP file Qt can read: the file header the RTF leaves out.
QByteArray bitmapFile(const QByteArray &dib)
{
    // Anything shorter than a 40-byte info header is not read and gives an empty array.
    if (dib.size() < 40)
        return QByteArray();
    const auto dword
            = [&](int offset) { return qFromLittleEndian<quint32>(dib.constData() + offset); };
    const quint32 headerSize = dword(0);
    // The bit count sits at offset 14 and the number of colours used at offset 32 of the info
    // header.
    const quint16 bits = qFromLittleEndian<quint16>(dib.constData() + 14);
    quint32 colours = dword(32);
    // A count of 0 with 8 or fewer bits means a full palette of 2 to the power of bits entries.
    if (colours == 0 && bits <= 8)
        colours = 1u << bits;
    // The pixel data starts after the 14-byte file header, the info header and 4 bytes per palette
    // entry: an 8-bit bitmap with a 40-byte header starts at 14 + 40 + 1024 = 1078.
    const quint64 offset = 14 + quint64(headerSize) + quint64(colours) * 4;
    // Headers smaller than the 12-byte core header, and palettes that run past the data, give an
    // empty array.
    if (headerSize < 12 || offset > quint64(dib.size()) + 14)
        return QByteArray();
    QByteArray file(14, '\0');
    // The BMP file header: "BM", then the file's size at offset 2 and the pixel data's offset at
    // offset 10.
    file[0] = 'B';
    file[1] = 'M';
    qToLittleEndian<quint32>(quint32(dib.size() + 14), file.data() + 2);
    qToLittleEndian<quint32>(quint32(offset), file.data() + 10);
    return file + dib;
}

void RtfParser::insertPicture()
{
    // m_picture is reset here, so the next picture starts from the defaults.
    const PictureState picture = std::exchange(m_picture, PictureState());
    const QByteArray data = QByteArray::fromHex(picture.hex);
    QImage image;
    if (picture.kind == PictureState::Png || picture.kind == PictureState::Jpeg) {
        // The declared format first: a guess asks every picture plug-in, which loads them all.
        image = QImage::fromData(data, picture.kind == PictureState::Png ? "PNG" : "JPEG");
        // When the declared format fails, Qt is left to guess the format from the data.
        if (image.isNull())
            image = QImage::fromData(data);
    } else if (picture.kind == PictureState::Bitmap)
        image = QImage::fromData(bitmapFile(data), "BMP");

    // The size it is shown at: the goal size, scaled; else the picture's own.
    double width = picture.goalWidth > 0 ? twipsToPixels(picture.goalWidth) : 0;
    double height = picture.goalHeight > 0 ? twipsToPixels(picture.goalHeight) : 0;
    // A shape's box is used only when both goal sizes are not given.
    if ((width <= 0 || height <= 0) && m_shapeBox[2] > m_shapeBox[0]
        && m_shapeBox[3] > m_shapeBox[1]) {
        // A shape's picture fills the shape's box.
        width = twipsToPixels(m_shapeBox[2] - m_shapeBox[0]);
        height = twipsToPixels(m_shapeBox[3] - m_shapeBox[1]);
    }
    // Without a goal or box, the decoded image's own pixels are used, then \picw and \pich.
    if (width <= 0 || height <= 0) {
        if (!image.isNull()) {
            width = image.width();
            height = image.height();
        } else if (picture.kind == PictureState::Metafile) {
            // A metafile's \picw is in hundredths of a millimetre, 2540 to the inch: 2540 gives 96
            // pixels.
            width = picture.width * 96.0 / 2540.0; // hundredths of a millimetre
            height = picture.height * 96.0 / 2540.0;
        } else {
            width = picture.width;
            height = picture.height;
        }
    }
    // \picscalex and \picscaley are percentages of the size found above.
    width *= picture.scaleX / 100.0;
    height *= picture.scaleY / 100.0;
    // A size below 1 pixel or above 20000 pixels on a side puts in nothing.
    if (width < 1 || height < 1 || width > 20000 || height > 20000)
        return;
    if (image.isNull()) {
        // Kept as an empty space of its size, so the text around it stays where it was.
        image = QImage(
                std::max(1, qRound(width)), std::max(1, qRound(height)), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    // Names are numbered per parser, so each picture of a document has its own resource.
    const QString name = QStringLiteral("rtfpicture:%1").arg(++m_pictures);
    m_cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    // The text before the picture and any held paragraph mark go in first, so the picture lands
    // where it was read.
    flushText();
    if (m_paragraphPending)
        insertPendingParagraph();
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(width);
    format.setHeight(height);
    m_cursor.insertImage(format);
    m_anyText = true;
    // The box is used once, so text pictures after it are not sized by it.
    m_shapeBox = {0, 0, 0, 0};
}

// Replaces the document's content while keeping its undo history out of the way.
template<typename Fill>
void replaceContent(QTextDocument &document, Fill fill)
{
    // Undo is turned off while the document is cleared and filled, so loading leaves no undo
    // steps, and turned back to what it was afterwards.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.clear();
    // Page margins from the document loaded before are removed; the RTF reader sets new ones only
    // if it finds any.
    setDocumentPageMargins(document, std::nullopt);
    fill();
    document.setUndoRedoEnabled(undo);
    // A freshly loaded document counts as unmodified.
    document.setModified(false);
}

void readPlainText(QTextDocument &document, QStringView text)
{
    replaceContent(document, [&] { document.setPlainText(cleanPlainText(text)); });
}

void readRtfText(QTextDocument &document, QStringView text, bool rawBytes)
{
    replaceContent(document, [&] {
        RtfParser parser(document, text, rawBytes);
        parser.run();
    });
}

// Going through uchar keeps bytes 0x80 to 0xFF as 0x80 to 0xFF instead of negative values.
char16_t unit(char c)
{
    return uchar(c);
}

char16_t unit(QChar c)
{
    return c.unicode();
}

// Leading blanks, tabs and line breaks are passed over, then "{\rtf" must follow exactly: "
// {\rtf1" is RTF and "{\RTF1" is not.
template<typename View>
bool startsAsRtf(View data)
{
    qsizetype i = 0;
    while (i < data.size()) {
        const char16_t c = unit(data[i]);
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            break;
        ++i;
    }
    static constexpr char16_t prefix[] = u"{\\rtf";
    constexpr qsizetype length = std::size(prefix) - 1;
    if (data.size() - i < length)
        return false;
    for (qsizetype k = 0; k < length; ++k) {
        if (unit(data[i + k]) != prefix[k])
            return false;
    }
    return true;
}

} // namespace

std::optional<PrintMargins> documentPageMargins(const QTextDocument &document)
{
    // The margins are kept as a dynamic property of the document, a list of four numbers.
    const QVariant margins = document.property("nuvoPageMargins");
    if (!margins.isValid())
        return std::nullopt;
    const QList<QVariant> sides = margins.toList();
    // Anything but a list of exactly four values counts as no margins.
    if (sides.size() != 4)
        return std::nullopt;
    return PrintMargins{
            sides[0].toDouble(), sides[1].toDouble(), sides[2].toDouble(), sides[3].toDouble()};
}

void setDocumentPageMargins(QTextDocument &document, const std::optional<PrintMargins> &margins)
{
    // The list holds top, bottom, left and right in that order; an empty optional stores an
    // invalid QVariant, which removes the dynamic property.
    document.setProperty("nuvoPageMargins",
                         margins ? QVariant(QList<QVariant>{
                                 margins->top, margins->bottom, margins->left, margins->right})
                                 : QVariant());
}

bool isRtf(QByteArrayView data)
{
    return startsAsRtf(data);
}

bool isRtf(QStringView data)
{
    return startsAsRtf(data);
}

void readRtf(QTextDocument &document, QByteArrayView data)
{
    if (!isRtf(data)) {
        // Bytes that are not RTF are read as text of the system's ANSI code page.
        readPlainText(document, platform::fromAnsi(data));
        return;
    }
    // Each byte becomes one character of the same value, which is why the reader is told the input
    // holds raw bytes.
    const QString text = QString::fromLatin1(data);
    readRtfText(document, QStringView(text).trimmed(), true);
}

void readRtf(QTextDocument &document, QStringView data)
{
    if (!isRtf(data)) {
        readPlainText(document, data);
        return;
    }
    // String input is read as Unicode already, with no byte decoding.
    readRtfText(document, data.trimmed(), false);
}

void readRichTextValue(QTextDocument &document, const QVariant &value)
{
    // A null or invalid value reads as an empty string, which is not RTF and so leaves an empty
    // plain document.
    if (value.isNull() || !value.isValid()) {
        readRtf(document, QStringView());
    } else if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        readRtf(document, QByteArrayView(bytes));
    } else {
        const QString text = value.toString();
        readRtf(document, QStringView(text));
    }
}
