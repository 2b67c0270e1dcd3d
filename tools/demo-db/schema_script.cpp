#include "demo-db/schema_script.h"

#include "booking/tables.h"
#include "suite/suite_error.h"
#include "suite/vx_ado_query.h"

#include <QFile>
#include <QRegularExpression>

namespace demo {

namespace {

QString schemaResource(SqlDialect dialect)
{
    switch (dialect) {
    case SqlDialect::SQLite:
        return QStringLiteral(":/schema/sqlite.sql");
    case SqlDialect::PostgreSQL:
        return QStringLiteral(":/schema/postgresql.sql");
    case SqlDialect::SqlServer:
        return QStringLiteral(":/schema/sqlserver.sql");
    case SqlDialect::Odbc:
        break;
    }
    throw SuiteError(QStringLiteral("No table definitions for a plain ODBC data source"));
}

} // namespace

QStringList SchemaStatements(SqlDialect dialect)
{
    QFile file(schemaResource(dialect));
    if (!file.open(QIODevice::ReadOnly))
        throw SuiteError(QStringLiteral("Cannot read %1").arg(file.fileName()));
    QStringList statements;
    QString current;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("--")) || trimmed.isEmpty())
            continue;
        current += line + QLatin1Char('\n');
        if (trimmed.endsWith(QLatin1Char(';'))) {
            current = current.trimmed();
            current.chop(1);
            statements.append(current);
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

void CreateAppointmentBookTables(SqlConnection &connection, SqlDialect dialect)
{
    for (const QString &statement : SchemaStatements(dialect))
        ExecStatement(&connection, statement);
}

void DropAppointmentBookTables(SqlConnection &connection)
{
    for (const TableDefinition &table : AppointmentBookTables()) {
        if (TableExists(&connection, table.name))
            ExecStatement(&connection, QStringLiteral("DROP TABLE ") + table.name);
    }
}

bool AnyAppointmentBookTableExists(SqlConnection &connection)
{
    for (const TableDefinition &table : AppointmentBookTables()) {
        if (TableExists(&connection, table.name))
            return true;
    }
    return false;
}

QString PostgresConnectionString(const QString &conninfo)
{
    QString host = QStringLiteral("127.0.0.1");
    QString port;
    QString database;
    QString user;
    QString password;
    static const QRegularExpression pair(
            QStringLiteral("(\\w+)\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S*)"));
    for (const QRegularExpressionMatch &match : pair.globalMatch(conninfo)) {
        QString value = match.captured(2);
        if (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))
            && value.size() >= 2)
            value = value.mid(1, value.size() - 2)
                            .replace(QLatin1String("\\'"), QLatin1String("'"));
        const QString key = match.captured(1).toLower();
        if (key == QLatin1String("host") || key == QLatin1String("hostaddr"))
            host = value;
        else if (key == QLatin1String("port"))
            port = value;
        else if (key == QLatin1String("dbname"))
            database = value;
        else if (key == QLatin1String("user"))
            user = value;
        else if (key == QLatin1String("password"))
            password = value;
    }
    QString connection = QStringLiteral("Provider=PostgreSQL");
    if (!password.isEmpty())
        connection += QStringLiteral(";Password=") + password;
    connection += QStringLiteral(";Persist Security Info=True");
    if (!user.isEmpty())
        connection += QStringLiteral(";User ID=") + user;
    connection += QStringLiteral(";Initial Catalog=") + database;
    connection += QStringLiteral(";Data Source=") + host
                  + (port.isEmpty() ? QString() : QLatin1Char(':') + port);
    return connection;
}

} // namespace demo
