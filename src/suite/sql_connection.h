#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QSqlError;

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

    // Each throws SuiteError on failure.
    void BeginTrans();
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

    QString m_name;
    QString m_qtConnectionName;
    QString m_connectionString;
    SqlDialect m_dialect = SqlDialect::SQLite;
    bool m_inTransaction = false;
    int m_tag = 0;
};
