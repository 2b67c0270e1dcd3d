/*
 * Reads the per-dialect SQL scripts from Qt resources, splits them into statements line by line
 * and runs them in order on a connection. Creating the tables and building the personal-number
 * search are separate calls, so the search can be built after a bulk load. The file also drops the
 * tables and search objects where they exist, and turns a libpq conninfo string into an ADO
 * connection string.
 */
#include "demo-db/schema_script.h"

#include "booking/tables.h"
#include "core/suite_error.h"
#include "database/vx_ado_query.h"

#include <QFile>
#include <QRegularExpression>

namespace demo {

namespace {

// Every dialect without a script, including ODBC, falls through the switch to the throw.
QString dialectName(SqlDialect dialect)
{
    switch (dialect) {
    case SqlDialect::SQLite:
        return QStringLiteral("sqlite");
    case SqlDialect::PostgreSQL:
        return QStringLiteral("postgresql");
    case SqlDialect::SqlServer:
        return QStringLiteral("sqlserver");
    case SqlDialect::Odbc:
        break;
    }
    throw SuiteError(QStringLiteral("No table definitions for a plain ODBC data source"));
}

// A statement ends with the line that ends in ";", except inside a function body quoted with
// $$ and inside a trigger's BEGIN ... END, which end with the line "END;".
QStringList statementsOf(const QString &resource)
{
    // Statement ends are found line by line: a ";" in the middle of a line never ends a statement.
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw SuiteError(QStringLiteral("Cannot read %1").arg(file.fileName()));
    QStringList statements;
    QString current;
    bool inDollarQuote = false;
    bool inTriggerBody = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Comment and blank lines are skipped only between statements; inside a statement they are
        // kept as written.
        if (current.isEmpty() && (trimmed.startsWith(QLatin1String("--")) || trimmed.isEmpty()))
            continue;
        current += line + QLatin1Char('\n');
        // Only an odd number of $$ on a line flips the state, so a line such as `AS $$ SELECT 1
        // $$;` opens and closes on the same line and can end the statement.
        if (line.count(QLatin1String("$$")) % 2 == 1)
            inDollarQuote = !inDollarQuote;
        // A trigger body starts only at a line that is exactly BEGIN, and only in a statement that
        // starts with CREATE TRIGGER.
        if (trimmed.compare(QLatin1String("BEGIN"), Qt::CaseInsensitive) == 0
            && current.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive))
            inTriggerBody = true;
        const bool ends = inTriggerBody
                                  ? trimmed.compare(QLatin1String("END;"), Qt::CaseInsensitive) == 0
                                  : !inDollarQuote && trimmed.endsWith(QLatin1Char(';'));
        if (ends) {
            current = current.trimmed();
            // Drops the final ";" after trimming, so a trigger statement ends in "END".
            current.chop(1);
            statements.append(current);
            current.clear();
            inTriggerBody = false;
        }
    }
    // Text left after the last ";" still becomes a statement, whole and without chopping.
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

void execAll(SqlConnection &connection, const QStringList &statements)
{
    for (const QString &statement : statements)
        ExecStatement(&connection, statement);
}

} // namespace

QStringList SchemaStatements(SqlDialect dialect)
{
    return statementsOf(QStringLiteral(":/schema/%1.sql").arg(dialectName(dialect)));
}

QStringList PersonnrSearchStatements(SqlDialect dialect)
{
    return statementsOf(
            QStringLiteral(":/schema/%1-personnr-search.sql").arg(dialectName(dialect)));
}

void CreateAppointmentBookTables(SqlConnection &connection,
                                 SqlDialect dialect,
                                 PersonnrSearch search)
{
    execAll(connection, SchemaStatements(dialect));
    // Indexed builds the search at once; Unindexed leaves it to a later CreatePersonnrSearch call.
    if (search == PersonnrSearch::Indexed)
        CreatePersonnrSearch(connection, dialect);
}

void CreatePersonnrSearch(SqlConnection &connection, SqlDialect dialect)
{
    execAll(connection, PersonnrSearchStatements(dialect));
}

void DropPersonnrSearch(SqlConnection &connection)
{
    // The view reads KUNDER; the triggers go with their functions or with the table.
    ExecStatement(&connection, QStringLiteral("DROP VIEW IF EXISTS PERSONNRNYCKLAR_AV_KUNDER"));
    ExecStatement(&connection, QStringLiteral("DROP TABLE IF EXISTS PERSONNRNYCKLAR"));
    // On PostgreSQL the functions are dropped with CASCADE, which also removes the triggers that
    // use them. Other dialects drop each trigger by name, both the plain and the V2 names.
    if (connection.dialect() == SqlDialect::PostgreSQL) {
        for (const char *function : {"PERSONNRNYCKLAR_KUNDER_ANDRAD",
                                     "PERSONNRNYCKLAR_KUNDER_TOMD",
                                     "PERSONNRNYCKLAR_FORNYA"})
            ExecStatement(&connection,
                          QStringLiteral("DROP FUNCTION IF EXISTS %1 CASCADE")
                                  .arg(QLatin1String(function)));
    } else {
        for (const char *trigger : {"KUNDER_PERSONNRNYCKLAR_NY",
                                    "KUNDER_PERSONNRNYCKLAR_ANDRAD",
                                    "KUNDER_PERSONNRNYCKLAR_BORT",
                                    "KUNDER_PERSONNRNYCKLAR_V2_NY",
                                    "KUNDER_PERSONNRNYCKLAR_V2_ANDRAD",
                                    "KUNDER_PERSONNRNYCKLAR_V2_BORT"})
            ExecStatement(&connection,
                          QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    }
}

void DropAppointmentBookTables(SqlConnection &connection)
{
    // The search objects go first, before KUNDER and the other tables they read from.
    DropPersonnrSearch(connection);
    for (const TableDefinition &table : AppointmentBookTables()) {
        // Each table is checked first, so a partly created schema can be dropped too.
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
    // Matches key = value, where the value is either single-quoted with backslash escapes or a run
    // of non-space characters. For example `password='a b\'c'` yields a b'c.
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
    // "host=db port=5433 dbname=demo user=u" becomes "Provider=PostgreSQL;Persist Security
    // Info=True;User ID=u;Initial Catalog=demo;Data Source=db:5433". Unknown keys are ignored, and
    // an empty password or user is left out.
    QString connection = QStringLiteral("Provider=PostgreSQL");
    if (!password.isEmpty())
        connection += QStringLiteral(";Password=") + password;
    connection += QStringLiteral(";Persist Security Info=True");
    if (!user.isEmpty())
        connection += QStringLiteral(";User ID=") + user;
    // Initial Catalog is always written, even when no dbname was given.
    connection += QStringLiteral(";Initial Catalog=") + database;
    connection += QStringLiteral(";Data Source=") + host
                  + (port.isEmpty() ? QString() : QLatin1Char(':') + port);
    return connection;
}

} // namespace demo
