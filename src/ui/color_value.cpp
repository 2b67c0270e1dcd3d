/*
 * Converts between QColor and the packed colour values, resolves system colours through the active
 * visual style, and blends two colours by an integer percentage with half-even rounding per
 * channel.
 */
#include "ui/color_value.h"

#include "ui/visual_styles.h"

#include <algorithm>

ColorValue colorValueFromQColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return rgbColorValue(rgb.red(), rgb.green(), rgb.blue());
}

bool isKnownColorValue(ColorValue value)
{
    // A non-system value counts only when its high byte is 0; any other high byte is unknown.
    if (!isSystemColorValue(value))
        return (value & 0xFF000000u) == 0;
    return VisualStyles::systemColor(static_cast<quint8>(value & 0xFF)).isValid();
}

QColor resolveColor(ColorValue value)
{
    if (isSystemColorValue(value)) {
        // Palettes may hold 16-bit channels; a colour value has 8 bits per channel.
        const QColor system = VisualStyles::systemColor(static_cast<quint8>(value & 0xFF));
        return system.isValid() ? QColor(system.rgb()) : QColor(Qt::black);
    }
    // Red is bits 0–7, green 8–15 and blue 16–23. For example, 0x0080FF gives red 255, green 128
    // and blue 0.
    return QColor(int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF));
}

namespace {

// round(numerator / 100) with halves going to the even neighbour.
int roundPercentHalfEven(int numerator)
{
    const int quotient = numerator / 100;
    const int remainder = numerator % 100;
    // For example, 12750 gives quotient 127 and remainder 50; the quotient is odd, so the result
    // is 128. For 12650 the quotient 126 is even and stays. The numerators here are never
    // negative.
    if (remainder > 50 || (remainder == 50 && quotient % 2 != 0))
        return quotient + 1;
    return quotient;
}

int blendChannel(int a, int b, int percent)
{
    return roundPercentHalfEven((100 - percent) * a + percent * b);
}

} // namespace

QColor blendRgb(const QColor &a, const QColor &b, int percent)
{
    percent = std::clamp(percent, 0, 100);
    const QColor ra = a.toRgb();
    const QColor rb = b.toRgb();
    return QColor(blendChannel(ra.red(), rb.red(), percent),
                  blendChannel(ra.green(), rb.green(), percent),
                  blendChannel(ra.blue(), rb.blue(), percent));
}
