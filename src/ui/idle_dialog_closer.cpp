/*
 * Closes a dialog, and every modal window above it, once the application has seen no key press,
 * mouse press or touch for the given number of seconds. A single-shot timer is restarted by an
 * application-wide event filter, and its timeout runs closeAll.
 */
#include "ui/idle_dialog_closer.h"

#include "core/kiosk_log.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

IdleDialogCloser::IdleDialogCloser(QDialog *dialog, int seconds)
    : m_dialog(dialog)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(seconds * 1000);
    connect(m_timer, &QTimer::timeout, this, &IdleDialogCloser::closeAll);
    qApp->installEventFilter(this);
    m_timer->start();
}

IdleDialogCloser::~IdleDialogCloser()
{
    qApp->removeEventFilter(this);
}

bool IdleDialogCloser::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        m_timer->start();
        break;
    default:
        break;
    }
    // Returning false lets every event go on to its target unchanged.
    return false;
}

// From the innermost dialog out to the watched one: each nested event loop ends in turn.
void IdleDialogCloser::closeAll()
{
    if (!m_dialog)
        return;
    qCInfo(lcBoxes).noquote() << "nobody used" << m_dialog->windowTitle() << "- it closes";
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        if (modal == m_dialog)
            break;
    }
    // Covers a watched dialog that was not reached as the active modal widget in the loop.
    if (m_dialog && m_dialog->isVisible())
        m_dialog->reject();
}
