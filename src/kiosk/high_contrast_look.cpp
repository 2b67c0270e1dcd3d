/*
 * Switches kiosk widgets to a high-contrast look. Dress rewrites the character formats of
 * rich-text views, and it recolours and enlarges plain text areas, keys and buttons, using kText,
 * kBackground and kEmphasis and the scale kTextScale. Area, key and button fonts are scaled from a
 * base kept in two dynamic properties, so a second Dress without a new font in between does not
 * enlarge them again. DressMessage only recolours the message box.
 */
#include "kiosk/high_contrast_look.h"

#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "kiosk/area_look.h"
#include "ui/color_value.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace HighContrast {
namespace {

QFont scaled(QFont font)
{
    // Point size is used first. A font with neither a point size nor a pixel size is left
    // unchanged, and pixel sizes round to the nearest value: at a scale of 1.5, 13 px becomes
    // int(19.5 + 0.5) = 20.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * kTextScale);
    else if (font.pixelSize() > 0)
        font.setPixelSize(int(font.pixelSize() * kTextScale + 0.5));
    return font;
}

// These properties hold the last scaled font given to a widget and the base font it was scaled
// from.
const char *const kScaledProperty = "nuvoHighContrastFont";
const char *const kBaseProperty = "nuvoHighContrastBase";

QFont currentFont(const QWidget *area)
{
    const AreaLook look = AreaLookOf(area);
    // An area look's font takes precedence over the widget's own font.
    return look.hasFont ? look.font : area->font();
}

// Half as large again as the font the clinic's texts gave; dressed twice without a load in
// between, it does not grow twice.
QFont scaledOnce(QWidget *widget, const QFont &current)
{
    const QVariant dressed = widget->property(kScaledProperty);
    // A current font equal to the one last given was already scaled, so the stored base is scaled
    // instead; any other font counts as newly loaded. For example, a 12 pt base gives 18 pt, and
    // dressing again at 18 pt gives 18 again, not 27.
    const QFont base = dressed.isValid() && dressed.value<QFont>() == current
                               ? widget->property(kBaseProperty).value<QFont>()
                               : current;
    const QFont larger = scaled(base);
    widget->setProperty(kBaseProperty, QVariant(base));
    widget->setProperty(kScaledProperty, QVariant(larger));
    return larger;
}

ColorValue valueOf(const QColor &colour)
{
    return rgbColorValue(colour.red(), colour.green(), colour.blue());
}

// Every run white on black and half as large again, but the last `keepLast` characters.
void dressDocument(QTextDocument &document, int keepLast)
{
    // characterCount includes the final paragraph separator, hence the -1. With 50 characters and
    // keepLast 10, end is 40, and text from position 40 on keeps its format.
    const int end = std::max(0, document.characterCount() - 1 - keepLast);
    // Runs without their own point size take the document's default size, or 12 when the default
    // has none.
    const qreal defaultSize
            = document.defaultFont().pointSizeF() > 0 ? document.defaultFont().pointSizeF() : 12;
    // Formats are collected first and applied after the walk, so the fragments being iterated are
    // not changed under the iteration.
    QList<std::pair<int, QTextCharFormat>> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.clearBackground();
        QTextCursor(block).setBlockFormat(blockFormat);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() >= end)
                continue;
            QTextCharFormat format = fragment.charFormat();
            format.setForeground(kText);
            format.clearBackground();
            const qreal size = format.fontPointSize() > 0 ? format.fontPointSize() : defaultSize;
            format.setFontPointSize(size * kTextScale);
            runs.append({fragment.position(), format});
            // The run's end, clipped at end, travels in UserProperty; it is removed before the
            // format is applied, so it never reaches the document.
            runs.last().second.setProperty(QTextFormat::UserProperty,
                                           std::min(fragment.position() + fragment.length(), end));
        }
    }
    QTextCursor cursor(&document);
    for (auto &[start, format] : runs) {
        const int stop = format.property(QTextFormat::UserProperty).toInt();
        format.clearProperty(QTextFormat::UserProperty);
        cursor.setPosition(start);
        cursor.setPosition(stop, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
    // The document does not report itself modified after dressing.
    document.setModified(false);
}

} // namespace

void Dress(const Widgets &widgets, int keepLast)
{
    for (QTextEdit *view : widgets.richTexts) {
        // Only the last of two or more views keeps its last keepLast characters as they were; a
        // single view is dressed in full.
        const bool left = view == widgets.richTexts.last() && widgets.richTexts.size() > 1;
        dressDocument(*view->document(), left ? keepLast : 0);
        if (auto *rich = qobject_cast<RichTextView *>(view))
            rich->setBackgroundColor(kBackground);
        SetAreaColours(view, kText, kBackground);
    }
    for (QWidget *area : widgets.textAreas) {
        SetAreaColours(area, kText, kBackground);
        SetAreaFont(area, scaledOnce(area, currentFont(area)));
    }
    for (QWidget *key : widgets.keys)
        SetAreaFont(key, scaledOnce(key, currentFont(key)));
    for (TDsFancyButton *button : widgets.buttons) {
        button->setFontColor(valueOf(kEmphasis));
        button->effects()->setFaceColor(valueOf(kBackground));
        button->effects()->setFrameColor(valueOf(kEmphasis));
        // The hover colour is set to the face colour, so hovering does not change the face.
        button->effects()->setHoverColor(valueOf(kBackground));
        button->setFont(scaledOnce(button, button->font()));
    }
}

void DressMessage(QPlainTextEdit *messageBox)
{
    SetAreaColours(messageBox, kEmphasis, kBackground);
}

} // namespace HighContrast
