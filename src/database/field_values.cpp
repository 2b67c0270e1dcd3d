/*
 * Compares and converts field values for Locate. matches picks the comparison from the values'
 * types: numbers as doubles, date-times through toDateTime, anything else as text, with
 * LocateOptions choosing the case rule and prefix matching.
 */
#include "database/field_values.h"

#include <QDate>

namespace FieldValues {

QDateTime toDateTime(const QVariant &value)
{
    if (value.isNull())
        return QDateTime();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay();
    const QString text = value.toString().trimmed();
    // Qt's ISO forms are tried first, with and without milliseconds. Then come the database forms
    // with a space between date and time, longest first, and finally a date alone at the start of
    // its day.
    for (Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
        QDateTime parsed = QDateTime::fromString(text, format);
        if (parsed.isValid())
            return parsed;
    }
    for (const char *format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
        QDateTime parsed = QDateTime::fromString(text, QLatin1String(format));
        if (parsed.isValid())
            return parsed;
    }
    return QDateTime();
}

bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    // Bool counts as a number, so true matches 1 and false matches 0.
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool matches(const QVariant &field, const QVariant &wanted, LocateOptions options)
{
    // A null wanted value matches only a null field, and a null field matches nothing else.
    if (wanted.isNull())
        return field.isNull();
    if (field.isNull())
        return false;
    // Both sides become doubles, so an Int 3 matches a Double 3.0 or a LongLong 3.
    if (isNumber(field) && isNumber(wanted))
        return field.toDouble() == wanted.toDouble();
    // A QDateTime on either side sends both values through toDateTime, so a QDateTime field can
    // match its text in ISO or database form.
    if (field.metaType().id() == QMetaType::QDateTime
        || wanted.metaType().id() == QMetaType::QDateTime)
        return toDateTime(field) == toDateTime(wanted);
    const Qt::CaseSensitivity cs = options.testFlag(LocateOption::CaseInsensitive)
                                           ? Qt::CaseInsensitive
                                           : Qt::CaseSensitive;
    const QString have = field.toString();
    const QString want = wanted.toString();
    // With PartialKey the wanted text is a prefix: for example the field "Anders" matches "And".
    if (options.testFlag(LocateOption::PartialKey))
        return have.startsWith(want, cs);
    return have.compare(want, cs) == 0;
}

} // namespace FieldValues
