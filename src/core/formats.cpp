/*
 * Keeps one process-wide set of formats and renders dates and times with the suite's own pattern
 * letters rather than Qt's. SetProcessFormats resets the formats and makes Swedish the default
 * QLocale. FormatDateTime reads the date separator from that shared state, so a changed separator
 * shows in every later call. FormatShortDate sends a plain date through FormatDateTime with the
 * stored short-date pattern.
 */
#include "core/formats.h"

#include <QLocale>

namespace {

// The shared formats that FormatDateTime reads and CurrentProcessFormats returns; only
// SetProcessFormats writes them.
ProcessFormats g_formats;

// The match ignores case, so "YYYY" and "yyyy" both count as the year.
bool startsWith(const QString &pattern, qsizetype at, QLatin1StringView token)
{
    return QStringView(pattern).sliced(at).startsWith(token, Qt::CaseInsensitive);
}

QString twoDigits(int value)
{
    // Pads to a width of two: 7 gives "07". Values with three or more digits are not cut.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

void SetProcessFormats()
{
    g_formats = ProcessFormats{};
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
}

const ProcessFormats &CurrentProcessFormats()
{
    return g_formats;
}

QString FormatDateTime(const QString &pattern, const QDateTime &when)
{
    QString out;
    // Set after "hh" so that the next "mm" means minutes rather than month, and cleared once the
    // minutes are written. "hh:mm" gives hours then minutes, while "mm" alone gives the month.
    bool afterHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        // Quoted text is copied without its quotes, and each quote is closed by its own kind. An
        // unclosed quote takes the rest of the pattern and ends the loop.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = pattern.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? pattern.size() : close;
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (startsWith(pattern, i, QLatin1StringView("yyyy"))) {
            // Pads the year to four digits: year 987 gives "0987".
            out += QString::number(when.date().year()).rightJustified(4, QLatin1Char('0'));
            i += 4;
        } else if (startsWith(pattern, i, QLatin1StringView("hh"))) {
            out += twoDigits(when.time().hour());
            afterHour = true;
            i += 2;
        } else if (startsWith(pattern, i, QLatin1StringView("nn"))
                   || (afterHour && startsWith(pattern, i, QLatin1StringView("mm")))) {
            out += twoDigits(when.time().minute());
            afterHour = false;
            i += 2;
        } else if (startsWith(pattern, i, QLatin1StringView("mm"))) {
            out += twoDigits(when.date().month());
            i += 2;
        } else if (startsWith(pattern, i, QLatin1StringView("dd"))) {
            out += twoDigits(when.date().day());
            i += 2;
        } else if (startsWith(pattern, i, QLatin1StringView("ss"))) {
            out += twoDigits(when.time().second());
            i += 2;
        } else if (c == QLatin1Char('/')) {
            // A slash becomes the stored separator, so "dd/mm" gives the day, "-", then the month
            // with the default formats.
            out += g_formats.dateSeparator;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString FormatShortDate(const QDate &date)
{
    // Only the date's own fields are written: a time in UTC spares the local-time conversion.
    return FormatDateTime(g_formats.shortDateFormat, QDateTime(date, QTime(0, 0), Qt::UTC));
}
