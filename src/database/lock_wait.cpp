#include "database/lock_wait.h"

#include <iterator>

bool IsLockWaitError(const QString &message)
{
    static const QString kWords[] = {
            QStringLiteral("database is locked"),       // SQLite: the busy time-out ran out
            QStringLiteral("database table is locked"), // SQLite: a table of a shared cache
            QStringLiteral("lock timeout"),             // PostgreSQL: lock_timeout
            QStringLiteral("statement timeout"),        // PostgreSQL: statement_timeout
            QStringLiteral("lock request time out"),    // SQL Server: SET LOCK_TIMEOUT
            QStringLiteral("query timeout expired"),    // SQL Server through ODBC
    };
    for (const QString &words : kWords) {
        if (message.contains(words, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
