#include "kiosk/time_card_screen.h"

#include "suite/translation.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kTimePointSize = 36;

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

TimeCardScreen::TimeCardScreen(const TimeCardContents &contents, QWidget *parent)
    : QDialog(parent)
    , m_message(new QLabel(this))
    , m_time(new QLabel(this))
    , m_card(new QPlainTextEdit(this))
    , m_closeTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("TimeCardScreen"));
    setWindowTitle(Translate(QStringLiteral("Tidkort")));
    setModal(true);

    m_message->setObjectName(QStringLiteral("TimeCardMessage"));
    m_message->setWordWrap(true);
    m_message->setText(Translate(QStringLiteral("Det gick inte att skriva ut tidkort!"))
                       + QLatin1Char('\n')
                       + Translate(QStringLiteral(
                               "Skriv upp din tid och be receptionen om ett utskrivet tidkort.")));

    m_time->setObjectName(QStringLiteral("TimeCardTime"));
    m_time->setWordWrap(true);
    m_time->setAlignment(Qt::AlignCenter);
    m_time->setText(contents.bookingTime);
    QFont large = m_time->font();
    large.setPointSize(kTimePointSize);
    large.setBold(true);
    m_time->setFont(large);

    m_card->setObjectName(QStringLiteral("TimeCardText"));
    m_card->setReadOnly(true);
    m_card->setFocusPolicy(Qt::NoFocus);
    m_card->setPlainText(visibleCard(contents));

    auto *ok = new QPushButton(Translate(QStringLiteral("Ok")), this);
    ok->setObjectName(QStringLiteral("TimeCardOk"));
    ok->setMinimumHeight(60);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_time);
    layout->addWidget(m_card, 1);
    layout->addWidget(ok);

    m_closeTimer->setSingleShot(true);
    m_closeTimer->setInterval(kShownSeconds * 1000);
    connect(m_closeTimer, &QTimer::timeout, this, &QDialog::reject);
    m_closeTimer->start();
    resize(640, 520);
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
