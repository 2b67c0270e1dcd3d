/*
 * Builds a kiosk-like screen from plain widgets: a fixed-height top band with the header, and
 * below it a fixed-width left column beside an expanding keypad area. The left column stacks a
 * clock bar over a grid cell that holds both the instructions and a hidden message box.
 * buildBareScreen returns a BareScreen holding pointers to the widgets a caller later changes.
 * Every widget is parented to the window, so the window owns them. The window must have no layout
 * yet, because a QVBoxLayout is installed on it.
 */
#include "common/bare_screen.h"

#include "common/keypad_captions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

namespace bench {

namespace {

// The kiosk's bands, in pixels.
constexpr int kTopBandHeight = 153;
constexpr int kLeftColumnWidth = 297;
constexpr int kClockBarHeight = 41;
constexpr int kEntryHeight = 96;

// Sets autoFillBackground so that the palette's Window colour is actually painted behind the
// widget; without it, the colour would not show.
QWidget *band(QWidget *parent, const QColor &colour)
{
    auto *widget = new QWidget(parent);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    return widget;
}

QWidget *topBand(QWidget *window, BareScreen &screen)
{
    // The fixed height keeps the band at kTopBandHeight whatever the window's size. Any height the
    // window has left goes to the body.
    auto *top = band(window, QColor(0xed, 0xe6, 0xf6));
    top->setFixedHeight(kTopBandHeight);
    screen.header = new QLabel(
            QStringLiteral("<b>Välkommen till Vårdcentralen Norrby</b><br>Anmäl din ankomst här"),
            top);
    screen.header->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    (new QVBoxLayout(top))->addWidget(screen.header);
    return top;
}

QWidget *leftColumn(QWidget *window, BareScreen &screen)
{
    auto *column = band(window, QColor(0xfa, 0xf8, 0xfd));
    column->setFixedWidth(kLeftColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The clock shows the time at which the screen is built; nothing in this file refreshes it.
    auto *clock = new QLabel(QStringLiteral("Klockan är:  ")
                                     + QTime::currentTime().toString(QStringLiteral("hh:mm")),
                             column);
    clock->setFixedHeight(kClockBarHeight);
    clock->setAlignment(Qt::AlignCenter);
    clock->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    layout->addWidget(clock);
    auto *texts = new QWidget(column);
    auto *grid = new QGridLayout(texts);
    grid->setContentsMargins(0, 0, 0, 0);
    screen.instructions = new QLabel(
            QStringLiteral("Knappa in ditt personnummer, ÅÅÅÅMMDDNNNN, och tryck Ok.\n\nHar du "
                           "fått en kod för en preliminär bokning? Knappa in koden och tryck Ok."),
            texts);
    screen.instructions->setWordWrap(true);
    screen.instructions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    screen.message = new QPlainTextEdit(texts);
    screen.message->setReadOnly(true);
    screen.message->setFocusPolicy(Qt::NoFocus);
    screen.message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    screen.message->hide();
    // The instructions and the message share cell (0, 0), so the message covers the instructions
    // once it is shown.
    grid->addWidget(screen.instructions, 0, 0);
    grid->addWidget(screen.message, 0, 0);
    layout->addWidget(texts, 1);
    return column;
}

QWidget *mainArea(QWidget *window, BareScreen &screen)
{
    auto *area = band(window, QColor(0xdd, 0xd0, 0xea));
    // The kiosk's keys: a lilac gradient in a thin frame with round corners.
    area->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid #8f77ad; border-radius: 4px; color: #2a1f45; "
            "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ebe3f3, "
            "stop:1 #c2b4d6); }"
            "QPushButton:pressed { background: #c2b4d6; }"));
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *keys = new QGridLayout;
    keys->setContentsMargins(20, 20, 20, 20);
    keys->setSpacing(20);
    // The same font is later given to the entry line, so the typed digits match the key captions.
    QFont keyFont(QStringLiteral("Arial"), 36, QFont::Bold);
    const QStringList captions = KeypadCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        auto *key = new QPushButton(captions.at(i), area);
        key->setFont(keyFont);
        // NoFocus keeps a pressed key from taking the keyboard focus away.
        key->setFocusPolicy(Qt::NoFocus);
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The keys go row by row, three to a row. For example, index 10 lands in row 3, column 1,
        // so twelve captions fill a 4×3 grid.
        keys->addWidget(key, i / 3, i % 3);
        screen.keys.append(key);
    }
    // Stretch 1 gives the keys all the height the fixed-height entry leaves over.
    layout->addLayout(keys, 1);
    screen.entry = new QLineEdit(area);
    screen.entry->setReadOnly(true);
    screen.entry->setFixedHeight(kEntryHeight);
    screen.entry->setAlignment(Qt::AlignHCenter);
    screen.entry->setFont(keyFont);
    layout->addWidget(screen.entry);
    return area;
}

} // namespace

BareScreen buildBareScreen(QWidget *window)
{
    BareScreen screen;
    // The window's font is inherited by every child that sets no font of its own; the keys and the
    // entry override it with keyFont.
    window->setFont(QFont(QStringLiteral("Comic Sans MS"), 17));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBand(window, screen));
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    layout->addLayout(body, 1);
    body->addWidget(leftColumn(window, screen));
    // The left column has a fixed width, so stretch 1 gives the keypad area all the remaining
    // width.
    body->addWidget(mainArea(window, screen), 1);
    return screen;
}

} // namespace bench
