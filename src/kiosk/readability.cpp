#include "kiosk/readability.h"

#include "suite/kiosk_log.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QMutex>
#include <QScreen>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kNormalContrast = 4.5;
constexpr double kLargeContrast = 3.0;
constexpr double kMinDpi = 50;
constexpr double kMaxDpi = 600;

double relativeLuminance(const QColor &colour)
{
    const auto channel = [](double value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green())
           + 0.0722 * channel(rgb.blue());
}

QColor blend(const QColor &from, const QColor &to, double share)
{
    const auto mix = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// The smallest share of `towards` that makes the text readable; none when even all of it fails.
std::optional<double>
shareNeeded(const QColor &text, const QColor &towards, const QColor &background, double minimum)
{
    if (ContrastRatio(towards, background) < minimum)
        return std::nullopt;
    double low = 0, high = 1;
    for (int step = 0; step < 12; ++step) {
        const double middle = (low + high) / 2;
        (ContrastRatio(blend(text, towards, middle), background) >= minimum ? high : low) = middle;
    }
    return high;
}

} // namespace

ReadabilityRule ScreenReadabilityRule(const QScreen *screen, const QString &dpiSetting)
{
    ReadabilityRule rule;
    bool ok = false;
    const double set = dpiSetting.toDouble(&ok);
    if (ok && set >= kMinDpi && set <= kMaxDpi) {
        rule.dotsPerInch = set;
        return rule;
    }
    // A panel that reports no size (or an absurd one) is taken at its logical resolution.
    const double physical = screen ? screen->physicalDotsPerInchY() : 0;
    const double logical = screen ? screen->logicalDotsPerInchY() : 96;
    rule.dotsPerInch = physical >= kMinDpi && physical <= kMaxDpi ? physical : logical;
    return rule;
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsLargeText(const QFont &font)
{
    // 18 pt and 14 pt at the 96 pixels an inch such sizes are defined for.
    const int pixels = QFontInfo(font).pixelSize();
    return pixels >= 24 || (font.bold() && pixels >= 19);
}

double MinimumContrast(const QFont &font)
{
    return IsLargeText(font) ? kLargeContrast : kNormalContrast;
}

QColor ReadableTextColour(const QColor &text, const QColor &background, double minimum)
{
    if (!text.isValid() || !background.isValid() || ContrastRatio(text, background) >= minimum)
        return text;
    const auto darker = shareNeeded(text, Qt::black, background, minimum);
    const auto lighter = shareNeeded(text, Qt::white, background, minimum);
    if (darker && (!lighter || *darker <= *lighter))
        return blend(text, Qt::black, *darker);
    if (lighter)
        return blend(text, Qt::white, *lighter);
    // Neither end reaches it (only a mid-grey background can do this): the better end.
    return ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background)
                   ? QColor(Qt::black)
                   : QColor(Qt::white);
}

QFont ReadableFont(const QFont &font, double minCapitalPixels)
{
    QFont readable = font;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const double capital = QFontMetricsF(readable).capHeight();
        if (capital >= minCapitalPixels - 0.01 || capital <= 0)
            return readable;
        const double scale = minCapitalPixels / capital;
        if (readable.pointSizeF() > 0)
            readable.setPointSizeF(std::ceil(readable.pointSizeF() * scale * 2) / 2);
        else
            readable.setPixelSize(int(std::ceil(readable.pixelSize() * scale)));
    }
    return readable;
}

void NoteReadabilityChange(const QString &what, const QString &change)
{
    static QMutex mutex;
    static QSet<QString> noted;
    const QString line = what + QStringLiteral(": ") + change;
    {
        QMutexLocker lock(&mutex);
        if (noted.contains(line))
            return;
        noted.insert(line);
    }
    qCInfo(lcScreen).noquote() << line;
}
