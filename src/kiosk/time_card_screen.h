#pragma once

#include "printing/time_card.h"

#include <QFrame>

class QLabel;
class QPlainTextEdit;

// The time card on the screen, for a patient whose card the printer could not print: what the
// card says, the booking's time in large type, and where to get a printed card. It is a page of
// the main window, shown for the patient's turn only: "Ok" or the end of the countdown takes it
// away, and what it showed is forgotten then.
class TimeCardScreen : public QFrame
{
    Q_OBJECT
public:
    // Long enough to write the time down.
    static constexpr int kShownSeconds = 60;

    explicit TimeCardScreen(QWidget *parent = nullptr);

    void showContents(const TimeCardContents &contents);
    // Forgets the card: nothing of the patient stays in the window.
    void clear();

    QString messageText() const;
    QString bookingTimeText() const;
    QString cardText() const;
    // Point size of the booking's time; the rest of the screen uses the window's font.
    int bookingTimePointSize() const;

signals:
    // "Ok": the patient has read the card.
    void closeRequested();

private:
    QLabel *m_message;
    QLabel *m_time;
    QPlainTextEdit *m_card;
};
