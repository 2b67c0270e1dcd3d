#pragma once

#include "booking/named_queries.h"

#include <QString>
#include <QStringView>
#include <QVariantMap>

class SqlConnection;

// A keyed number (YYMMDD, YYMMDD-NNNN or YYYYMMDD-NNNN) is compared with the part of a stored
// PERSONNR where a stored form puts it, never anywhere in it: the stored number without its
// dashes, plus signs and blanks is YYYYMMDDNNNN, YYMMDDNNNN, YYYYMMDD or YYMMDD, and YYMMDD is
// the date of birth of each. So 193509 does not find 19350919-3722 (the century and month),
// nor does 935091 (a piece across the month and day). The statements first find the keyed
// digits anywhere in the stored number (:personnr, cheap), then compare the stored number of
// each such length with a pattern of its own (:personnr12, :personnr10, :personnr8,
// :personnr6). PERSONNRNYCKLAR (schema/*-personnr-search.sql) holds the keyed forms that find
// each patient, so that the indexed statements (NamedQuerySql::wwQuery16Indexed, Query2Indexed)
// find the same patients through an index.

// Whether six keyed digits YYMMDD are a date of birth: a day of that month in some century, or
// the day plus 60 of a coordination number.
bool IsDateOfBirth(QStringView yymmdd);

// The statements' parameters for a keyed number: the five patterns and :nyckel.
QVariantMap PersonnrSearchParameters(const QString &number);
// Sets them on a statement of the check-in's patient search.
void SetPersonnrSearch(TVXAdoQuery &query, const QString &number);

// Whether the database holds the table and the triggers that keep it in its present form. Run
// outside a transaction; a probe that fails answers no.
bool PersonnrSearchIndexed(SqlConnection *connection);

// Points the check-in's two patient searches at the keys when the database has them; otherwise
// leaves the plain ones and says once in the log that each search reads every patient (and
// when the table is of an earlier form, to apply the script again). Returns whether the index
// is used.
bool UsePersonnrSearch(NamedQueries &queries, SqlConnection *database1);
