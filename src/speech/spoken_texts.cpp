#include "speech/spoken_texts.h"

#include "core/translation.h"

#include <QRegularExpression>

QString SpokenDigits(const QString &entry)
{
    QStringList digits;
    for (const QChar c : entry)
        digits.append(QString(c));
    return digits.join(QLatin1Char(' '));
}

QString SpokenSeconds(int seconds)
{
    const QString unit = seconds == 1 ? Translate(QStringLiteral(" sekund"))
                                      : Translate(QStringLiteral(" sekunder"));
    return QString::number(seconds) + unit;
}

QString WithoutPatientName(const QString &message)
{
    // The greeting with a name is "Hejsan " + first name + "!" on the first line.
    const QString greeting = Translate(QStringLiteral("Hejsan "));
    const QString nameless = Translate(QStringLiteral("Hejsan!"));
    // The check-in's answers end their lines with "\r" as stored; the screen shows "\n".
    const qsizetype lineEnd = message.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    const QString firstLine = message.left(lineEnd < 0 ? message.size() : lineEnd);
    if (greeting.trimmed().isEmpty() || !firstLine.startsWith(greeting) || firstLine == nameless)
        return message;
    return lineEnd < 0 ? nameless : nameless + message.mid(lineEnd);
}

QStringList SpokenListItems(const QStringList &items)
{
    QStringList spoken;
    for (qsizetype i = 0; i < items.size(); ++i)
        spoken.append(QString::number(i + 1) + QStringLiteral(": ") + items.at(i));
    return spoken;
}

QString SpeakableText(const QString &shown)
{
    QString text = shown;
    // A line ends a sentence for the listener too.
    text.replace(QRegularExpression(QStringLiteral("\\s*[\\r\\n\\x{2029}\\x{2028}]+\\s*")),
                 QStringLiteral(". "));
    text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    text.replace(QRegularExpression(QStringLiteral("([.!?,:])\\. ")), QStringLiteral("\\1 "));
    return text.trimmed();
}
