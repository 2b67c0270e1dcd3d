#pragma once

#include "database/vx_ado_query.h"

#include <QDateTime>
#include <QVariant>

// A field's value as the query component compares and converts it.
namespace FieldValues {

// A date-time read from a QDateTime, a QDate or its text in ISO or database form; invalid else.
QDateTime toDateTime(const QVariant &value);
bool isNumber(const QVariant &value);
// Whether a field's value is the one a Locate asks for.
bool matches(const QVariant &field, const QVariant &wanted, LocateOptions options);

} // namespace FieldValues
