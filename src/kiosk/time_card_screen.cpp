/*
 * Shows a time card on the screen when it could not be printed. The page holds a wrapped apology
 * message, the booking time in large bold type, the card text read-only and stretched to fill the
 * space, and an Ok button. showContents fills all three from TimeCardContents, clear empties them,
 * and the getters read back what is shown.
 */
#include "kiosk/time_card_screen.h"

#include "core/translation.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTimePointSize = 36;
// Read from a step away, as the rest of the patient's screen.
constexpr int kMessagePointSize = 20;
// The card text is smaller than the message because it can run to several lines in the stretched
// area.
constexpr int kCardPointSize = 16;
constexpr int kOkHeight = 64;

void setPointSize(QWidget *widget, int points)
{
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}

// The card's own text is used when it has any non-blank character. Otherwise the name, book owner
// and booking time are joined one per line, with blank ones left out. Example: name "A", owner "
// ", time "10:30" gives "A\n10:30".
QString visibleCard(const TimeCardContents &contents)
{
    if (!contents.cardText.trimmed().isEmpty())
        return contents.cardText;
    QStringList lines;
    for (const QString &line : {contents.patientName, contents.bookOwner, contents.bookingTime}) {
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TimeCardScreen::TimeCardScreen(QWidget *parent)
    : QFrame(parent)
    , m_message(new QLabel(this))
    , m_time(new QLabel(this))
    , m_card(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("TimeCardScreen"));

    m_message->setObjectName(QStringLiteral("TimeCardMessage"));
    m_message->setWordWrap(true);
    setPointSize(m_message, kMessagePointSize);

    m_time->setObjectName(QStringLiteral("TimeCardTime"));
    m_time->setWordWrap(true);
    m_time->setAlignment(Qt::AlignCenter);
    QFont large = m_time->font();
    large.setPointSize(kTimePointSize);
    large.setBold(true);
    m_time->setFont(large);

    m_card->setObjectName(QStringLiteral("TimeCardText"));
    m_card->setReadOnly(true);
    // NoFocus keeps the read-only card and the button from taking keyboard focus from the window.
    m_card->setFocusPolicy(Qt::NoFocus);
    setPointSize(m_card, kCardPointSize);

    auto *ok = new QPushButton(Translate(QStringLiteral("Ok")), this);
    ok->setObjectName(QStringLiteral("TimeCardOk"));
    ok->setMinimumHeight(kOkHeight);
    ok->setFocusPolicy(Qt::NoFocus);
    setPointSize(ok, kMessagePointSize);
    // Ok does not clear the page itself; it only emits closeRequested.
    connect(ok, &QPushButton::clicked, this, &TimeCardScreen::closeRequested);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_time);
    // Stretch factor 1 gives the card all spare height; the other rows keep their natural size.
    layout->addWidget(m_card, 1);
    layout->addWidget(ok);
}

void TimeCardScreen::showContents(const TimeCardContents &contents)
{
    m_message->setText(Translate(QStringLiteral("Det gick inte att skriva ut tidkort!"))
                       + QLatin1Char('\n')
                       + Translate(QStringLiteral(
                               "Skriv upp din tid och be receptionen om ett utskrivet tidkort.")));
    // The large time shows bookingTime as given, even when the card text repeats it.
    m_time->setText(contents.bookingTime);
    m_card->setPlainText(visibleCard(contents));
}

void TimeCardScreen::clear()
{
    m_message->clear();
    m_time->clear();
    m_card->clear();
}

QString TimeCardScreen::messageText() const
{
    return m_message->text();
}

QString TimeCardScreen::bookingTimeText() const
{
    return m_time->text();
}

QString TimeCardScreen::cardText() const
{
    return m_card->toPlainText();
}

int TimeCardScreen::bookingTimePointSize() const
{
    return m_time->font().pointSize();
}
