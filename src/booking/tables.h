#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class SqlConnection;

// The appointment-book tables the kiosk reads and writes, with the columns it uses. The tables
// belong to the database's owner: the kiosk creates none of them.
struct TableDefinition
{
    QString name;
    QStringList columns;         // always there
    QStringList optionalColumns; // read when present
};

const QList<TableDefinition> &AppointmentBookTables();
// nullptr for a table the kiosk does not use.
const TableDefinition *FindTableDefinition(const QString &name);

// Whether the table exists: a statement over it that returns no rows is opened and closed.
// Run it outside a transaction: a failed statement spoils an open one on some servers.
bool TableExists(SqlConnection *connection, const QString &table);

// Whether the result of a statement over the table has the column (a probe like TableExists).
bool TableHasColumn(SqlConnection *connection, const QString &table, const QString &column);
