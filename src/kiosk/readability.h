#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QScreen;

// The floor under what a patient reads, whatever a clinic's texts or a look's colours say:
// - contrast at least 4.5:1 between text and background, 3:1 for large text (18 pt, or 14 pt
//   bold), measured as WCAG's relative luminance does;
// - capitals at least kMinCapitalMm tall on the panel itself, from the screen's physical
//   resolution, or the registry's "Nuvo"/"ScreenDpi" where the panel reports none or a wrong one.
// Below it the kiosk draws the nearest readable colour or the smallest readable size, and says so
// once in the log; above it the clinic's choice stands.
struct ReadabilityRule
{
    static constexpr double kMinCapitalMm = 4.0;
    double dotsPerInch = 96.0;

    double minCapitalPixels() const { return kMinCapitalMm * dotsPerInch / 25.4; }
};

// The rule for the screen; a `dpiSetting` that is a number from 50 to 600 overrides the screen's.
ReadabilityRule ScreenReadabilityRule(const QScreen *screen, const QString &dpiSetting);

double ContrastRatio(const QColor &a, const QColor &b);
bool IsLargeText(const QFont &font);
double MinimumContrast(const QFont &font);

// The text colour itself when it reaches `minimum` on the background; otherwise the colour
// nearest to it, towards black or towards white, that does.
QColor ReadableTextColour(const QColor &text, const QColor &background, double minimum);
// The font itself when its capitals are tall enough; otherwise the same font made just large
// enough.
QFont ReadableFont(const QFont &font, double minCapitalPixels);

// One line in the log for each distinct change, however often the screen is dressed again.
void NoteReadabilityChange(const QString &what, const QString &change);

class QTextDocument;
// Raises every run of the text to the floor on its background (a run's own background where it
// has one); `defaultText` is the colour of runs without one. The last `keepLast` characters stay
// as they are (the left text's font markers, which a clinic may well have hidden).
void MakeRichTextReadable(QTextDocument &document,
                          const QColor &background,
                          const QColor &defaultText,
                          const ReadabilityRule &rule,
                          const QString &what,
                          int keepLast = 0);
