#pragma once

#include <QColor>
#include <QtGlobal>

// Colours as the kiosk's settings rows and windows store them: 32-bit values. A direct colour
// keeps red in the lowest byte, then green, then blue, with a high byte of 0. A system colour has
// the high byte 255 and the system colour's index in the lowest byte; it is resolved in the
// active visual style when drawn. Stored as signed integers, system colours read as negative.
using ColorValue = quint32;

// Indexes of the system colours, as the low byte of a system colour value.
enum class SystemColor : quint8 {
    ScrollBar = 0,
    Background = 1,
    ActiveCaption = 2,
    InactiveCaption = 3,
    Menu = 4,
    Window = 5,
    WindowFrame = 6,
    MenuText = 7,
    WindowText = 8,
    CaptionText = 9,
    ActiveBorder = 10,
    InactiveBorder = 11,
    AppWorkspace = 12,
    Highlight = 13,
    HighlightText = 14,
    BtnFace = 15,
    BtnShadow = 16,
    GrayText = 17,
    BtnText = 18,
    InactiveCaptionText = 19,
    BtnHighlight = 20,
    DarkShadow3D = 21,
    Light3D = 22,
    InfoText = 23,
    InfoBk = 24,
    HotLight = 26,
    GradientActiveCaption = 27,
    GradientInactiveCaption = 28,
    MenuHighlight = 29,
    MenuBar = 30,
};

constexpr ColorValue kSystemColorFlag = 0xFF000000u;

constexpr ColorValue systemColorValue(SystemColor index)
{
    return kSystemColorFlag | static_cast<ColorValue>(index);
}

constexpr ColorValue rgbColorValue(int red, int green, int blue)
{
    return static_cast<ColorValue>(red & 0xFF) | static_cast<ColorValue>(green & 0xFF) << 8
           | static_cast<ColorValue>(blue & 0xFF) << 16;
}

constexpr bool isSystemColorValue(ColorValue value)
{
    return (value & 0xFF000000u) == kSystemColorFlag;
}

// Named colours the kiosk's windows use.
inline constexpr ColorValue clBlack = rgbColorValue(0, 0, 0);
inline constexpr ColorValue clWhite = rgbColorValue(255, 255, 255);
inline constexpr ColorValue clGray = rgbColorValue(128, 128, 128);
inline constexpr ColorValue clBlue = rgbColorValue(0, 0, 255);
inline constexpr ColorValue clRed = rgbColorValue(255, 0, 0);
inline constexpr ColorValue clGreen = rgbColorValue(0, 128, 0);
inline constexpr ColorValue clYellow = rgbColorValue(255, 255, 0);
inline constexpr ColorValue clBtnFace = systemColorValue(SystemColor::BtnFace);
inline constexpr ColorValue clBtnHighlight = systemColorValue(SystemColor::BtnHighlight);
inline constexpr ColorValue clBtnShadow = systemColorValue(SystemColor::BtnShadow);
inline constexpr ColorValue clBtnText = systemColorValue(SystemColor::BtnText);
inline constexpr ColorValue clWindow = systemColorValue(SystemColor::Window);
inline constexpr ColorValue clWindowText = systemColorValue(SystemColor::WindowText);
inline constexpr ColorValue clHighlight = systemColorValue(SystemColor::Highlight);
inline constexpr ColorValue clHighlightText = systemColorValue(SystemColor::HighlightText);
inline constexpr ColorValue clGrayText = systemColorValue(SystemColor::GrayText);

// A colour value read from a settings row (a signed 32-bit integer).
constexpr ColorValue colorValueFromSetting(qint32 stored)
{
    return static_cast<ColorValue>(stored);
}

// The direct colour value of an RGB colour (alpha is dropped).
ColorValue colorValueFromQColor(const QColor &color);

// Whether the value names a colour: a direct colour, or a system colour the styles know.
// A missing settings row (-1) is a system colour with index 255, which is not one.
bool isKnownColorValue(ColorValue value);

// The RGB colour of a value; system colours are resolved in the active visual style. As on the
// original platform, an unknown system colour index resolves to black, and the high byte of a
// direct colour is ignored.
QColor resolveColor(ColorValue value);

// ((100 - percent) x a + percent x b) / 100 per channel, halves rounded to the even neighbour;
// percent is the share of b and is kept within 0...100.
QColor blendRgb(const QColor &a, const QColor &b, int percent);
