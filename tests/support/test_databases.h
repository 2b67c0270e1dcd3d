#pragma once

#include "database/sql_connection.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class NamedQueries;
class SettingsStore;

// The databases the kiosk runs on, for tests: an SQLite file of the test's own and, when the
// test script started a server (NUVO_TEST_PG), a PostgreSQL database of the test's own on it,
// reached through its own driver and through ODBC (the path SQL Server takes in the field).
// Each holds the appointment-book tables of schema/.
enum class TestBackend { SQLite, PostgreSQL, Odbc };
Q_DECLARE_METATYPE(TestBackend)

class TestDatabases
{
public:
    // tag names the test executable; server databases are named after it and the process.
    explicit TestDatabases(const QString &tag);
    ~TestDatabases();
    TestDatabases(const TestDatabases &) = delete;
    TestDatabases &operator=(const TestDatabases &) = delete;

    // Whether the backend can be used here; SQLite always can.
    bool available(TestBackend backend) const;
    QString unavailableReason() const;

    // The ADO connection string of the backend's database, created with its tables on first use.
    QString connectionString(TestBackend backend);
    // An open connection to it.
    std::unique_ptr<SqlConnection> open(TestBackend backend, const QString &name = QString());
    // Runs one statement on the backend's database over a connection of its own.
    int exec(TestBackend backend, const QString &sql, const QVariantMap &parameters = {});
    // Empties every appointment-book table of the backend's database.
    void clearTables(TestBackend backend);

    // Adds the global rows "sqlite", "postgresql" and "odbc" (column "backend") for a test's
    // initTestCase_data().
    static void addBackendRows();
    static QString name(TestBackend backend);

    // What the server has counted on the test's own database, once every session on it has
    // ended (a session's transactions are counted as it ends). Read over a connection to another
    // database, so that reading counts nothing; throws SuiteError when sessions do not end.
    struct ServerCounts
    {
        qint64 transactions = 0;
        qint64 sessions = 0;
    };
    ServerCounts serverCounts();
    // The transactions the Qt driver itself takes to open and close a session on the server,
    // with none of the kiosk's statements.
    qint64 driverTransactionsPerSession();

    // The server login the tests use (empty without a server).
    QString serverUser() const { return m_user; }
    QString serverPassword() const { return m_password; }
    // A connection string to the server without a login of its own (for the credential look-up).
    QString serverConnectionStringWithoutLogin(TestBackend backend);

private:
    void createServerDatabase();
    QString adminConnectionString() const;

    QString m_tag;
    QTemporaryDir m_folder;
    bool m_sqliteReady = false;
    bool m_serverReady = false;
    QString m_host;
    QString m_port;
    QString m_user;
    QString m_password;
    QString m_adminDatabase;
    QString m_serverDatabase;
    QString m_odbcDriver;
};

// The main window's database side on a backend: its two connections, its named queries and its
// settings store.
struct KioskDatabases
{
    KioskDatabases(TestDatabases &databases, TestBackend backend);
    ~KioskDatabases();

    std::unique_ptr<SqlConnection> database1;
    std::unique_ptr<SqlConnection> database2;
    std::unique_ptr<NamedQueries> queries;
    std::unique_ptr<SettingsStore> settings;
};
