#pragma once

// What the PostgreSQL benchmarks share: the server from the environment, the demonstration
// database of a given size kept between runs, and the bare QSqlQuery reads they compare with.

#include "booking/named_queries.h"
#include "booking/settings_store.h"
#include "database/sql_connection.h"
#include "database/sql_session.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

class QCoreApplication;
class QSqlQuery;
class TVXAdoQuery;

namespace bench {

struct Server
{
    QString admin;    // ADO connection string of the server's own database
    QString database; // ADO connection string of the benchmark database
};

struct Options
{
    int patients = 1000000;
    int count = 0; // calls per measurement
    bool rebuild = false;
    QString sqliteFile; // the SQLite demonstration database of the same size
};

// --patients, --rebuild and the benchmark's own count option (name, help, default).
Options parseOptions(const QCoreApplication &app,
                     const QString &countName,
                     const QString &countHelp,
                     int countDefault);

// The kiosk's two connections, its named queries and settings store, on the benchmark database.
struct KioskConnections
{
    explicit KioskConnections(const QString &connectionString);

    SqlConnection database1{QStringLiteral("Database1")};
    SqlConnection database2{QStringLiteral("Database2")};
    NamedQueries queries{&database1, &database2};
    SettingsStore settings{queries.IniData, queries.IniData2};
};

// A connection for the bare statements a benchmark compares with: opened on the thread that runs
// them, set up as the kiosk sets up its own (WAL, busy time-out, the server's limits and plans).
class BareConnection
{
public:
    BareConnection(const QString &connectionString, const QString &name);
    QSqlDatabase database() { return m_session.database(); }

private:
    SqlSession m_session;
};

// The server of NUVO_BENCH_PG or NUVO_TEST_PG ("host=... port=... dbname=... user=...
// password=..."), with nuvo_bench_<patients> as the benchmark database. Prints how to set it
// and returns false when neither is set.
bool serverFromEnvironment(const char *program, int patients, Server *server);

// Creates nuvo_bench_<patients> the first time (or anew with rebuild) and keeps it for later
// runs. Needs the suite cipher. Throws SuiteError.
void prepareDatabase(const Server &server, int patients, bool rebuild);

// Creates the SQLite demonstration database of options.sqliteFile the first time (or anew with
// rebuild) and keeps it for later runs; returns its ADO connection string. Throws SuiteError.
QString prepareSqliteDatabase(const Options &options);

// A named query's statement as one text, for running it bare through QSqlQuery.
QString sqlOf(const NamedQueryDefinition &definition);

// The kept query, or fresh after preparing sql on it: a benchmark's two ways of running a
// statement.
QSqlQuery &keptOrPrepared(QSqlQuery *kept, QSqlQuery &fresh, const QString &sql);

// Every value of every row taken out, as a reader does; returns the rows.
int readAll(QSqlQuery &query);
int readAll(TVXAdoQuery &query);

// The settings look-up as a direct QSqlQuery program would write it, in its own transaction
// like the settings store's. With kept, that prepared query is reused.
int directGetFieldCounter(QSqlDatabase db,
                          QSqlQuery *kept,
                          const QString &sql,
                          const QString &section,
                          const QString &key);

} // namespace bench
