#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class QSqlError;
class QSqlQuery;

// Which database the connection string leads to; the SQL the kiosk sends is the same for all.
enum class SqlDialect { SQLite, PostgreSQL, SqlServer, Odbc };

// What a Qt SQL driver needs to reach the database an ADO connection string names.
struct DriverConnection
{
    QString driver; // QSQLITE, QPSQL or QODBC
    SqlDialect dialect = SqlDialect::SQLite;
    QString databaseName; // the file, the database, or the whole ODBC connection string
    QString hostName;
    int port = -1;
    QString userName;
    QString password;
    QString connectOptions;
};

// The provider of the connection string picks the driver: SQLOLEDB*, SQLNCLI*, MSOLEDBSQL* reach
// SQL Server through ODBC (driver $VX_MSSQL_ODBC_DRIVER, default FreeTDS with TDS 7.4);
// MSDASQL* the ODBC data source or driver string it carries; SQLite the file of "Data Source";
// PostgreSQL the server of "Data Source" (host[:port]) and the database of "Initial Catalog".
// Throws SuiteError for a missing or unknown provider.
DriverConnection MapConnectionString(const QString &connectionString);

// One ODBC connection-string value, in braces when it would otherwise end the pair early.
QString OdbcValue(const QString &value);

// The message of a database error, as a person is shown it.
QString SqlErrorText(const QSqlError &error);

// How long a statement may wait on the database (a lock held by a staff program, a server that
// does not answer) before the kiosk gives up and answers the patient. Zero waits without limit.
struct StatementLimits
{
    int lockTimeoutMs = 3000;
    int statementTimeoutMs = 5000;
};

// A database connection opened from an ADO connection string (the role of the ADO connection
// component): open and close, one transaction at a time, and the tag the suspend handling marks
// it with. SQLite databases are opened in WAL mode with a busy time-out.
class SqlConnection : public QObject
{
    Q_OBJECT
public:
    explicit SqlConnection(const QString &name = QString(), QObject *parent = nullptr);
    ~SqlConnection() override;

    QString connectionString() const { return m_connectionString; }
    void setConnectionString(const QString &connectionString);

    // Throws SuiteError with the database's message when the connection cannot be opened.
    void Open();
    void Close();
    bool Connected() const;
    // Whether the server still answers on the connection (a round trip; rolls back nothing).
    bool Answers() const;

    // Closes and opens the connection again, for a connection the server dropped. Throws
    // SuiteError when it cannot be opened.
    void Reopen();

    // Bounds every statement of the connection; applies from the next Open.
    void setStatementLimits(StatementLimits limits) { m_limits = limits; }
    StatementLimits statementLimits() const { return m_limits; }
    // Whether statements must be prepared for their time limit to apply (ODBC sets it per
    // statement).
    bool limitsNeedPreparedStatements() const;
    // Bounds one prepared statement where the driver takes the limit per statement.
    void applyStatementLimit(QSqlQuery &prepared) const;

    // Each throws SuiteError on failure.
    void BeginTrans();
    // A transaction that is going to write: on SQLite it takes the write lock at once, so that
    // the write cannot fail on a snapshot another connection has moved past meanwhile.
    void BeginWriteTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return m_inTransaction; }
    // Rolls back an open transaction; a failure to do so is no one's concern (the caller's
    // result does not depend on it, and the transaction is gone either way).
    void RollbackQuietly() noexcept;

    QSqlDatabase database() const;
    SqlDialect dialect() const { return m_dialect; }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

signals:
    // Statements prepared on the connection must be let go before it closes.
    void aboutToClose();

private:
    void removeDatabase();
    void applySessionLimits();

    QString m_name;
    QString m_qtConnectionName;
    // The handle of the connection named m_qtConnectionName, kept so that each statement does
    // not look it up in Qt's process-wide list; invalid while there is none.
    QSqlDatabase m_db;
    std::unique_ptr<QSqlQuery> m_beginWrite; // SQLite's "BEGIN IMMEDIATE", kept prepared
    QString m_connectionString;
    SqlDialect m_dialect = SqlDialect::SQLite;
    bool m_inTransaction = false;
    int m_tag = 0;
    StatementLimits m_limits;
};
