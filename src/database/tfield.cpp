/*
 * Reads and writes one column of a query's current row by its index. Every accessor fetches the
 * value through the dataset's value(), which gives a null variant when the dataset is closed or
 * has no current row, and then converts it. setValue hands the value back to the dataset, which
 * marks that column as changed.
 */
#include "database/vx_ado_query.h"

#include "database/field_values.h"

using FieldValues::toDateTime;

QString TField::FieldName() const
{
    return m_dataSet->m_record.fieldName(m_index);
}

QVariant TField::Value() const
{
    return m_dataSet->value(m_index);
}

bool TField::IsNull() const
{
    return Value().isNull();
}

QString TField::AsString() const
{
    const QVariant v = Value();
    if (v.isNull())
        return QString();
    // Byte arrays are decoded as UTF-8 text.
    if (v.metaType().id() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

int TField::AsInteger() const
{
    const QVariant v = Value();
    bool ok = false;
    const int number = v.toInt(&ok);
    if (ok)
        return number;
    // A text such as " 12.7 " fails toInt, but trimmed and read as a double it gives 12, because
    // int() cuts toward zero; any other text gives 0.
    const double real = v.toString().trimmed().toDouble(&ok);
    return ok ? int(real) : 0;
}

double TField::AsFloat() const
{
    return Value().toDouble();
}

QDateTime TField::AsDateTime() const
{
    return toDateTime(Value());
}

QDate TField::AsDate() const
{
    const QVariant v = Value();
    if (v.metaType().id() == QMetaType::QString) {
        // An ISO text carries its date as written, also before a zone: no time-zone work needed.
        const QString text = v.toString().trimmed();
        // The first ten characters are read as an ISO date only when the text is exactly that
        // long, or goes on with a "T" or a space before a time.
        if (text.size() == 10 || (text.size() > 10 && (text[10] == u'T' || text[10] == u' '))) {
            const QDate date = QDate::fromString(QStringView(text).left(10), Qt::ISODate);
            if (date.isValid())
                return date;
        }
    }
    return AsDateTime().date();
}

QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (v.metaType().id() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

void TField::setValue(const QVariant &value) const
{
    m_dataSet->setValue(m_index, value);
}
