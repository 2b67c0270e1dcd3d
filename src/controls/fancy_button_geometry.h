#pragma once

#include "ui/color_value.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSize>

#include <optional>

// The fancy button's enumerations; the ordinals are the numbers stored in settings rows.
enum TBtnShape : quint8 { btnCapsule = 0, btnOval = 1, btnRectangle = 2 };
enum TTextStyle : quint8 { txNone = 0, txLowered = 1, txRaised = 2, txShadowed = 3 };
enum TFrameStyle : quint8 { fmNone = 0, fmGradient = 1 };
enum TBmpLayout : quint8 { lyLeft = 0, lyTop = 1, lyRight = 2, lyBottom = 3, lyCenter = 4 };

// The value of a stored ordinal; no value for a number outside the enumeration.
std::optional<TBtnShape> BtnShapeFromOrdinal(int ordinal);
std::optional<TTextStyle> TextStyleFromOrdinal(int ordinal);
std::optional<TFrameStyle> FrameStyleFromOrdinal(int ordinal);
std::optional<TBmpLayout> BmpLayoutFromOrdinal(int ordinal);

// Mixes two colour values (system colours resolved in the active style); percent is the share
// of c2. Channels are rounded to the nearest integer, halves to the even neighbour.
QColor BlendColors(ColorValue c1, ColorValue c2, int percent);

// Where glyph and caption go inside the button.
struct FancyLayout
{
    int glyphLeft = 0;
    int glyphTop = 0;
    int textLeft = 0;
    int textTop = 0;

    friend bool operator==(const FancyLayout &, const FancyLayout &) = default;
};

// glyph: the size of one image of the strip (empty without a glyph); distance: pixels between
// glyph and caption; text: the caption's extent in the button's font.
FancyLayout CalcLayout(TBmpLayout layout, QSize button, QSize glyph, int distance, QSize text);

// The shape over an area of whole pixels: a round rectangle whose corners are quarters of a
// cornerSize x cornerSize ellipse (a plain rectangle when cornerSize <= 0), or an ellipse.
QPainterPath roundRectPath(const QRectF &area, int cornerSize);
QPainterPath ellipsePath(const QRectF &area);

// The button's outline at full size: what it paints first and where it takes the pointer.
QPainterPath buttonShapePath(TBtnShape shape, QSize size, int cornerRadius);
