#pragma once

#include "kiosk/readability.h"
#include "richtext/rich_text_look.h"
#include "ui/color_value.h"

#include <QString>

#include <array>
#include <functional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextDocument;
class QWidget;
class DbRichTextView;
class RichTextView;
class TDsFancyButton;
class TVXAdoQuery;
class SqlConnection;
class QVariant;

// What the clinic formats into the last characters of the left text: the fonts of seven
// elements, counted from the end of the text.
enum class MarkerElement {
    MessageBox = 0, // the last character
    Entry = 1,
    Clock = 2,
    OkKey = 3,
    UndoKey = 4,
    DigitKeys = 5,
    PrelBokList = 6, // the seventh from the end
};
inline constexpr int kMarkerCount = 7;

using MarkerFonts = std::array<CharacterLook, kMarkerCount>;

// The font an element takes when its marker character is missing or has no readable size:
// sizes meant for a touch screen, in the typeface of `base`.
CharacterLook FallbackMarkerFont(MarkerElement element, const QFont &base);

// The looks of the last seven characters of the text, the last one first, counted as the rich
// text counts them (characterLookFromEnd). A text too short for a marker, or a marker without a
// typeface or a size, gives that element its fallback; sizes stay within what a screen shows.
MarkerFonts ReadMarkerFonts(const QTextDocument &text, const QFont &base);

// The seven settings of a key's look as stored; -1 where the row is missing.
struct KeyLookSettings
{
    int faceColor = -1;
    int frameColor = -1;
    int cornerRadius = -1;
    int frameWidth = -1;
    int shape = -1;
    int textStyle = -1;
    int frameStyle = -1;
};

// Reads an integer setting (section, key); -1 when missing.
using ScreenSettingReader = std::function<int(const QString &section, const QString &key)>;

KeyLookSettings ReadKeyLook(const ScreenSettingReader &read,
                            const QString &section,
                            const QString &faceKey,
                            const QString &frameKey);
// A missing or meaningless value (-1, an unknown system colour, a number outside an
// enumeration's ordinals) gives the key the look a new fancy button has, so a reload after a
// row was deleted goes back to that look instead of keeping the old one.
void ApplyKeyLook(TDsFancyButton &key, const KeyLookSettings &look);
// "Välj bokning" looks like "Ok": caption colour, typeface and style (its own size), face, frame
// and the other properties of the look.
void CopyKeyLook(TDsFancyButton &to, const TDsFancyButton &from);

// The clinic's screen texts, colours, fonts and key looks, read afresh on every load.
class ScreenTexts
{
public:
    struct Widgets
    {
        QWidget *window = nullptr;            // Form1: its font is the one the styles start from
        DbRichTextView *headerText = nullptr; // wwDBRichEdit1
        DbRichTextView *leftText = nullptr;   // wwDBRichEdit2
        TVXAdoQuery *headerQuery = nullptr;   // QTEXTER1
        TVXAdoQuery *leftQuery = nullptr;     // QTEXTER2
        QPlainTextEdit *messageBox = nullptr;
        QPlainTextEdit *entry = nullptr; // entryDisplay
        QLabel *clock = nullptr;         // panKlocka
        QWidget *keypadArea = nullptr;
        QWidget *bookingScreen = nullptr;
        QListWidget *prelBokList = nullptr;
        std::array<TDsFancyButton *, 12> fancyKeys{};
        std::array<QPushButton *, 12> plainKeys{};
        TDsFancyButton *valjBokning = nullptr; // DsFancyButton1
        // "Välj klinik" and "Avbryt" of the clinic screen: they look like "Välj bokning".
        std::array<TDsFancyButton *, 2> clinicButtons{};
    };

    // A text that cannot be loaded: the kiosk's sentence and the error.
    using FailureReporter = std::function<void(const QString &message)>;

    ScreenTexts(const Widgets &widgets, ScreenSettingReader settings);

    // `clinic` is the current clinic number as text (empty: none); `style` the active look.
    void LoadScreenTexts(const QString &clinic, const QString &style);
    void setFailureReporter(FailureReporter reporter) { m_report = std::move(reporter); }
    // The readability floor of the screen the kiosk is on, asked at every load.
    void setReadabilityRule(std::function<ReadabilityRule()> rule)
    {
        m_ruleProvider = std::move(rule);
    }

private:
    void loadText(TVXAdoQuery *query, int clinic, const QString &failure);
    void showKeySet(bool fancy);
    void dressWindowsLook(const QString &clinic, const MarkerFonts &markers);
    void dressStyledLook(const MarkerFonts &markers);
    void dressFancyKeys(const QString &clinic, const MarkerFonts &markers);
    // `font` null: the area's font stays.
    void dressArea(QWidget *area,
                   const QString &what,
                   const QColor &text,
                   const QColor &background,
                   const QFont *font) const;
    // "Välj bokning" and the clinic screen's buttons: the "Ok" key's look at their own size.
    void dressBarButtons(const TDsFancyButton *ok, const QFont &okFont);
    void dressKey(TDsFancyButton *key,
                  const QString &what,
                  const QFont &font,
                  ColorValue fontColour) const;
    // The last `markers` characters are left as the clinic formatted them.
    void dressRichText(RichTextView *view,
                       const QString &what,
                       const QColor &background,
                       int markers) const;
    QColor settingColour(const QString &section, const QString &key) const;

    Widgets m_widgets;
    ScreenSettingReader m_settings;
    FailureReporter m_report;
    std::function<ReadabilityRule()> m_ruleProvider;
    ReadabilityRule m_rule;
};

// The clinic's delay notice text (type 3), or the first active one when the clinic has none; an
// invalid value when there is none or it cannot be read (the notice then shows its own text).
QVariant ReadDelayText(SqlConnection *texts, int klinikNr);
