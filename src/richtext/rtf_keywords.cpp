/*
 * Maps each RTF control word the reader acts on to a KeywordInfo, built once into a hash table
 * keyed by the word's exact text. Every key is a view of a string literal or of one of the two
 * constant word lists, so keys stay valid for the program's whole run. Several words share one
 * keyword (each kind of underline, \li and \lin, \par and \sect), and words that stand for one
 * character carry that character. lookUp answers a default KeywordInfo, Keyword::Unknown with
 * character 0, for any word not in the table.
 */
#include "richtext/rtf_keywords.h"

#include <QHash>

namespace Rtf {
namespace {

// Every kind of underline is shown as a plain one.
constexpr QStringView kUnderlineWords
        = u"ul uld uldash uldashd uldashdd uldb ulhwave ulldash ulth ulthd ulthdash ulthdashd "
          u"ulthdashdd ulthldash ululdbwave ulw ulwave";

// Destinations whose content is not text of the document.
constexpr QStringView kSkippedDestinations
        = u"stylesheet info header headerl headerr headerf footer footerl footerr footerf "
          u"footnote annotation atnid atnauthor object objdata fldinst xe tc txe listtable "
          u"listoverridetable revtbl rsidtbl filetbl generator themedata colorschememapping "
          u"latentstyles datastore xmlnstbl mmathPr pgdsctbl nonshppict shprslt bkmkstart "
          u"bkmkend pn pnseclvl private fchars lchars docvar template ftnsep ftnsepc ftncn aftnsep "
          u"aftnsepc aftncn userprops wgrffmtfilter nonesttables";

// The table is a function-local static, so it is built by the lambda on the first lookUp and never
// again; C++ makes that first build happen once even across threads.
const QHash<QStringView, KeywordInfo> &keywordTable()
{
    static const QHash<QStringView, KeywordInfo> table = [] {
        QHash<QStringView, KeywordInfo> t;
        // The hash keeps only a view of name, which is why every name passed here is a string
        // literal; character is 0 except for Keyword::Character entries.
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
        add(u"highlight", Keyword::Background);
        add(u"chcbpat", Keyword::Background);
        add(u"fs", Keyword::FontSize);
        add(u"b", Keyword::Bold);
        add(u"i", Keyword::Italic);
        // tokenize splits the list at blanks into views that point into kUnderlineWords itself,
        // which has static storage, so the keys never dangle.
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
        add(u"li", Keyword::LeftIndent);
        add(u"lin", Keyword::LeftIndent);
        add(u"ri", Keyword::RightIndent);
        add(u"rin", Keyword::RightIndent);
        add(u"fi", Keyword::FirstLineIndent);
        add(u"sb", Keyword::SpaceBefore);
        add(u"sa", Keyword::SpaceAfter);
        add(u"sl", Keyword::LineSpacing);
        add(u"slmult", Keyword::LineMultiple);
        add(u"tqr", Keyword::TabRight);
        add(u"tqc", Keyword::TabCenter);
        add(u"tqdec", Keyword::TabDecimal);
        add(u"tx", Keyword::TabPosition);
        add(u"tb", Keyword::TabPosition);
        add(u"intbl", Keyword::InTable);
        add(u"trowd", Keyword::RowDefaults);
        add(u"cellx", Keyword::CellBoundary);
        add(u"upr", Keyword::UnicodePair);
        add(u"ud", Keyword::UnicodeAlternative);
        add(u"shppict", Keyword::ShapePicture);
        // A drawing shape: its picture ("pib") is read, its other properties are not text.
        add(u"shp", Keyword::Shape);
        add(u"shpinst", Keyword::Shape);
        add(u"shptxt", Keyword::Shape);
        // The four sides share one keyword; handleControlWord tells them apart by the word's text.
        for (const char16_t *side : {u"shpleft", u"shptop", u"shpright", u"shpbottom"})
            add(side, Keyword::ShapeBox);
        add(u"sp", Keyword::ShapeProperty);
        add(u"sn", Keyword::ShapePropertyName);
        add(u"sv", Keyword::ShapePropertyValue);
        // The last letter of each word (l, r, t, b) chooses the side that handleControlWord
        // stores.
        for (const char16_t *margin : {u"margl", u"margr", u"margt", u"margb"})
            add(margin, Keyword::PageMargin);
        add(u"pict", Keyword::Picture);
        for (const char16_t *property : {u"pngblip",
                                         u"jpegblip",
                                         u"wmetafile",
                                         u"emfblip",
                                         u"macpict",
                                         u"dibitmap",
                                         u"wbitmap",
                                         u"picw",
                                         u"pich",
                                         u"picwgoal",
                                         u"pichgoal",
                                         u"picscalex",
                                         u"picscaley",
                                         u"wbmbitspixel"})
            add(property, Keyword::PictureProperty);
        // The four \q words set the alignment of the paragraph state in force.
        add(u"ql", Keyword::AlignLeft);
        add(u"qc", Keyword::AlignCenter);
        add(u"qr", Keyword::AlignRight);
        add(u"qj", Keyword::AlignJustify);
        add(u"par", Keyword::Par);
        // A section break is read as a plain paragraph end; section properties are not kept.
        add(u"sect", Keyword::Par);
        add(u"row", Keyword::Row);
        add(u"page", Keyword::Page);
        add(u"line", Keyword::Line);
        add(u"tab", Keyword::Tab);
        add(u"cell", Keyword::Cell);
        // Nested-table cells and rows are read like top-level ones: a tab for a cell, a paragraph
        // end for a row.
        add(u"nestcell", Keyword::Cell);
        add(u"nestrow", Keyword::Row);
        add(u"u", Keyword::Unicode);
        add(u"uc", Keyword::UnicodeSkip);
        add(u"bin", Keyword::Binary);
        // For Keyword::Character the stored character is what addChar receives, so \emdash puts
        // U+2014 into the text.
        add(u"emdash", Keyword::Character, 0x2014);
        add(u"endash", Keyword::Character, 0x2013);
        add(u"emspace", Keyword::Character, 0x2003);
        add(u"enspace", Keyword::Character, 0x2002);
        add(u"bullet", Keyword::Character, 0x2022);
        add(u"lquote", Keyword::Character, 0x2018);
        add(u"rquote", Keyword::Character, 0x2019);
        add(u"ldblquote", Keyword::Character, 0x201C);
        add(u"rdblquote", Keyword::Character, 0x201D);
        // These go in last, and QHash::insert replaces an existing value, so a word found in both
        // lists would end up as SkippedDestination.
        for (const QStringView skipped : kSkippedDestinations.tokenize(u' '))
            t.insert(skipped, KeywordInfo{Keyword::SkippedDestination, 0});
        return t;
    }();
    return table;
}

} // namespace

// Matching is exact and case-sensitive, so "\B" finds nothing and is read as Unknown.
KeywordInfo lookUp(QStringView word)
{
    return keywordTable().value(word);
}

} // namespace Rtf
