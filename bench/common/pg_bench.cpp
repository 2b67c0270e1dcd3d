/*
 * Gathers what the database benchmarks share: option parsing, connection strings from the
 * environment, the demonstration database made on first use and reused later, and the bare
 * QSqlQuery helpers timed against the query component. prepareDatabase and prepareSqliteDatabase
 * either refresh the personal-number keys of a database already there or create and fill a new one
 * through fillDatabase. The read helpers fetch every column of every row so both paths do the same
 * work.
 */
#include "common/pg_bench.h"

#include "booking/personnr_search.h"
#include "core/suite_error.h"
#include "database/connection_string.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "demo-db/demo_database.h"
#include "demo-db/schema_script.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>

namespace bench {

namespace {

QString databaseName(int patients)
{
    // 1000000 patients gives nuvo_bench_1000000; being built from an int, the name holds only
    // digits after the prefix and is pasted unquoted into CREATE and DROP DATABASE.
    return QStringLiteral("nuvo_bench_%1").arg(patients);
}

bool databaseExists(SqlConnection &admin, const QString &name)
{
    TVXAdoQuery exists;
    exists.setConnection(&admin);
    exists.setSQL(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = :name"));
    exists.setParameter(QStringLiteral("name"), name);
    exists.Open();
    // True when pg_database has a row of that exact name.
    return !exists.IsEmpty();
}

void fillDatabase(const QString &connectionString, SqlDialect dialect, int patients)
{
    std::printf("Creating the demonstration database with %d patients...\n", patients);
    QElapsedTimer timer;
    timer.start();
    SqlConnection db(QStringLiteral("BenchFill"));
    db.setStatementLimits({0, 0}); // indexes over a million rows take longer than a check-in may
    db.setConnectionString(connectionString);
    db.Open();
    // Tables are made without the personal-number index, filled, and only then given the search at
    // 377, so the keys are built over the complete rows.
    demo::CreateAppointmentBookTables(db, dialect, demo::PersonnrSearch::Unindexed);
    demo::DemoOptions options;
    options.patients = patients;
    const demo::DemoSummary summary = demo::FillDemoDatabase(db, options);
    demo::CreatePersonnrSearch(db, dialect);
    // Refreshes the planner's statistics for the rows just inserted.
    ExecStatement(&db, QStringLiteral("ANALYZE"));
    std::printf("  %d patients, %d appointment-book rows in %.1f s\n",
                summary.patients,
                summary.bookingRows,
                timer.elapsed() / 1000.0);
}

// A database kept from an earlier run may hold the personal-number keys in an earlier form; it
// gets the present one, as a site applies the script again.
void refreshPersonnrSearch(const QString &connectionString, SqlDialect dialect)
{
    SqlConnection db(QStringLiteral("BenchKeys"));
    db.setStatementLimits({0, 0});
    db.setConnectionString(connectionString);
    db.Open();
    // A kept database whose keys are already current costs only this check.
    if (PersonnrSearchIndexed(&db))
        return;
    std::printf("Making the personal-number keys anew...\n");
    QElapsedTimer timer;
    timer.start();
    demo::CreatePersonnrSearch(db, dialect);
    ExecStatement(&db, QStringLiteral("ANALYZE"));
    std::printf("  in %.1f s\n", timer.elapsed() / 1000.0);
}

// The kiosk's sessions keep SQLite in write-ahead mode: what is still in the log is folded into
// the file itself, which is then renamed alone.
void foldWriteAheadLog(const QString &file)
{
    const QString name = QStringLiteral("BenchFold");
    {
        // A connection of its own name; the handle must leave scope at 417 before removeDatabase,
        // or Qt reports the connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QSqlQuery fold(db);
        // The checkpoint returns one row whose first column is 0 unless it was blocked; a failed
        // open, a failed statement, no row or a blocked checkpoint all throw.
        if (!db.open() || !fold.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))
            || !fold.next() || fold.value(0).toInt() != 0)
            throw SuiteError(QStringLiteral("cannot fold the write-ahead log into ") + file);
        fold.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // With the log folded in, the side files are deleted so that only the main file needs
    // renaming.
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
}

} // namespace

Options parseOptions(const QCoreApplication &app,
                     const QString &countName,
                     const QString &countHelp,
                     int countDefault)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption patients(QStringLiteral("patients"),
                                      QStringLiteral("Patients (default 1000000)."),
                                      QStringLiteral("N"),
                                      QStringLiteral("1000000"));
    const QCommandLineOption count(
            countName,
            QStringLiteral("%1 (default %2).").arg(countHelp).arg(countDefault),
            QStringLiteral("N"),
            QString::number(countDefault));
    const QCommandLineOption rebuild(QStringLiteral("rebuild"),
                                     QStringLiteral("Create the databases anew."));
    const QCommandLineOption sqlite(
            QStringLiteral("sqlite"),
            QStringLiteral("The SQLite database of the same size (default "
                           "nuvo_bench_<patients>.sqlite in the temporary folder)."),
            QStringLiteral("FILE"));
    parser.addOptions({patients, count, rebuild, sqlite});
    parser.process(app);
    Options options;
    // A value that is not a number gives 0 patients.
    options.patients = parser.value(patients).toInt();
    options.sqliteFile
            = parser.isSet(sqlite)
                      ? parser.value(sqlite)
                      : QDir::temp().filePath(
                              QStringLiteral("nuvo_bench_%1.sqlite").arg(options.patients));
    // At least 10 calls: --rounds 3 gives 10, the default 200 stays 200, and a non-numeric value
    // gives 0 and so 10.
    options.count = qMax(10, parser.value(count).toInt());
    options.rebuild = parser.isSet(rebuild);
    return options;
}

KioskConnections::KioskConnections(const QString &connectionString)
{
    // Both kiosk connections use the same database and are opened one after the other.
    for (SqlConnection *db : {&database1, &database2}) {
        db->setConnectionString(connectionString);
        db->Open();
    }
}

bool serverFromEnvironment(const char *program, int patients, Server *server)
{
    // NUVO_BENCH_PG wins when both are set.
    QString conninfo = qEnvironmentVariable("NUVO_BENCH_PG");
    if (conninfo.isEmpty())
        conninfo = qEnvironmentVariable("NUVO_TEST_PG");
    if (conninfo.isEmpty()) {
        std::fprintf(stderr,
                     "%s: set NUVO_BENCH_PG to \"host=... port=... dbname=... user=... "
                     "password=...\" of a PostgreSQL server where it may create a database.\n",
                     program);
        return false;
    }
    // admin keeps the database named in conninfo; database is a copy whose Initial Catalog is
    // replaced by nuvo_bench_<patients>.
    server->admin = demo::PostgresConnectionString(conninfo);
    server->database = server->admin;
    SetConnectionValue(server->database,
                       QStringLiteral("Initial Catalog="),
                       QStringLiteral(";"),
                       databaseName(patients));
    return true;
}

void prepareDatabase(const Server &server, int patients, bool rebuild)
{
    const QString name = databaseName(patients);
    SqlConnection admin(QStringLiteral("BenchAdmin"));
    admin.setConnectionString(server.admin);
    admin.Open();
    const bool present = databaseExists(admin, name);
    // Kept database: only its keys are brought up to date, and nothing is created.
    if (present && !rebuild) {
        refreshPersonnrSearch(server.database, SqlDialect::PostgreSQL);
        return;
    }
    if (present)
        ExecStatement(&admin, QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    ExecStatement(&admin, QStringLiteral("CREATE DATABASE %1").arg(name));
    // Filled through the benchmark database's own connection string, not the admin one.
    fillDatabase(server.database, SqlDialect::PostgreSQL, patients);
}

QString prepareSqliteDatabase(const Options &options)
{
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=");
    if (QFile::exists(options.sqliteFile) && !options.rebuild) {
        refreshPersonnrSearch(connection + options.sqliteFile, SqlDialect::SQLite);
        return connection + options.sqliteFile;
    }
    // Made under another name, so that an interrupted run leaves nothing that looks complete.
    const QString part = options.sqliteFile + QStringLiteral(".part");
    // Removes a part file left by an interrupted run before starting again.
    QFile::remove(part);
    QFile created(part);
    if (!created.open(QIODevice::WriteOnly))
        throw SuiteError(QStringLiteral("cannot create ") + part);
    // The empty file is made first so that failure to create it is reported before any filling.
    created.close();
    fillDatabase(connection + part, SqlDialect::SQLite, options.patients);
    // The log and shared-memory files are named after the part file, so they must be folded in
    // before the rename.
    foldWriteAheadLog(part);
    // QFile::rename does not overwrite, so an older database file is removed first.
    QFile::remove(options.sqliteFile);
    if (!QFile::rename(part, options.sqliteFile))
        throw SuiteError(QStringLiteral("cannot rename ") + part);
    return connection + options.sqliteFile;
}

BareConnection::BareConnection(const QString &connectionString, const QString &name)
    : m_session(QStringLiteral("bare-%1-%2").arg(name).arg(NewStatementOwner()), name)
{
    m_session.open(MapConnectionString(connectionString), StatementLimits());
}

QString sqlOf(const NamedQueryDefinition &definition)
{
    return definition.sql.join(QLatin1Char('\n'));
}

QSqlQuery &keptOrPrepared(QSqlQuery *kept, QSqlQuery &fresh, const QString &sql)
{
    // A kept query comes back as is, already prepared; otherwise sql is prepared on the caller's
    // fresh query, which must outlive the returned reference.
    if (kept)
        return *kept;
    fresh.prepare(sql);
    return fresh;
}

int readAll(QSqlQuery &query)
{
    int rows = 0;
    // The column count is read once; every row of a result has the same columns.
    const int columns = query.record().count();
    while (query.next()) {
        for (int i = 0; i < columns; ++i)
            query.value(i);
        ++rows;
    }
    return rows;
}

int readAll(TVXAdoQuery &query)
{
    int rows = 0;
    for (; !query.Eof(); query.Next()) {
        for (int i = 0; i < query.FieldCount(); ++i)
            query.Fields(i).Value();
        ++rows;
    }
    return rows;
}

int directGetFieldCounter(QSqlDatabase db,
                          QSqlQuery *kept,
                          const QString &sql,
                          const QString &section,
                          const QString &key)
{
    // The transaction only brackets the look-up; it changes nothing and is rolled back at 593.
    db.transaction();
    QSqlQuery fresh(db);
    QSqlQuery &query = keptOrPrepared(kept, fresh, sql);
    query.bindValue(QStringLiteral(":tablename"), section);
    query.bindValue(QStringLiteral(":fieldname"), key);
    query.exec();
    int result = -1;
    while (query.next()) {
        // Matching ignores case on both names; the first matching row's third column is the
        // result, and -1 when no row matches.
        if (query.value(0).toString().compare(section, Qt::CaseInsensitive) == 0
            && query.value(1).toString().compare(key, Qt::CaseInsensitive) == 0) {
            result = query.value(2).toInt();
            break;
        }
    }
    // Releases the result so a kept query can be run again on the next call.
    query.finish();
    db.rollback();
    return result;
}

} // namespace bench
