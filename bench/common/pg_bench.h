#pragma once

// What the PostgreSQL benchmarks share: the server from the environment, the demonstration
// database of a given size kept between runs, and the bare QSqlQuery reads they compare with.

#include <QList>
#include <QSqlDatabase>
#include <QString>

class QSqlQuery;
class TVXAdoQuery;

namespace bench {

struct Server
{
    QString admin;    // ADO connection string of the server's own database
    QString database; // ADO connection string of the benchmark database
};

// The server of NUVO_BENCH_PG or NUVO_TEST_PG ("host=... port=... dbname=... user=...
// password=..."), with nuvo_bench_<patients> as the benchmark database. Prints how to set it
// and returns false when neither is set.
bool serverFromEnvironment(const char *program, int patients, Server *server);

// Creates nuvo_bench_<patients> the first time (or anew with rebuild) and keeps it for later
// runs. Needs the suite cipher. Throws SuiteError.
void prepareDatabase(const Server &server, int patients, bool rebuild);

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
