#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

// The kiosk's visual styles: "Windows" (the plain system look) and the styles carried with the
// program as resources. Switching never shows an error: an unknown name leaves the current look.
namespace VisualStyles {

inline const QString kWindows = QStringLiteral("Windows");
// Black, white and yellow, chosen by a patient for a turn or by staff for the kiosk (the registry
// value "Style"); it is not one of the looks F1 and F2 step through.
inline const QString kHighContrast = QStringLiteral("Hög kontrast");

// "Windows" first, then the carried styles by display name, in the order of their resources;
// not the high-contrast look.
QStringList names();
QString activeName();
// True when the style exists and is now active. With a QApplication running, its widget style,
// palette and style sheet change; without one only the active name and colours do.
bool switchTo(const QString &name);

// The active style's palette ("Windows": the application's palette before any switch).
QPalette activePalette();
// A system colour (by its index, the low byte of a system colour value) in the active style;
// an invalid colour for an index the platform does not define.
QColor systemColor(quint8 index);

} // namespace VisualStyles
