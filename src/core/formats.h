#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The process-wide formats the kiosk sets at start-up and whenever its window becomes active:
// decimal separator ",", date separator "-", short date "yyyy-mm-dd".
struct ProcessFormats
{
    QChar decimalSeparator = QLatin1Char(',');
    QChar dateSeparator = QLatin1Char('-');
    QString shortDateFormat = QStringLiteral("yyyy-mm-dd");
};

void SetProcessFormats();
const ProcessFormats &CurrentProcessFormats();

// Formats with a date-time pattern of the suite: "hh" hours, "nn" or "mm" after "hh" minutes,
// "ss" seconds, "yyyy", "mm", "dd" for the date, "/" the date separator, and text between
// double quotes taken literally.
QString FormatDateTime(const QString &pattern, const QDateTime &when);
QString FormatShortDate(const QDate &date);
