/*
 * Provides each test a throwaway set of appointment-book databases. There is a SQLite file in the
 * fixture's folder. When NUVO_TEST_PG is set, there is also a PostgreSQL database named after the
 * tag and process id, reached natively or through ODBC. The constructor reads the server details
 * from the environment. The first request for a server backend creates that database and its
 * schema, and the destructor force-drops it only if it was created. open, exec and clearTables
 * each use a fresh connection. KioskDatabases bundles two connections with the query and settings
 * objects built on them.
 */
#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/settings_store.h"

#include "booking/tables.h"
#include "core/suite_error.h"
#include "database/connection_string.h"
#include "database/vx_ado_query.h"
#include "demo-db/schema_script.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTest>

TestDatabases::TestDatabases(const QString &tag)
    : m_tag(tag.toLower())
{
    const QString conninfo = qEnvironmentVariable("NUVO_TEST_PG");
    // Without the variable every server field stays empty, and available() reports only SQLite.
    if (conninfo.isEmpty())
        return;
    const ConnectionProperties server
            = ParseConnectionString(demo::PostgresConnectionString(conninfo));
    const QString source = ConnectionProperty(server, QStringLiteral("Data Source"));
    m_host = source.section(QLatin1Char(':'), 0, 0);
    m_port = source.section(QLatin1Char(':'), 1);
    m_user = ConnectionProperty(server, QStringLiteral("User ID"));
    m_password = ConnectionProperty(server, QStringLiteral("Password"));
    m_adminDatabase = ConnectionProperty(server, QStringLiteral("Initial Catalog"));
    m_odbcDriver = QStringLiteral("PostgreSQL Unicode");
    const ConnectionProperties odbc
            = ParseConnectionString(qEnvironmentVariable("NUVO_TEST_PG_ODBC"));
    // The driver defaults to PostgreSQL Unicode and changes only for a DRIVER in
    // NUVO_TEST_PG_ODBC. Its braces are removed because connectionString adds them back.
    if (!ConnectionProperty(odbc, QStringLiteral("DRIVER")).isEmpty()) {
        m_odbcDriver = ConnectionProperty(odbc, QStringLiteral("DRIVER"));
        m_odbcDriver.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    }
    // The name goes unquoted into CREATE and DROP, and PostgreSQL folds unquoted names to lower
    // case, hence the lowered tag; tag "Peer" in process 4242 gives nuvo_peer_4242.
    m_serverDatabase
            = QStringLiteral("nuvo_%1_%2").arg(m_tag).arg(QCoreApplication::applicationPid());
}

TestDatabases::~TestDatabases()
{
    // Nothing was created unless createServerDatabase ran.
    if (!m_serverReady)
        return;
    try {
        SqlConnection admin(QStringLiteral("TestAdmin"));
        admin.setConnectionString(adminConnectionString());
        admin.Open();
        // WITH (FORCE) ends sessions still connected so the drop is not refused on their account;
        // a SuiteError here is only logged as a warning, not passed on.
        ExecStatement(
                &admin,
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_serverDatabase));
    } catch (const SuiteError &error) {
        qWarning("Could not drop the test database: %s", qPrintable(error.message()));
    }
}

QString TestDatabases::adminConnectionString() const
{
    return QStringLiteral("Provider=PostgreSQL;Password=%1;User ID=%2;Initial Catalog=%3;Data "
                          "Source=%4:%5")
            .arg(m_password, m_user, m_adminDatabase, m_host, m_port);
}

TestDatabases::ServerCounts TestDatabases::serverCounts()
{
    SqlConnection admin(QStringLiteral("TestCounts"));
    admin.setConnectionString(adminConnectionString());
    admin.Open();
    // Waits up to ten seconds, in 10 ms steps, until no session on the test database remains, then
    // reads its counters. It throws if the sessions do not end.
    const QDeadlineTimer deadline(10000);
    for (;;) {
        TVXAdoQuery sessions;
        sessions.setConnection(&admin);
        sessions.setSQL(
                QStringLiteral("SELECT count(*) AS N FROM pg_stat_activity WHERE datname = :name"));
        sessions.setParameter(QStringLiteral("name"), m_serverDatabase);
        sessions.Open();
        if (sessions.FieldByName(QStringLiteral("N")).AsInteger() == 0)
            break;
        if (deadline.hasExpired())
            throw SuiteError(QStringLiteral("the sessions on the test database did not end"));
        QTest::qWait(10);
    }
    TVXAdoQuery counts;
    counts.setConnection(&admin);
    counts.setSQL(QStringLiteral("SELECT xact_commit + xact_rollback AS T, sessions AS S FROM "
                                 "pg_stat_database WHERE datname = :name"));
    counts.setParameter(QStringLiteral("name"), m_serverDatabase);
    counts.Open();
    // T is committed plus rolled-back transactions and S the sessions the server has counted for
    // the database.
    return {counts.FieldByName(QStringLiteral("T")).Value().toLongLong(),
            counts.FieldByName(QStringLiteral("S")).Value().toLongLong()};
}

qint64 TestDatabases::driverTransactionsPerSession()
{
    // The change in the transaction total across one open and close of a bare driver connection,
    // with no SqlConnection around it; 12 before and 13 after gives 1.
    const DriverConnection target = MapConnectionString(connectionString(TestBackend::PostgreSQL));
    const ServerCounts before = serverCounts();
    const QString name = QStringLiteral("TestDriverOnly");
    {
        QSqlDatabase db = AddDriverDatabase(target, name);
        if (!db.open())
            throw SuiteError(SqlErrorText(db.lastError()));
        db.close();
    }
    // removeDatabase comes after the block so the QSqlDatabase handle is already destroyed.
    QSqlDatabase::removeDatabase(name);
    return serverCounts().transactions - before.transactions;
}

bool TestDatabases::available(TestBackend backend) const
{
    // SQLite needs no server; the server backends depend on NUVO_TEST_PG, which is what fills
    // m_serverDatabase.
    return backend == TestBackend::SQLite || !m_serverDatabase.isEmpty();
}

QString TestDatabases::unavailableReason() const
{
    return QStringLiteral("NUVO_TEST_PG is not set: no database server for this case "
                          "(scripts/test.sh starts one)");
}

QString TestDatabases::name(TestBackend backend)
{
    switch (backend) {
    case TestBackend::SQLite:
        return QStringLiteral("sqlite");
    case TestBackend::PostgreSQL:
        return QStringLiteral("postgresql");
    case TestBackend::Odbc:
        return QStringLiteral("odbc");
    }
    return QString();
}

void TestDatabases::addBackendRows()
{
    QTest::addColumn<TestBackend>("backend");
    // Each data-driven test then runs once per backend, in rows named sqlite, postgresql and odbc.
    for (TestBackend backend : {TestBackend::SQLite, TestBackend::PostgreSQL, TestBackend::Odbc})
        QTest::newRow(qPrintable(name(backend))) << backend;
}

void TestDatabases::createServerDatabase()
{
    // m_serverReady is set after CREATE DATABASE and before the schema. Then open() below, which
    // reaches here again through connectionString, returns at once. The destructor also drops the
    // database if building the schema throws.
    if (m_serverReady)
        return;
    {
        SqlConnection admin(QStringLiteral("TestAdmin"));
        admin.setConnectionString(adminConnectionString());
        admin.Open();
        ExecStatement(&admin, QStringLiteral("CREATE DATABASE %1").arg(m_serverDatabase));
    }
    m_serverReady = true;
    auto connection = open(TestBackend::PostgreSQL, QStringLiteral("TestSchema"));
    demo::CreateAppointmentBookTables(*connection, SqlDialect::PostgreSQL);
}

QString TestDatabases::connectionString(TestBackend backend)
{
    switch (backend) {
    case TestBackend::SQLite: {
        const QString file = m_folder.filePath(QStringLiteral("appointments.sqlite"));
        const QString connection = QStringLiteral("Provider=SQLite;Data Source=") + file;
        // The first call creates the empty file and the schema. m_sqliteReady is set before the
        // schema, so a failure there is not retried by a later call.
        if (!m_sqliteReady) {
            QFile created(file);
            if (!created.open(QIODevice::WriteOnly))
                throw SuiteError(QStringLiteral("cannot create ") + file);
            created.close();
            m_sqliteReady = true;
            SqlConnection schema(QStringLiteral("TestSchema"));
            schema.setConnectionString(connection);
            schema.Open();
            demo::CreateAppointmentBookTables(schema, SqlDialect::SQLite);
        }
        return connection;
    }
    // Both server backends name the same database, so rows written through one are seen through
    // the other.
    case TestBackend::PostgreSQL:
        createServerDatabase();
        return QStringLiteral(
                       "Provider=PostgreSQL;Password=%1;Persist Security Info=True;User ID=%2;"
                       "Initial Catalog=%3;Data Source=%4:%5")
                .arg(m_password, m_user, m_serverDatabase, m_host, m_port);
    case TestBackend::Odbc:
        createServerDatabase();
        return QStringLiteral(
                       "Provider=MSDASQL.1;Password=%1;Persist Security Info=True;User ID=%2;"
                       "Extended Properties=\"DRIVER={%3};SERVER=%4;PORT=%5;DATABASE=%6\"")
                .arg(m_password, m_user, m_odbcDriver, m_host, m_port, m_serverDatabase);
    }
    return QString();
}

QString TestDatabases::serverConnectionStringWithoutLogin(TestBackend backend)
{
    // The same targets as connectionString but without Password and User ID; the database is still
    // created first.
    createServerDatabase();
    if (backend == TestBackend::Odbc) {
        return QStringLiteral("Provider=MSDASQL.1;Extended "
                              "Properties=\"DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4\"")
                .arg(m_odbcDriver, m_host, m_port, m_serverDatabase);
    }
    return QStringLiteral("Provider=PostgreSQL;Initial Catalog=%1;Data Source=%2:%3")
            .arg(m_serverDatabase, m_host, m_port);
}

std::unique_ptr<SqlConnection> TestDatabases::open(TestBackend backend, const QString &name)
{
    auto connection
            = std::make_unique<SqlConnection>(name.isEmpty() ? QStringLiteral("Test") : name);
    connection->setConnectionString(connectionString(backend));
    connection->Open();
    return connection;
}

int TestDatabases::exec(TestBackend backend, const QString &sql, const QVariantMap &parameters)
{
    auto connection = open(backend, QStringLiteral("TestStatement"));
    // The statement runs on a connection of its own, destroyed when exec returns, so it never
    // joins a transaction the caller has open.
    return ExecStatement(connection.get(), sql, parameters);
}

void TestDatabases::clearTables(TestBackend backend)
{
    auto connection = open(backend, QStringLiteral("TestClear"));
    // All tables are emptied in one transaction committed after the last DELETE.
    connection->BeginTrans();
    for (const TableDefinition &table : AppointmentBookTables())
        ExecStatement(connection.get(), QStringLiteral("DELETE FROM ") + table.name);
    connection->CommitTrans();
}

// Each member is built from those before it here: the queries from both connections, the settings
// from the queries' IniData and IniData2.
KioskDatabases::KioskDatabases(TestDatabases &databases, TestBackend backend)
    : database1(databases.open(backend, QStringLiteral("Database1")))
    , database2(databases.open(backend, QStringLiteral("Database2")))
    , queries(std::make_unique<NamedQueries>(database1.get(), database2.get()))
    , settings(std::make_unique<SettingsStore>(queries->IniData, queries->IniData2))
{}

KioskDatabases::~KioskDatabases()
{
    // Released in reverse: the settings before the queries they were made from, the queries before
    // the connections they use.
    settings.reset();
    queries.reset();
    database2.reset();
    database1.reset();
}
