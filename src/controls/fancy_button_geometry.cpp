/*
 * Turns stored ordinals back into the button's enumerations, mixes colour values, places glyph and
 * caption inside the button and builds the painter paths of its outline. CalcLayout treats glyph,
 * gap and caption as one group and centres it on the axis the layout names, using halfOfSpare so a
 * group that does not fit starts at the edge. buttonShapePath picks the shape, and roundRectPath
 * or ellipsePath builds it. roundRectPath takes a corner diameter, not a radius.
 */
#include "controls/fancy_button_geometry.h"

#include <algorithm>

namespace {

// Only valid for enumerations whose values run without gaps from 0 to last. For example,
// BtnShapeFromOrdinal(3) has last = btnRectangle = 2, so it gives no value.
template<typename Enum>
std::optional<Enum> enumFromOrdinal(int ordinal, Enum last)
{
    if (ordinal < 0 || ordinal > int(last))
        return std::nullopt;
    return static_cast<Enum>(ordinal);
}

// Room left over on one axis, split evenly; 0 when the content does not fit.
int halfOfSpare(int available, int used)
{
    // For example, available 100 and used 60 give 20. Available 101 gives 20 as well, because the
    // odd pixel is dropped.
    return available > used ? (available - used) / 2 : 0;
}

} // namespace

std::optional<TBtnShape> BtnShapeFromOrdinal(int ordinal)
{
    return enumFromOrdinal(ordinal, btnRectangle);
}

std::optional<TTextStyle> TextStyleFromOrdinal(int ordinal)
{
    return enumFromOrdinal(ordinal, txShadowed);
}

std::optional<TFrameStyle> FrameStyleFromOrdinal(int ordinal)
{
    return enumFromOrdinal(ordinal, fmGradient);
}

std::optional<TBmpLayout> BmpLayoutFromOrdinal(int ordinal)
{
    return enumFromOrdinal(ordinal, lyCenter);
}

QColor BlendColors(ColorValue c1, ColorValue c2, int percent)
{
    return blendRgb(resolveColor(c1), resolveColor(c2), percent);
}

// Worked example for lyLeft: W = 100, glyph 16 wide, distance 4 and text 40 wide make a group 60
// wide. That gives glyphLeft 20 and textLeft 4 + 20 + 16 = 40. The caption's top uses a plain (H -
// th) / 2, not halfOfSpare, so it goes negative when the text is taller than the button.
FancyLayout CalcLayout(TBmpLayout layout, QSize button, QSize glyph, int distance, QSize text)
{
    const int W = button.width(), H = button.height();
    const int gw = glyph.width(), gh = glyph.height();
    const int s = distance, tw = text.width(), th = text.height();

    FancyLayout result;
    switch (layout) {
    case lyLeft:
        result.glyphLeft = halfOfSpare(W, gw + s + tw);
        result.glyphTop = halfOfSpare(H, gh);
        result.textLeft = s + result.glyphLeft + gw;
        result.textTop = (H - th) / 2;
        break;
    case lyRight:
        // This mirrors lyLeft from the right edge. With the same numbers, glyphLeft = 100 - 20 -
        // 16 = 64 and textLeft = 64 - 40 - 4 = 20.
        result.glyphLeft = W - halfOfSpare(W, gw + s + tw) - gw;
        result.glyphTop = halfOfSpare(H, gh);
        result.textLeft = result.glyphLeft - tw - s;
        result.textTop = (H - th) / 2;
        break;
    case lyTop:
        result.glyphLeft = halfOfSpare(W, gw);
        result.glyphTop = halfOfSpare(H, gh + s + th);
        result.textLeft = (W - tw) / 2;
        result.textTop = s + gh + result.glyphTop;
        break;
    case lyBottom:
        result.glyphLeft = halfOfSpare(W, gw);
        // The glyph sits at the bottom of the centred group, and the caption sits distance pixels
        // above it.
        result.glyphTop = H - halfOfSpare(H, gh + s + th) - gh;
        result.textLeft = (W - tw) / 2;
        result.textTop = result.glyphTop - s - th;
        break;
    case lyCenter:
        result.glyphLeft = halfOfSpare(W, gw);
        result.glyphTop = halfOfSpare(H, gh);
        result.textLeft = (W - tw) / 2;
        result.textTop = (H - th) / 2;
        break;
    }
    return result;
}

// For example, an area 40 x 20 with cornerSize 30 gets radius 15 across and min(15, 10) = 10 down.
QPainterPath roundRectPath(const QRectF &area, int cornerSize)
{
    QPainterPath path;
    if (cornerSize <= 0) {
        path.addRect(area);
        return path;
    }
    // Corners larger than the area are cut down to it, as the platform's round rectangles are.
    const qreal radius = cornerSize / 2.0;
    path.addRoundedRect(
            area, std::min(radius, area.width() / 2), std::min(radius, area.height() / 2));
    return path;
}

QPainterPath ellipsePath(const QRectF &area)
{
    QPainterPath path;
    path.addEllipse(area);
    return path;
}

QPainterPath buttonShapePath(TBtnShape shape, QSize size, int cornerRadius)
{
    const QRectF area(0, 0, size.width(), size.height());
    switch (shape) {
    case btnCapsule:
        // The corner diameter is the shorter side, so the short ends become full half circles.
        return roundRectPath(area, std::min(size.width(), size.height()));
    case btnOval:
        return ellipsePath(area);
    case btnRectangle:
        break;
    }
    // cornerRadius is doubled because roundRectPath takes the corner's diameter.
    return roundRectPath(area, 2 * cornerRadius);
}
