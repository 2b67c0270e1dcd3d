/*
 * Loads a clinic's header and left texts from their queries and dresses the kiosk screen in one of
 * two looks. The left text's trailing characters carry one marker font per screen element.
 * ReadMarkerFonts reads them back, falling back to example sizes, to size the message box, entry,
 * clock, booking list and keys. With the Windows look, colours come from the clinic's settings
 * sections and the fancy keys show; any other look takes the palette's colours and shows the plain
 * keys. Every area, key and rich text passes the readability floor, with the rule refreshed on
 * each load.
 */
#include "kiosk/screen_texts.h"

#include "booking/named_queries.h"
#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/kiosk_log.h"
#include "core/suite_error.h"
#include "database/vx_ado_query.h"
#include "kiosk/area_look.h"
#include "kiosk/keypad_logic.h"
#include "kiosk/readability.h"
#include "richtext/rich_text_operations.h"
#include "ui/color_value.h"
#include "ui/visual_styles.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Marker sizes read from the text are clamped into this range, so a stray tiny or huge marker
// cannot shrink or blow up an area.
constexpr qreal kMinMarkerPoints = 6;
constexpr qreal kMaxMarkerPoints = 200;

// Each section name is one of these prefixes followed by the clinic string.
const QString kTextSettings = QStringLiteral("ZENTRATEXTSETTINGS");
const QString kDigitSettings = QStringLiteral("ZENTRABUTTONSETTINGS");
const QString kUndoSettings = QStringLiteral("ZENTRABUTTONCANCELSETTINGS");
const QString kOkSettings = QStringLiteral("ZENTRABUTTONOKSETTINGS");

const CharacterLook &marker(const MarkerFonts &markers, MarkerElement element)
{
    // Indexes by the element's ordinal; MarkerFonts holds one look for each element.
    return markers[static_cast<size_t>(element)];
}

QFont withSize(QFont font, const QFont &sized)
{
    // Keeps `font`'s family and style, and takes only the point size of `sized`.
    font.setPointSizeF(sized.pointSizeF());
    return font;
}

QString describeFont(const QFont &font)
{
    return QStringLiteral("%1 pt").arg(font.pointSizeF());
}

} // namespace

CharacterLook FallbackMarkerFont(MarkerElement element, const QFont &base)
{
    // The example a clinic starts from: 20, 48 bold, 14, 28, 24, 36 and 18 points.
    static constexpr std::array<int, kMarkerCount> kPoints{20, 48, 14, 28, 24, 36, 18};
    // The colour stays invalid so areas keep the look's text colour; of all the elements, only
    // Entry is bold.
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
        // A plain text carries no formatting: its characters would hand every element the
        // document's small default font instead of the sizes a touch screen needs.
        const QTextCharFormat format = characterFormatAt(text, characters - 1 - i);
        const bool formatted = format.hasProperty(QTextFormat::FontPointSize)
                               || format.hasProperty(QTextFormat::FontPixelSize);
        // A text too short, an unformatted character, a pixel-sized marker (point size -1) or a
        // font with no family each give the example font.
        if (i >= characters || !formatted || look.font.pointSizeF() <= 0
            || look.font.families().isEmpty()) {
            markers[size_t(i)] = FallbackMarkerFont(element, base);
            continue;
        }
        // A 300 pt marker becomes 200 pt, and a 4 pt one becomes 6 pt.
        look.font.setPointSizeF(
                std::clamp(look.font.pointSizeF(), kMinMarkerPoints, kMaxMarkerPoints));
        markers[size_t(i)] = look;
    }
    return markers;
}

KeyLookSettings ReadKeyLook(const ScreenSettingReader &read,
                            const QString &section,
                            const QString &faceKey,
                            const QString &frameKey)
{
    // Every field is read raw; ApplyKeyLook decides which values are usable.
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
    // A stored colour that isKnownColorValue rejects takes the default effect's colour.
    const auto colour = [](int stored, ColorValue fallback) {
        const ColorValue value = colorValueFromSetting(stored);
        return isKnownColorValue(value) ? value : fallback;
    };
    // The stored ordinal is the low byte of the value; -1 reads as 255, which is no ordinal.
    const auto ordinal = [](int stored) { return stored & 0xFF; };
    effects.setFaceColor(colour(look.faceColor, defaults.faceColor()));
    effects.setFrameColor(colour(look.frameColor, defaults.frameColor()));
    // Negative values, such as the -1 of a missing row, take the default radius and width.
    effects.setCornerRadius(look.cornerRadius >= 0 ? look.cornerRadius : defaults.cornerRadius());
    effects.setFrameWidth(look.frameWidth >= 0 ? look.frameWidth : defaults.frameWidth());
    // value_or takes the default when the ordinal maps to no shape, style or frame.
    effects.setShape(BtnShapeFromOrdinal(ordinal(look.shape)).value_or(defaults.shape()));
    effects.setTextStyle(
            TextStyleFromOrdinal(ordinal(look.textStyle)).value_or(defaults.textStyle()));
    effects.setFrameStyle(
            FrameStyleFromOrdinal(ordinal(look.frameStyle)).value_or(defaults.frameStyle()));
}

void CopyKeyLook(TDsFancyButton &to, const TDsFancyButton &from)
{
    to.setFontColor(from.fontColor());
    QFont font = from.font();
    // The target keeps its own point size; only the family, style, caption colour and effects
    // follow the source.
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
    // A failed load is reported and loading goes on, so the screen is still dressed with whatever
    // text the views hold.
    loadText(m_widgets.headerQuery,
             clinicNumber,
             QStringLiteral("Det gick inte att uppdatera överskriftstexten!"));
    loadText(m_widgets.leftQuery,
             clinicNumber,
             QStringLiteral("Det gick inte att uppdatera den vänstra texten!"));
    // The rule is refreshed before any dressing, because a changed dpi setting or screen alters
    // the minimum capital height.
    if (m_ruleProvider)
        m_rule = m_ruleProvider();
    const bool windowsLook = style == VisualStyles::kWindows;
    showKeySet(windowsLook);
    // Markers are read before dressRichText runs; the left text's last kMarkerCount characters are
    // also kept out of the readability changes.
    const MarkerFonts markers
            = ReadMarkerFonts(*m_widgets.leftText->document(), m_widgets.window->font());
    // Both looks keep the clinic's two text backgrounds.
    const QString texts = kTextSettings + clinic;
    dressRichText(m_widgets.headerText,
                  QStringLiteral("header text"),
                  settingColour(texts, QStringLiteral("BKCOLOR1")),
                  0);
    dressRichText(m_widgets.leftText,
                  QStringLiteral("left text"),
                  settingColour(texts, QStringLiteral("BKCOLOR2")),
                  kMarkerCount);
    if (windowsLook)
        dressWindowsLook(clinic, markers);
    else
        dressStyledLook(markers);
    // Puts the left text's cursor back at its start after the reload.
    QTextCursor start = m_widgets.leftText->textCursor();
    start.movePosition(QTextCursor::Start);
    m_widgets.leftText->setTextCursor(start);
}

// The clinic's row, or the first active one when the clinic has none.
void ScreenTexts::loadText(TVXAdoQuery *query, int clinic, const QString &failure)
{
    try {
        // Closing before opening makes the query read its rows again on every load.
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
    // Fancy keys show only with the Windows look and plain keys only otherwise, so the two sets
    // never show together.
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

// The area's colours and font through the readability floor: what is drawn is what the floor
// lets through, and the palette and font say the same.
void ScreenTexts::dressArea(QWidget *area,
                            const QString &what,
                            const QColor &text,
                            const QColor &background,
                            const QFont *font) const
{
    const QPalette own = VisualStyles::activePalette();
    // Scroll areas draw on Text and Base, other widgets on WindowText and Window. An invalid
    // colour is therefore measured as the colour that widget really draws.
    const bool scrollArea = qobject_cast<QAbstractScrollArea *>(area) != nullptr;
    const QColor drawnText
            = text.isValid() ? text : own.color(scrollArea ? QPalette::Text : QPalette::WindowText);
    const QColor drawnBackground
            = background.isValid() ? background
                                   : own.color(scrollArea ? QPalette::Base : QPalette::Window);
    QFont drawnFont = font ? *font : area->font();
    if (font) {
        drawnFont = ReadableFont(*font, m_rule.minCapitalPixels());
        if (drawnFont != *font)
            NoteReadabilityChange(what,
                                  QStringLiteral("size %1 raised to %2 to be read")
                                          .arg(describeFont(*font), describeFont(drawnFont)));
    }
    const QColor readable
            = ReadableTextColour(drawnText, drawnBackground, MinimumContrast(drawnFont));
    if (readable != drawnText)
        NoteReadabilityChange(
                what,
                QStringLiteral("text %1 on %2 drawn %3 to be read")
                        .arg(drawnText.name(), drawnBackground.name(), readable.name()));
    // When the floor changes nothing, the caller's colour, even an invalid one, is passed on so
    // the area keeps following the look. Only a raised colour is set outright.
    const QColor shownText = readable != drawnText ? readable : text;
    if (font)
        SetAreaFontAndColours(area, drawnFont, shownText, background);
    else
        SetAreaColours(area, shownText, background);
}

// A key's caption: large enough, and readable on the key's face.
void ScreenTexts::dressKey(TDsFancyButton *key,
                           const QString &what,
                           const QFont &font,
                           ColorValue fontColour) const
{
    const QFont readableFont = ReadableFont(font, m_rule.minCapitalPixels());
    if (readableFont != font)
        NoteReadabilityChange(what,
                              QStringLiteral("size %1 raised to %2 to be read")
                                      .arg(describeFont(font), describeFont(readableFont)));
    key->setFont(readableFont);
    const QColor caption = resolveColor(fontColour);
    // The face is the one ApplyKeyLook or CopyKeyLook set just before, so the key's look must be
    // applied before it is dressed.
    const QColor face = resolveColor(key->effects()->faceColor());
    const QColor readable = ReadableTextColour(caption, face, MinimumContrast(readableFont));
    if (readable != caption)
        NoteReadabilityChange(what,
                              QStringLiteral("caption %1 on %2 drawn %3 to be read")
                                      .arg(caption.name(), face.name(), readable.name()));
    // A caption that passes keeps its original ColorValue instead of the resolved QColor.
    key->setFontColor(readable != caption ? colorValueFromQColor(readable) : fontColour);
}

// A rich text on the clinic's background, its runs large enough and readable on it.
void ScreenTexts::dressRichText(RichTextView *view,
                                const QString &what,
                                const QColor &background,
                                int markers) const
{
    // The text colour is left invalid; the runs' own colours are fixed inside the document
    // instead.
    SetAreaColours(view, QColor(), background);
    const QPalette own = VisualStyles::activePalette();
    // Runs with no colour are checked as the palette's Text colour, and an invalid background as
    // its Base.
    MakeRichTextReadable(*view->document(),
                         background.isValid() ? background : own.color(QPalette::Base),
                         own.color(QPalette::Text),
                         m_rule,
                         what,
                         markers);
}

void ScreenTexts::dressWindowsLook(const QString &clinic, const MarkerFonts &markers)
{
    const Widgets &w = m_widgets;
    const QString texts = kTextSettings + clinic;
    const QColor keypad = settingColour(texts, QStringLiteral("BKCOLOR3"));
    // The keypad and the booking screen share BKCOLOR3 and set no font or text colour of their
    // own.
    dressArea(w.keypadArea, QStringLiteral("keypad"), QColor(), keypad, nullptr);
    dressArea(w.bookingScreen, QStringLiteral("booking screen"), QColor(), keypad, nullptr);

    const CharacterLook &message = marker(markers, MarkerElement::MessageBox);
    // The message box keeps the background AreaLookOf reports for it, so the colours of an answer
    // already shown are measured as drawn.
    dressArea(w.messageBox,
              QStringLiteral("message box"),
              message.color,
              AreaLookOf(w.messageBox).background,
              &message.font);
    const CharacterLook &entry = marker(markers, MarkerElement::Entry);
    dressArea(w.entry,
              QStringLiteral("entry"),
              entry.color,
              settingColour(texts, QStringLiteral("BKCOLOR4")),
              &entry.font);
    const CharacterLook &clock = marker(markers, MarkerElement::Clock);
    dressArea(w.clock,
              QStringLiteral("clock"),
              clock.color,
              settingColour(texts, QStringLiteral("BKCOLOR5")),
              &clock.font);
    const CharacterLook &list = marker(markers, MarkerElement::PrelBokList);
    dressArea(w.prelBokList,
              QStringLiteral("booking list"),
              list.color,
              settingColour(texts, QStringLiteral("BKCOLORPRELBOK")),
              &list.font);

    dressFancyKeys(clinic, markers);
}

void ScreenTexts::dressFancyKeys(const QString &clinic, const MarkerFonts &markers)
{
    const auto fontColour = [](const CharacterLook &look) {
        // A marker without a colour gives the key the window text colour.
        return look.color.isValid() ? colorValueFromQColor(look.color) : clWindowText;
    };
    // Digit keys read BKCOLOR6 and BKCOLOR7 from the digit section; the Ångra and Ok keys read
    // BKCOLOR1 and BKCOLOR2 from their own sections.
    const KeyLookSettings digits = ReadKeyLook(m_settings,
                                               kDigitSettings + clinic,
                                               QStringLiteral("BKCOLOR6"),
                                               QStringLiteral("BKCOLOR7"));
    for (TDsFancyButton *key : m_widgets.fancyKeys) {
        const int tag = key->property("tag").toInt();
        MarkerElement element = MarkerElement::DigitKeys;
        KeyLookSettings look = digits;
        QString what = QStringLiteral("digit keys");
        if (tag == kTagUndoKey) {
            element = MarkerElement::UndoKey;
            what = QStringLiteral("Ångra key");
            look = ReadKeyLook(m_settings,
                               kUndoSettings + clinic,
                               QStringLiteral("BKCOLOR1"),
                               QStringLiteral("BKCOLOR2"));
        } else if (tag == kTagConfirmKey) {
            element = MarkerElement::OkKey;
            what = QStringLiteral("Ok key");
            look = ReadKeyLook(m_settings,
                               kOkSettings + clinic,
                               QStringLiteral("BKCOLOR1"),
                               QStringLiteral("BKCOLOR2"));
        } else if (tag != kTagDigitKey) {
            // Keys with any other tag keep their look.
            continue;
        }
        ApplyKeyLook(*key, look);
        const CharacterLook &font = marker(markers, element);
        dressKey(key, what, font.font, fontColour(font));
        // The bar buttons copy the Ok key only after it is dressed, so they take its readable
        // caption colour and typeface.
        if (tag == kTagConfirmKey)
            dressBarButtons(key, key->font());
    }
}

// Any other look supplies the colours; the clinic's markers give the two text backgrounds and the
// sizes.
void ScreenTexts::dressStyledLook(const MarkerFonts &markers)
{
    const Widgets &w = m_widgets;
    const QFont windowFont = w.window->font();
    // The window takes the message box's size. The other areas use the window's family with their
    // own marker's size.
    const QFont messageFont = withSize(windowFont, marker(markers, MarkerElement::MessageBox).font);
    w.window->setFont(messageFont);
    const QColor buttonFace = resolveColor(clBtnFace);
    const QColor window = resolveColor(clWindow);
    dressArea(w.keypadArea, QStringLiteral("keypad"), QColor(), buttonFace, nullptr);
    dressArea(w.bookingScreen, QStringLiteral("booking screen"), QColor(), buttonFace, nullptr);
    // The next answer brings its own colours; until then the look's.
    SetAreaColours(w.messageBox, QColor(), QColor());
    // With both colours invalid, the palette's own pair is checked, and a colour is set only if
    // that pair fails the floor.
    dressArea(w.messageBox, QStringLiteral("message box"), QColor(), QColor(), &messageFont);
    const QFont entryFont = withSize(windowFont, marker(markers, MarkerElement::Entry).font);
    dressArea(w.entry, QStringLiteral("entry"), QColor(), window, &entryFont);
    const QFont clockFont = withSize(windowFont, marker(markers, MarkerElement::Clock).font);
    dressArea(w.clock, QStringLiteral("clock"), QColor(), buttonFace, &clockFont);
    const QFont listFont = withSize(windowFont, marker(markers, MarkerElement::PrelBokList).font);
    dressArea(w.prelBokList, QStringLiteral("booking list"), QColor(), window, &listFont);

    for (QPushButton *key : w.plainKeys) {
        const int tag = key->property("tag").toInt();
        MarkerElement element = MarkerElement::DigitKeys;
        if (tag == kTagUndoKey)
            element = MarkerElement::UndoKey;
        else if (tag == kTagConfirmKey)
            element = MarkerElement::OkKey;
        else if (tag != kTagDigitKey)
            continue;
        const QFont &font = marker(markers, element).font;
        // Plain keys only get a readable size; their colours stay the look's.
        const QFont readable = ReadableFont(font, m_rule.minCapitalPixels());
        if (readable != font)
            NoteReadabilityChange(key->text() + QStringLiteral(" key"),
                                  QStringLiteral("size %1 raised to %2 to be read")
                                          .arg(describeFont(font), describeFont(readable)));
        SetAreaFont(key, readable);
    }
    // The bar buttons in the look's button colours and the "Ok" typeface.
    TDsFancyButton lookKey;
    lookKey.setFontColor(clBtnText);
    dressBarButtons(&lookKey, marker(markers, MarkerElement::OkKey).font);
}

void ScreenTexts::dressBarButtons(const TDsFancyButton *ok, const QFont &okFont)
{
    const Widgets &w = m_widgets;
    // The booking button and the two clinic buttons; a null one is skipped.
    for (TDsFancyButton *button : {w.valjBokning, w.clinicButtons[0], w.clinicButtons[1]}) {
        if (!button)
            continue;
        CopyKeyLook(*button, *ok);
        QFont font = okFont;
        // Each button keeps its own point size and takes only the Ok typeface.
        font.setPointSizeF(button->font().pointSizeF());
        // The caption colour just copied from Ok is checked against the face copied with it.
        dressKey(button, button->text(), font, button->fontColor());
    }
}

// Returns the clinic's delay text, or a null QVariant when the query cannot be opened or is empty.
QVariant ReadDelayText(SqlConnection *texts, int klinikNr)
{
    TVXAdoQuery query;
    PrepareNamedQuery(query, NamedQuerySql::QTEXTER2Delay, texts);
    QVariant text;
    try {
        query.Open();
        query.Locate(QStringLiteral("KLINIKNR"), {klinikNr});
        if (!query.IsEmpty())
            text = query.FieldByName(QStringLiteral("RICHEDITTEXT")).Value();
    } catch (const std::exception &error) {
        // The patient reads the notice's own text instead; the technician reads the log.
        qCWarning(lcDb).noquote() << "Det gick inte att öppna tabellen ZENTRATEXTER!"
                                  << error.what();
    }
    // Reached after both the success and the caught failure, so the query is closed either way.
    query.Close();
    return text;
}
