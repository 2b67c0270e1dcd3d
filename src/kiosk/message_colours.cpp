/*
 * Maps each check-in answer to the message box's text and background colours. Unchanged breaks out
 * of the switch to an invalid QColor, which leaves the box's current colours in place.
 */
#include "kiosk/message_colours.h"

#include "ui/color_value.h"

QColor MessageTextColour(CheckInColours colours)
{
    switch (colours) {
    case CheckInColours::Warning:
        return Qt::black;
    case CheckInColours::Late:
    case CheckInColours::Early:
        return resolveColor(clWindow);
    case CheckInColours::Unchanged:
        break;
    }
    // Reached for Unchanged, and for any value outside the listed cases.
    return QColor();
}

QColor MessageBackground(CheckInColours colours)
{
    switch (colours) {
    case CheckInColours::Warning:
        return QColor(255, 255, 0);
    case CheckInColours::Late:
        return QColor(255, 0, 0);
    case CheckInColours::Early:
        return QColor(0, 128, 0);
    case CheckInColours::Unchanged:
        break;
    }
    return QColor();
}
