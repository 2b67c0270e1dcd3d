/*
 * Builds and runs the delay notice dialog: the constructor lays out two rich-text views in one
 * cell over a bottom bar with a countdown label and a close button. FormCreate must run before the
 * dialog is shown, since it translates, resets the countdown to kSeconds and starts the one-second
 * timer. ShowDelayText parses the stored text in the hidden view, copies it into the visible view
 * with "%min%" filled from minuterforsenad, and makes it readable. Timer1Timer counts down and
 * accepts at zero, and done stops the timer however the dialog closes.
 */
#include "kiosk/delay_notice.h"

#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/registry.h"
#include "core/translation.h"
#include "kiosk/keypad_logic.h"
#include "kiosk/readability.h"
#include "richtext/rich_text_operations.h"
#include "ui/form_translation.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kBottomBarHeight = 93;
// A stored text whose trimmed plain text has this many characters or fewer is treated as empty, so
// the default text stays.
constexpr int kMinimumStoredLength = 10;

} // namespace

TForm2::TForm2(QWidget *parent)
    : QDialog(parent)
{
    buildWidgets();
}

void TForm2::buildWidgets()
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Information om försening"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    resize(kDesignSize);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *texts = new QWidget(this);
    auto *grid = new QGridLayout(texts);
    grid->setContentsMargins(0, 0, 0, 0);
    // This view only parses the stored field and stays hidden; its RTF is copied into
    // wwDBRichEdit2, which is the view the patient sees.
    wwDBRichEdit1 = new DbRichTextView(texts);
    wwDBRichEdit1->setObjectName(QStringLiteral("wwDBRichEdit1"));
    wwDBRichEdit1->setDataField(QStringLiteral("RICHEDITTEXT"));
    wwDBRichEdit2 = new RichTextView(texts);
    wwDBRichEdit2->setObjectName(QStringLiteral("wwDBRichEdit2"));
    wwDBRichEdit2->setRtf(DefaultTextRtf());
    // Both views share one grid cell, so the visible one fills the whole text area.
    grid->addWidget(wwDBRichEdit1, 0, 0);
    grid->addWidget(wwDBRichEdit2, 0, 0);
    wwDBRichEdit1->hide();
    layout->addWidget(texts, 1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kBottomBarHeight);
    auto *bar = new QHBoxLayout(Panel1);
    Label1 = new QLabel(QStringLiteral("Denna ruta stängs automatiskt om:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setFont(QFont(QStringLiteral("Comic Sans MS"), 10));
    Label2 = new QLabel(QStringLiteral("0 sekunder"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Button12 = new TDsFancyButton(QStringLiteral("Stäng"), Panel1);
    Button12->setObjectName(QStringLiteral("Button12"));
    Button12->setProperty("tag", kTagConfirmKey);
    Button12->setMinimumSize(120, 60);
    bar->addWidget(Label1, 1);
    bar->addWidget(Label2);
    bar->addWidget(Button12);
    layout->addWidget(Panel1);
    // Accepting goes through done, which stops the countdown.
    connect(Button12, &TDsFancyButton::clicked, this, &QDialog::accept);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Each tick takes one second off m_secondsLeft.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
}

QByteArray TForm2::DefaultTextRtf()
{
    return QByteArrayLiteral(
            "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Comic Sans MS;}}"
            "{\\colortbl ;\\red0\\green128\\blue0;}\\pard\\cf1\\f0\\fs24 "
            "Tyv\\'e4rr \\'e4r den v\\'e5rdgivare du skall bes\\'f6ka f\\'f6rsenad! Vi jobbar "
            "f\\'f6r "
            "fullt f\\'f6r att du skall f\\'e5 v\\'e4nta s\\'e5 lite tid som m\\'f6jligt! Tack "
            "f\\'f6r att "
            "du v\\'e4ntar.\\par}");
}

void TForm2::FormCreate(const QColor &background, const TDsFancyButton *buttonLook)
{
    TranslateForm(this);
    Button12->setText(Translate(Button12->text()));
    // The countdown is reset here, so every FormCreate call starts a full kSeconds countdown.
    m_secondsLeft = kSeconds;
    Timer1->start();
    wwDBRichEdit2->setBackgroundColor(background);
    // buttonLook is optional; when it is null, the button keeps its own look.
    if (buttonLook)
        CopyButtonLook(*buttonLook, *Button12);
}

void TForm2::ShowDelayText(const QVariant &storedText)
{
    wwDBRichEdit1->setRichTextValue(storedText);
    // The length test runs on the parsed text. For example, a stored text that trims to 8
    // characters is not longer than 10, so the default text set in buildWidgets stays and is only
    // made readable.
    if (wwDBRichEdit1->toPlainText().trimmed().size() <= kMinimumStoredLength) {
        makeReadable();
        return;
    }
    // Removes the default text before the stored RTF replaces it.
    wwDBRichEdit2->clear();
    wwDBRichEdit2->setRtf(wwDBRichEdit1->rtf());
    // minuterforsenad must be set before this call; otherwise the notice shows 0 minutes. With 20,
    // every "%min%" becomes "20".
    ReplaceTemplateField(
            *wwDBRichEdit2->document(), QStringLiteral("%min%"), QString::number(minuterforsenad));
    makeReadable();
}

// The notice is patient text like any other: on its background, large enough to be read.
void TForm2::makeReadable()
{
    // The rule depends on the dialog's current screen and on the stored ScreenDpi setting.
    const ReadabilityRule rule = ScreenReadabilityRule(
            screen(), ReadSetting(QStringLiteral("Nuvo"), QStringLiteral("ScreenDpi")));
    MakeRichTextReadable(*wwDBRichEdit2->document(),
                         wwDBRichEdit2->backgroundColor(),
                         wwDBRichEdit2->palette().color(QPalette::Text),
                         rule,
                         QStringLiteral("delay notice"));
}

void TForm2::addSeconds(int seconds)
{
    // Zero or negative amounts are ignored, so this can only lengthen the countdown.
    if (seconds > 0)
        m_secondsLeft += seconds;
}

void TForm2::Timer1Timer()
{
    // The count drops before the label is written, so the first tick after a start at 15 shows 14.
    // Until that tick, the label shows its initial text.
    --m_secondsLeft;
    // At zero the dialog accepts itself, just as the close button does.
    if (m_secondsLeft <= 0) {
        accept();
        return;
    }
    // The singular unit is used only when exactly one second is left.
    const QString unit = m_secondsLeft == 1 ? Translate(QStringLiteral(" sekund"))
                                            : Translate(QStringLiteral(" sekunder"));
    Label2->setText(QString::number(m_secondsLeft) + unit);
}

void TForm2::done(int result)
{
    // Accept and reject both end here, so the timer never ticks on a closed dialog.
    Timer1->stop();
    QDialog::done(result);
}

void CopyButtonLook(const TDsFancyButton &from, TDsFancyButton &to)
{
    to.setFontColor(from.fontColor());
    to.setFont(from.font());
    TDsEffect *target = to.effects();
    const TDsEffect *source = from.effects();
    target->setFaceColor(source->faceColor());
    target->setFrameColor(source->frameColor());
    target->setCornerRadius(source->cornerRadius());
    target->setFrameWidth(source->frameWidth());
    target->setShape(source->shape());
    target->setTextStyle(source->textStyle());
    target->setFrameStyle(source->frameStyle());
}
