#include "suite/program_version.h"
#include "suite/suite_cipher.h"
#include "suite/update_trial.h"
#include "update_service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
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

private:
    QStringList logLines() const;
    QString suiteCopy() const;
    // The line the stand-in logs when it starts from the installation folder.
    QString started(const QString &version) const;
    void runStandIn(const QString &program, const QString &failingVersion = {});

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

void TestUpdateRestart::runStandIn(const QString &program, const QString &failingVersion)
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

QTEST_GUILESS_MAIN(TestUpdateRestart)
#include "test_update_restart.moc"
