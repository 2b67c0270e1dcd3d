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
