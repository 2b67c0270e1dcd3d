#pragma once

#include "kiosk/check_in_decision.h"

#include <QColor>

// The message box's colours for an answer: black on yellow for a warning, the window colour on
// red when late and on green when early. Invalid colours leave the box's colours as they are.
QColor MessageTextColour(CheckInColours colours);
QColor MessageBackground(CheckInColours colours);
