// The kiosk's start-up, from process start to its first painted window, against the fair
// baseline: a bare Widgets program that opens the same two connections, reads the period length,
// the same settings and the screen texts, and shows the kiosk's screen with those texts
// (bench_startup_bare). Both run as whole processes, in pairs, each side first in turn, on the
// same display. Rows: on the demonstration database (SQLite) warm, with the progress display
// program already running as after the kiosk's first start, and cold, with no display running
// as after a boot (the kiosk then starts it); on PostgreSQL at 1,000,000 patients (--patients
// changes it), with the transactions a start-up takes counted by the server: in all, the Qt
// driver's own set-up of each session (which no program on the driver can change), and the
// program's own (the rest).
#include "common/bench_util.h"
#include "common/pg_bench.h"

#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "database/data_link_file.h"
#include "database/sql_connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Pairs per row, interleaved, each side first in turn (--rounds changes both).
constexpr int kRounds = 200;
constexpr int kPostgresRounds = 50;
int g_rounds = kRounds;
int g_postgresRounds = kPostgresRounds;
int g_patients = 1000000;
constexpr int kStartDeadlineMs = 60000;
constexpr int kDisplayDeadlineMs = 10000;
constexpr double kSlowStartMs = 1000;
// The transactions a start-up of the kiosk may take on a database across the network.
constexpr int kMostTransactions = 10;

// Ended on the way out, also when the benchmark fails.
QProcess *g_updateServer = nullptr;

[[noreturn]] void fail(const QString &why)
{
    if (g_updateServer) {
        g_updateServer->kill();
        g_updateServer->waitForFinished(5000);
    }
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

QString programPath(const QString &folder, const QString &name)
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(folder + name);
    if (!QFileInfo::exists(path))
        fail(QStringLiteral("%1 is missing: build it first").arg(path));
    return path;
}

// The demonstration database and its data link, as the demonstration sets them up.
void makeDemoDatabase(const QTemporaryDir &dir, const QProcessEnvironment &env)
{
    QProcess demo;
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(programPath(QStringLiteral("../bin/"), QStringLiteral("nuvo-demo-db")),
               {QStringLiteral("--sqlite"),
                dir.filePath(QStringLiteral("demo.sqlite")),
                QStringLiteral("--data-links"),
                env.value(QStringLiteral("VX_COMMON_FILES"))
                        + QStringLiteral("/System/Ole DB/Data Links"),
                QStringLiteral("--replace")});
    if (!demo.waitForFinished(600000) || demo.exitCode() != 0)
        fail(QStringLiteral("nuvo-demo-db failed"));
}

// A site runs an update server and names it in its database; without that row the kiosk asks
// for it at start-up, and without the server it says so in a box. Both are set up as a site has
// them: a real nuvo-update-server on a free port (returned), and its row (nameUpdateServer).
int startUpdateServer(QProcess &server, const QTemporaryDir &dir)
{
    const QString files = dir.filePath(QStringLiteral("updates"));
    QDir().mkpath(files);
    // It holds the programs the kiosk checks at start-up, as built: nothing newer to fetch.
    const QString progress = QStringLiteral("nuvo-progress");
    QFile::copy(programPath(QStringLiteral("../bin/"), progress), QDir(files).filePath(progress));
    g_updateServer = &server;
    // Its log goes to a file: a pipe nobody reads fills after a few hundred starts, and the server
    // then stops answering while it waits to write.
    server.setStandardErrorFile(dir.filePath(QStringLiteral("update-server.log")));
    server.start(programPath(QStringLiteral("../bin/"), QStringLiteral("nuvo-update-server")),
                 {QStringLiteral("--files"),
                  files,
                  QStringLiteral("--port"),
                  QStringLiteral("0"),
                  QStringLiteral("--listen"),
                  QStringLiteral("127.0.0.1")});
    if (!server.waitForReadyRead(30000))
        fail(QStringLiteral("nuvo-update-server did not start"));
    const QByteArray line = server.readLine().trimmed();
    return line.mid(line.lastIndexOf(' ') + 1).toInt();
}

// Names the update server in a database, as a site's database names it.
void nameUpdateServer(const QSqlDatabase &db, int port)
{
    QSqlQuery update(db);
    if (!update.prepare(QStringLiteral("UPDATE FIELDCOUNTERS SET FIELDNAME = '127.0.0.1', COUNTER "
                                       "= ? WHERE TABLENAME = 'VXUPDATESERVER'")))
        fail(QStringLiteral("cannot name the update server: ") + update.lastError().text());
    update.addBindValue(port);
    if (!update.exec() || update.numRowsAffected() != 1)
        fail(QStringLiteral("cannot name the update server: ") + update.lastError().text());
}

// Starts a program and times it until it writes "window shown"; what it wrote up to then is
// handed back, so that the caller can tell it really did its work.
double timeToWindow(const QString &program,
                    const QStringList &arguments,
                    const QProcessEnvironment &env,
                    const QString &folder,
                    QByteArray *written)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    const QDeadlineTimer deadline(kStartDeadlineMs);
    written->clear();
    QByteArray stamped; // what it wrote, each piece with the moment it came
    double ms = -1;
    while (ms < 0 && !deadline.hasExpired()) {
        if (!process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        const QByteArray chunk = process.readAllStandardError();
        *written += chunk;
        stamped += QByteArray::number(timer.nsecsElapsed() / 1e6, 'f', 1) + " ms: " + chunk;
        if (written->contains("window shown"))
            ms = timer.nsecsElapsed() / 1e6;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (ms < 0)
        fail(QStringLiteral("%1 showed no window; it wrote:\n%2")
                     .arg(program, QString::fromUtf8(*written)));
    // A start far slower than the rest is shown as it went, to find what it waited for.
    if (ms > kSlowStartMs)
        std::fprintf(stderr, "a start of %.1f ms, as it went:\n%s\n", ms, stamped.constData());
    return ms;
}

double median(QList<double> samples)
{
    return percentile(std::move(samples), 0.5);
}

// The progress display's socket in a runtime folder.
bool displayListens(const QString &runtime)
{
    QLocalSocket socket;
    socket.connectToServer(QDir(runtime).filePath(QStringLiteral("TProgressAppMessageWindow")));
    return socket.waitForConnected(100);
}

void hideDisplay(const QString &runtime, const QString &client)
{
    QLocalSocket socket;
    socket.connectToServer(QDir(runtime).filePath(QStringLiteral("TProgressAppMessageWindow")));
    if (!socket.waitForConnected(1000))
        fail(QStringLiteral("the progress display does not listen"));
    socket.write("VX_HIDENOW_PROGRESSAPP " + client.toUtf8() + " \n");
    if (!socket.waitForBytesWritten(1000) || !socket.waitForReadyRead(1000))
        fail(QStringLiteral("the progress display does not answer"));
}

void waitForDisplay(const QString &runtime, bool listening)
{
    const QDeadlineTimer deadline(kDisplayDeadlineMs);
    while (displayListens(runtime) != listening) {
        if (deadline.hasExpired())
            fail(listening ? QStringLiteral("the progress display did not come up")
                           : QStringLiteral("the progress display did not end with the kiosk"));
        QThread::msleep(5);
    }
}

QString privateFolder(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The clinic the kiosk's start-up ended with, from its log line "start-up done; clinic ...".
QString clinicOf(const QByteArray &written)
{
    const qsizetype at = written.indexOf("start-up done; clinic \"");
    if (at < 0)
        return {};
    const qsizetype from = at + qsizetype(qstrlen("start-up done; clinic \""));
    return QString::fromUtf8(written.mid(from, written.indexOf('"', from) - from));
}

struct Contender
{
    QString program;
    QStringList arguments;
    QProcessEnvironment env;
    QList<QByteArray> mustWrite; // what a start that did its work writes
    QList<double> samples;

    double start(const QString &folder) const
    {
        QByteArray written;
        const double ms = timeToWindow(program, arguments, env, folder, &written);
        const bool didItsWork
                = std::all_of(mustWrite.begin(), mustWrite.end(), [&](const QByteArray &w) {
                      return written.contains(w);
                  });
        if (!didItsWork || written.contains("start-up stopped"))
            fail(QStringLiteral("%1 did not do its work:\n%2")
                         .arg(program, QString::fromUtf8(written)));
        return ms;
    }
};

// One pair: ours and the baseline, which goes first by the round.
void pair(Contender &ours, Contender &baseline, int round, const QString &folder)
{
    if (round % 2 == 0) {
        ours.samples << ours.start(folder);
        baseline.samples << baseline.start(folder);
    } else {
        baseline.samples << baseline.start(folder);
        ours.samples << ours.start(folder);
    }
}

void printRow(const char *what, const Contender &ours, const Contender &baseline, const char *goal)
{
    printRatio(what, median(ours.samples), median(baseline.samples), "ms", goal);
    std::printf("    (%lld pairs; 90th percentile ours %.3f ms, baseline %.3f ms)\n",
                static_cast<long long>(ours.samples.size()),
                percentile(ours.samples, 0.9),
                percentile(baseline.samples, 0.9));
}

// What the server has counted on the benchmark database.
struct ServerCounts
{
    qint64 transactions = 0;
    qint64 sessions = 0;

    ServerCounts operator-(const ServerCounts &other) const
    {
        return {transactions - other.transactions, sessions - other.sessions};
    }
};

ServerCounts serverCounts(const QString &connectionString)
{
    bench::BareConnection connection(connectionString, QStringLiteral("Count"));
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("SELECT xact_commit + xact_rollback, sessions FROM "
                                   "pg_stat_database WHERE datname = current_database()"))
        || !query.next())
        fail(QStringLiteral("cannot read the server's statistics: ") + query.lastError().text());
    return {query.value(0).toLongLong(), query.value(1).toLongLong()};
}

// The server counts a session's transactions once the session has ended: wait until none but
// this one is left on the database.
void waitForSessionsToEnd(const QString &connectionString)
{
    bench::BareConnection connection(connectionString, QStringLiteral("Sessions"));
    const QDeadlineTimer deadline(kDisplayDeadlineMs);
    for (;;) {
        QSqlQuery query(connection.database());
        if (!query.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                       "current_database() AND pid <> pg_backend_pid()"))
            || !query.next())
            fail(QStringLiteral("cannot read the server's sessions: ") + query.lastError().text());
        if (query.value(0).toInt() == 0)
            return;
        if (deadline.hasExpired())
            fail(QStringLiteral("the sessions of a start-up did not end"));
        QThread::msleep(10);
    }
}

// What the server counts of what happens between: the reading sessions' own are measured
// without anything between and taken off.
ServerCounts countsOf(const QString &connectionString, const std::function<void()> &between)
{
    const auto delta = [&](const std::function<void()> &work) {
        waitForSessionsToEnd(connectionString);
        const ServerCounts before = serverCounts(connectionString);
        work();
        waitForSessionsToEnd(connectionString);
        return serverCounts(connectionString) - before;
    };
    const ServerCounts reading = delta([] {});
    return delta(between) - reading;
}

// The transactions and sessions one start of a contender takes, as the server counts them.
ServerCounts
countsOfOneStart(const Contender &contender, const QString &connectionString, const QString &folder)
{
    return countsOf(connectionString, [&] { contender.start(folder); });
}

// The transactions the Qt driver itself takes to open a session (its own statements, none of a
// program's): a bare QSqlDatabase opened and closed.
qint64 driverTransactionsPerSession(const QString &connectionString)
{
    const DriverConnection target = MapConnectionString(connectionString);
    const QString name = QStringLiteral("DriverOnly");
    const ServerCounts counts = countsOf(connectionString, [&] {
        QSqlDatabase db = AddDriverDatabase(target, name);
        if (!db.open())
            fail(QStringLiteral("cannot open a bare session: ") + db.lastError().text());
        db.close();
    });
    QSqlDatabase::removeDatabase(name);
    if (counts.sessions != 1)
        fail(QStringLiteral("a bare session was counted as %1").arg(counts.sessions));
    return counts.transactions;
}

// A start-up's transactions: in all, the driver's own set-up of the sessions it opened, and the
// program's own, which the goal is judged on.
void printTransactions(const char *who, const ServerCounts &counts, qint64 driverPerSession)
{
    const qint64 driver = driverPerSession * counts.sessions;
    const qint64 own = counts.transactions - driver;
    std::printf("    %-8s %3lld in all = %3lld the driver's own set-up (%lld sessions x %lld) + "
                "%3lld its own\n",
                who,
                static_cast<long long>(counts.transactions),
                static_cast<long long>(driver),
                static_cast<long long>(counts.sessions),
                static_cast<long long>(driverPerSession),
                static_cast<long long>(own));
}

void printTransactionRow(const ServerCounts &ours, const ServerCounts &baseline, qint64 perSession)
{
    const qint64 ourOwn = ours.transactions - perSession * ours.sessions;
    const qint64 baselineOwn = baseline.transactions - perSession * baseline.sessions;
    std::printf("%-44s ours %10.3f tx   baseline %10.3f tx   ratio %.2fx   (goal: ours at most "
                "%d of its own, the driver's set-up aside)%s\n",
                "transactions of its own in one start-up",
                double(ourOwn),
                double(baselineOwn),
                double(ourOwn) / double(qMax<qint64>(1, baselineOwn)),
                kMostTransactions,
                ourOwn <= kMostTransactions ? " met" : " NOT MET");
    printTransactions("ours", ours, perSession);
    printTransactions("baseline", baseline, perSession);
    std::fflush(stdout);
}

// The kiosk and the baseline on PostgreSQL at 1,000,000 patients, the display running.
void benchPostgres(const QTemporaryDir &dir,
                   const QProcessEnvironment &env,
                   const Contender &kioskOnSqlite,
                   const QString &clinic,
                   int updateServerPort)
{
    bench::Server server;
    if (!bench::serverFromEnvironment("bench_startup", g_patients, &server))
        return;
    CreateSuiteCipher(SuiteKey()); // the demonstration database keeps its login encrypted
    bench::prepareDatabase(server, g_patients, false);
    {
        bench::BareConnection connection(server.database, QStringLiteral("Setup"));
        nameUpdateServer(connection.database(), updateServerPort);
    }
    QProcessEnvironment kioskEnv = env;
    const QString common = dir.filePath(QStringLiteral("pg/Common Files"));
    const QString links = common + QStringLiteral("/System/Ole DB/Data Links");
    QDir().mkpath(links);
    QString error;
    if (!WriteDataLinkFile(links + QStringLiteral("/demo.udl"),
                           server.database.mid(QStringLiteral("Provider=").size()),
                           &error))
        fail(QStringLiteral("cannot write the data link: ") + error);
    // Settings of its own: the registry remembers the data link a kiosk used.
    kioskEnv.insert(QStringLiteral("VX_COMMON_FILES"), common);
    kioskEnv.insert(QStringLiteral("VX_REGISTRY_USER"),
                    dir.filePath(QStringLiteral("pg/registry-user.ini")));
    kioskEnv.insert(QStringLiteral("VX_REGISTRY_MACHINE"),
                    dir.filePath(QStringLiteral("pg/registry-machine.ini")));
    Contender ours{
            kioskOnSqlite.program, {}, kioskEnv, {"provider \"PostgreSQL\"", "start-up done"}, {}};
    Contender baseline{programPath(QString(), QStringLiteral("bench_startup_bare")),
                       {server.database, clinic},
                       env,
                       {"settings read"},
                       {}};
    ours.start(dir.path()); // not counted: fills the server's caches
    baseline.start(dir.path());
    const ServerCounts ourCounts = countsOfOneStart(ours, server.database, dir.path());
    const ServerCounts bareCounts = countsOfOneStart(baseline, server.database, dir.path());
    const qint64 perSession = driverTransactionsPerSession(server.database);
    for (int round = 0; round < g_postgresRounds; ++round)
        pair(ours, baseline, round, dir.path());
    std::printf("PostgreSQL:\n");
    const QByteArray what
            = QStringLiteral("start-up at %L1 patients, display running").arg(g_patients).toUtf8();
    printRow(what.constData(), ours, baseline, "-");
    printTransactionRow(ourCounts, bareCounts, perSession);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qsizetype roundsAt = app.arguments().indexOf(QStringLiteral("--rounds"));
    if (roundsAt > 0) {
        g_rounds = qMax(1, app.arguments().value(roundsAt + 1).toInt());
        g_postgresRounds = qMin(g_rounds, kPostgresRounds);
    }
    const qsizetype patientsAt = app.arguments().indexOf(QStringLiteral("--patients"));
    if (patientsAt > 0)
        g_patients = qMax(1, app.arguments().value(patientsAt + 1).toInt());
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The kiosk keeps its settings, data links and log in the folders these name.
    env.insert(QStringLiteral("VX_REGISTRY_USER"),
               dir.filePath(QStringLiteral("registry-user.ini")));
    env.insert(QStringLiteral("VX_REGISTRY_MACHINE"),
               dir.filePath(QStringLiteral("registry-machine.ini")));
    env.insert(QStringLiteral("VX_COMMON_FILES"), dir.filePath(QStringLiteral("Common Files")));
    env.insert(QStringLiteral("VX_APPDATA"), dir.filePath(QStringLiteral("appdata")));
    // Its log then goes to stderr, where the start-up steps are read.
    env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("0:0"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    makeDemoDatabase(dir, env);
    QProcess updateServer;
    const int updatePort = startUpdateServer(updateServer, dir);
    {
        QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
        db.setDatabaseName(dir.filePath(QStringLiteral("demo.sqlite")));
        if (!db.open())
            fail(QStringLiteral("cannot open the demonstration database"));
        nameUpdateServer(db, updatePort);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));

    // Each row has a runtime folder of its own: the warm one keeps a display running, in the
    // cold one the display ends with each kiosk that started it.
    const QString warmRuntime = privateFolder(dir, QStringLiteral("run-warm"));
    const QString coldRuntime = privateFolder(dir, QStringLiteral("run-cold"));
    QProcessEnvironment warmEnv = env;
    warmEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), warmRuntime);
    QProcessEnvironment coldEnv = env;
    coldEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), coldRuntime);
    // It ends with this benchmark, also when it fails; it starts hidden as after a kiosk's
    // start-up.
    QProcess display;
    display.setProcessEnvironment(warmEnv);
    const QString self = QString::number(QCoreApplication::applicationPid());
    display.setStandardOutputFile(dir.filePath(QStringLiteral("display.log")));
    display.setStandardErrorFile(dir.filePath(QStringLiteral("display.log")), QIODevice::Append);
    display.start(programPath(QStringLiteral("../bin/"), QStringLiteral("nuvo-progress")),
                  {QStringLiteral("CLIENTPID=") + self, QStringLiteral("NOACTIVATE=1")});
    waitForDisplay(warmRuntime, true);
    hideDisplay(warmRuntime, self);

    const QString kiosk = programPath(QStringLiteral("../bin/"), QStringLiteral("zentra-nuvo"));
    Contender warm{kiosk, {}, warmEnv, {"provider \"SQLite\"", "start-up done"}, {}};
    Contender cold{kiosk, {}, coldEnv, {"provider \"SQLite\"", "start-up done"}, {}};
    // The first start (not counted) fills the file cache and tells the clinic.
    QByteArray written;
    timeToWindow(kiosk, {}, warmEnv, dir.path(), &written);
    const QString clinic = clinicOf(written);
    const QString sqlite = QStringLiteral("Provider=SQLite;Data Source=")
                           + dir.filePath(QStringLiteral("demo.sqlite"));
    Contender warmBaseline{programPath(QString(), QStringLiteral("bench_startup_bare")),
                           {sqlite, clinic},
                           env,
                           {"settings read"},
                           {}};
    Contender coldBaseline = warmBaseline;
    warmBaseline.start(dir.path());
    for (int round = 0; round < g_rounds; ++round) {
        pair(warm, warmBaseline, round, dir.path());
        waitForDisplay(coldRuntime, false);
        pair(cold, coldBaseline, round, dir.path());
    }
    std::printf("SQLite:\n");
    printRow("start-up warm, the display running", warm, warmBaseline, "at most 1.4x");
    printRow("start-up cold, no display running", cold, coldBaseline, "at most 1.6x");

    try {
        benchPostgres(dir, warmEnv, warm, clinic, updatePort);
    } catch (const SuiteError &error) {
        fail(QStringLiteral("PostgreSQL: ") + error.message());
    }
    display.kill();
    display.waitForFinished(5000);
    updateServer.kill();
    updateServer.waitForFinished(5000);
    return 0;
}
