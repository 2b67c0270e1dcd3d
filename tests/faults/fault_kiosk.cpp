// nuvo-fault-kiosk: the kiosk's main window in a process of its own, for the tests that kill it
// or take its database away in the middle of a patient's action. It starts as the kiosk does
// (data link file, registry hives and serial ports from the environment, offscreen), at the time
// of day given as its one argument (hh:mm:ss, today), and prints "ready". Then it reads one
// command a line and taps the keypad as a patient would:
//   checkin <digits>       the digits and "Ok"
//   book <code> <row>      the code and "Ok", the row of the list, "Välj bokning"
// After each it prints the message box as "answer <text>" (line breaks as " | "), each message
// box shown meanwhile as "box <text>", and "done". A time card shown on the screen instead of
// printed is noted as a box "time card on the screen" and closed with its "Ok", as the patient
// would.
#include "controls/ds_fancy_button.h"
#include "core/clock.h"
#include "core/messages.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/main_window.h"
#include "kiosk/time_card_screen.h"
#include "support/fixed_clock.h"

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

namespace {

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'))
            .replace(QLatin1Char('\n'), QStringLiteral(" | "));
}

void tap(KeypadFlow &keypad, size_t position)
{
    QWidget *fancy = keypad.fancyKeys()[position];
    QWidget *key = fancy->isVisibleTo(fancy->parentWidget()) ? fancy : keypad.plainKeys()[position];
    QTest::mouseClick(key, Qt::LeftButton, {}, key->rect().center());
}

void keyIn(KeypadFlow &keypad, const QString &digits)
{
    keypad.setEntry(QString());
    for (const QChar digit : digits)
        tap(keypad, digit == QLatin1Char('0') ? 10 : size_t(digit.digitValue() - 1));
    tap(keypad, 11);
}

class Patient
{
public:
    Patient(TForm1 &form, MessageRecorder &boxes)
        : m_form(form)
        , m_boxes(boxes)
    {}

    void run(const QStringList &command)
    {
        m_boxes.clear();
        if (command.value(0) == QLatin1String("checkin") && command.size() == 2)
            keyIn(*m_form.keypad, command[1]);
        else if (command.value(0) == QLatin1String("book") && command.size() == 3)
            book(command[1], command[2].toInt());
        QTextStream out(stdout);
        out << "answer " << oneLine(m_form.messageBox->toPlainText()) << Qt::endl;
        for (const MessageBoxRequest &box : m_boxes.boxes())
            out << "box " << oneLine(box.text) << Qt::endl;
        if (m_form.frontScreen() == m_form.timeCardScreen) {
            out << "box time card on the screen" << Qt::endl;
            QWidget *ok = m_form.timeCardScreen->findChild<QWidget *>(QStringLiteral("TimeCardOk"));
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        }
        out << "done" << Qt::endl;
    }

private:
    void book(const QString &code, int row)
    {
        keyIn(*m_form.keypad, code);
        if (m_form.frontScreen() != m_form.bookingScreen || row >= m_form.prelBokList->count())
            return;
        QListWidget *list = m_form.prelBokList;
        QTest::mouseClick(list->viewport(),
                          Qt::LeftButton,
                          {},
                          list->visualItemRect(list->item(row)).center());
        QTest::mouseClick(
                m_form.DsFancyButton1, Qt::LeftButton, {}, m_form.DsFancyButton1->rect().center());
    }

    TForm1 &m_form;
    MessageRecorder &m_boxes;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QTime at = QTime::fromString(app.arguments().value(1), QStringLiteral("hh:mm:ss"));
    if (!at.isValid())
        return 2;
    FixedClock clock(QDateTime(QDate::currentDate(), at));
    ScopedClock scoped(clock);
    MessageRecorder boxes;
    TForm1 form;
    if (!form.FormCreate()) {
        QTextStream(stdout) << "start-up failed: " << oneLine(boxes.lastText()) << Qt::endl;
        return 1;
    }
    form.show();
    QTextStream(stdout) << "ready" << Qt::endl;

    Patient patient(form, boxes);
    QByteArray pending;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, got);
        commands.setEnabled(false);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            patient.run(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        }
        commands.setEnabled(true);
    });
    return app.exec();
}
