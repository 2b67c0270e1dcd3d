#pragma once

class QSqlQuery;

// Sets the ODBC query time-out of a prepared statement of the ODBC driver, so that the driver
// cancels it after that many seconds. False when the statement is not an ODBC one or the
// driver refuses the time-out.
bool SetOdbcQueryTimeout(const QSqlQuery &prepared, int seconds);
