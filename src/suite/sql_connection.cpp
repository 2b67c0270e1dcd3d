/*
 * Turns an ADO-style connection string into a Qt SQL driver setup and manages one named Qt
 * connection over its life. MapConnectionString picks a builder by the Provider prefix, either SQL
 * Server over ODBC, an ODBC data source, SQLite or PostgreSQL, and each builder fills a
 * DriverConnection. Open maps the string, registers a uniquely named QSqlDatabase, opens it and
 * applies per-dialect session settings. m_inTransaction tracks an open transaction, so that Close
 * rolls it back and Commit or Rollback refuse when none is active. SQLite write transactions reuse
 * one prepared BEGIN IMMEDIATE statement, which is released before the Qt connection goes.
 */
#include "suite/sql_connection.h"

#include "suite/connection_string.h"
#include "suite/kiosk_log.h"
#include "suite/odbc_statement.h"
#include "suite/registry.h"
#include "suite/suite_error.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <atomic>

namespace {

// Login or connect timeout for the PostgreSQL and ODBC connections.
constexpr int kConnectTimeoutSeconds = 5;
// Used when the Data Source names neither a port nor an instance.
constexpr int kSqlServerPort = 1433;

// These texts are thrown as SuiteError messages.
const QString kProviderNotFound
        = QStringLiteral("Provider cannot be found. It may not be properly installed.");
const QString kClosedConnection
        = QStringLiteral("Operation is not allowed when the object is closed.");

// Case-insensitive, so "sqloledb.1" matches the prefix "SQLOLEDB".
bool startsWith(const QString &text, const char *prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Only SSPI or true count; any other value, such as "yes", means the user and password are used.
bool usesIntegratedSecurity(const ConnectionProperties &properties)
{
    const QString value = ConnectionProperty(properties, QStringLiteral("Integrated Security"));
    return value.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0
           || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Produces key=value; with the value escaped by OdbcValue.
QString odbcPair(const char *key, const QString &value)
{
    return QLatin1String(key) + QLatin1Char('=') + OdbcValue(value) + QLatin1Char(';');
}

DriverConnection sqlite(const ConnectionProperties &properties)
{
    DriverConnection c;
    c.driver = QStringLiteral("QSQLITE");
    c.dialect = SqlDialect::SQLite;
    QString file = ConnectionProperty(properties, QStringLiteral("Data Source"));
    // A relative path is resolved against CurrentPath(), or against the process directory when
    // that is empty.
    if (!file.isEmpty() && QFileInfo(file).isRelative()) {
        const QString base = CurrentPath().isEmpty() ? QDir::currentPath() : CurrentPath();
        file = QDir(base).filePath(file);
    }
    c.databaseName = file;
    return c;
}

DriverConnection postgres(const ConnectionProperties &properties)
{
    DriverConnection c;
    c.driver = QStringLiteral("QPSQL");
    c.dialect = SqlDialect::PostgreSQL;
    const QString source = ConnectionProperty(properties, QStringLiteral("Data Source"));
    // The port follows the last colon: "db1:5433" gives host db1 and port 5433, while "db1" or
    // "db1:x" keeps the whole text as the host with port -1.
    const qsizetype colon = source.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = colon >= 0 ? source.mid(colon + 1).toInt(&portOk) : 0;
    c.hostName = portOk ? source.left(colon) : source;
    c.port = portOk ? port : -1;
    c.databaseName = ConnectionProperty(properties, QStringLiteral("Initial Catalog"));
    // With integrated security no user name or password is set.
    if (!usesIntegratedSecurity(properties)) {
        c.userName = ConnectionProperty(properties, QStringLiteral("User ID"));
        c.password = ConnectionProperty(properties, QStringLiteral("Password"));
    }
    c.connectOptions = QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutSeconds);
    return c;
}

QString odbcDriverOptions()
{
    return QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(kConnectTimeoutSeconds);
}

DriverConnection sqlServer(const ConnectionProperties &properties)
{
    DriverConnection c;
    c.driver = QStringLiteral("QODBC");
    c.dialect = SqlDialect::SqlServer;
    // The ODBC driver name comes from the environment and defaults to FreeTDS.
    QString odbcDriver = qEnvironmentVariable("VX_MSSQL_ODBC_DRIVER");
    if (odbcDriver.isEmpty())
        odbcDriver = QStringLiteral("FreeTDS");

    // Data Source: host, host\instance or host,port, possibly with "tcp:" in front.
    QString server = ConnectionProperty(properties, QStringLiteral("Data Source"));
    if (startsWith(server, "tcp:"))
        server = server.mid(4);
    int port = -1;
    const qsizetype comma = server.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        // "srv,1500" gives port 1500; a non-number after the comma gives 0, which counts as no
        // port below.
        port = server.mid(comma + 1).trimmed().toInt();
        server = server.left(comma).trimmed();
    }
    // "host\inst" splits into host and instance; without a backslash the instance is empty.
    QString host = server.section(QLatin1Char('\\'), 0, 0);
    const QString instance = server.section(QLatin1Char('\\'), 1);
    // "." and "(local)" both mean this machine.
    if (host == QLatin1String(".")
        || host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("localhost");
    // Example: "srv" gets port 1433, while "srv\inst" without a port gets no PORT key at all.
    if (port <= 0 && instance.isEmpty())
        port = kSqlServerPort;

    // Driver names are written in braces, as the ODBC manager expects them.
    QString odbc = QStringLiteral("DRIVER={")
                   + QString(odbcDriver).remove(QLatin1Char('{')).remove(QLatin1Char('}'))
                   + QStringLiteral("};");
    // The instance is joined back onto the host with a backslash.
    odbc += odbcPair("SERVER", instance.isEmpty() ? host : host + QLatin1Char('\\') + instance);
    if (port > 0)
        odbc += odbcPair("PORT", QString::number(port));
    const QString database = ConnectionProperty(properties, QStringLiteral("Initial Catalog"));
    if (!database.isEmpty())
        odbc += odbcPair("DATABASE", database);
    if (usesIntegratedSecurity(properties)) {
        odbc += QStringLiteral("Trusted_Connection=Yes;");
    } else {
        // UID and PWD are written even when they are empty.
        odbc += odbcPair("UID", ConnectionProperty(properties, QStringLiteral("User ID")));
        odbc += odbcPair("PWD", ConnectionProperty(properties, QStringLiteral("Password")));
    }
    // FreeTDS gets a protocol version and a UTF-8 client charset.
    if (odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive))
        odbc += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
    c.databaseName = odbc;
    c.connectOptions = odbcDriverOptions();
    return c;
}

bool hasOdbcKey(const QString &odbc, const char *key)
{
    // Keys are found with the connection-string parser and compared case-insensitively.
    for (const auto &property : ParseConnectionString(odbc)) {
        if (property.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

DriverConnection odbcDataSource(const ConnectionProperties &properties)
{
    DriverConnection c;
    c.driver = QStringLiteral("QODBC");
    c.dialect = SqlDialect::Odbc;
    // Extended Properties is used verbatim as the ODBC string; otherwise the Data Source becomes a
    // DSN.
    QString odbc = ConnectionProperty(properties, QStringLiteral("Extended Properties"));
    if (odbc.isEmpty())
        odbc = QStringLiteral("DSN=")
               + OdbcValue(ConnectionProperty(properties, QStringLiteral("Data Source")));
    // The trailing ';' separates the pairs appended below.
    if (!odbc.endsWith(QLatin1Char(';')))
        odbc += QLatin1Char(';');
    if (!usesIntegratedSecurity(properties)) {
        const QString user = ConnectionProperty(properties, QStringLiteral("User ID"));
        const QString password = ConnectionProperty(properties, QStringLiteral("Password"));
        // Credentials from the ADO string are added only when the ODBC string does not carry them
        // already.
        if (!user.isEmpty() && !hasOdbcKey(odbc, "UID"))
            odbc += odbcPair("UID", user);
        if (!password.isEmpty() && !hasOdbcKey(odbc, "PWD"))
            odbc += odbcPair("PWD", password);
    }
    // The Qt driver puts "DSN=" in front of a string that names no driver or server itself.
    if (!hasOdbcKey(odbc, "DRIVER") && !hasOdbcKey(odbc, "SERVER") && startsWith(odbc, "DSN="))
        odbc = odbc.mid(4);
    c.databaseName = odbc;
    c.connectOptions = odbcDriverOptions();
    return c;
}

// Shared by all connections and atomic, so objects built on different threads still get distinct
// numbers.
std::atomic_int g_connectionNumber{0};

} // namespace

QString OdbcValue(const QString &value)
{
    // Values containing ';', '{' or '}', or with leading or trailing blanks, are braced with each
    // '}' doubled: "a;b}" gives "{a;b}}}".
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{'))
        && !value.contains(QLatin1Char('}')) && value.trimmed() == value) {
        return value;
    }
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

DriverConnection MapConnectionString(const QString &connectionString)
{
    const ConnectionProperties properties = ParseConnectionString(connectionString);
    const QString provider = ConnectionProperty(properties, QStringLiteral("Provider"));
    // An empty or unknown provider reaches the throw below.
    if (startsWith(provider, "SQLOLEDB") || startsWith(provider, "SQLNCLI")
        || startsWith(provider, "MSOLEDBSQL")) {
        return sqlServer(properties);
    }
    if (startsWith(provider, "MSDASQL"))
        return odbcDataSource(properties);
    if (startsWith(provider, "SQLite"))
        return sqlite(properties);
    if (startsWith(provider, "PostgreSQL"))
        return postgres(properties);
    throw SuiteError(kProviderNotFound);
}

QString SqlErrorText(const QSqlError &error)
{
    // Prefers the database's text, then the driver's, then the combined text.
    const QString database = error.databaseText().trimmed();
    if (!database.isEmpty())
        return database;
    const QString driver = error.driverText().trimmed();
    return driver.isEmpty() ? error.text().trimmed() : driver;
}

SqlConnection::SqlConnection(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name.isEmpty() ? QStringLiteral("Database") : name)
{
    setObjectName(m_name);
    // The counter suffix, as in "Database#3", keeps two objects with the same name from sharing
    // one Qt connection.
    m_qtConnectionName = QStringLiteral("%1#%2").arg(m_name).arg(++g_connectionNumber);
}

SqlConnection::~SqlConnection()
{
    // Closing first rolls back any open transaction before the registration is removed.
    Close();
    removeDatabase();
}

void SqlConnection::removeDatabase()
{
    // Qt removes a connection cleanly only once no handle of it is left.
    m_beginWrite.reset();
    m_db = QSqlDatabase();
    // The contains check makes a second removal leave Qt's registry untouched.
    if (QSqlDatabase::contains(m_qtConnectionName))
        QSqlDatabase::removeDatabase(m_qtConnectionName);
}

void SqlConnection::setConnectionString(const QString &connectionString)
{
    m_connectionString = connectionString;
}

QSqlDatabase SqlConnection::database() const
{
    return m_db;
}

bool SqlConnection::Connected() const
{
    return m_db.isOpen();
}

bool SqlConnection::Answers() const
{
    if (!Connected())
        return false;
    QSqlQuery probe(database());
    // Unlike Connected, which reports only local state, this makes a round trip to the server.
    return probe.exec(QStringLiteral("SELECT 1")) && probe.next();
}

void SqlConnection::Open()
{
    // A connection that is already open ignores a new connection string until Close or Reopen.
    if (Connected())
        return;
    const DriverConnection target = MapConnectionString(m_connectionString);
    if (target.driver == QLatin1String("QSQLITE") && !QFileInfo::exists(target.databaseName)) {
        // The driver would create an empty database in its place.
        throw SuiteError(QStringLiteral("The database file \"%1\" does not exist.")
                                 .arg(target.databaseName));
    }
    // Any earlier registration under this name is dropped before it is added again.
    removeDatabase();
    m_db = QSqlDatabase::addDatabase(target.driver, m_qtConnectionName);
    QSqlDatabase &db = m_db;
    // An invalid handle means Qt has no such driver plugin, which is reported as a missing
    // provider.
    if (!db.isValid())
        throw SuiteError(kProviderNotFound);
    db.setDatabaseName(target.databaseName);
    db.setHostName(target.hostName);
    // Port -1 leaves the driver's default in place.
    if (target.port > 0)
        db.setPort(target.port);
    db.setUserName(target.userName);
    db.setPassword(target.password);
    QString options = target.connectOptions;
    // For SQLite the busy timeout replaces the connect options, which its builder leaves empty.
    if (target.driver == QLatin1String("QSQLITE") && m_limits.lockTimeoutMs > 0)
        options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_limits.lockTimeoutMs);
    db.setConnectOptions(options);
    // The log names the connection, not its string, because the string may hold a password.
    if (!db.open()) {
        const QString error = SqlErrorText(db.lastError());
        qCWarning(lcDb) << m_name << "cannot be opened:" << error;
        throw SuiteError(error);
    }
    m_dialect = target.dialect;
    m_inTransaction = false;
    if (m_dialect == SqlDialect::SQLite) {
        QSqlQuery wal(db);
        // The result of switching to WAL is not checked.
        wal.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    if (m_dialect == SqlDialect::PostgreSQL) {
        // Date-times travel as instants; the server must read them in the kiosk's own zone.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        // With an empty zone id the server keeps its default zone.
        if (!zone.isEmpty()) {
            QSqlQuery setZone(db);
            setZone.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
            setZone.addBindValue(QString::fromLatin1(zone));
            setZone.exec();
        }
    }
    applySessionLimits();
}

// Lock and statement limits the server keeps for the whole session; ODBC takes its limit per
// statement instead (applyStatementLimit).
void SqlConnection::applySessionLimits()
{
    QSqlDatabase db = database();
    if (m_dialect == SqlDialect::PostgreSQL) {
        QSqlQuery limits(db);
        limits.prepare(QStringLiteral("SELECT set_config('lock_timeout', ?, false), "
                                      "set_config('statement_timeout', ?, false)"));
        // Both values are sent even when they are 0, which PostgreSQL takes as no limit.
        limits.addBindValue(QString::number(m_limits.lockTimeoutMs));
        limits.addBindValue(QString::number(m_limits.statementTimeoutMs));
        if (!limits.exec())
            qCWarning(lcDb) << m_name
                            << "statement limits not set:" << SqlErrorText(limits.lastError());
        // A statement kept prepared is planned once, for any value: otherwise the server plans
        // each of its first five runs anew, and the first patients after a start wait for it.
        QSqlQuery plans(db);
        // A failure here is logged at info level only, and opening continues.
        if (!plans.exec(QStringLiteral("SET plan_cache_mode = force_generic_plan")))
            qCInfo(lcDb) << m_name << "the server plans prepared statements its own way:"
                         << SqlErrorText(plans.lastError());
    } else if (m_dialect == SqlDialect::SqlServer && m_limits.lockTimeoutMs > 0) {
        QSqlQuery limits(db);
        if (!limits.exec(QStringLiteral("SET LOCK_TIMEOUT %1").arg(m_limits.lockTimeoutMs)))
            qCWarning(lcDb) << m_name << "lock limit not set:" << SqlErrorText(limits.lastError());
    }
}

bool SqlConnection::limitsNeedPreparedStatements() const
{
    // These dialects go through ODBC, whose time-out is set on each statement.
    return m_dialect == SqlDialect::SqlServer || m_dialect == SqlDialect::Odbc;
}

void SqlConnection::applyStatementLimit(QSqlQuery &prepared) const
{
    if (!limitsNeedPreparedStatements() || m_limits.statementTimeoutMs <= 0)
        return;
    // ODBC counts whole seconds; a limit below one second still gets one.
    const int seconds = qMax(1, (m_limits.statementTimeoutMs + 999) / 1000);
    if (!SetOdbcQueryTimeout(prepared, seconds))
        qCWarning(lcDb) << m_name << "the ODBC driver takes no query time-out";
}

void SqlConnection::Reopen()
{
    Close();
    // Maps the current connection string again, so a changed string takes effect.
    Open();
}

void SqlConnection::Close()
{
    // A connection that was never opened does nothing and emits no aboutToClose.
    if (!m_db.isValid())
        return;
    // Listeners are told before the rollback and close, while the connection is still usable.
    emit aboutToClose();
    m_beginWrite.reset();
    QSqlDatabase db = database();
    if (db.isOpen()) {
        // An open transaction is rolled back rather than left for the driver.
        if (m_inTransaction)
            db.rollback();
        db.close();
    }
    m_inTransaction = false;
}

void SqlConnection::BeginTrans()
{
    if (!Connected())
        throw SuiteError(kClosedConnection);
    QSqlDatabase db = database();
    if (!db.transaction())
        throw SuiteError(SqlErrorText(db.lastError()));
    m_inTransaction = true;
}

void SqlConnection::BeginWriteTrans()
{
    // Other dialects, and a closed connection, take BeginTrans, which throws when the connection
    // is closed.
    if (m_dialect != SqlDialect::SQLite || !Connected()) {
        BeginTrans();
        return;
    }
    // Prepared once and reused until Close or removeDatabase resets it.
    if (!m_beginWrite) {
        m_beginWrite = std::make_unique<QSqlQuery>(m_db);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so a busy database fails here, after
        // the busy timeout, instead of at the first write.
        if (!m_beginWrite->prepare(QStringLiteral("BEGIN IMMEDIATE"))) {
            const QString error = SqlErrorText(m_beginWrite->lastError());
            // Reset so that the next call prepares the statement again.
            m_beginWrite.reset();
            throw SuiteError(error);
        }
    }
    const bool begun = m_beginWrite->exec();
    const QString error = begun ? QString() : SqlErrorText(m_beginWrite->lastError());
    // finish releases the statement's result so that it does not stay active inside the
    // transaction.
    m_beginWrite->finish();
    if (!begun)
        throw SuiteError(error);
    m_inTransaction = true;
}

void SqlConnection::CommitTrans()
{
    if (!m_inTransaction)
        throw SuiteError(QStringLiteral("No transaction is active."));
    QSqlDatabase db = database();
    const bool committed = db.commit();
    if (!committed) {
        const QString error = SqlErrorText(db.lastError());
        // A failed commit leaves nothing to commit; the caller starts over.
        db.rollback();
        m_inTransaction = false;
        throw SuiteError(error);
    }
    m_inTransaction = false;
}

void SqlConnection::RollbackTrans()
{
    if (!m_inTransaction)
        throw SuiteError(QStringLiteral("No transaction is active."));
    QSqlDatabase db = database();
    // Cleared first, so a failed rollback still leaves no transaction tracked.
    m_inTransaction = false;
    if (!db.rollback())
        throw SuiteError(SqlErrorText(db.lastError()));
}

void SqlConnection::RollbackQuietly() noexcept
{
    // Any rollback error is ignored, so this can be used where throwing is not allowed.
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    database().rollback();
}
