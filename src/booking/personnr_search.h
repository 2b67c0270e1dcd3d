#pragma once

#include "booking/named_queries.h"

#include <QString>

class SqlConnection;

// The search by personal number through PERSONNRNYCKLAR, the table of every keyable piece of
// each patient's PERSONNR (schema/*-personnr-search.sql). A number keyed at the kiosk (YYMMDD,
// YYMMDD-NNNN or YYYYMMDD-NNNN) is in a PERSONNR exactly when it is one of its pieces, so the
// statements below find the same rows as their plain LIKE over the whole of KUNDER, through an
// index. The LIKE stays in them: the pieces only narrow the rows it is tried on.
// The statements are NamedQuerySql::wwQuery16Indexed and Query2Indexed.
// The value of the statements' :nyckel for a keyed number.
inline QString PersonnrSearchKey(const QString &number)
{
    return number;
}

// Whether the database holds the table and the triggers that keep it. Run outside a
// transaction; a probe that fails answers no.
bool PersonnrSearchIndexed(SqlConnection *connection);

// Points the check-in's two patient searches at the pieces when the database has them;
// otherwise leaves the plain ones and says once in the log that each search reads every
// patient. Returns whether the index is used.
bool UsePersonnrSearch(NamedQueries &queries, SqlConnection *database1);
