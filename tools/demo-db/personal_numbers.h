#pragma once

#include <QDate>
#include <QString>

namespace demo {

// The check digit of a Swedish personal identity number over its ten digits YYMMDDNNN (the
// century is not part of it): Luhn with weights 2, 1, 2, ...
int PersonalNumberCheckDigit(const QString &nineDigits);

// "YYYYMMDD-NNNN" for a birth date and a three-digit birth number; the fourth digit checks.
QString PersonalNumber(const QDate &birthDate, int birthNumber);
// The same in the short form "YYMMDD-NNNN".
QString ShortPersonalNumber(const QDate &birthDate, int birthNumber);

// Whether the last digit of either form checks out.
bool HasValidCheckDigit(const QString &personalNumber);

} // namespace demo
