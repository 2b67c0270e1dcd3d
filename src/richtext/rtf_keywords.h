#pragma once

#include <QStringView>

// The RTF control words the reader acts on.
namespace Rtf {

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
    LeftIndent,
    RightIndent,
    FirstLineIndent,
    SpaceBefore,
    SpaceAfter,
    LineSpacing,
    LineMultiple,
    TabRight,
    TabCenter,
    TabDecimal,
    TabPosition,
    InTable,
    RowDefaults,
    CellBoundary,
    UnicodePair,
    UnicodeAlternative,
    ShapePicture,
    Picture,
    PictureProperty,
    PageMargin,
    Shape,
    ShapeBox,
    ShapeProperty,
    ShapePropertyName,
    ShapePropertyValue,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustify,
    Par,
    Row,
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

// What a control word means; Keyword::Unknown for one the reader does not know.
KeywordInfo lookUp(QStringView word);

} // namespace Rtf
