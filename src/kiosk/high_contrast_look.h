#pragma once

#include <QColor>
#include <QList>

class QWidget;
class QTextEdit;
class QPlainTextEdit;
class TDsFancyButton;

// The high-contrast look ("Hög kontrast"): black, white and yellow, text one and a half times
// as large. The visual style gives the panels, lists and plain keys their colours; this dresses
// what the clinic's screen texts set themselves: the rich texts, the areas' own colours and
// fonts, the custom-painted buttons.
namespace HighContrast {

inline constexpr double kTextScale = 1.5;
inline const QColor kBackground = Qt::black;
inline const QColor kText = Qt::white;
inline const QColor kEmphasis = Qt::yellow;

struct Widgets
{
    QList<QTextEdit *> richTexts;    // the header and left texts
    QList<QWidget *> textAreas;      // message box, entry, clock, booking list
    QList<QWidget *> keys;           // the keypad's plain keys and the look's own buttons
    QList<TDsFancyButton *> buttons; // "Välj bokning" and the clinic screen's buttons
};

// Dresses the screen as the clinic's texts left it; call after every load of the screen texts.
// The left text's last `keepLast` characters (its font markers) stay as the clinic made them.
void Dress(const Widgets &widgets, int keepLast);
// An answer in the message box: yellow on black, whatever the outcome's colours were.
void DressMessage(QPlainTextEdit *messageBox);

} // namespace HighContrast
