/*
 * Pixel measurements for checking what was drawn: which pixels differ from a background, where
 * they lie, which rows they fill, which colour dominates and how much contrast text has by WCAG
 * relative luminance. MeasureText finds the background by sampling, then measureOn gathers ink
 * bounds, row runs and the text colour in one pass. MeasureTextOnItsBackground repeats that pass
 * with a background taken from the text's own rows.
 */
#include "support/drawn_pixels.h"

#include <QHash>

#include <cmath>
#include <cstdlib>

namespace {

double relativeLuminance(QColor colour)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        // The sRGB linearisation of the WCAG formula: white gives luminance 1 and black gives 0.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green())
           + 0.0722 * channel(colour.blue());
}

} // namespace

bool IsInk(QRgb pixel, QColor background, int tolerance)
{
    // Alpha is ignored, and one channel beyond the tolerance is enough; with tolerance 0 any
    // difference counts.
    return std::abs(qRed(pixel) - background.red()) > tolerance
           || std::abs(qGreen(pixel) - background.green()) > tolerance
           || std::abs(qBlue(pixel) - background.blue()) > tolerance;
}

QRect InkBounds(const QImage &image, const QRect &area, QColor background, int tolerance)
{
    const QRect clipped = area.intersected(image.rect());
    // Starts null, and uniting a null rectangle with a pixel gives that pixel, so an area with no
    // ink returns a null rectangle.
    QRect bounds;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (IsInk(image.pixel(x, y), background, tolerance))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

QList<InkRun> InkRows(const QImage &image, const QRect &area, QColor background, int tolerance)
{
    const QRect clipped = area.intersected(image.rect());
    QList<InkRun> runs;
    bool inRun = false;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        bool ink = false;
        // Stops at the first ink pixel, because the row only needs a yes or no.
        for (int x = clipped.left(); x <= clipped.right() && !ink; ++x)
            ink = IsInk(image.pixel(x, y), background, tolerance);
        // Ink on rows 3, 4 and 7 gives the runs {3, 2} and {7, 1}.
        if (ink && !inRun)
            runs.append({y, 0});
        if (ink)
            ++runs.last().height;
        inRun = ink;
    }
    return runs;
}

QColor DominantColour(const QImage &image, const QRect &area)
{
    const QRect clipped = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    // Ties go to the colour the hash yields first; an empty area gives black.
    return QColor::fromRgb(best);
}

double ContrastRatio(QColor a, QColor b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter luminance over the darker, with 0.05 added to each: black on white gives 1.05 /
    // 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int DifferingPixels(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size())
        return a.width() * a.height() + b.width() * b.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (IsInk(a.pixel(x, y), QColor::fromRgb(b.pixel(x, y)), tolerance))
                ++differing;
        }
    }
    return differing;
}

namespace {

QRgb dominantRgb(const QImage &image, const QRect &area, int step)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); y += step) {
        // Reads 32-bit pixels straight from the scan line, so the image must be in a format
        // MeasureText asserts and the area must already lie inside it.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); x += step)
            ++counts[line[x] | 0xff000000u];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

DrawnText measureOn(const QImage &image, const QRect &clipped, QColor background, int tolerance)
{
    DrawnText drawn;
    drawn.background = background;
    QHash<QRgb, int> inkColours;
    int inkPixels = 0;
    bool inRun = false;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        bool rowInk = false;
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (!IsInk(line[x], background, tolerance))
                continue;
            rowInk = true;
            ++inkPixels;
            ++inkColours[line[x] | 0xff000000u];
            drawn.ink |= QRect(x, y, 1, 1);
        }
        if (rowInk && !inRun)
            drawn.lines.append({y, 0});
        if (rowInk)
            ++drawn.lines.last().height;
        inRun = rowInk;
    }
    // The text's colour: of the colours that cover more than a speck, the farthest from the
    // background (the blurred edges lie between the two).
    const int speck = std::max(3, inkPixels / 50);
    double best = 0;
    for (auto it = inkColours.cbegin(); it != inkColours.cend(); ++it) {
        if (it.value() < speck)
            continue;
        const double contrast = ContrastRatio(QColor::fromRgb(it.key()), background);
        if (contrast > best) {
            best = contrast;
            drawn.text = QColor::fromRgb(it.key());
        }
    }
    // If no colour reaches the speck size, the text colour stays invalid and the contrast is 1.
    drawn.contrast = drawn.text.isValid() ? best : 1;
    return drawn;
}

} // namespace

int DrawnText::tallestLine() const
{
    // 0 when no ink row was found.
    int tallest = 0;
    for (const InkRun &run : lines)
        tallest = std::max(tallest, run.height);
    return tallest;
}

DrawnText MeasureText(const QImage &image, const QRect &area, int tolerance)
{
    Q_ASSERT(image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
             || image.format() == QImage::Format_ARGB32_Premultiplied);
    const QRect clipped = area.intersected(image.rect());
    // An area entirely outside the image gives a default DrawnText.
    if (clipped.isEmpty())
        return {};
    // Every second pixel each way says which colour the area mostly has.
    const QColor background = QColor::fromRgb(dominantRgb(image, clipped, 2));
    return measureOn(image, clipped, background, tolerance);
}

DrawnText MeasureTextOnItsBackground(const QImage &image, const QRect &area, int tolerance)
{
    const DrawnText first = MeasureText(image, area, tolerance);
    if (!first.present())
        return first;
    // The rows the text stands on, the whole width of the area: mostly what is behind it.
    const QRect clipped = area.intersected(image.rect());
    // The ink lies inside the clipped area, so this band does too, as dominantRgb requires.
    const QRect rows(clipped.left(), first.ink.top(), clipped.width(), first.ink.height());
    // Every pixel of the band is counted, so a colour behind the text can become the background
    // even when another colour fills most of the area.
    const QColor local = QColor::fromRgb(dominantRgb(image, rows, 1));
    return measureOn(image, clipped, local, tolerance);
}
