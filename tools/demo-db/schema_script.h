#pragma once

#include "database/sql_connection.h"

#include <QString>
#include <QStringList>

// The appointment-book table definitions of schema/, one file per SQL dialect.
namespace demo {

// The statements of the dialect's file, in order.
QStringList SchemaStatements(SqlDialect dialect);

// The statements of the dialect's script that lets a search by personal number use an index
// (a table of the keyable pieces of every PERSONNR and the triggers that keep it). SQLite and
// PostgreSQL have one.
QStringList PersonnrSearchStatements(SqlDialect dialect);

enum class PersonnrSearch { Indexed, Unindexed };

// Creates every table and index on the connection, by default with the indexed search by
// personal number. Throws SuiteError.
void CreateAppointmentBookTables(SqlConnection &connection,
                                 SqlDialect dialect,
                                 PersonnrSearch search = PersonnrSearch::Indexed);

// Runs the dialect's search script: fills the table from KUNDER, then keeps it. Throws
// SuiteError.
void CreatePersonnrSearch(SqlConnection &connection, SqlDialect dialect);

// Drops the search's table, view and triggers where they exist. Throws SuiteError.
void DropPersonnrSearch(SqlConnection &connection);

// Drops those of the tables that exist. Throws SuiteError.
void DropAppointmentBookTables(SqlConnection &connection);

// Whether any of the tables exists already.
bool AnyAppointmentBookTableExists(SqlConnection &connection);

// An ADO connection string for a PostgreSQL server given as "host=... port=... dbname=...
// user=... password=..." (libpq's key=value form).
QString PostgresConnectionString(const QString &conninfo);

} // namespace demo
