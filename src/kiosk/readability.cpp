/*
 * Keeps on-screen text above a readability floor. ScreenReadabilityRule picks the dots per inch
 * that turn the minimum capital height into pixels. ContrastRatio measures colours by relative
 * luminance, and ReadableTextColour and ReadableFont move a colour or size just far enough to
 * pass. MakeRichTextReadable walks a document's fragments and merges only the changes needed.
 * NoteReadabilityChange logs each distinct change once.
 */
#include "kiosk/readability.h"

#include "core/kiosk_log.h"
#include "richtext/rich_text_look.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QMutex>
#include <QScreen>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kNormalContrast = 4.5;
constexpr double kLargeContrast = 3.0;
// Resolutions outside 50 to 600 dpi are ignored, whether they come from the setting or from the
// panel.
constexpr double kMinDpi = 50;
constexpr double kMaxDpi = 600;

double relativeLuminance(const QColor &colour)
{
    const auto channel = [](double value) {
        const double c = value / 255.0;
        // Linearises an sRGB channel: 128 gives c ≈ 0.502, and ((0.502 + 0.055) / 1.055)^2.4 ≈
        // 0.216.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    // Weights the linear channels; white sums to 1 and black to 0.
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green())
           + 0.0722 * channel(rgb.blue());
}

QColor blend(const QColor &from, const QColor &to, double share)
{
    // Share 0 keeps `from` and share 1 gives `to`; for example, 100 blended towards 0 at share
    // 0.25 gives lround(75) = 75.
    const auto mix = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// The smallest share of `towards` that makes the text readable; none when even all of it fails.
std::optional<double>
shareNeeded(const QColor &text, const QColor &towards, const QColor &background, double minimum)
{
    // If the end colour itself fails, the search below would return 1 for a blend that never
    // passes, hence the early nullopt.
    if (ContrastRatio(towards, background) < minimum)
        return std::nullopt;
    double low = 0, high = 1;
    // Twelve halvings leave an interval of 1/4096. `high` always holds a share that passed (1
    // passed the check above), so the answer errs on the readable side.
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
    // A setting of "120" gives 120 dpi; "30" or a non-number falls through to the screen's own
    // figures.
    const double set = dpiSetting.toDouble(&ok);
    if (ok && set >= kMinDpi && set <= kMaxDpi) {
        rule.dotsPerInch = set;
        return rule;
    }
    // A panel that reports no size (or an absurd one) is taken at its logical resolution.
    const double physical = screen ? screen->physicalDotsPerInchY() : 0;
    // Without a screen, physical is 0 and fails the range check, so 96 dpi is used.
    const double logical = screen ? screen->logicalDotsPerInchY() : 96;
    rule.dotsPerInch = physical >= kMinDpi && physical <= kMaxDpi ? physical : logical;
    return rule;
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The ratio runs from 1 (equal luminance) to 21 for black on white: (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsLargeText(const QFont &font)
{
    // 18 pt and 14 pt at the 96 pixels an inch such sizes are defined for.
    const int pixels = QFontInfo(font).pixelSize();
    // A font QFontInfo reports at 20 pixels counts as large only when bold.
    return pixels >= 24 || (font.bold() && pixels >= 19);
}

double MinimumContrast(const QFont &font)
{
    return IsLargeText(font) ? kLargeContrast : kNormalContrast;
}

QColor ReadableTextColour(const QColor &text, const QColor &background, double minimum)
{
    // Invalid colours pass through unchanged, so a caller's "keep the look's colour" survives.
    if (!text.isValid() || !background.isValid() || ContrastRatio(text, background) >= minimum)
        return text;
    const auto darker = shareNeeded(text, Qt::black, background, minimum);
    const auto lighter = shareNeeded(text, Qt::white, background, minimum);
    // Each candidate is the smallest passing share towards its end, so the smaller share is the
    // nearer colour; ties go to black.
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
    // Several rounds are allowed because the capital height need not scale exactly with the size.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const double capital = QFontMetricsF(readable).capHeight();
        // The 0.01 tolerance absorbs floating-point noise; a zero capital height cannot be scaled,
        // so that font is returned as it is.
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
    // The mutex and set are shared by every caller, so checking and inserting happen as one step
    // across threads; the logging itself happens outside the lock.
    static QMutex mutex;
    static QSet<QString> noted;
    // The whole line is the key, so the same change in another area is logged separately.
    const QString line = what + QStringLiteral(": ") + change;
    {
        QMutexLocker lock(&mutex);
        if (noted.contains(line))
            return;
        noted.insert(line);
    }
    qCInfo(lcScreen).noquote() << line;
}

void MakeRichTextReadable(QTextDocument &document,
                          const QColor &background,
                          const QColor &defaultText,
                          const ReadabilityRule &rule,
                          const QString &what,
                          int keepLast)
{
    // Skips the final paragraph mark and the last keepLast characters. With 100 characters and
    // keepLast 7, readEnd is 92, so positions 0 to 91 are treated.
    const int readEnd = std::max(document.characterCount() - 1 - keepLast, 0);
    QTextCursor cursor(&document);
    // One edit block groups every merge below into a single edit of the document.
    cursor.beginEditBlock();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A fragment straddling readEnd is cut short; a length of zero or less means it lies
            // wholly in the kept tail.
            const int length = std::min(fragment.position() + fragment.length(), readEnd)
                               - fragment.position();
            if (length <= 0)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const CharacterLook look = characterLook(document, format);
            const QColor text = look.color.isValid() ? look.color : defaultText;
            // Only a solid run background counts; any other brush is measured against the area's
            // background.
            const QColor behind = format.background().style() == Qt::SolidPattern
                                          ? format.background().color()
                                          : background;
            // The contrast floor depends on the raised size, so the font is settled before the
            // colour.
            const QFont font = ReadableFont(look.font, rule.minCapitalPixels());
            const QColor readable = ReadableTextColour(text, behind, MinimumContrast(font));
            QTextCharFormat change;
            // Only point-sized runs get a new size merged; a pixel-sized run can only be
            // recoloured.
            if (font.pointSizeF() > 0 && font.pointSizeF() != look.font.pointSizeF()) {
                change.setFontPointSize(font.pointSizeF());
                NoteReadabilityChange(what,
                                      QStringLiteral("size %1 pt raised to %2 pt to be read")
                                              .arg(look.font.pointSizeF())
                                              .arg(font.pointSizeF()));
            }
            if (readable != text) {
                change.setForeground(readable);
                NoteReadabilityChange(what,
                                      QStringLiteral("text %1 on %2 drawn %3 to be read")
                                              .arg(text.name(), behind.name(), readable.name()));
            }
            if (change.isEmpty())
                continue;
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + length, QTextCursor::KeepAnchor);
            // Merging keeps the run's other formatting and changes just the size or foreground set
            // in `change`.
            cursor.mergeCharFormat(change);
        }
    }
    cursor.endEditBlock();
}
