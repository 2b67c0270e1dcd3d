/*
 * Prepares a window for display. When the active visual style is not the Windows one, it widens
 * the window, and it always gives every date or time picker a fixed display format. Only once a
 * language is loaded does it pass the window title and each child's visible texts through
 * Translate. TranslateForm walks every descendant returned by findChildren, skipping any named
 * "fontname", and hands each one to translateComponent, which decides what to translate by the
 * object's Qt class.
 */
#include "ui/form_translation.h"

#include "core/translation.h"
#include "ui/visual_styles.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

namespace {

// Pixels added to a window's width under any style other than the Windows one.
constexpr int kStyledExtraWidth = 10;

// Empty texts, a lone blank and texts starting with a control character stay as they are.
bool isTranslatable(const QString &text)
{
    // Compares by code unit: " OK" is longer than " " and is sent, while "\tOK" sorts below it and
    // is kept.
    return QString::compare(text, QStringLiteral(" ")) > 0;
}

QString translated(const QString &text)
{
    return isTranslatable(text) ? Translate(text) : text;
}

void translateToolTip(QWidget *widget)
{
    widget->setToolTip(translated(widget->toolTip()));
}

void translateItems(QComboBox *combo)
{
    // Lists tagged as data keep their items. The tag is read as an int, so a list without the
    // property reads 0 and is translated.
    if (combo->property("tag").toInt() == kTagDataList)
        return;
    for (int i = 0; i < combo->count(); ++i) {
        if (isTranslatable(combo->itemText(i)))
            combo->setItemText(i, Translate(combo->itemText(i)));
    }
}

// The width limits of a window move with it: a fixed-size dialog stays fixed, at the new width.
void widen(QWidget *window, int extra)
{
    // Example: a fixed 300-pixel dialog gets minimum 310, then maximum 310, then is resized to
    // 310.
    const int width = window->width() + extra;
    if (window->minimumWidth() == window->maximumWidth())
        window->setMinimumWidth(width);
    if (window->maximumWidth() < width)
        window->setMaximumWidth(width);
    window->resize(width, window->height());
}

void setPickerFormat(QDateTimeEdit *picker)
{
    // Any date section wins: a picker showing both date and time gets the date-only format.
    if (picker->displayedSections() & QDateTimeEdit::DateSections_Mask)
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    else
        picker->setDisplayFormat(QStringLiteral("HH:mm"));
}

// A panel's caption is its "caption" property; custom-painted buttons are no QAbstractButton
// and are translated by their window.
void translateComponent(QObject *object)
{
    // Order matters: QLabel derives from QFrame, so labels must be caught here before the frame
    // case below.
    if (auto *label = qobject_cast<QLabel *>(object)) {
        label->setText(translated(label->text()));
        translateToolTip(label);
    } else if (auto *button = qobject_cast<QAbstractButton *>(object)) {
        button->setText(translated(button->text()));
        translateToolTip(button);
    } else if (auto *group = qobject_cast<QGroupBox *>(object)) {
        group->setTitle(translated(group->title()));
        translateToolTip(group);
    } else if (auto *edit = qobject_cast<QLineEdit *>(object)) {
        edit->setPlaceholderText(translated(edit->placeholderText()));
    } else if (auto *combo = qobject_cast<QComboBox *>(object)) {
        translateItems(combo);
    } else if (auto *action = qobject_cast<QAction *>(object)) {
        action->setText(translated(action->text()));
    } else if (auto *menu = qobject_cast<QMenu *>(object)) {
        menu->setTitle(translated(menu->title()));
    } else if (auto *frame = qobject_cast<QFrame *>(object)) {
        const QVariant caption = frame->property("caption");
        if (caption.isValid())
            frame->setProperty("caption", translated(caption.toString()));
        translateToolTip(frame);
    }
}

} // namespace

void TranslateForm(QWidget *window)
{
    if (VisualStyles::activeName() != VisualStyles::kWindows)
        widen(window, kStyledExtraWidth);
    const auto pickers = window->findChildren<QDateTimeEdit *>();
    for (QDateTimeEdit *picker : pickers)
        setPickerFormat(picker);
    if (!LanguageLoaded)
        return;
    window->setWindowTitle(Translate(window->windowTitle()));
    const auto components = window->findChildren<QObject *>();
    for (QObject *component : components) {
        if (component->objectName() == QLatin1String("fontname"))
            continue;
        translateComponent(component);
    }
}
