#pragma once

#include "database/vx_ado_query.h"

#include <memory>

class SqlConnection;

// The suite's default query object: created by the start-up on the kiosk's first connection;
// OpenQuery borrows its connection and the tools module's settings reader runs on it.
TVXAdoQuery *CreateDefaultQuery(SqlConnection *connection);
void FreeDefaultQuery();
// nullptr until the start-up created it.
TVXAdoQuery *DefaultQuery();

// Opens an ad-hoc query on the default query's connection, beginning a transaction there when
// none is open (the caller decides about it). Read-only unless editable. On failure the error
// box shows the statement and the database's message, and the result is empty.
std::unique_ptr<TVXAdoQuery> OpenQuery(const QString &sql, bool editable);

namespace VeltrixTools {

// The tools module's settings reader: the integer setting (section, key) of FIELDCOUNTERS read
// through the default query, keys compared without regard to case; -1 when it is missing, when
// either key is blank (no query is run then) or when the read fails (reported as a notice).
int GetFieldCounter(const QString &section, const QString &key);

} // namespace VeltrixTools
