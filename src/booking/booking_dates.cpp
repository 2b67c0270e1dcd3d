#include "booking/booking_dates.h"

#include "core/translation.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>

QString WeekdayName(const QDate &date)
{
    static const std::array<const char16_t *, 7> names{
            u"Måndag", u"Tisdag", u"Onsdag", u"Torsdag", u"Fredag", u"Lördag", u"Söndag"};
    const int day = date.isValid() ? date.dayOfWeek() : 1;
    return Translate(QString::fromUtf16(names.at(day - 1)));
}

// The workstation's long date format: $VX_LONG_DATE_FORMAT (a Qt date format) when set;
// Swedish regional settings' own "den 27 augusti 2012"; else the locale's long format without
// its weekday, which the card names itself.
QString LongDateFormat()
{
    const QString configured = qEnvironmentVariable("VX_LONG_DATE_FORMAT");
    if (!configured.isEmpty())
        return configured;
    const QLocale locale;
    if (locale.language() == QLocale::Swedish)
        return QStringLiteral("'den 'd MMMM yyyy");
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*"));
    return locale.dateFormat(QLocale::LongFormat).remove(weekday).trimmed();
}

QString LongDateText(const QDate &date)
{
    return QLocale().toString(date, LongDateFormat());
}
