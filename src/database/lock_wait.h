#pragma once

#include <QString>

// Whether a database's message says that a statement waited for a lock another program held
// (or for the server) longer than the kiosk's limits allow: the database is busy now, not
// refusing what was asked. SQLite, PostgreSQL and SQL Server say so each in their own words.
bool IsLockWaitError(const QString &message);
