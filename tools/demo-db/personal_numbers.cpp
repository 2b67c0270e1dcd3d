/*
 * Builds and checks Swedish personal identity numbers. A nine-digit base of the birth date as
 * YYMMDD and a three-digit birth number gets a Luhn check digit, and the long and short forms
 * share the same last four characters.
 */
#include "demo-db/personal_numbers.h"

namespace demo {

int PersonalNumberCheckDigit(const QString &nineDigits)
{
    int sum = 0;
    for (int i = 0; i < nineDigits.size(); ++i) {
        // Even positions are doubled and the digits of each product are added, e.g. 7 doubled is
        // 14, which counts 1 + 4 = 5.
        int product = nineDigits.at(i).digitValue() * (i % 2 == 0 ? 2 : 1);
        sum += product / 10 + product % 10;
    }
    // Gives the digit that brings the sum to a multiple of ten: a sum of 47 gives 3, and a sum of
    // 50 gives 0 rather than 10.
    return (10 - sum % 10) % 10;
}

namespace {
QString birthNumberText(const QDate &birthDate, int birthNumber)
{
    const QString nine = birthDate.toString(QStringLiteral("yyMMdd"))
                         + QString::asprintf("%03d", birthNumber % 1000);
    return nine.right(3) + QString::number(PersonalNumberCheckDigit(nine));
}
} // namespace

QString PersonalNumber(const QDate &birthDate, int birthNumber)
{
    return birthDate.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-')
           + birthNumberText(birthDate, birthNumber);
}

QString ShortPersonalNumber(const QDate &birthDate, int birthNumber)
{
    return birthDate.toString(QStringLiteral("yyMMdd")) + QLatin1Char('-')
           + birthNumberText(birthDate, birthNumber);
}

bool HasValidCheckDigit(const QString &personalNumber)
{
    QString digits = personalNumber;
    digits.remove(QLatin1Char('-'));
    // A 12-digit form loses its century, so both forms are checked over the same ten digits.
    if (digits.size() == 12)
        digits = digits.mid(2);
    if (digits.size() != 10)
        return false;
    for (const QChar c : digits) {
        if (!c.isDigit())
            return false;
    }
    return PersonalNumberCheckDigit(digits.left(9)) == digits.at(9).digitValue();
}

} // namespace demo
