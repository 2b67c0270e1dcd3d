/*
 * Turns the suite's message requests into on-screen messages: a balloon kind becomes a tooltip
 * near the request's point, and every other kind becomes a modal QMessageBox built by showBox.
 * showBox adds large translated buttons, may start a countdown, and keeps a QPointer to the box in
 * m_open while exec runs so that dismissAll can close it from elsewhere. When exec returns, the
 * clicked button is mapped to mrYes, mrNo or mrOk. A box that was closed without a click returns
 * request.safeAnswer. install registers one static presenter for the whole process.
 */
#include "ui/widget_message_presenter.h"

#include "core/translation.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

namespace {

// The balloon's display time in milliseconds, passed to QToolTip::showText, so a balloon stays 5 s
// unless another replaces it.
constexpr int kBalloonMilliseconds = 5000;

// A line break inside a suite message is a carriage return.
QString displayText(const QString &text)
{
    QString shown = text;
    // Order matters here: "\r\n" is turned into "\n" first, so "a\r\nb" gives one break. Replacing
    // the lone "\r" first would give "a\n\nb", two breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// Error and Plain both get the critical icon and Confirmation the question icon. Any kind not
// listed falls to Information.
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
    default:
        return QMessageBox::Information;
    }
}

QPushButton *addTouchButton(QMessageBox &box, const char *caption, QMessageBox::ButtonRole role)
{
    // The caption goes through Translate before it is shown. Its minimum size and point size come
    // from the presenter's touch constants, so every box button is at least 180 by 64.
    QPushButton *button = box.addButton(Translate(QString::fromUtf8(caption)), role);
    button->setMinimumSize(WidgetMessagePresenter::kButtonWidth,
                           WidgetMessagePresenter::kButtonHeight);
    QFont font = button->font();
    font.setPointSize(WidgetMessagePresenter::kButtonPointSize);
    button->setFont(font);
    return button;
}

// Counts the seconds down under the text; at 0 the box closes with its safe answer.
void startCountdown(QMessageBox &box, int seconds)
{
    // The timer is a child of the box, so it is deleted together with the box when showBox
    // returns.
    auto *timer = new QTimer(&box);
    // The counter is shared by the lambda's copies, so each tick sees the value the previous tick
    // left.
    auto left = std::make_shared<int>(seconds);
    const QString base = CountdownBaseText(QString()).mid(1);
    box.setInformativeText(CountdownText(base, *left));
    QObject::connect(timer, &QTimer::timeout, &box, [&box, left, base] {
        // With 3 seconds, the box first shows 3. The ticks then show 2 and 1, and the third tick
        // brings the counter to 0 and calls done(Cancel). done(Cancel) clicks no button, so
        // showBox returns request.safeAnswer.
        if (--*left > 0)
            box.setInformativeText(CountdownText(base, *left));
        else
            box.done(QMessageBox::Cancel);
    });
    timer->start(1000);
}

// QToolTip is one shared hint: a second balloon replaces the first.
void showBalloon(const MessageBoxRequest &request)
{
    // The text is HTML-escaped before the line breaks become "<br>", so only the inserted tags act
    // as markup. The caption is shown in bold above it.
    const QString html = QStringLiteral("<b>%1</b><br>%2")
                                 .arg(request.caption.toHtmlEscaped(),
                                      displayText(request.text)
                                              .toHtmlEscaped()
                                              .replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    QToolTip::showText(request.point, html, nullptr, QRect(), kBalloonMilliseconds);
}

} // namespace

int WidgetMessagePresenter::showBox(const MessageBoxRequest &request)
{
    // The box starts without standard buttons; the buttons added below are the only ones it has.
    // Its parent is whatever window is active at the moment.
    QMessageBox box(iconOf(request.kind),
                    request.caption,
                    displayText(request.text),
                    QMessageBox::NoButton,
                    QApplication::activeWindow());
    // The Yes button is kept so that the clicked button can be compared with it after exec
    // returns.
    QPushButton *yes = nullptr;
    if (request.kind == MessageKind::Confirmation) {
        yes = addTouchButton(box, "Ja", QMessageBox::YesRole);
        QPushButton *no = addTouchButton(box, "Nej", QMessageBox::NoRole);
        // Enter answers Yes. Escape clicks the No button, so a confirmation dismissed with Escape
        // returns mrNo rather than the safe answer.
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
    } else {
        box.setDefaultButton(addTouchButton(box, "Ok", QMessageBox::AcceptRole));
    }
    // A time-out of zero or below means no countdown, and the box waits for a click.
    if (request.timeoutSeconds > 0)
        startCountdown(box, request.timeoutSeconds);
    // The list holds a QPointer, so an entry for a box that has already been destroyed reads as
    // null in dismissAll. The entry is removed again as soon as exec returns.
    m_open.append(&box);
    box.exec();
    m_open.removeAll(&box);
    // No button was clicked when the countdown or dismissAll ended the box with done(Cancel).
    if (!box.clickedButton())
        return request.safeAnswer; // closed by itself, or dismissed
    if (request.kind == MessageKind::Confirmation)
        return box.clickedButton() == yes ? mrYes : mrNo;
    return mrOk;
}

int WidgetMessagePresenter::present(const MessageBoxRequest &request)
{
    if (request.kind == MessageKind::Balloon) {
        showBalloon(request);
        return mrNone;
    }
    return showBox(request);
}

void WidgetMessagePresenter::dismissAll()
{
    // The loop runs over a copy because showBox removes entries from m_open when each box's exec
    // returns.
    const auto open = m_open;
    for (const QPointer<QMessageBox> &box : open) {
        if (box)
            box->done(QMessageBox::Cancel);
    }
}

void WidgetMessagePresenter::install()
{
    // A function-local static, so repeated calls register the same object, which lives until the
    // program ends.
    static WidgetMessagePresenter presenter;
    setMessagePresenter(&presenter);
}
