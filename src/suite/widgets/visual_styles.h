#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// The kiosk's visual styles: "Windows" (the plain system look) and the styles carried with the
// program. Switching never shows an error: an unknown name leaves the current look.
namespace VisualStyles {

inline const QString kWindows = QStringLiteral("Windows");

// "Windows" first, then the carried styles by display name.
QStringList names();
QString activeName();
// True when the style exists and is now active.
bool switchTo(const QString &name);

} // namespace VisualStyles
