// nuvo-demo-db: creates the demonstration database and the data link file that names it.
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "database/data_link_file.h"
#include "database/vx_ado_query.h"
#include "demo-db/demo_database.h"
#include "demo-db/schema_script.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Writes the message to standard error after the program's name and returns exit code 1, so that
// main can end with `return fail(...)` at any check.
int fail(const QString &message)
{
    QTextStream(stderr) << "nuvo-demo-db: " << message << Qt::endl;
    return 1;
}

} // namespace

// Works in a fixed order: check the options, prepare the target, create the tables without the
// personal-number search, fill them, build the search, gather statistics, then optionally write
// the data link file and print what to try. Any SuiteError from these steps ends the program with
// exit code 1.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nuvo-demo-db"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Creates the appointment-book tables and fills them with demonstration data: clinics, "
            "appointment books, patients, today's bookings around the current time, preliminary "
            "bookings, screen texts, time cards and settings. Writes the data link file demo.udl "
            "that names the database and prints what can be tried at the kiosk."));
    parser.addHelpOption();
    const QCommandLineOption sqliteOption(QStringLiteral("sqlite"),
                                          QStringLiteral("Create an SQLite database in FILE."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption postgresOption(
            QStringLiteral("postgres"),
            QStringLiteral("Fill the PostgreSQL database given as \"host=... port=... dbname=... "
                           "user=... password=...\"."),
            QStringLiteral("CONNINFO"));
    const QCommandLineOption linksOption(
            QStringLiteral("data-links"),
            QStringLiteral("Write the data link file demo.udl into FOLDER."),
            QStringLiteral("FOLDER"));
    const QCommandLineOption patientsOption(QStringLiteral("patients"),
                                            QStringLiteral("Number of patients (default 300)."),
                                            QStringLiteral("N"),
                                            QStringLiteral("300"));
    const QCommandLineOption replaceOption(
            QStringLiteral("replace"),
            QStringLiteral("Drop the tables of an existing database first."));
    parser.addOptions({sqliteOption, postgresOption, linksOption, patientsOption, replaceOption});
    parser.process(app);

    // The two isSet results are equal both when both options are given and when neither is, so
    // this one test requires exactly one of them.
    if (parser.isSet(sqliteOption) == parser.isSet(postgresOption))
        return fail(QStringLiteral(
                "give exactly one of --sqlite FILE and --postgres CONNINFO (see --help)"));
    bool numberOk = false;
    demo::DemoOptions options;
    // The option has the default "300", so it is always set. A value that is not a whole number,
    // such as "abc", leaves numberOk false; otherwise it must lie between 20 and 10000000
    // inclusive.
    options.patients = parser.value(patientsOption).toInt(&numberOk);
    if (!numberOk || options.patients < 20 || options.patients > 10000000)
        return fail(QStringLiteral("--patients takes a number from 20 to 10000000"));

    QString connectionString;
    SqlDialect dialect = SqlDialect::SQLite;
    if (parser.isSet(sqliteOption)) {
        const QString file = QFileInfo(parser.value(sqliteOption)).absoluteFilePath();
        // An existing file is refused unless --replace is given. With --replace it is deleted
        // below and started again as an empty file.
        if (QFileInfo::exists(file) && !parser.isSet(replaceOption))
            return fail(QStringLiteral("%1 exists already (--replace to start it over)").arg(file));
        // Deletes the old file, creates its folder if needed and leaves an empty file at the path.
        // If the file cannot be created, the device's error text is reported.
        QFile::remove(file);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile created(file);
        if (!created.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot create %1: %2").arg(file, created.errorString()));
        created.close();
        connectionString = QStringLiteral("Provider=SQLite;Data Source=") + file;
    } else {
        // For PostgreSQL only the connection string is built here; tables that already exist are
        // found and handled after the connection is open.
        connectionString = demo::PostgresConnectionString(parser.value(postgresOption));
        dialect = SqlDialect::PostgreSQL;
    }

    try {
        // The cipher is created before any database work, because FillDemoDatabase needs it for
        // the encrypted login.
        CreateSuiteCipher(SuiteKey());
        SqlConnection connection(QStringLiteral("DemoDatabase"));
        // Filling a large database takes statements far longer than a patient may wait.
        connection.setStatementLimits({0, 0});
        connection.setConnectionString(connectionString);
        connection.Open();
        // Existing tables end the program unless --replace is given; with --replace they are
        // dropped, together with the search objects, before anything is created.
        if (demo::AnyAppointmentBookTableExists(connection)) {
            if (!parser.isSet(replaceOption))
                return fail(QStringLiteral("the database has appointment-book tables already "
                                           "(--replace to start it over)"));
            demo::DropAppointmentBookTables(connection);
        }
        // The search's pieces are made in one go once the patients are in, not row by row.
        demo::CreateAppointmentBookTables(connection, dialect, demo::PersonnrSearch::Unindexed);
        const demo::DemoSummary summary = demo::FillDemoDatabase(connection, options);
        // Built only now, after the fill, so the search script fills its table from KUNDER in one
        // pass.
        demo::CreatePersonnrSearch(connection, dialect);
        // Runs after the search is built, so the gathered statistics also cover the new search
        // table and its indexes.
        ExecStatement(&connection, QStringLiteral("ANALYZE"));
        connection.Close();

        QTextStream out(stdout);
        out << "Demonstration database: " << summary.patients << " patients, "
            << summary.bookingRows << " appointment-book rows." << Qt::endl;
        if (parser.isSet(linksOption)) {
            const QString folder = parser.value(linksOption);
            QDir().mkpath(folder);
            const QString udl = QDir(folder).absoluteFilePath(QStringLiteral("demo.udl"));
            QString error;
            // SQLite needs no login: the kiosk then fetches it from VELTRIXUSER, as it would from
            // a server with the platform's own authentication.
            const QString initString = connectionString.mid(QStringLiteral("Provider=").size());
            // The link file gets the connection string without its "Provider=" prefix:
            // "Provider=SQLite;Data Source=/d/demo.db" becomes "SQLite;Data Source=/d/demo.db".
            // The file is written only after the database has been filled.
            if (!WriteDataLinkFile(udl, initString, &error))
                return fail(QStringLiteral("cannot write %1: %2").arg(udl, error));
            out << "Data link file: " << udl << Qt::endl;
        }
        out << Qt::endl << "Try at the kiosk:" << Qt::endl;
        for (const QString &line : summary.tryLines)
            out << "  " << line << Qt::endl;
    } catch (const SuiteError &error) {
        // A SuiteError from any database or cipher step becomes a one-line message and exit code
        // 1.
        return fail(error.message());
    }
    return 0;
}
