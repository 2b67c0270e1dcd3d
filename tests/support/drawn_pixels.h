#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

// What a grab of the screen shows, measured on its pixels: where something is drawn on a
// background, the lines of text in an area, how two colours contrast.

// Whether the pixel differs from the background by more than the tolerance in any channel.
bool IsInk(QRgb pixel, QColor background, int tolerance = 40);
// The smallest rectangle holding every ink pixel of the area; empty when there is none.
QRect InkBounds(const QImage &image, const QRect &area, QColor background, int tolerance = 40);
// The runs of pixel rows of the area that hold ink, top to bottom: one per line of text.
struct InkRun
{
    int top = 0;
    int height = 0;
};
QList<InkRun>
InkRows(const QImage &image, const QRect &area, QColor background, int tolerance = 40);
// The colour most pixels of the area have.
QColor DominantColour(const QImage &image, const QRect &area);
// WCAG's contrast ratio of two colours, 1 to 21.
double ContrastRatio(QColor a, QColor b);
// The pixels that differ between two grabs of the same size (tolerance per channel).
int DifferingPixels(const QImage &a, const QImage &b, int tolerance = 0);

// A text as drawn in an area of a grab (Format_RGB32 grabs are measured fastest): the colour
// most of the area has behind it, the text's own colour (the ink farthest from the background
// that is more than an edge's blur), their contrast, where the ink is and its lines.
struct DrawnText
{
    QColor background;
    QColor text;
    double contrast = 1;
    QRect ink;
    QList<InkRun> lines;

    bool present() const { return !lines.isEmpty(); }
    int tallestLine() const;
};
DrawnText MeasureText(const QImage &image, const QRect &area, int tolerance = 40);
// The same with the background taken where the text is (a key's face, not the panel around it).
DrawnText MeasureTextOnItsBackground(const QImage &image, const QRect &area, int tolerance = 40);
