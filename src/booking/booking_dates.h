#pragma once

#include <QDate>
#include <QString>

// How booking texts name a day: the translated weekday ("Måndag" to "Söndag") and the long date
// of the workstation's regional settings ("den 27 augusti 2012" in Swedish).
QString WeekdayName(const QDate &date);
QString LongDateFormat();
QString LongDateText(const QDate &date);
