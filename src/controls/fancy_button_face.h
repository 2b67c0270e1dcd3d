#pragma once

#include "controls/fancy_button_geometry.h"

#include <QColor>
#include <QSize>

class QPainter;

// Everything the face of a fancy button with a gradient frame depends on, colours resolved.
struct FancyFace
{
    TBtnShape shape = btnRectangle;
    int cornerRadius = 6;
    int frameWidth = 4;
    QSize size;
    QColor face;            // FaceColor
    QColor frame;           // FrameColor
    QColor background;      // the parent's colour, showing around the shape
    QColor buttonHighlight; // clBtnHighlight of the active style
    bool hovered = false;   // the pointer is over the shape
    bool pressed = false;

    friend bool operator==(const FancyFace &, const FancyFace &) = default;
};

// Paints the soft outer edge and then the pressed face or the ringed face with its highlight.
void PaintFancyFace(QPainter &painter, const FancyFace &face);

// The same through a cache of finished faces: a keypad shows a dozen keys in a few looks.
void DrawCachedFancyFace(QPainter &painter, const FancyFace &face, qreal devicePixelRatio);
