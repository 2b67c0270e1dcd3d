#include "core/program_version.h"
#include "core/suite_cipher.h"
#include "update/update_signature.h"
#include "update/update_trial.h"
#include "update_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A build of the stand-in with another version: its marker rewritten in a copy.
bool copyWithVersion(const QString &from, const QString &to, const QByteArray &version)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = source.readAll();
    const QByteArray marker = "VXVERSION=4.50.0";
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0 || version.size() != 6)
        return false;
    bytes.replace(at + 10, 6, version);
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size())
        return false;
    target.close();
    return target.setPermissions(source.permissions());
}

// A build of that version that needs a library the machine does not have.
bool copyWithMissingLibrary(const QString &from, const QString &to, const QByteArray &version)
{
    if (!copyWithVersion(from, to, version))
        return false;
    QFile file(to);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("libsodium.so.");
    if (at < 0)
        return false;
    bytes[at + 8] = 'X';
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// The first part of a build, as a copy still under way leaves it: its version marker is in it,
// the program's data behind it is not yet.
bool cutAfterMarker(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qsizetype marker = file.readAll().indexOf("VXVERSION=");
    const qint64 cut = marker + 4096;
    return marker >= 0 && cut < file.size() && file.resize(cut);
}

// The server names a file's length and hash once it has stopped changing.
void settle(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                         QFileDevice::FileModificationTime);
}

// The two processes write side by side; the order of their lines is theirs.
QStringList sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

} // namespace

// A program started with an older version than the update server holds fetches the newer one
// and restarts into it with its arguments and "RESTARTING=1"; one already running from the
// suite folder replaces itself through its restart script. Real processes, a real server.
class TestUpdateRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void olderProgramRestartsIntoTheNewerOne();
    void newVersionFailingAtOnceIsRolledBack();
    void installedProgramGoesBackToThePreviousCopy();
    void brokenBuildsNeverTakeTheTerminal_data();
    void brokenBuildsNeverTakeTheTerminal();
    void buildThatNeverComesUpIsRolledBack_data();
    void buildThatNeverComesUpIsRolledBack();
    void brokenCopyIsNotStartedWithTheServerAway();
    void stopDuringTheTrialKeepsTheNewVersion();
    void signedOlderBuildIsRefusedAtEveryStart();

private:
    // A clean suite folder and nothing served: the installed 4.50.0 is all there is.
    void startAfresh();
    // Starts the installed program again each time it ends, as the service manager does, at most
    // `starts` times.
    void runRestartLoop(int starts, const QStringList &environment = {});
    QStringList logLines() const;
    QString suiteCopy() const;
    // The line the stand-in logs when it starts from the installation folder.
    QString started(const QString &version) const;
    void runStandIn(const QString &program,
                    const QString &failingVersion = {},
                    const QStringList &environment = {});

    QTemporaryDir m_dir;
    std::unique_ptr<UpdateService> m_server;
    QList<std::shared_ptr<QProcess>> m_processes;
};

void TestUpdateRestart::initTestCase()
{
    QVERIFY(m_dir.isValid());
    UpdateServiceOptions options;
    options.filesFolder = m_dir.filePath(QStringLiteral("served"));
    QDir().mkpath(options.filesFolder);
    m_server = std::make_unique<UpdateService>(options, SuiteKey());
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

void TestUpdateRestart::cleanup()
{
    for (const auto &process : m_processes)
        process->waitForFinished(5000);
}

QString TestUpdateRestart::suiteCopy() const
{
    return m_dir.filePath(QStringLiteral("appdata/Veltrix/Veltrix Suite/stand-in"));
}

QString TestUpdateRestart::started(const QString &version) const
{
    const QString install = QDir(m_dir.filePath(QStringLiteral("install"))).canonicalPath();
    return QStringLiteral("started ") + version + QStringLiteral(" in ") + install
           + QStringLiteral(" with a b|it's $HOME");
}

QStringList TestUpdateRestart::logLines() const
{
    QFile log(m_dir.filePath(QStringLiteral("log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestUpdateRestart::runStandIn(const QString &program,
                                   const QString &failingVersion,
                                   const QStringList &extra)
{
    auto process = std::make_shared<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NUVO_STANDIN_LOG"), m_dir.filePath(QStringLiteral("log")));
    environment.insert(QStringLiteral("NUVO_STANDIN_SERVER"),
                       QStringLiteral("127.0.0.1:") + QString::number(m_server->port()));
    environment.insert(QStringLiteral("VX_APPDATA"), m_dir.filePath(QStringLiteral("appdata")));
    environment.insert(QStringLiteral("VX_COMMON_FILES"), m_dir.filePath(QStringLiteral("common")));
    environment.insert(QStringLiteral("VX_REGISTRY_USER"),
                       m_dir.filePath(QStringLiteral("user.ini")));
    environment.insert(QStringLiteral("VX_REGISTRY_MACHINE"),
                       m_dir.filePath(QStringLiteral("machine.ini")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("NUVO_STANDIN_FAILING"), failingVersion);
    for (const QString &setting : extra)
        environment.insert(setting.section(QLatin1Char('='), 0, 0),
                           setting.section(QLatin1Char('='), 1));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(m_dir.filePath(QStringLiteral("install")));
    process->start(program, {QStringLiteral("a b"), QStringLiteral("it's $HOME")});
    m_processes.append(process);
}

void TestUpdateRestart::olderProgramRestartsIntoTheNewerOne()
{
    const QString installed = m_dir.filePath(QStringLiteral("install/stand-in"));
    const QString suiteCopy = this->suiteCopy();
    const QString served = m_dir.filePath(QStringLiteral("served/stand-in"));
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN), installed, "4.50.0"));
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN), served, "4.51.0"));

    // Started from the installation: the newer build lands in the suite folder and is started.
    runStandIn(installed);
    QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 4, 15000);
    QCOMPARE(sorted(logLines()),
             sorted({
                     started(QStringLiteral("4.50.0")),
                     QStringLiteral("check 4.50.0 result 1"),
                     started(QStringLiteral("4.51.0")) + QStringLiteral("|RESTARTING=1"),
                     QStringLiteral("check 4.51.0 result 3"),
             }));
    // The process became the newer version, which found itself current.
    QTRY_COMPARE_WITH_TIMEOUT(m_processes.first()->state(), QProcess::NotRunning, 5000);
    QCOMPARE(m_processes.first()->exitCode(), 0);

    // Running from the suite folder, it cannot overwrite itself: the restart script does. The
    // process hands over to the script as soon as the file is stored, in the middle of its check.
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN), served, "4.52.0"));
    QFile::remove(m_dir.filePath(QStringLiteral("log")));
    runStandIn(suiteCopy);
    QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 3, 20000);
    QCOMPARE(sorted(logLines()),
             sorted({
                     started(QStringLiteral("4.51.0")),
                     started(QStringLiteral("4.52.0")) + QStringLiteral("|RESTARTING=1"),
                     QStringLiteral("check 4.52.0 result 3"),
             }));
    QVERIFY(!QFile::exists(
            m_dir.filePath(QStringLiteral("appdata/Veltrix/Veltrix Suite/new_stand-in"))));
}

// Runs after the test above: the suite folder holds 4.52.0, which replaces itself with a 4.53.0
// that ends with an error at once. The next start puts 4.52.0 back, starts it in its place, and
// 4.53.0 is not taken again.
void TestUpdateRestart::newVersionFailingAtOnceIsRolledBack()
{
    const QString suiteCopy = this->suiteCopy();
    QCOMPARE(FileVersionText(suiteCopy), QStringLiteral("4.52.0"));
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN),
                            m_dir.filePath(QStringLiteral("served/stand-in")),
                            "4.53.0"));

    QFile::remove(m_dir.filePath(QStringLiteral("log")));
    runStandIn(suiteCopy, QStringLiteral("4.53.0"));
    QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 3, 20000);
    QCOMPARE(sorted(logLines()),
             sorted({
                     started(QStringLiteral("4.52.0")),
                     started(QStringLiteral("4.53.0")) + QStringLiteral("|RESTARTING=1"),
                     QStringLiteral("failing 4.53.0"),
             }));
    QCOMPARE(FileVersionText(suiteCopy), QStringLiteral("4.53.0"));
    QCOMPARE(FileVersionText(suiteCopy + QStringLiteral(".previous")), QStringLiteral("4.52.0"));
    QTRY_COMPARE_WITH_TIMEOUT(m_processes.last()->state(), QProcess::NotRunning, 5000);

    // The next start: the failed version hands over to the previous one at once.
    QFile::remove(m_dir.filePath(QStringLiteral("log")));
    runStandIn(suiteCopy, QStringLiteral("4.53.0"));
    QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 3, 20000);
    QCOMPARE(logLines(),
             QStringList({
                     started(QStringLiteral("4.53.0")),
                     started(QStringLiteral("4.52.0")),
                     QStringLiteral("check 4.52.0 result 3"),
             }));
    QTRY_COMPARE_WITH_TIMEOUT(m_processes.last()->state(), QProcess::NotRunning, 5000);
    QCOMPARE(m_processes.last()->exitCode(), 0);
    QCOMPARE(FileVersionText(suiteCopy), QStringLiteral("4.52.0"));
    QCOMPARE(UpdateTrial::RejectedVersion(suiteCopy), 4530);
    QVERIFY(!QFile::exists(suiteCopy + QStringLiteral(".trial")));
}

// Runs after the tests above: the installed 4.50.0 fetches a 4.54.0 into the suite folder over
// 4.52.0 and restarts into it; 4.54.0 ends with an error at once. The next start of the installed
// program puts 4.52.0 back and restarts into that.
void TestUpdateRestart::installedProgramGoesBackToThePreviousCopy()
{
    const QString installed = m_dir.filePath(QStringLiteral("install/stand-in"));
    const QString suiteCopy = this->suiteCopy();
    QCOMPARE(FileVersionText(suiteCopy), QStringLiteral("4.52.0"));
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN),
                            m_dir.filePath(QStringLiteral("served/stand-in")),
                            "4.54.0"));

    QFile::remove(m_dir.filePath(QStringLiteral("log")));
    runStandIn(installed, QStringLiteral("4.54.0"));
    QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 4, 20000);
    QCOMPARE(logLines(),
             QStringList({
                     started(QStringLiteral("4.50.0")),
                     QStringLiteral("check 4.50.0 result 1"),
                     started(QStringLiteral("4.54.0")) + QStringLiteral("|RESTARTING=1"),
                     QStringLiteral("failing 4.54.0"),
             }));
    QTRY_COMPARE_WITH_TIMEOUT(m_processes.last()->state(), QProcess::NotRunning, 5000);
    QCOMPARE(m_processes.last()->exitCode(), 1);

    QFile::remove(m_dir.filePath(QStringLiteral("log")));
    runStandIn(installed, QStringLiteral("4.54.0"));
    QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 4, 20000);
    QCOMPARE(logLines(),
             QStringList({
                     started(QStringLiteral("4.50.0")),
                     QStringLiteral("check 4.50.0 result 1"),
                     started(QStringLiteral("4.52.0")) + QStringLiteral("|RESTARTING=1"),
                     QStringLiteral("check 4.52.0 result 3"),
             }));
    QTRY_COMPARE_WITH_TIMEOUT(m_processes.last()->state(), QProcess::NotRunning, 5000);
    QCOMPARE(m_processes.last()->exitCode(), 0);
    QCOMPARE(FileVersionText(suiteCopy), QStringLiteral("4.52.0"));
    QCOMPARE(UpdateTrial::RejectedVersion(suiteCopy), 4540);
}

void TestUpdateRestart::startAfresh()
{
    for (const auto &process : std::as_const(m_processes))
        process->waitForFinished(5000);
    QVERIFY(QDir(m_dir.filePath(QStringLiteral("appdata"))).removeRecursively());
    QFile::remove(m_dir.filePath(QStringLiteral("served/stand-in")));
    QFile::remove(m_dir.filePath(QStringLiteral("log")));
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN),
                            m_dir.filePath(QStringLiteral("install/stand-in")),
                            "4.50.0"));
}

void TestUpdateRestart::runRestartLoop(int starts, const QStringList &environment)
{
    for (int start = 0; start < starts; ++start) {
        runStandIn(m_dir.filePath(QStringLiteral("install/stand-in")), {}, environment);
        // The update server runs in this process: the wait keeps it serving.
        QTRY_COMPARE_WITH_TIMEOUT(m_processes.last()->state(), QProcess::NotRunning, 30000);
    }
}

void TestUpdateRestart::brokenBuildsNeverTakeTheTerminal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("a text file holding only a newer version marker") << "marker only";
    QTest::addRow("a newer build whose library is missing") << "missing library";
    QTest::addRow("the first part of a newer build still being copied") << "cut";
}

// Served in the update server's folder, each of these once took every terminal that fetched it.
// Now the installed version runs at every start, and the version is not fetched again; the cut
// build, once whole on the server, is fetched and runs.
void TestUpdateRestart::brokenBuildsNeverTakeTheTerminal()
{
    QFETCH(QString, kind);
    startAfresh();
    const QString served = m_dir.filePath(QStringLiteral("served/stand-in"));
    if (kind == QLatin1String("marker only")) {
        QFile file(served);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("VXVERSION=4.55.0\n");
    } else if (kind == QLatin1String("missing library")) {
        QVERIFY(copyWithMissingLibrary(QStringLiteral(NUVO_STAND_IN), served, "4.55.0"));
    } else {
        QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN), served, "4.55.0"));
        QVERIFY(cutAfterMarker(served));
    }
    settle(served);

    runRestartLoop(3);
    const QStringList installedStart
            = {started(QStringLiteral("4.50.0")), QStringLiteral("check 4.50.0 result 3")};
    QCOMPARE(logLines(), installedStart + installedStart + installedStart);
    QCOMPARE(m_processes.last()->exitCode(), 0);
    QCOMPARE(UpdateTrial::RejectedVersion(suiteCopy()), 4550);
    QVERIFY(!QFile::exists(suiteCopy()));

    if (kind != QLatin1String("cut"))
        return;
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN), served, "4.55.0"));
    settle(served);
    QFile::remove(m_dir.filePath(QStringLiteral("log")));
    runRestartLoop(1);
    QCOMPARE(logLines(),
             QStringList({started(QStringLiteral("4.50.0")),
                          QStringLiteral("check 4.50.0 result 1"),
                          started(QStringLiteral("4.55.0")) + QStringLiteral("|RESTARTING=1"),
                          QStringLiteral("check 4.55.0 result 3")}));
    QCOMPARE(FileVersionText(suiteCopy()), QStringLiteral("4.55.0"));
    QVERIFY(!QFile::exists(UpdateTrial::MarkerPath(suiteCopy())));
}

void TestUpdateRestart::buildThatNeverComesUpIsRolledBack_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addRow("dies before its start (exit code 127)") << "NUVO_STANDIN_DIES_AT_ONCE";
    QTest::addRow("ends with an error during its start") << "NUVO_STANDIN_FAILING";
}

// A build that passes its self-test but does not come up in the kiosk's own start: the next start
// puts the installed version back, and it stays.
void TestUpdateRestart::buildThatNeverComesUpIsRolledBack()
{
    QFETCH(QString, failure);
    startAfresh();
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN),
                            m_dir.filePath(QStringLiteral("served/stand-in")),
                            "4.55.0"));
    runRestartLoop(3, {failure + QStringLiteral("=4.55.0")});
    const QStringList installedStart
            = {started(QStringLiteral("4.50.0")), QStringLiteral("check 4.50.0 result 3")};
    QStringList firstStart = {started(QStringLiteral("4.50.0")),
                              QStringLiteral("check 4.50.0 result 1"),
                              started(QStringLiteral("4.55.0")) + QStringLiteral("|RESTARTING=1")};
    if (failure == QLatin1String("NUVO_STANDIN_FAILING"))
        firstStart << QStringLiteral("failing 4.55.0");
    QCOMPARE(logLines(), firstStart + installedStart + installedStart);
    QCOMPARE(UpdateTrial::RejectedVersion(suiteCopy()), 4550);
    QVERIFY(!QFile::exists(suiteCopy()));
    QVERIFY(!QFile::exists(UpdateTrial::MarkerPath(suiteCopy())));
}

// A broken copy left in the suite folder (by a build from before its self-test) with the update
// server away: not started, removed; the installed version runs.
void TestUpdateRestart::brokenCopyIsNotStartedWithTheServerAway()
{
    startAfresh();
    QVERIFY(copyWithMissingLibrary(QStringLiteral(NUVO_STAND_IN), suiteCopy(), "4.55.0"));
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString away = QStringLiteral("NUVO_STANDIN_SERVER=127.0.0.1:")
                         + QString::number(closed.serverPort());
    closed.close();
    runRestartLoop(2, {away});
    const QStringList installedStart
            = {started(QStringLiteral("4.50.0")), QStringLiteral("check 4.50.0 result 0")};
    QCOMPARE(logLines(),
             QStringList(installedStart
                         + QStringList{started(QStringLiteral("4.50.0")),
                                       QStringLiteral("check 4.50.0 result 3")}));
    QVERIFY(!QFile::exists(suiteCopy()));
    QCOMPARE(UpdateTrial::RejectedVersion(suiteCopy()), 4550);
}

// The service manager stops the new version three seconds into its first run (a shutdown): it
// ends tidily, and at the next start its trial goes on and it stays.
void TestUpdateRestart::stopDuringTheTrialKeepsTheNewVersion()
{
    startAfresh();
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN),
                            m_dir.filePath(QStringLiteral("served/stand-in")),
                            "4.56.0"));
    runStandIn(m_dir.filePath(QStringLiteral("install/stand-in")),
               {},
               {QStringLiteral("NUVO_STANDIN_RUN_MS=60000"),
                QStringLiteral("NUVO_STANDIN_TRIAL_MS=60000")});
    QTRY_VERIFY_WITH_TIMEOUT(logLines().contains(QStringLiteral("running 4.56.0")), 20000);
    m_processes.last()->terminate();
    QTRY_COMPARE_WITH_TIMEOUT(m_processes.last()->state(), QProcess::NotRunning, 10000);
    QCOMPARE(m_processes.last()->exitStatus(), QProcess::NormalExit);
    QVERIFY(logLines().contains(QStringLiteral("ended 4.56.0 stopped")));
    QVERIFY(QFile::exists(UpdateTrial::MarkerPath(suiteCopy())));

    QFile::remove(m_dir.filePath(QStringLiteral("log")));
    runRestartLoop(1);
    QCOMPARE(logLines(),
             QStringList({started(QStringLiteral("4.50.0")),
                          QStringLiteral("check 4.50.0 result 1"),
                          started(QStringLiteral("4.56.0")) + QStringLiteral("|RESTARTING=1"),
                          QStringLiteral("check 4.56.0 result 3")}));
    QCOMPARE(FileVersionText(suiteCopy()), QStringLiteral("4.56.0"));
    QCOMPARE(UpdateTrial::RejectedVersion(suiteCopy()), 0);
    QVERIFY(!QFile::exists(UpdateTrial::MarkerPath(suiteCopy())));
}

// A kiosk built with the maker's key runs a copy of 4.52.0; the server offers the maker's
// signed 4.51.0. Every start refuses it and goes on to 4.52.0.
void TestUpdateRestart::signedOlderBuildIsRefusedAtEveryStart()
{
    startAfresh();
    const UpdateSignature::KeyPair maker = UpdateSignature::GenerateKeyPair();
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN), suiteCopy(), "4.52.0"));
    const QString served = m_dir.filePath(QStringLiteral("served/stand-in"));
    QVERIFY(copyWithVersion(QStringLiteral(NUVO_STAND_IN), served, "4.51.0"));
    QFile signature(served + UpdateSignature::kSuffix);
    QVERIFY(signature.open(QIODevice::WriteOnly));
    signature.write(UpdateSignature::SignFile(served, maker.secretKey));
    signature.close();

    runRestartLoop(2,
                   {QStringLiteral("NUVO_STANDIN_PUBLIC_KEY=")
                    + QString::fromLatin1(maker.publicKey.toHex())});
    const QStringList start = {started(QStringLiteral("4.50.0")),
                               QStringLiteral("check 4.50.0 result 1"),
                               started(QStringLiteral("4.52.0")) + QStringLiteral("|RESTARTING=1"),
                               QStringLiteral("check 4.52.0 result 3")};
    QCOMPARE(logLines(), start + start);
    QCOMPARE(FileVersionText(suiteCopy()), QStringLiteral("4.52.0"));
    QFile::remove(served + UpdateSignature::kSuffix);
}

QTEST_GUILESS_MAIN(TestUpdateRestart)
#include "test_update_restart.moc"
