#include "core/program_version.h"
#include "update/update_trial.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeProgram(const QString &path, const QByteArray &version)
{
    QFile file(path);
    const QByteArray bytes
            = "#!/bin/false\n" + QByteArray(100, 'x') + "VXVERSION=" + version + '\0';
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

FileIdentity identityOf(const QString &path)
{
    return FileIdentity::ofFile(path).value_or(FileIdentity());
}

} // namespace

// A newly installed program file is on trial from its hand-over: passed once its start-up was
// done and it ran on (or ended cleanly after it); undone at the next start when it never came up,
// failed or did not get through its starts. A stop from outside is no failure.
class TestUpdateTrial : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstRun_data();
    void firstRun();
    void neverStartedAfterTheHandOverIsRolledBack();
    void stoppedFromOutsideGoesOnAtTheNextStart();
    void startsWithoutStartupDoneAreCounted();
    void failedRunWithoutPreviousFileIsRemoved();
    void anotherProgramStartsNoTrial();
    void aFileOnTrialIsNeverKeptAsThePreviousOne();
    void rejectedFileIsKnownByItsIdentity();

private:
    QString program() const { return m_dir->filePath(QStringLiteral("kiosk")); }
    QString installed() const { return m_dir->filePath(QStringLiteral("installed-kiosk")); }
    QString previous() const { return UpdateTrial::PreviousPath(program()); }
    QString marker() const { return UpdateTrial::MarkerPath(program()); }
    // 4.50.0 kept as the previous file, 4.51.0 installed and handed over to.
    void installNewVersion();

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUpdateTrial::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeProgram(installed(), "4.49.0"));
}

void TestUpdateTrial::installNewVersion()
{
    QVERIFY(writeProgram(program(), "4.50.0"));
    UpdateTrial::KeepPrevious(program());
    QVERIFY(writeProgram(program(), "4.51.0"));
    UpdateTrial::MarkInstalled(program(), 4510, identityOf(program()));
    UpdateTrial::MarkHandedOver(program());
}

void TestUpdateTrial::firstRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("rolledBack");
    QTest::addRow("runs past the trial time") << "runs" << false;
    QTest::addRow("ends cleanly after its start-up") << "exit 0" << false;
    QTest::addRow("ends with an error at once") << "exit 1" << true;
    QTest::addRow("crashes (never ends the trial)") << "crash" << true;
}

void TestUpdateTrial::firstRun()
{
    QFETCH(QString, how);
    QFETCH(bool, rolledBack);
    installNewVersion();
    {
        UpdateTrial trial(program());
        trial.setTrialMs(50);
        QCOMPARE(trial.begin(program()), UpdateTrial::Start::OnTrial);
        trial.startupDone();
        if (how == QLatin1String("runs"))
            QTRY_VERIFY_WITH_TIMEOUT(!trial.onTrial(), 5000);
        else if (how == QLatin1String("exit 0"))
            trial.end(0, false);
        else if (how == QLatin1String("exit 1"))
            trial.end(1, false);
    }
    QCOMPARE(QFile::exists(marker()), rolledBack);

    // The next start, by the installed program as the service manager starts it.
    UpdateTrial next(program());
    QCOMPARE(next.begin(installed()),
             rolledBack ? UpdateTrial::Start::RolledBack : UpdateTrial::Start::Normal);
    QCOMPARE(FileVersionText(program()),
             rolledBack ? QStringLiteral("4.50.0") : QStringLiteral("4.51.0"));
    QCOMPARE(UpdateTrial::RejectedVersion(program()), rolledBack ? 4510 : 0);
    QVERIFY(!QFile::exists(marker()));
    QCOMPARE(QFile::exists(previous()), !rolledBack);
    // Once undone, later starts are ordinary ones.
    QCOMPARE(UpdateTrial(program()).begin(program()), UpdateTrial::Start::Normal);
}

// Handed over to, but the new file never reached its own start (it could not be started, its
// libraries are missing): the next start of anything undoes it.
void TestUpdateTrial::neverStartedAfterTheHandOverIsRolledBack()
{
    installNewVersion();
    QCOMPARE(UpdateTrial(program()).begin(installed()), UpdateTrial::Start::RolledBack);
    QCOMPARE(FileVersionText(program()), QStringLiteral("4.50.0"));
    QCOMPARE(UpdateTrial::RejectedVersion(program()), 4510);
    QVERIFY(!QFile::exists(marker()));
}

// Stopped by the service manager three seconds in: the version stays, and its next start (after
// the installed program handed over again) is its trial run again.
void TestUpdateTrial::stoppedFromOutsideGoesOnAtTheNextStart()
{
    installNewVersion();
    for (int stop = 0; stop < UpdateTrial::kMaxTrialStarts + 2; ++stop) {
        UpdateTrial trial(program());
        QCOMPARE(trial.begin(program()), UpdateTrial::Start::OnTrial);
        trial.end(0, true);
        QVERIFY(QFile::exists(marker()));
        QCOMPARE(UpdateTrial(program()).begin(installed()), UpdateTrial::Start::Normal);
        UpdateTrial::MarkHandedOver(program());
    }
    UpdateTrial trial(program());
    trial.setTrialMs(10);
    QCOMPARE(trial.begin(program()), UpdateTrial::Start::OnTrial);
    trial.startupDone();
    QTRY_VERIFY(!trial.onTrial());
    QVERIFY(!QFile::exists(marker()));
    QCOMPARE(FileVersionText(program()), QStringLiteral("4.51.0"));
    QCOMPARE(UpdateTrial::RejectedVersion(program()), 0);
}

// A build that ends by itself before its start-up is done, at every start, gets its starts and
// no more.
void TestUpdateTrial::startsWithoutStartupDoneAreCounted()
{
    installNewVersion();
    for (int start = 0; start < UpdateTrial::kMaxTrialStarts; ++start) {
        UpdateTrial trial(program());
        QCOMPARE(trial.begin(program()), UpdateTrial::Start::OnTrial);
        trial.end(0, false);
        UpdateTrial::MarkHandedOver(program());
    }
    QCOMPARE(UpdateTrial(program()).begin(program()), UpdateTrial::Start::RolledBack);
    QCOMPARE(FileVersionText(program()), QStringLiteral("4.50.0"));
    QCOMPARE(UpdateTrial::RejectedVersion(program()), 4510);
}

// A copy with nothing before it in the suite folder goes; the installed program runs instead.
void TestUpdateTrial::failedRunWithoutPreviousFileIsRemoved()
{
    QVERIFY(writeProgram(program(), "4.51.0"));
    UpdateTrial::MarkInstalled(program(), 4510, identityOf(program()));
    UpdateTrial::MarkHandedOver(program());
    QCOMPARE(UpdateTrial(program()).begin(program()), UpdateTrial::Start::OnTrial);
    QCOMPARE(UpdateTrial(program()).begin(installed()), UpdateTrial::Start::RolledBack);
    QVERIFY(!QFile::exists(program()));
    QCOMPARE(UpdateTrial::RejectedVersion(program()), 4510);
}

// Installed but not handed over yet: the installed program neither starts nor ends the trial.
void TestUpdateTrial::anotherProgramStartsNoTrial()
{
    QVERIFY(writeProgram(program(), "4.51.0"));
    UpdateTrial::MarkInstalled(program(), 4510, identityOf(program()));
    QCOMPARE(UpdateTrial(program()).begin(installed()), UpdateTrial::Start::Normal);
    QVERIFY(UpdateTrial::OnTrial(program()));
    UpdateTrial::MarkHandedOver(program());
    QCOMPARE(UpdateTrial(program()).begin(program()), UpdateTrial::Start::OnTrial);
}

// A version on trial that is replaced by a newer one leaves the proven file as the one to go
// back to.
void TestUpdateTrial::aFileOnTrialIsNeverKeptAsThePreviousOne()
{
    installNewVersion();
    UpdateTrial::KeepPrevious(program());
    QCOMPARE(FileVersionText(previous()), QStringLiteral("4.50.0"));
}

// The file that failed is remembered with its length and hash, so that a corrected file of the
// same version is told apart from it.
void TestUpdateTrial::rejectedFileIsKnownByItsIdentity()
{
    installNewVersion();
    const FileIdentity failed = identityOf(program());
    QVERIFY(failed.known());
    QCOMPARE(UpdateTrial(program()).begin(installed()), UpdateTrial::Start::RolledBack);
    QVERIFY(UpdateTrial::RejectedFile(program()) == failed);
    // A later rejection of another version names no file of its own: nothing is carried over.
    UpdateTrial::Reject(program(), 4520, {});
    QVERIFY(!UpdateTrial::RejectedFile(program()));
    const FileIdentity parsed{12, QByteArray(64, 'a')};
    QVERIFY(FileIdentity::parse("12 " + parsed.hash) == parsed);
    QVERIFY(!FileIdentity::parse("12 xyz"));
}

QTEST_GUILESS_MAIN(TestUpdateTrial)
#include "test_update_trial.moc"
