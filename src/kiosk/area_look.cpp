/*
 * Keeps a screen area's chosen text colour, background and font as dynamic properties on the
 * widget, and draws them two ways: through the widget's palette and font, and as a style sheet
 * scoped to that one widget. Each setter writes its properties first, then rebuilds the whole
 * sheet from AreaLookOf, so setting the colours keeps the font last given, and the other way
 * round.
 */
#include "kiosk/area_look.h"

#include "ui/visual_styles.h"

#include <QAbstractScrollArea>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace {

// An invalid colour is stored as an empty QVariant, which removes the property, so it reads back
// as an invalid QColor, meaning the look's own colour.
const char kTextProperty[] = "nuvoAreaText";
const char kBackgroundProperty[] = "nuvoAreaBackground";
const char kFontProperty[] = "nuvoAreaFont";

// Turns a font into style sheet declarations; a bold 12-point font of the family Sans gives
// font-family: "Sans"; font-size: 12pt; font-weight: 700; font-style: normal.
QString fontRules(const QFont &font)
{
    QStringList rules;
    const QStringList families = font.families();
    if (!families.isEmpty())
        rules << QStringLiteral("font-family: \"%1\"").arg(families.first());
    if (font.pointSizeF() > 0)
        rules << QStringLiteral("font-size: %1pt").arg(font.pointSizeF());
    else if (font.pixelSize() > 0)
        rules << QStringLiteral("font-size: %1px").arg(font.pixelSize());
    rules << QStringLiteral("font-weight: %1").arg(font.bold() ? 700 : 400);
    rules << QStringLiteral("font-style: %1")
                     .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"));
    // With both underline and strike-out set, only underline is written.
    if (font.underline() || font.strikeOut())
        rules << QStringLiteral("text-decoration: %1")
                         .arg(font.underline() ? QStringLiteral("underline")
                                               : QStringLiteral("line-through"));
    return rules.join(QStringLiteral("; "));
}

// The sheet names the widget itself, so that its children keep the look's own rules.
void applySheet(QWidget *area)
{
    const AreaLook look = AreaLookOf(area);
    QStringList rules;
    if (look.text.isValid())
        rules << QStringLiteral("color: %1").arg(look.text.name());
    if (look.background.isValid())
        rules << QStringLiteral("background-color: %1").arg(look.background.name());
    if (look.hasFont)
        rules << fontRules(look.font);
    // For a QLabel named banner the selector is QLabel#banner.
    const QString selector = QLatin1String(area->metaObject()->className()) + QLatin1Char('#')
                             + area->objectName();
    // With no rule left the sheet is empty, which removes an earlier one.
    const QString sheet = rules.isEmpty() ? QString()
                                          : selector + QStringLiteral(" { ")
                                                    + rules.join(QStringLiteral("; "))
                                                    + QStringLiteral("; }");
    // Setting a sheet repolishes the widget, so an unchanged sheet is not set again.
    if (area->styleSheet() != sheet)
        area->setStyleSheet(sheet);
}

void setPaletteColours(QWidget *area, const AreaLook &look)
{
    // Code and tests that read the palette see the same colours.
    const bool scrollArea = qobject_cast<QAbstractScrollArea *>(area) != nullptr;
    // Scroll areas draw their content with Text on Base, other widgets with WindowText on Window.
    const QPalette::ColorRole textRole = scrollArea ? QPalette::Text : QPalette::WindowText;
    const QPalette::ColorRole backgroundRole = scrollArea ? QPalette::Base : QPalette::Window;
    const QPalette own = VisualStyles::activePalette();
    QPalette palette = area->palette();
    // An invalid colour takes the active visual style's colour, not the one the palette held
    // before.
    palette.setColor(textRole, look.text.isValid() ? look.text : own.color(textRole));
    palette.setColor(backgroundRole,
                     look.background.isValid() ? look.background : own.color(backgroundRole));
    area->setPalette(palette);
}

} // namespace

AreaLook AreaLookOf(const QWidget *area)
{
    AreaLook look;
    look.text = area->property(kTextProperty).value<QColor>();
    look.background = area->property(kBackgroundProperty).value<QColor>();
    const QVariant font = area->property(kFontProperty);
    // hasFont follows the property, and no setter here clears it once a font was given.
    look.hasFont = font.isValid();
    if (look.hasFont)
        look.font = font.value<QFont>();
    return look;
}

void SetAreaColours(QWidget *area, const QColor &text, const QColor &background)
{
    area->setProperty(kTextProperty, text.isValid() ? QVariant(text) : QVariant());
    area->setProperty(kBackgroundProperty,
                      background.isValid() ? QVariant(background) : QVariant());
    setPaletteColours(area, AreaLookOf(area));
    // Only ever switched on, never off; scroll areas are left out and show the Base colour set
    // above.
    if (background.isValid() && !qobject_cast<QAbstractScrollArea *>(area))
        area->setAutoFillBackground(true);
    applySheet(area);
}

void SetAreaFont(QWidget *area, const QFont &font)
{
    area->setProperty(kFontProperty, QVariant(font));
    area->setFont(font);
    applySheet(area);
}

void SetAreaFontAndColours(QWidget *area,
                           const QFont &font,
                           const QColor &text,
                           const QColor &background)
{
    // The font is stored and set without a sheet; SetAreaColours then builds the sheet once, with
    // font and colours together.
    area->setProperty(kFontProperty, QVariant(font));
    area->setFont(font);
    SetAreaColours(area, text, background);
}
