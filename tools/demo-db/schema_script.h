#pragma once

#include "suite/sql_connection.h"

#include <QString>
#include <QStringList>

// The appointment-book table definitions of schema/, one file per SQL dialect.
namespace demo {

// The statements of the dialect's file, in order.
QStringList SchemaStatements(SqlDialect dialect);

// Creates every table and index on the connection. Throws SuiteError.
void CreateAppointmentBookTables(SqlConnection &connection, SqlDialect dialect);

// Drops those of the tables that exist. Throws SuiteError.
void DropAppointmentBookTables(SqlConnection &connection);

// Whether any of the tables exists already.
bool AnyAppointmentBookTableExists(SqlConnection &connection);

// An ADO connection string for a PostgreSQL server given as "host=... port=... dbname=...
// user=... password=..." (libpq's key=value form).
QString PostgresConnectionString(const QString &conninfo);

} // namespace demo
