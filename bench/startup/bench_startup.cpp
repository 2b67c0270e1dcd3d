// The kiosk's start-up on the demonstration database, from process start to its first painted
// window, against a bare Widgets program that opens the same database and reads one row before
// it shows its window. Both run as whole processes, in turns, on the same display.
#include "common/bench_util.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRuns = 9;
constexpr int kStartDeadlineMs = 60000;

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
// them: a real nuvo-update-server on a free port, and its row.
void startUpdateServer(QProcess &server, const QTemporaryDir &dir)
{
    const QString files = dir.filePath(QStringLiteral("updates"));
    QDir().mkpath(files);
    // It holds the programs the kiosk checks at start-up, as built: nothing newer to fetch.
    const QString progress = QStringLiteral("nuvo-progress");
    QFile::copy(programPath(QStringLiteral("../bin/"), progress), QDir(files).filePath(progress));
    g_updateServer = &server;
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
    const QByteArray port = line.mid(line.lastIndexOf(' ') + 1);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
    db.setDatabaseName(dir.filePath(QStringLiteral("demo.sqlite")));
    {
        QSqlQuery insert(db);
        if (!db.open()
            || !insert.prepare(
                    QStringLiteral("UPDATE FIELDCOUNTERS SET FIELDNAME = '127.0.0.1', COUNTER = ? "
                                   "WHERE TABLENAME = 'VXUPDATESERVER'")))
            fail(QStringLiteral("cannot open the demonstration database"));
        insert.addBindValue(port.toInt());
        if (!insert.exec() || insert.numRowsAffected() != 1)
            fail(QStringLiteral("cannot name the update server"));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));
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
    double ms = -1;
    while (ms < 0 && !deadline.hasExpired()) {
        if (!process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        *written += process.readAllStandardError();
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
    return ms;
}

double median(QList<double> samples)
{
    return percentile(std::move(samples), 0.5);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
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
    startUpdateServer(updateServer, dir);

    const QString kiosk = programPath(QStringLiteral("../bin/"), QStringLiteral("zentra-nuvo"));
    const QString bare = programPath(QString(), QStringLiteral("bench_startup_bare"));
    const QStringList bareArguments{dir.filePath(QStringLiteral("demo.sqlite"))};
    QList<double> ours, baseline;
    QByteArray written;
    // The first round (not counted) fills the file cache for both.
    for (int run = 0; run <= kRuns; ++run) {
        const double kioskMs = timeToWindow(kiosk, {}, env, dir.path(), &written);
        // Only a start-up that reached the database and went through every step counts.
        if (!written.contains("start-up done") || written.contains("start-up stopped"))
            fail(QStringLiteral("the kiosk did not start on the demonstration database:\n")
                 + QString::fromUtf8(written));
        const double bareMs = timeToWindow(bare, bareArguments, env, dir.path(), &written);
        if (!written.contains("row read"))
            fail(QStringLiteral("the bare program read no row"));
        if (run > 0) {
            ours << kioskMs;
            baseline << bareMs;
        }
    }
    printRatio("start-up to first painted window on the demonstration database vs bare Widgets "
               "program",
               median(ours),
               median(baseline),
               "ms",
               "at most 1.5x");
    updateServer.kill();
    updateServer.waitForFinished(5000);
    return 0;
}
