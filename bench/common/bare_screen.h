#pragma once

// The kiosk's screen made of plain widgets, for the bare programs the benchmarks compare the
// kiosk with: the same bands, keys, fonts and message column at the same places.

#include <QList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace bench {

struct BareScreen
{
    QLabel *header = nullptr;          // the top band's text
    QLabel *instructions = nullptr;    // the left column's text
    QPlainTextEdit *message = nullptr; // over the instructions, hidden until an answer
    QLineEdit *entry = nullptr;
    QList<QPushButton *> keys; // "1" to "9", "Ångra", "0", "Ok"
};

// Lays the screen out in window (which has no layout yet).
BareScreen buildBareScreen(QWidget *window);

} // namespace bench
