#pragma once

#include "printing/time_card.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QTimer;

// The time card on the screen, for a patient whose card the printer could not print: what the
// card says, the booking's time in large type, and where to get a printed card. It closes on
// "Ok" or by itself after a while, so the kiosk is never left waiting.
class TimeCardScreen : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kShownSeconds = 90;

    explicit TimeCardScreen(const TimeCardContents &contents, QWidget *parent = nullptr);

    QString messageText() const;
    QString bookingTimeText() const;
    QString cardText() const;
    // Point size of the booking's time; the rest of the screen uses the window's font.
    int bookingTimePointSize() const;

private:
    QLabel *m_message;
    QLabel *m_time;
    QPlainTextEdit *m_card;
    QTimer *m_closeTimer;
};
