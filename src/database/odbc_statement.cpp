/*
 * Gets the ODBC statement handle out of a prepared QSqlQuery's result and sets
 * SQL_ATTR_QUERY_TIMEOUT on it. It returns false at the first step that yields no usable handle,
 * and otherwise returns the driver's verdict.
 */
#include "database/odbc_statement.h"

#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

bool SetOdbcQueryTimeout(const QSqlQuery &prepared, int seconds)
{
    const QSqlResult *result = prepared.result();
    if (!result)
        return false;
    // The ODBC driver hands out its statement handle as a plain SQLHANDLE.
    const QVariant handle = result->handle();
    // The handle's type is checked, so a statement of another driver is refused without being
    // read.
    if (!handle.isValid() || handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        return false;
    SQLHANDLE statement = *static_cast<const SQLHANDLE *>(handle.constData());
    if (!statement)
        return false;
    const SQLRETURN r = SQLSetStmtAttr(
            statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(seconds)), 0);
    return SQL_SUCCEEDED(r);
}
