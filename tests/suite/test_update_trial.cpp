/*
 * Checks how UpdateTrial handles a newly installed program file, using fake program files that
 * carry only a version marker. A trial starts when the marked file itself begins. It ends on its
 * own after the trial time or by a clean end. A run still on trial is undone by the next begin,
 * which restores the kept previous file or removes the new one and records the rejected version.
 * Each test gets a fresh temporary folder.
 */
#include "suite/program_version.h"
#include "suite/update_trial.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tests read back with FileVersionText the version placed after VXVERSION= and ended by a NUL.
bool writeProgram(const QString &path, const QByteArray &version)
{
    QFile file(path);
    const QByteArray bytes
            = "#!/bin/false\n" + QByteArray(100, 'x') + "VXVERSION=" + version + '\0';
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The first run of a newly installed program file: passed after a while or by a clean end; a
// run that ended with an error is undone at the next start.
class TestUpdateTrial : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstRun_data();
    void firstRun();
    void failedRunWithoutPreviousFileIsRemoved();
    void anotherProgramStartsNoTrial();

private:
    QString program() const { return m_dir->filePath(QStringLiteral("kiosk")); }
    QString previous() const { return UpdateTrial::PreviousPath(program()); }
    QString marker() const { return program() + QStringLiteral(".trial"); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUpdateTrial::init()
{
    // Recreated for every test and data row, so no marker, previous copy or rejected version
    // carries over.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestUpdateTrial::firstRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("rolledBack");
    QTest::addRow("runs past the trial time") << "runs" << false;
    QTest::addRow("ends cleanly at once") << "exit 0" << false;
    QTest::addRow("ends with an error at once") << "exit 1" << true;
    QTest::addRow("crashes (never ends the trial)") << "crash" << true;
}

void TestUpdateTrial::firstRun()
{
    QFETCH(QString, how);
    QFETCH(bool, rolledBack);
    QVERIFY(writeProgram(program(), "4.50.0"));
    // Keeps 4.50.0 as the previous copy before 4.51.0 overwrites the program; MarkInstalled then
    // puts the new file on trial.
    UpdateTrial::KeepPrevious(program());
    QVERIFY(writeProgram(program(), "4.51.0"));
    UpdateTrial::MarkInstalled(program());
    {
        UpdateTrial trial(program());
        trial.setTrialMs(50);
        // The 50 ms trial time lets the runs row pass within its wait; the crash row does nothing
        // and lets the trial object be destroyed while still on trial.
        QCOMPARE(trial.begin(program()), UpdateTrial::Start::OnTrial);
        if (how == QLatin1String("runs"))
            QTRY_VERIFY_WITH_TIMEOUT(!trial.onTrial(), 5000);
        else if (how == QLatin1String("exit 0"))
            trial.end(0);
        else if (how == QLatin1String("exit 1"))
            trial.end(1);
    }
    // The marker outlives the trial object only when the run failed.
    QCOMPARE(QFile::exists(marker()), rolledBack);

    UpdateTrial next(program());
    QCOMPARE(next.begin(program()),
             rolledBack ? UpdateTrial::Start::RolledBack : UpdateTrial::Start::Normal);
    QCOMPARE(FileVersionText(program()),
             rolledBack ? QStringLiteral("4.50.0") : QStringLiteral("4.51.0"));
    // Rolling back 4.51.0 records it as 4510; 0 means nothing was rejected.
    QCOMPARE(UpdateTrial::RejectedVersion(program()), rolledBack ? 4510 : 0);
    QVERIFY(!QFile::exists(marker()));
    QCOMPARE(QFile::exists(previous()), !rolledBack);
    // Once undone, later starts are ordinary ones.
    QCOMPARE(UpdateTrial(program()).begin(program()), UpdateTrial::Start::Normal);
}

// A copy with nothing before it in the suite folder goes; the installed program runs instead.
void TestUpdateTrial::failedRunWithoutPreviousFileIsRemoved()
{
    QVERIFY(writeProgram(program(), "4.51.0"));
    UpdateTrial::MarkInstalled(program());
    // The temporary is destroyed while still on trial, as if the process had crashed.
    QCOMPARE(UpdateTrial(program()).begin(program()), UpdateTrial::Start::OnTrial);
    const QString installed = m_dir->filePath(QStringLiteral("installed-kiosk"));
    QVERIFY(writeProgram(installed, "4.50.0"));
    // Started from another file with no previous copy kept, the failed file is deleted instead of
    // restored.
    QCOMPARE(UpdateTrial(program()).begin(installed), UpdateTrial::Start::RolledBack);
    QVERIFY(!QFile::exists(program()));
    QCOMPARE(UpdateTrial::RejectedVersion(program()), 4510);
}

// The installed program is not the file on trial: it neither starts nor ends the trial.
void TestUpdateTrial::anotherProgramStartsNoTrial()
{
    QVERIFY(writeProgram(program(), "4.51.0"));
    UpdateTrial::MarkInstalled(program());
    const QString installed = m_dir->filePath(QStringLiteral("installed-kiosk"));
    QVERIFY(writeProgram(installed, "4.50.0"));
    // Leaves the marker alone, so the trial still starts when the marked file itself begins.
    QCOMPARE(UpdateTrial(program()).begin(installed), UpdateTrial::Start::Normal);
    QCOMPARE(UpdateTrial(program()).begin(program()), UpdateTrial::Start::OnTrial);
}

QTEST_GUILESS_MAIN(TestUpdateTrial)
#include "test_update_trial.moc"
