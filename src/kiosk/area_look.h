#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// What the kiosk decides for an area of its screen: the text colour, the background, the font.
// A visual style's sheet repolishes the widgets when it changes and, at that moment, puts back
// the palette and font a widget had when it was first polished, which at start-up is before the
// clinic's were read. Given as the area's own style sheet as well, the kiosk's choice is what is
// drawn in every look, whenever the widget is polished.
struct AreaLook
{
    QColor text;       // invalid: the look's own
    QColor background; // invalid: the look's own
    QFont font;
    bool hasFont = false;
};

// Sets the colours and keeps the area's font as it was given last.
void SetAreaColours(QWidget *area, const QColor &text, const QColor &background);
// Sets the font and keeps the area's colours as they were given last.
void SetAreaFont(QWidget *area, const QFont &font);
// Both at once: the area's sheet is set once.
void SetAreaFontAndColours(QWidget *area,
                           const QFont &font,
                           const QColor &text,
                           const QColor &background);
// What was given last.
AreaLook AreaLookOf(const QWidget *area);
