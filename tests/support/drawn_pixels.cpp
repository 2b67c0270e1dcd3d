#include "support/drawn_pixels.h"

#include <QHash>

#include <cmath>
#include <cstdlib>

namespace {

double relativeLuminance(QColor colour)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green())
           + 0.0722 * channel(colour.blue());
}

} // namespace

bool IsInk(QRgb pixel, QColor background, int tolerance)
{
    return std::abs(qRed(pixel) - background.red()) > tolerance
           || std::abs(qGreen(pixel) - background.green()) > tolerance
           || std::abs(qBlue(pixel) - background.blue()) > tolerance;
}

QRect InkBounds(const QImage &image, const QRect &area, QColor background, int tolerance)
{
    const QRect clipped = area.intersected(image.rect());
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
        for (int x = clipped.left(); x <= clipped.right() && !ink; ++x)
            ink = IsInk(image.pixel(x, y), background, tolerance);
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
    return QColor::fromRgb(best);
}

double ContrastRatio(QColor a, QColor b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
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
