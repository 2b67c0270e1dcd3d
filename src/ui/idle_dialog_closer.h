#pragma once

#include <QObject>
#include <QPointer>

class QDialog;
class QTimer;

// Closes a staff dialog that nobody has touched for the given time, and every dialog opened
// over it, as if each were cancelled: a set-up dialog left open must not hold an unattended
// terminal. Any key or tap in the application starts the time again.
class IdleDialogCloser : public QObject
{
public:
    IdleDialogCloser(QDialog *dialog, int seconds);
    ~IdleDialogCloser() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeAll();

    QPointer<QDialog> m_dialog;
    QTimer *m_timer;
};
