/*
 * Turns a MessageBoxRequest into either a modal message box or a timed tooltip balloon, and
 * answers the suite's result code for it. present sends balloons to the tooltip path and every
 * other kind to a QMessageBox whose icon and buttons follow the request's kind. install registers
 * one static presenter as the suite's message presenter.
 */
#include "suite/widgets/widget_message_presenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QToolTip>

namespace {

// How long a balloon stays up, in milliseconds: five seconds.
constexpr int kBalloonMilliseconds = 5000;

// A line break inside a suite message is a carriage return.
QString displayText(const QString &text)
{
    QString shown = text;
    // CRLF is replaced first so that it becomes one newline; replacing lone CRs first would turn
    // each CRLF into two breaks. For example, "a\r\nb\rc" becomes "a\nb\nc".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QMessageBox::Icon iconOf(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Error:
    case MessageKind::Plain:
        return QMessageBox::Critical;
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Confirmation:
        return QMessageBox::Question;
    // Any kind not listed above gets the information icon.
    default:
        return QMessageBox::Information;
    }
}

int showBox(const MessageBoxRequest &request)
{
    // The box is parented to the active window when there is one, and exec runs its own event loop
    // until the box closes.
    QMessageBox box(iconOf(request.kind), request.caption, displayText(request.text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    if (request.kind == MessageKind::Confirmation) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        // No is also the escape button, so pressing Escape answers mrNo.
        return box.exec() == QMessageBox::Yes ? mrYes : mrNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return mrOk;
}

// QToolTip is one shared hint: a second balloon replaces the first.
void showBalloon(const MessageBoxRequest &request)
{
    // Caption and text are HTML-escaped before newlines become <br>, so a "<b>" typed in a message
    // shows literally, and only the inserted breaks and the bold caption are markup.
    const QString html = QStringLiteral("<b>%1</b><br>%2")
                                 .arg(request.caption.toHtmlEscaped(),
                                      displayText(request.text).toHtmlEscaped().replace(
                                              QLatin1Char('\n'), QStringLiteral("<br>")));
    // With no widget and an empty rect, the tip is placed at request.point and given
    // kBalloonMilliseconds as its display time.
    QToolTip::showText(request.point, html, nullptr, QRect(), kBalloonMilliseconds);
}

} // namespace

int WidgetMessagePresenter::present(const MessageBoxRequest &request)
{
    if (request.kind == MessageKind::Balloon) {
        showBalloon(request);
        // A balloon has no answer to give, so mrNone.
        return mrNone;
    }
    return showBox(request);
}

void WidgetMessagePresenter::install()
{
    // A function-local static, created on the first install and kept until the program exits; a
    // repeated install registers the same object again.
    static WidgetMessagePresenter presenter;
    setMessagePresenter(&presenter);
}
