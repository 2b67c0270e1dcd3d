#include "controls/rtf_reader.h"

#include "controls/text_cleaning.h"
#include "platform/codepages.h"

#include <QHash>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Groups nested deeper than this are left out whole; rich-edit output stays far below it.
constexpr qsizetype kMaxGroupDepth = 256;
// 24 half-points is 12 points, the size used for \fs0, a negative \fs or no \fs at all.
constexpr int kDefaultHalfPoints = 24;
// 1638 points, the largest size the rich-edit control accepts.
constexpr int kMaxHalfPoints = 3276;
constexpr int kMaxUnicodeSkip = 64;
constexpr int kDefaultCodePage = 1252;
// Parameter digits accumulate in a 64-bit value held at this limit, so a long digit run cannot
// overflow. Its negation still fits in an int.
constexpr qint64 kMaxParameter = 2147483647;

// Where characters go: into the document's text, into the name of the font table entry being read,
// or nowhere but the colour table's ";" separators.
enum class Destination : quint8 { Text, FontTable, ColorTable };

// operator== lets charFormat reuse its cached format while the character state is unchanged.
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

// Each open group has one state. It starts as a copy of the enclosing group's state, so anything
// set inside is forgotten at its "}".
struct GroupState
{
    CharacterState character;
    Qt::Alignment alignment = Qt::AlignLeft;
    int unicodeSkip = 1;
    Destination destination = Destination::Text;
};

struct FontEntry
{
    QString name;
    int codePage = 0; // 0: the document's code page
};

// Words missing from keywordTable come back as Unknown and change nothing.
enum class Keyword {
    Unknown,
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    FontTable,
    ColorTable,
    SkippedDestination,
    Font,
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
    Color,
    Background,
    FontSize,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Hidden,
    Superscript,
    Subscript,
    NoSuperSub,
    Plain,
    Pard,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    Par,
    Page,
    Line,
    Tab,
    Cell,
    Unicode,
    UnicodeSkip,
    Character, // a control word standing for one character
    Binary,
};

struct KeywordInfo
{
    Keyword keyword = Keyword::Unknown;
    char16_t character = 0; // for Keyword::Character
};

// Every kind of underline is shown as a plain one.
constexpr QStringView kUnderlineWords
        = u"ul uld uldash uldashd uldashdd uldb ulhwave ulldash ulth ulthd ulthdash ulthdashd "
          u"ulthdashdd ulthldash ululdbwave ulw ulwave";

// Destinations whose content is not text of the document.
constexpr QStringView kSkippedDestinations
        = u"stylesheet info pict header headerl headerr headerf footer footerl footerr footerf "
          u"footnote annotation atnid atnauthor object objdata fldinst xe tc txe listtable "
          u"listoverridetable revtbl rsidtbl filetbl generator themedata colorschememapping "
          u"latentstyles datastore xmlnstbl mmathPr pgdsctbl nonshppict shp shpinst bkmkstart "
          u"bkmkend pn pnseclvl private fchars lchars docvar template ftnsep ftnsepc ftncn aftnsep "
          u"aftnsepc aftncn userprops wgrffmtfilter upr";

// The table is built once, on the first call. Its keys are views into string literals and constant
// views, which live as long as the program. Skipped destinations are inserted last, so such a name
// would win over an earlier entry of the same name.
const QHash<QStringView, KeywordInfo> &keywordTable()
{
    static const QHash<QStringView, KeywordInfo> table = [] {
        QHash<QStringView, KeywordInfo> t;
        const auto add = [&t](const char16_t *name, Keyword keyword, char16_t character = 0) {
            t.insert(QStringView(name), KeywordInfo{keyword, character});
        };
        add(u"ansi", Keyword::Ansi);
        add(u"mac", Keyword::Mac);
        add(u"pc", Keyword::Pc);
        add(u"pca", Keyword::Pca);
        add(u"ansicpg", Keyword::AnsiCodePage);
        add(u"deff", Keyword::DefaultFont);
        add(u"fonttbl", Keyword::FontTable);
        add(u"colortbl", Keyword::ColorTable);
        add(u"f", Keyword::Font);
        add(u"fcharset", Keyword::FontCharset);
        add(u"cpg", Keyword::FontCodePage);
        add(u"red", Keyword::Red);
        add(u"green", Keyword::Green);
        add(u"blue", Keyword::Blue);
        add(u"cf", Keyword::Color);
        add(u"cb", Keyword::Background);
        // \highlight and \chcbpat set the same colour index as \cb.
        add(u"highlight", Keyword::Background);
        add(u"chcbpat", Keyword::Background);
        add(u"fs", Keyword::FontSize);
        add(u"b", Keyword::Bold);
        add(u"i", Keyword::Italic);
        for (const QStringView ul : kUnderlineWords.tokenize(u' '))
            t.insert(ul, KeywordInfo{Keyword::Underline, 0});
        add(u"ulnone", Keyword::UnderlineNone);
        add(u"strike", Keyword::Strike);
        add(u"striked", Keyword::Strike);
        add(u"v", Keyword::Hidden);
        add(u"super", Keyword::Superscript);
        add(u"sub", Keyword::Subscript);
        add(u"nosupersub", Keyword::NoSuperSub);
        add(u"plain", Keyword::Plain);
        add(u"pard", Keyword::Pard);
        add(u"ql", Keyword::AlignLeft);
        add(u"qc", Keyword::AlignCenter);
        add(u"qr", Keyword::AlignRight);
        add(u"qj", Keyword::AlignJustify);
        add(u"par", Keyword::Par);
        // Ends of sections and table rows become plain paragraph ends.
        add(u"sect", Keyword::Par);
        add(u"row", Keyword::Par);
        add(u"page", Keyword::Page);
        add(u"line", Keyword::Line);
        add(u"tab", Keyword::Tab);
        add(u"cell", Keyword::Cell);
        add(u"u", Keyword::Unicode);
        add(u"uc", Keyword::UnicodeSkip);
        add(u"bin", Keyword::Binary);
        add(u"emdash", Keyword::Character, 0x2014);
        add(u"endash", Keyword::Character, 0x2013);
        add(u"emspace", Keyword::Character, 0x2003);
        add(u"enspace", Keyword::Character, 0x2002);
        add(u"bullet", Keyword::Character, 0x2022);
        add(u"lquote", Keyword::Character, 0x2018);
        add(u"rquote", Keyword::Character, 0x2019);
        add(u"ldblquote", Keyword::Character, 0x201C);
        add(u"rdblquote", Keyword::Character, 0x201D);
        for (const QStringView skipped : kSkippedDestinations.tokenize(u' '))
            t.insert(skipped, KeywordInfo{Keyword::SkippedDestination, 0});
        return t;
    }();
    return table;
}

KeywordInfo lookUp(QStringView word)
{
    return keywordTable().value(word);
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Returns -1 for a character that is not a hexadecimal digit, which makes readHexByte stop.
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

struct CharsetCodePage
{
    int charset;
    int codePage;
};

constexpr CharsetCodePage kCharsetCodePages[] = {{77, 10000},
                                                 {128, 932},
                                                 {129, 949},
                                                 {130, 1361},
                                                 {134, 936},
                                                 {136, 950},
                                                 {161, 1253},
                                                 {162, 1254},
                                                 {163, 1258},
                                                 {177, 1255},
                                                 {178, 1256},
                                                 {186, 1257},
                                                 {204, 1251},
                                                 {222, 874},
                                                 {238, 1250},
                                                 {255, 437}};

// The code page of a font's charset; 0 leaves the document's.
int codePageOfCharset(int charset)
{
    // The table is searched one entry at a time. A charset it does not list gives 0, so the
    // document's code page applies.
    for (const CharsetCodePage &entry : kCharsetCodePages) {
        if (entry.charset == charset)
            return entry.codePage;
    }
    return 0;
}

// The names are tried in order, and the first decoder the platform provides wins. Latin-1 is the
// last resort. Stateless decoders keep nothing between calls, so a run of bytes must be decoded in
// one call, which flushBytes does.
QStringDecoder decoderOfCodePage(int codePage)
{
    constexpr auto flags = QStringConverter::Flag::Stateless;
    QList<QByteArray> names;
    if (codePage == 10000)
        names << QByteArrayLiteral("macintosh");
    names << "windows-" + QByteArray::number(codePage) << "cp" + QByteArray::number(codePage)
          << QByteArrayLiteral("windows-1252");
    for (const QByteArray &name : std::as_const(names)) {
        QStringDecoder decoder(name.constData(), flags);
        if (decoder.isValid())
            return decoder;
    }
    return QStringDecoder(QStringConverter::Latin1, flags);
}

// A parser is built for one input and one document, and run() is called once.
class RtfParser
{
public:
    // rawBytes says the input was widened from bytes one for one. Characters 0x80 to 0xFF are then
    // raw bytes to decode in a code page, not Unicode.
    RtfParser(QTextDocument &document, QStringView input, bool rawBytes)
        : m_cursor(&document)
        , m_in(input)
        , m_rawBytes(rawBytes)
    {
        m_stack.reserve(64);
        // With this outside state at the bottom, a stack of two means the document's own group is
        // the innermost one. openGroup, closeGroup and skipGroupContent test for that size.
        m_stack.emplace_back(); // the state outside the document's group
    }

    void run();

private:
    // There is no bounds check here, so every caller tests m_pos against the size first.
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

    QTextCursor m_cursor;
    QStringView m_in;
    qsizetype m_pos = 0;
    bool m_rawBytes = false;
    bool m_finished = false;

    std::vector<GroupState> m_stack;
    // Inside a group left out whole: its nesting below that group, and whether the group
    // has a state of its own on the stack.
    int m_skipDepth = 0;
    bool m_skipPopsGroup = false;
    // Fallback characters still to be skipped after \uN.
    int m_pendingSkip = 0;

    int m_codePage = kDefaultCodePage;
    int m_defaultFont = 0;
    QHash<int, FontEntry> m_fonts;
    int m_fontNumber = -1; // the font table entry being read
    FontEntry m_font;
    TextCleaner m_fontNameCleaner;
    QList<QColor> m_colors;
    // The red, green and blue of the colour table entry being read, kept until its ";".
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorGiven = false;
    // Decoders are cached per code page. A std::map keeps references to its values valid as it
    // grows, which decoder() relies on.
    std::map<int, QStringDecoder> m_decoders;

    QString m_text;     // text waiting to go into the document in the current format
    QByteArray m_bytes; // 8-bit characters waiting to be decoded
    int m_bytesCodePage = kDefaultCodePage;
    TextCleaner m_cleaner;

    CharacterState m_formatState;
    QTextCharFormat m_format;
    // Cleared when a font table entry, a colour or \deff changes, since the format depends on
    // those as well as on the character state.
    bool m_formatValid = false;

    // A paragraph mark read but not yet put in: the last one of a text is the document's
    // own end, not an empty paragraph of its own.
    bool m_paragraphPending = false;
    QTextBlockFormat m_pendingBlockFormat;
    QTextCharFormat m_pendingMarkFormat;
    bool m_pendingPageBreak = false;
    // Set when the block now at the cursor came after \page. It gets "page break before" when its
    // format is finally set.
    bool m_blockStartsPage = false;
    bool m_anyText = false;
};

// Carriage returns and line feeds outside a control are ignored. While a group is being left out,
// skipGroupContent consumes input until that group closes. The loop also stops as soon as finish()
// has run.
void RtfParser::run()
{
    // One edit: the cursor would otherwise lay out its paragraph again after every insert.
    m_cursor.beginEditBlock();
    const qsizetype size = m_in.size();
    while (m_pos < size && !m_finished) {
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

// Only braces are counted here. For example, after "{\*\foo " the depth is 1, "{a}" takes it to 2
// and back, and the final "}" brings it to 0. The group's own state is then popped when openGroup
// pushed one.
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
                // A backslash and the symbol after it are passed over together, so "\{", "\}" and
                // "\\" do not change the depth.
                ++m_pos; // an escaped brace or backslash does not count
                continue;
            }
            const ControlWord control = readControlWord();
            if (control.word == u"bin") // its data may hold anything, braces too
                skipBinary(control.hasParameter ? control.parameter : 0);
        }
    }
    if (m_skipDepth == 0 && m_skipPopsGroup) {
        m_skipPopsGroup = false;
        // When the skipped group is the document's own, ending it ends the document, as closeGroup
        // does.
        if (m_stack.size() <= 2) {
            finish(); // the whole document was a skipped destination
            return;
        }
        m_stack.pop_back();
    }
}

// Text read before the brace is inserted first, in the enclosing format. A group boundary also
// ends any fallback skip still owed.
void RtfParser::openGroup()
{
    flushText();
    m_pendingSkip = 0;
    // The bottom entry is the state outside the document, so this trips when 256 groups are
    // already open. The new group is then left out whole without a state, and nothing is popped at
    // its end.
    if (qsizetype(m_stack.size()) > kMaxGroupDepth) {
        m_skipDepth = 1;
        m_skipPopsGroup = false;
        return;
    }
    m_stack.push_back(m_stack.back());
}

// Text before the brace keeps the closing group's format. The fallback skip ends here too.
void RtfParser::closeGroup()
{
    flushText();
    m_pendingSkip = 0;
    if (m_stack.size() <= 2) {
        finish(); // the document's own group ends the document; anything after it is not read
        return;
    }
    // This commits a last font entry that has no closing ";" while the font table's state is still
    // on top.
    if (state().destination == Destination::FontTable)
        commitFont();
    m_stack.pop_back();
}

void RtfParser::beginSkippingGroup()
{
    m_skipDepth = 1;
    m_skipPopsGroup = true;
}

// A backslash at the very end of the input is dropped.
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
    if (m_pos + 1 < size && at(m_pos) == u'-' && isDigit(at(m_pos + 1))) {
        negative = true;
        ++m_pos;
    }
    qint64 value = 0;
    while (m_pos < size && isDigit(at(m_pos))) {
        control.hasParameter = true;
        value = std::min(value * 10 + (at(m_pos++) - u'0'), kMaxParameter);
    }
    control.parameter = int(negative ? -value : value);
    if (m_pos < size && at(m_pos) == u' ')
        ++m_pos; // the blank that ends a control word belongs to it
    return control;
}

void RtfParser::readControlSymbol(char16_t symbol)
{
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
    case u'\r':
    case u'\n':
        endParagraph(false);
        break;
    case u'*':
        flushText();
        // Every group marked with "\*" is left out from here to its end, whatever word follows.
        beginSkippingGroup(); // a destination this reader does not know
        break;
    default:
        break;
    }
}

// Reads at most two hexadecimal digits, so "\'e9x" gives the byte 0xE9 and leaves "x" as text.
// Fewer than two digits add nothing but still pay off a fallback character.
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
    // \bin is handled before the fallback check, so its data is always passed over and does not
    // count as a fallback character.
    if (info.keyword == Keyword::Binary) {
        skipBinary(control.hasParameter ? control.parameter : 0);
        return;
    }
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    // These words only add a character or do nothing, so the text gathered so far stays open and
    // keeps growing.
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
    // "\b" and "\b1" switch on, and "\b0" switches off.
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
        // A missing, zero or negative \ansicpg leaves the code page as it was.
        if (hasParameter && parameter > 0)
            m_codePage = parameter;
        break;
    case Keyword::DefaultFont:
        if (hasParameter)
            m_defaultFont = parameter;
        // charFormat falls back to the \deff font, so the cached format is no longer valid.
        m_formatValid = false;
        break;
    case Keyword::FontTable:
        // The destination is set in the current group's state, so it ends with that group.
        state().destination = Destination::FontTable;
        break;
    case Keyword::ColorTable:
        state().destination = Destination::ColorTable;
        m_colorGiven = false;
        break;
    case Keyword::SkippedDestination:
        beginSkippingGroup();
        break;
    case Keyword::Font:
        // Inside the font table, \fN starts a new entry after committing the previous one, and a
        // bare \f means entry 0. Elsewhere a bare \f selects the default font.
        if (destination == Destination::FontTable) {
            commitFont();
            m_fontNumber = hasParameter ? parameter : 0;
        } else {
            character.font = hasParameter ? parameter : -1;
        }
        break;
    case Keyword::FontCharset:
        // \fcharset fills the code page only if \cpg has not, so \cpg wins in either order.
        if (destination == Destination::FontTable && m_font.codePage == 0)
            m_font.codePage = codePageOfCharset(parameter);
        break;
    case Keyword::FontCodePage:
        if (destination == Destination::FontTable && parameter > 0)
            m_font.codePage = parameter;
        break;
    case Keyword::Red:
        // Colour components are not tied to a destination. They wait for the next ";" in the
        // colour table.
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
        // For example, \fs28 gives 14 points, \fs0 gives 24 half-points and \fs9999 gives 3276.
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
        // \plain resets every character property, including the font to the default and both
        // colours to automatic.
        character = CharacterState();
        break;
    case Keyword::Pard:
        // Of paragraph properties, only alignment is kept, so \pard resets just that.
        state().alignment = Qt::AlignLeft;
        break;
    case Keyword::AlignLeft:
        state().alignment = Qt::AlignLeft;
        break;
    case Keyword::AlignCenter:
        state().alignment = Qt::AlignHCenter;
        break;
    case Keyword::AlignRight:
        state().alignment = Qt::AlignRight;
        break;
    case Keyword::AlignJustify:
        state().alignment = Qt::AlignJustify;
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

void RtfParser::skipBinary(int length)
{
    const qsizetype left = m_in.size() - m_pos;
    // A length past the end of the input stops the read at the end. A negative one skips nothing.
    m_pos += std::clamp<qsizetype>(length, 0, left);
}

void RtfParser::readTextRun()
{
    const qsizetype size = m_in.size();
    // The fast path runs only when nothing is pending that must come first. That means no
    // undecoded bytes and no half surrogate in the cleaner, which would otherwise fall after this
    // run. It also needs no fallback skip and text that is neither hidden nor outside the
    // document's text.
    if (state().destination == Destination::Text && m_pendingSkip == 0 && !state().character.hidden
        && m_bytes.isEmpty() && !m_cleaner.holdsSurrogate()) {
        // Plain ASCII needs no decoding or cleaning: take it in one piece.
        qsizetype end = m_pos;
        while (end < size) {
            const char16_t c = at(end);
            // Printable ASCII without braces or backslash is taken as it is, without the cleaner.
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
    // Only byte input (rawBytes) treats 0x80 to 0xFF as bytes of the current code page. String
    // input already holds Unicode.
    if (c >= 0x80 && c <= 0xFF && m_rawBytes)
        addByte(uchar(c));
    else
        addChar(c);
}

void RtfParser::addChar(char16_t c)
{
    // In the font table, ";" ends an entry. The colour table ignores everything but ";". Hidden
    // text is dropped. Bytes still pending are decoded first so they stay before c.
    switch (state().destination) {
    case Destination::FontTable:
        if (c == u';')
            commitFont();
        else
            addFontNameChar(c);
        return;
    case Destination::ColorTable:
        if (c == u';')
            commitColor();
        return;
    case Destination::Text:
        if (state().character.hidden)
            return;
        flushBytes();
        m_cleaner.append(m_text, c);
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
        // Each byte of a font name is decoded on its own, with the entry's code page or else the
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
        return;
    case Destination::Text:
        if (state().character.hidden)
            return;
        // Bytes from fonts with different code pages are never decoded together. For example, two
        // bytes under one code page followed by a byte under another are decoded as two runs.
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
    const QString decoded = decoder(m_bytesCodePage).decode(m_bytes);
    m_bytes.clear();
    for (const QChar c : decoded)
        m_cleaner.append(m_text, c.unicode());
}

// Nothing goes in when no text has gathered, so format changes alone leave the document untouched.
// A held-back paragraph mark goes in only once text follows it.
void RtfParser::flushText()
{
    flushBytes();
    m_cleaner.finish(m_text);
    if (m_text.isEmpty())
        return;
    if (m_paragraphPending)
        insertPendingParagraph();
    m_cursor.insertText(m_text, charFormat());
    m_text.clear();
    m_anyText = true;
}

// The paragraph's alignment and its mark's format are taken at the mark. For example, "{\rtf1
// A\par B\par}" gives two paragraphs: the second mark is still pending at the end and becomes the
// document's end instead of a third, empty paragraph.
void RtfParser::endParagraph(bool newPage)
{
    flushText();
    if (m_paragraphPending)
        insertPendingParagraph();
    m_paragraphPending = true;
    m_pendingBlockFormat = blockFormat();
    m_pendingMarkFormat = charFormat();
    m_pendingPageBreak = newPage;
}

// The ended paragraph is the block at the cursor, so its format is set before the new empty block
// is inserted after it. That block then inherits any page break.
void RtfParser::insertPendingParagraph()
{
    QTextBlockFormat ended = m_pendingBlockFormat;
    if (m_blockStartsPage)
        ended.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    m_cursor.setBlockFormat(ended);
    m_cursor.insertBlock(QTextBlockFormat(), m_pendingMarkFormat);
    m_blockStartsPage = m_pendingPageBreak;
    m_paragraphPending = false;
    m_anyText = true;
}

// The last block takes the pending mark's format, or else the current one. In a document with no
// text, its block character format still carries the size and font that were read. m_finished
// stops run().
void RtfParser::finish()
{
    flushText();
    QTextBlockFormat last = m_paragraphPending ? m_pendingBlockFormat : blockFormat();
    if (m_blockStartsPage)
        last.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    m_cursor.setBlockFormat(last);
    if (!m_anyText)
        m_cursor.setBlockCharFormat(m_paragraphPending ? m_pendingMarkFormat : charFormat());
    m_paragraphPending = false;
    m_finished = true;
}

// Nothing is stored while no entry is open. A repeated font number replaces the earlier entry.
void RtfParser::commitFont()
{
    if (m_fontNumber >= 0) {
        m_fontNameCleaner.finish(m_font.name);
        m_font.name = m_font.name.trimmed();
        m_fonts.insert(m_fontNumber, m_font);
        m_formatValid = false;
    }
    m_fontNumber = -1;
    m_font = FontEntry();
}

void RtfParser::commitColor()
{
    // Each ";" adds an entry, so the usual empty entry before the first ";" becomes index 0. An
    // entry without components is invalid and shows as automatic.
    m_colors.append(m_colorGiven ? QColor(m_red, m_green, m_blue) : QColor());
    m_red = m_green = m_blue = 0;
    m_colorGiven = false;
    m_formatValid = false;
}

// An unknown \f number, or none, falls back to the \deff font. Without that font there is no font
// at all, and the document's code page applies.
const FontEntry *RtfParser::currentFont() const
{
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
    return font && font->codePage > 0 ? font->codePage : m_codePage;
}

QStringDecoder &RtfParser::decoder(int codePage)
{
    auto it = m_decoders.find(codePage);
    if (it == m_decoders.end())
        it = m_decoders.emplace(codePage, decoderOfCodePage(codePage)).first;
    return it->second;
}

QColor RtfParser::colorAt(int index) const
{
    // Index 0, a negative index or one past the table gives an invalid colour, so charFormat
    // leaves that colour unset.
    return index > 0 && index < m_colors.size() ? m_colors.at(index) : QColor();
}

const QTextCharFormat &RtfParser::charFormat()
{
    const CharacterState &character = state().character;
    if (m_formatValid && m_formatState == character)
        return m_format;
    QTextCharFormat format;
    // A font with an empty name leaves the family as it is.
    if (const FontEntry *font = currentFont(); font && !font->name.isEmpty())
        format.setFontFamilies(QStringList{font->name});
    // For example, 24 half-points is 12.0 points.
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

QTextBlockFormat RtfParser::blockFormat() const
{
    QTextBlockFormat format;
    format.setAlignment(state().alignment);
    return format;
}

// Replaces the document's content while keeping its undo history out of the way.
template<typename Fill>
void replaceContent(QTextDocument &document, Fill fill)
{
    const bool undo = document.isUndoRedoEnabled();
    // Undo is off while clearing and filling, so the load adds no undo steps. The document then
    // counts as unmodified.
    document.setUndoRedoEnabled(false);
    document.clear();
    fill();
    document.setUndoRedoEnabled(undo);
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

char16_t unit(char c)
{
    // Goes through uchar so bytes at 0x80 and above do not come out negative.
    return uchar(c);
}

char16_t unit(QChar c)
{
    return c.unicode();
}

template<typename View>
bool startsAsRtf(View data)
{
    qsizetype i = 0;
    while (i < data.size()) {
        const char16_t c = unit(data[i]);
        // Leading spaces, tabs, carriage returns and line feeds are passed over, and then "{\rtf"
        // must follow exactly, case included. So "  {\rtf1" counts, while "{\RTF1" does not.
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            break;
        ++i;
    }
    static constexpr char16_t prefix[] = u"{\\rtf";
    // The array holds the terminating null as well, so the prefix is 5 characters long.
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
        readPlainText(document, platform::fromAnsi(data));
        return;
    }
    // Latin-1 turns each byte into the character with the same value, so rawBytes lets the parser
    // decode bytes 0x80 to 0xFF in the right code page. Trimming starts the parser at "{".
    const QString text = QString::fromLatin1(data);
    readRtfText(document, QStringView(text).trimmed(), true);
}

void readRtf(QTextDocument &document, QStringView data)
{
    if (!isRtf(data)) {
        readPlainText(document, data);
        return;
    }
    readRtfText(document, data.trimmed(), false);
}

void readRichTextValue(QTextDocument &document, const QVariant &value)
{
    // A null or invalid value takes the plain-text path with no text. Byte arrays go through the
    // byte reader, and every other type is read as its string.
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
