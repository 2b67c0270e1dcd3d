// The main window's components, their names and their design sizes.
#include "booking/slot_plan.h"
#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "kiosk/entry_display.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/keypad_logic.h"
#include "kiosk/logo.h"
#include "kiosk/main_window.h"
#include "kiosk/patient_turn.h"
#include "kiosk/time_card_screen.h"
#include "kiosk/touch_list_delegate.h"
#include "ui/form_translation.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Design pixels measured against kDesignSize (791 × 573): the 153-pixel top band leaves 420 for
// the body, and the 297-pixel left column leaves 494 for the main area.
constexpr int kTopBandHeight = 153;
constexpr int kLogoWidth = 185;
constexpr int kLeftColumnWidth = 297;
constexpr int kClockBarHeight = 41;
constexpr int kButtonBarHeight = 91;
// Applied with setPixelSize, so the clinic list's text stays 24 device pixels whatever the
// screen's point scaling.
constexpr int kClinicListPixels = 24;
// Kept screen settings count as a minute old at most: renewed well before.
constexpr int kKeptSettingsRenewalMs = 45000;

// Returns the same pointer it was given, so a widget can be created, named and stored in one
// expression.
template<typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A widget lying over another in the same place: while it shows, the one beneath is hidden, so
// that drawing it does not first draw what it covers (the patient's answer waits for that).
class CoverOver : public QObject
{
public:
    // Parented to the cover, so the filter is deleted with it. The start state comes from
    // isVisibleTo(parentWidget()) rather than isVisible(), because the window is not yet shown
    // while it is built. The message box starts hidden, so the rich text beneath stays visible.
    CoverOver(QWidget *cover, QWidget *beneath)
        : QObject(cover)
        , m_beneath(beneath)
    {
        cover->installEventFilter(this);
        m_beneath->setHidden(cover->isVisibleTo(cover->parentWidget()));
    }

protected:
    // Only Show and Hide are acted on, and false is returned so the cover still receives every
    // event itself.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            m_beneath->hide();
        else if (event->type() == QEvent::Hide)
            m_beneath->show();
        return false;
    }

private:
    QWidget *m_beneath;
};

// Frameless by default; callers that want a frame, such as Panel6, set their own shape afterwards.
QFrame *panel(QWidget *parent, const char *name)
{
    auto *frame = named(new QFrame(parent), name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// Zero margins and spacing, so fixed-size children add up exactly to the design sizes.
QVBoxLayout *column(QWidget *owner)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QHBoxLayout *row(QWidget *owner)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A read-only rich text bound to the RICHEDITTEXT field of its query.
DbRichTextView *readOnlyRichText(QWidget *parent, const char *name)
{
    // Scroll bars are off: the text shows only as much as fits its panel.
    auto *view = named(new DbRichTextView(parent), name);
    view->setDataField(QStringLiteral("RICHEDITTEXT"));
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return view;
}

// The button carries kTagConfirmKey in the dynamic "tag" property, the same property the data
// lists use for kTagDataList.
TDsFancyButton *confirmButton(const QString &caption, QWidget *parent, const char *name)
{
    auto *button = named(new TDsFancyButton(caption, parent), name);
    button->setProperty("tag", kTagConfirmKey);
    return button;
}

// Created hidden: only its items and tag are used, and it takes no room in the logo panel's
// layout.
QComboBox *hiddenList(QWidget *parent, const char *name, const QStringList &items)
{
    auto *combo = named(new QComboBox(parent), name);
    combo->addItems(items);
    combo->setProperty("tag", kTagDataList);
    combo->hide();
    return combo;
}

} // namespace

// The order matters. buildKeypad needs keypadArea, Panel4 and entryDisplay from buildMainArea,
// messageBox from buildLeftColumn, Timer2 from buildTimers and timeCardScreen, so it must run
// last. Each panel is built before it is added to a layout.
void TForm1::buildWidgets()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Zentra Nuvo"));
    setWindowFlag(Qt::FramelessWindowHint);
    // Starts at the design size; how the window is brought to the screen's size is handled
    // elsewhere.
    resize(kDesignSize);

    auto *layout = column(this);
    buildTopBand();
    layout->addWidget(Panel1);
    auto *body = new QWidget(this);
    auto *bodyLayout = row(body);
    buildLeftColumn();
    buildMainArea();
    bodyLayout->addWidget(Panel2);
    // Stretch 1 gives the main area all width beyond the fixed left column: 791 − 297 = 494 at
    // design size.
    bodyLayout->addWidget(mainArea, 1);
    // Below the fixed 153-pixel band, the body takes the rest: 573 − 153 = 420.
    layout->addWidget(body, 1);
    buildOffScreenEditors();
    buildTimers();
    buildKeypad();
    // Set once the children exist: one propagation instead of one font resolution per child.
    setFont(QFont(QStringLiteral("Comic Sans MS"), 10));
}

void TForm1::buildTopBand()
{
    Panel1 = panel(this, "Panel1");
    Panel1->setFixedHeight(kTopBandHeight);
    auto *layout = row(Panel1);

    Panel7 = panel(Panel1, "Panel7");
    // Panel7 stretches over what the 185-pixel logo panel leaves: 791 − 185 = 606.
    column(Panel7)->addWidget(wwDBRichEdit1 = readOnlyRichText(Panel7, "wwDBRichEdit1"));
    layout->addWidget(Panel7, 1);

    Panel6 = panel(Panel1, "Panel6");
    Panel6->setFixedWidth(kLogoWidth);
    Panel6->setFrameShape(QFrame::Panel);
    Panel6->setFrameShadow(QFrame::Raised);
    auto *logoLayout = column(Panel6);
    logoLayout->setContentsMargins(2, 2, 2, 2);
    logoLayout->addWidget(Image1 = named(new LogoView(Panel6), "Image1"));
    // SMS hour and minute lists live in hidden combo boxes; ComboBox2 starts empty.
    ComboBox1 = hiddenList(Panel6, "ComboBox1", SmsHourList());
    ComboBox3 = hiddenList(Panel6, "ComboBox3", SmsMinuteList());
    ComboBox2 = hiddenList(Panel6, "ComboBox2", {});
    layout->addWidget(Panel6);
}

void TForm1::buildLeftColumn()
{
    Panel2 = panel(this, "Panel2");
    Panel2->setFixedWidth(kLeftColumnWidth);
    Panel5 = panel(Panel2, "Panel5");
    column(Panel2)->addWidget(Panel5);
    auto *layout = column(Panel5);

    // The clock bar; its text follows ClockFormat's "label hh:mm" form.
    panKlocka = named(new QLabel(Panel5), "panKlocka");
    panKlocka->setFixedHeight(kClockBarHeight);
    panKlocka->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panKlocka->setAlignment(Qt::AlignCenter);
    QFont clockFont(QStringLiteral("Courier New"), 12);
    clockFont.setBold(true);
    panKlocka->setFont(clockFont);
    layout->addWidget(panKlocka);

    // The message box lies over the left text and is hidden until a message is shown.
    auto *texts = new QWidget(Panel5);
    // Both widgets share cell (0, 0), so the message box, added second, lies exactly over the rich
    // text.
    auto *grid = new QGridLayout(texts);
    grid->setContentsMargins(0, 0, 0, 0);
    wwDBRichEdit2 = readOnlyRichText(texts, "wwDBRichEdit2");
    messageBox = named(new QPlainTextEdit(texts), "Memo1");
    messageBox->setReadOnly(true);
    messageBox->setFocusPolicy(Qt::NoFocus);
    // Nobody scrolls a message: it wraps in the column.
    messageBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    messageBox->hide();
    grid->addWidget(wwDBRichEdit2, 0, 0);
    grid->addWidget(messageBox, 0, 0);
    // No pointer is kept: messageBox owns the CoverOver and deletes it.
    new CoverOver(messageBox, wwDBRichEdit2);
    layout->addWidget(texts, 1);
}

void TForm1::buildMainArea()
{
    mainArea = named(new QStackedWidget(this), "mainArea");

    // Object names keep the kiosk's component names ("Panel12", "Panel3"), which differ from the
    // field names.
    keypadScreen = panel(mainArea, "Panel12");
    auto *keypadColumn = column(keypadScreen);
    keypadArea = panel(keypadScreen, "Panel3");
    Panel4 = panel(keypadScreen, "Panel4");
    entryDisplay = named(new EntryDisplay(Panel4), "Memo2");
    // Tab moves the focus instead of typing a tab character into the entry.
    entryDisplay->setTabChangesFocus(true);
    entryDisplay->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The default option is copied, changed and set back, so every paragraph, including ones typed
    // later, is centred.
    QTextOption centred = entryDisplay->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    entryDisplay->document()->setDefaultTextOption(centred);
    column(Panel4)->addWidget(entryDisplay);
    keypadColumn->addWidget(keypadArea, 1);
    keypadColumn->addWidget(Panel4);

    bookingScreen = panel(mainArea, "Panel8");
    auto *bookingColumn = column(bookingScreen);
    prelBokList = named(new QListWidget(bookingScreen), "ListBox1");
    prelBokList->setProperty("tag", kTagDataList);
    // Uniform sizes let the list skip measuring each item before drawing.
    prelBokList->setUniformItemSizes(true);
    auto *bookingBar = panel(bookingScreen, "Panel9");
    bookingBar->setFixedHeight(kButtonBarHeight);
    DsFancyButton1 = confirmButton(QStringLiteral("Välj bokning"), bookingBar, "DsFancyButton1");
    row(bookingBar)->addWidget(DsFancyButton1);
    bookingColumn->addWidget(prelBokList, 1);
    bookingColumn->addWidget(bookingBar);

    clinicScreen = panel(mainArea, "Panel10");
    auto *clinicColumn = column(clinicScreen);
    clinicList = named(new QListWidget(clinicScreen), "ListBox2");
    clinicList->setProperty("tag", kTagDataList);
    clinicList->setItemDelegate(new TouchListDelegate(clinicList));
    clinicList->setUniformItemSizes(true);
    QFont clinicFont(QStringLiteral("Comic Sans MS"));
    clinicFont.setPixelSize(kClinicListPixels);
    clinicList->setFont(clinicFont);
    auto *clinicBar = panel(clinicScreen, "Panel11");
    clinicBar->setFixedHeight(kButtonBarHeight);
    // Added first to the row, so "Avbryt" sits to the left of "Välj klinik".
    DsFancyButton3 = confirmButton(QStringLiteral("Avbryt"), clinicBar, "DsFancyButton3");
    DsFancyButton2 = confirmButton(QStringLiteral("Välj klinik"), clinicBar, "DsFancyButton2");
    auto *clinicButtons = row(clinicBar);
    clinicButtons->addWidget(DsFancyButton3);
    clinicButtons->addWidget(DsFancyButton2);
    clinicColumn->addWidget(clinicList, 1);
    clinicColumn->addWidget(clinicBar);

    timeCardScreen = new TimeCardScreen(mainArea);

    // A QStackedWidget makes its first added page current, here bookingScreen, so the keypad
    // screen, added last, is made current explicitly.
    mainArea->addWidget(bookingScreen);
    mainArea->addWidget(clinicScreen);
    mainArea->addWidget(timeCardScreen);
    mainArea->addWidget(keypadScreen);
    mainArea->setCurrentWidget(keypadScreen);
}

// Editors used to build formatted text; they live outside the visible area.
void TForm1::buildOffScreenEditors()
{
    wwDBRichEdit3 = readOnlyRichText(this, "wwDBRichEdit3");
    cutnpasterichedit = named(new QTextEdit(this), "cutnpasterichedit");
    cutnpasterichedit->setFocusPolicy(Qt::NoFocus);
    for (QWidget *editor :
         {static_cast<QWidget *>(wwDBRichEdit3), static_cast<QWidget *>(cutnpasterichedit)}) {
        // Placed far outside the window and hidden, so the editors can hold formatted text without
        // ever being seen.
        editor->setGeometry(-2000, -2000, 400, 300);
        editor->hide();
    }
}

void TForm1::buildTimers()
{
    Timer1 = named(new QTimer(this), "Timer1");
    // Timer1 fires Timer1Timer once a minute; Timer2 (1 s) goes to the keypad, and Timer3 (1 ms)
    // gets no connection here. None of them is started in this method.
    Timer1->setInterval(60000);
    Timer2 = named(new QTimer(this), "Timer2");
    Timer2->setInterval(1000);
    Timer3 = named(new QTimer(this), "Timer3");
    Timer3->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    keptSettingsRenewal = named(new QTimer(this), "keptSettingsRenewal");
    // 45 s keeps each renewal under the one-minute age limit; this timer is also not started here.
    keptSettingsRenewal->setInterval(kKeptSettingsRenewalMs);
    connect(keptSettingsRenewal, &QTimer::timeout, this, &TForm1::renewKeptSettings);
}

void TForm1::buildKeypad()
{
    const KeypadFlow::Widgets widgets{keypadArea, Panel4, entryDisplay, messageBox, Timer2};
    keypad = new KeypadFlow(
            widgets, [this](const QString &key) { return ReadScreenSetting(key); }, this);
    connect(keypad, &KeypadFlow::keyReleased, this, &TForm1::Button1MouseUp);
    patientTurn = new PatientTurn(this);
    connect(keypad, &KeypadFlow::returnedToIdle, this, [this] {
        // whenFree defers the return to idle until any running patient action has ended, so an
        // answer in progress is not wiped.
        patientTurn->whenFree("return to idle", [this] { ReturnToIdle(); });
    });
    connect(keypad, &KeypadFlow::checkInRequested, this, [this](const QString &number) {
        // Each check-in runs as one patient turn; the number is captured by value, so it outlives
        // the signal's argument.
        patientTurn->start([this, number] { CheckInPatient(number); });
    });
    connect(keypad, &KeypadFlow::prelBokningarRequested, this, [this](const QString &code) {
        patientTurn->start([this, code] { SearchPrelBokningar(code); });
    });
    // Relies on timeCardScreen, which buildMainArea created.
    connect(timeCardScreen, &TimeCardScreen::closeRequested, this, &TForm1::closeTimeCardScreen);
    // Both keypad panels route their events through TForm1::eventFilter.
    keypadArea->installEventFilter(this);
    keypadScreen->installEventFilter(this);
}
