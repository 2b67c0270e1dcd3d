#include "kiosk/screen_texts.h"

#include "controls/ds_fancy_button.h"
#include "controls/rich_text_operations.h"
#include "controls/rich_text_view.h"
#include "kiosk/keypad_logic.h"
#include "suite/suite_error.h"
#include "suite/vx_ado_query.h"
#include "suite/widgets/color_value.h"
#include "suite/widgets/visual_styles.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr qreal kMinMarkerPoints = 6;
constexpr qreal kMaxMarkerPoints = 200;

const QString kTextSettings = QStringLiteral("ZENTRATEXTSETTINGS");
const QString kDigitSettings = QStringLiteral("ZENTRABUTTONSETTINGS");
const QString kUndoSettings = QStringLiteral("ZENTRABUTTONCANCELSETTINGS");
const QString kOkSettings = QStringLiteral("ZENTRABUTTONOKSETTINGS");

const CharacterLook &marker(const MarkerFonts &markers, MarkerElement element)
{
    return markers[static_cast<size_t>(element)];
}

// Colours go into the palette: the visual styles leave panels, text areas and lists to it.
void paintArea(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour.isValid() ? colour : VisualStyles::activePalette().color(role));
    widget->setPalette(palette);
    if (role == QPalette::Window)
        widget->setAutoFillBackground(true);
}

void setTextColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour.isValid() ? colour : VisualStyles::activePalette().color(role));
    widget->setPalette(palette);
}

QFont withSize(QFont font, const QFont &sized)
{
    font.setPointSizeF(sized.pointSizeF());
    return font;
}

} // namespace

CharacterLook FallbackMarkerFont(MarkerElement element, const QFont &base)
{
    // The example a clinic starts from: 20, 48 bold, 14, 28, 24, 36 and 18 points.
    static constexpr std::array<int, kMarkerCount> kPoints{20, 48, 14, 28, 24, 36, 18};
    CharacterLook look{base, QColor()};
    look.font.setPointSize(kPoints[static_cast<size_t>(element)]);
    look.font.setBold(element == MarkerElement::Entry);
    return look;
}

MarkerFonts ReadMarkerFonts(const QTextDocument &text, const QFont &base)
{
    // characterCount() includes the final paragraph mark, which is not one of the markers.
    const int characters = std::max(text.characterCount() - 1, 0);
    MarkerFonts markers;
    for (int i = 0; i < kMarkerCount; ++i) {
        const auto element = static_cast<MarkerElement>(i);
        CharacterLook look = characterLookFromEnd(text, i + 1);
        if (i >= characters || look.font.pointSizeF() <= 0 || look.font.families().isEmpty()) {
            markers[size_t(i)] = FallbackMarkerFont(element, base);
            continue;
        }
        look.font.setPointSizeF(std::clamp(look.font.pointSizeF(), kMinMarkerPoints, kMaxMarkerPoints));
        markers[size_t(i)] = look;
    }
    return markers;
}

KeyLookSettings ReadKeyLook(const ScreenSettingReader &read, const QString &section,
                            const QString &faceKey, const QString &frameKey)
{
    KeyLookSettings look;
    look.faceColor = read(section, faceKey);
    look.frameColor = read(section, frameKey);
    look.cornerRadius = read(section, QStringLiteral("CORNERRADIUS"));
    look.frameWidth = read(section, QStringLiteral("FRAMEWIDTH"));
    look.shape = read(section, QStringLiteral("SHAPE"));
    look.textStyle = read(section, QStringLiteral("TEXTSTYLE"));
    look.frameStyle = read(section, QStringLiteral("FRAMESTYLE"));
    return look;
}

void ApplyKeyLook(TDsFancyButton &key, const KeyLookSettings &look)
{
    const TDsEffect defaults;
    TDsEffect &effects = *key.effects();
    const auto colour = [](int stored, ColorValue fallback) {
        const ColorValue value = colorValueFromSetting(stored);
        return isKnownColorValue(value) ? value : fallback;
    };
    // The stored ordinal is the low byte of the value; -1 reads as 255, which is no ordinal.
    const auto ordinal = [](int stored) { return stored & 0xFF; };
    effects.setFaceColor(colour(look.faceColor, defaults.faceColor()));
    effects.setFrameColor(colour(look.frameColor, defaults.frameColor()));
    effects.setCornerRadius(look.cornerRadius >= 0 ? look.cornerRadius : defaults.cornerRadius());
    effects.setFrameWidth(look.frameWidth >= 0 ? look.frameWidth : defaults.frameWidth());
    effects.setShape(BtnShapeFromOrdinal(ordinal(look.shape)).value_or(defaults.shape()));
    effects.setTextStyle(TextStyleFromOrdinal(ordinal(look.textStyle)).value_or(defaults.textStyle()));
    effects.setFrameStyle(FrameStyleFromOrdinal(ordinal(look.frameStyle)).value_or(defaults.frameStyle()));
}

void CopyKeyLook(TDsFancyButton &to, const TDsFancyButton &from)
{
    to.setFontColor(from.fontColor());
    QFont font = from.font();
    font.setPointSizeF(to.font().pointSizeF());
    to.setFont(font);
    const TDsEffect &source = *from.effects();
    TDsEffect &target = *to.effects();
    target.setFaceColor(source.faceColor());
    target.setFrameColor(source.frameColor());
    target.setCornerRadius(source.cornerRadius());
    target.setFrameWidth(source.frameWidth());
    target.setShape(source.shape());
    target.setTextStyle(source.textStyle());
    target.setFrameStyle(source.frameStyle());
}

ScreenTexts::ScreenTexts(const Widgets &widgets, ScreenSettingReader settings)
    : m_widgets(widgets)
    , m_settings(std::move(settings))
{
    m_widgets.headerText->setDataSource(m_widgets.headerQuery);
    m_widgets.leftText->setDataSource(m_widgets.leftQuery);
}

void ScreenTexts::LoadScreenTexts(const QString &clinic, const QString &style)
{
    const int clinicNumber = clinic.toInt(); // 0 when it is not a number
    loadText(m_widgets.headerQuery, clinicNumber,
             QStringLiteral("Det gick inte att uppdatera överskriftstexten!"));
    loadText(m_widgets.leftQuery, clinicNumber,
             QStringLiteral("Det gick inte att uppdatera den vänstra texten!"));
    const bool windowsLook = style == VisualStyles::kWindows;
    showKeySet(windowsLook);
    if (windowsLook)
        dressWindowsLook(clinic, ReadMarkerFonts(*m_widgets.leftText->document(),
                                                 m_widgets.window->font()));
    else
        dressStyledLook(clinic);
    QTextCursor start = m_widgets.leftText->textCursor();
    start.movePosition(QTextCursor::Start);
    m_widgets.leftText->setTextCursor(start);
}

// The clinic's row, or the first active one when the clinic has none.
void ScreenTexts::loadText(TVXAdoQuery *query, int clinic, const QString &failure)
{
    try {
        query->Close();
        query->Open();
        query->Locate(QStringLiteral("KLINIKNR"), {clinic});
    } catch (const SuiteError &error) {
        if (m_report)
            m_report(failure + QStringLiteral("\r\r") + error.message());
    }
}

void ScreenTexts::showKeySet(bool fancy)
{
    for (TDsFancyButton *key : m_widgets.fancyKeys)
        key->setVisible(fancy);
    for (QPushButton *key : m_widgets.plainKeys)
        key->setVisible(!fancy);
}

QColor ScreenTexts::settingColour(const QString &section, const QString &key) const
{
    const ColorValue value = colorValueFromSetting(m_settings(section, key));
    // A missing row (-1) names no colour: the area keeps the look's own.
    return isKnownColorValue(value) ? resolveColor(value) : QColor();
}

void ScreenTexts::dressWindowsLook(const QString &clinic, const MarkerFonts &markers)
{
    const Widgets &w = m_widgets;
    const QString texts = kTextSettings + clinic;
    w.headerText->setBackgroundColor(settingColour(texts, QStringLiteral("BKCOLOR1")));
    w.leftText->setBackgroundColor(settingColour(texts, QStringLiteral("BKCOLOR2")));
    const QColor keypad = settingColour(texts, QStringLiteral("BKCOLOR3"));
    paintArea(w.keypadArea, QPalette::Window, keypad);
    paintArea(w.bookingScreen, QPalette::Window, keypad);

    const CharacterLook &message = marker(markers, MarkerElement::MessageBox);
    w.messageBox->setFont(message.font);
    setTextColour(w.messageBox, QPalette::Text, message.color);
    const CharacterLook &entry = marker(markers, MarkerElement::Entry);
    w.entry->setFont(entry.font);
    setTextColour(w.entry, QPalette::Text, entry.color);
    paintArea(w.entry, QPalette::Base, settingColour(texts, QStringLiteral("BKCOLOR4")));
    const CharacterLook &clock = marker(markers, MarkerElement::Clock);
    w.clock->setFont(clock.font);
    setTextColour(w.clock, QPalette::WindowText, clock.color);
    paintArea(w.clock, QPalette::Window, settingColour(texts, QStringLiteral("BKCOLOR5")));
    const CharacterLook &list = marker(markers, MarkerElement::PrelBokList);
    w.prelBokList->setFont(list.font);
    setTextColour(w.prelBokList, QPalette::Text, list.color);
    paintArea(w.prelBokList, QPalette::Base, settingColour(texts, QStringLiteral("BKCOLORPRELBOK")));

    dressFancyKeys(clinic, markers);
}

void ScreenTexts::dressFancyKeys(const QString &clinic, const MarkerFonts &markers)
{
    const auto fontColour = [](const CharacterLook &look) {
        return look.color.isValid() ? colorValueFromQColor(look.color) : clWindowText;
    };
    const KeyLookSettings digits = ReadKeyLook(m_settings, kDigitSettings + clinic,
                                               QStringLiteral("BKCOLOR6"), QStringLiteral("BKCOLOR7"));
    for (TDsFancyButton *key : m_widgets.fancyKeys) {
        const int tag = key->property("tag").toInt();
        MarkerElement element = MarkerElement::DigitKeys;
        KeyLookSettings look = digits;
        if (tag == kTagUndoKey) {
            element = MarkerElement::UndoKey;
            look = ReadKeyLook(m_settings, kUndoSettings + clinic, QStringLiteral("BKCOLOR1"),
                               QStringLiteral("BKCOLOR2"));
        } else if (tag == kTagConfirmKey) {
            element = MarkerElement::OkKey;
            look = ReadKeyLook(m_settings, kOkSettings + clinic, QStringLiteral("BKCOLOR1"),
                               QStringLiteral("BKCOLOR2"));
        } else if (tag != kTagDigitKey) {
            continue;
        }
        const CharacterLook &font = marker(markers, element);
        key->setFont(font.font);
        key->setFontColor(fontColour(font));
        ApplyKeyLook(*key, look);
        if (tag == kTagConfirmKey && m_widgets.valjBokning)
            CopyKeyLook(*m_widgets.valjBokning, *key);
    }
}

// Any other look supplies the colours; the clinic gives the two text backgrounds and the sizes.
void ScreenTexts::dressStyledLook(const QString &clinic)
{
    const Widgets &w = m_widgets;
    const QFont windowFont = w.window->font();
    for (QWidget *widget : {static_cast<QWidget *>(w.messageBox), static_cast<QWidget *>(w.entry),
                            static_cast<QWidget *>(w.clock), static_cast<QWidget *>(w.prelBokList)})
        widget->setFont(windowFont);
    const QString texts = kTextSettings + clinic;
    w.headerText->setBackgroundColor(settingColour(texts, QStringLiteral("BKCOLOR1")));
    w.leftText->setBackgroundColor(settingColour(texts, QStringLiteral("BKCOLOR2")));

    const MarkerFonts markers = ReadMarkerFonts(*w.leftText->document(), windowFont);
    w.window->setFont(marker(markers, MarkerElement::MessageBox).font);
    w.messageBox->setFont(withSize(windowFont, marker(markers, MarkerElement::MessageBox).font));
    w.entry->setFont(withSize(windowFont, marker(markers, MarkerElement::Entry).font));
    w.clock->setFont(withSize(windowFont, marker(markers, MarkerElement::Clock).font));

    const QColor buttonFace = resolveColor(clBtnFace);
    const QColor window = resolveColor(clWindow);
    paintArea(w.keypadArea, QPalette::Window, buttonFace);
    paintArea(w.bookingScreen, QPalette::Window, buttonFace);
    paintArea(w.clock, QPalette::Window, buttonFace);
    setTextColour(w.clock, QPalette::WindowText, QColor());
    setTextColour(w.entry, QPalette::Text, QColor());
    setTextColour(w.messageBox, QPalette::Text, QColor());
    setTextColour(w.prelBokList, QPalette::Text, QColor());
    paintArea(w.entry, QPalette::Base, window);
    paintArea(w.prelBokList, QPalette::Base, window);
    w.prelBokList->setFont(withSize(windowFont, marker(markers, MarkerElement::PrelBokList).font));

    for (QPushButton *key : w.plainKeys) {
        const int tag = key->property("tag").toInt();
        if (tag == kTagUndoKey)
            key->setFont(marker(markers, MarkerElement::UndoKey).font);
        else if (tag == kTagDigitKey)
            key->setFont(marker(markers, MarkerElement::DigitKeys).font);
        else if (tag == kTagConfirmKey)
            key->setFont(marker(markers, MarkerElement::OkKey).font);
    }
}
