/*
 * Tests the kiosk log: masking personal numbers, writing one line per entry to nuvo.log, rotating
 * that file and keeping three old copies, and writing journal-style lines to standard error when
 * JOURNAL_STREAM is set. cleanup uninstalls the log and unsets the variable, so each test installs
 * its own log from scratch.
 */
#include "core/kiosk_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The kiosk's log: what a technician reads, never a whole personal number.
class TestKioskLog : public QObject
{
    Q_OBJECT

private:
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // Gives an empty array if the file cannot be read, so the content check that follows
        // fails.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void cleanup()
    {
        KioskLog::uninstall();
        qunsetenv("JOURNAL_STREAM");
    }

    void maskPersonalNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("logged");
        // All but the last four characters become stars and the length is kept; for example
        // "850412" becomes "**0412", and four characters or fewer are masked entirely.
        QTest::addRow("long form") << "19850412-1234"
                                   << "*********1234";
        QTest::addRow("short form") << "850412-1234"
                                    << "*******1234";
        QTest::addRow("date of birth") << "850412"
                                       << "**0412";
        QTest::addRow("four characters") << "1234"
                                         << "****";
        QTest::addRow("empty") << ""
                               << "";
    }
    void maskPersonalNumber()
    {
        QFETCH(QString, number);
        QFETCH(QString, logged);
        QCOMPARE(MaskPersonalNumber(number), logged);
    }

    void linesGoToTheFileOneEntryEach()
    {
        QTemporaryDir dir;
        // With JOURNAL_STREAM unset the log writes to a file.
        qunsetenv("JOURNAL_STREAM");
        KioskLog::install(dir.path());
        QCOMPARE(KioskLog::filePath(), QDir(dir.path()).filePath(QStringLiteral("nuvo.log")));
        // The embedded newline must come out as a space, keeping the entry on one line.
        qCWarning(lcDb).noquote() << "statement Query1 failed:\nserver closed the connection";
        const QByteArray text = readFile(KioskLog::filePath());
        QVERIFY2(
                text.contains(
                        "nuvo.db warning: statement Query1 failed: server closed the connection\n"),
                text.constData());
        QCOMPARE(text.count('\n'), 1);
    }

    void fileRotatesAndKeepsThree()
    {
        QTemporaryDir dir;
        KioskLog::install(dir.path());
        const QString line(1000, QLatin1Char('x'));
        // 5,500 lines of 1,000 characters is enough to rotate several times. The missing ".4" file
        // shows that no more than three old files are kept, and the size bound allows one line
        // past kMaxFileBytes.
        for (int i = 0; i < 5 * 1100; ++i)
            qCInfo(lcCheckIn).noquote() << line;
        const QString log = KioskLog::filePath();
        for (const QString &kept : QStringList{log,
                                               log + QStringLiteral(".1"),
                                               log + QStringLiteral(".2"),
                                               log + QStringLiteral(".3")}) {
            QVERIFY2(QFile::exists(kept), qPrintable(kept));
            QVERIFY(QFile(kept).size() <= KioskLog::kMaxFileBytes + 2000);
        }
        QVERIFY(!QFile::exists(log + QStringLiteral(".4")));
    }

    // Under systemd standard error is the journal's stream; each line carries its priority.
    void underSystemdLinesGoToTheJournal()
    {
        QTemporaryDir dir;
        // With JOURNAL_STREAM set the log writes to standard error and opens no file, so
        // filePath() is empty.
        qputenv("JOURNAL_STREAM", "8:12345");
        KioskLog::install(dir.path());
        QVERIFY(KioskLog::filePath().isEmpty());
        const QString captured = dir.filePath(QStringLiteral("stderr"));
        // Flushing before redirecting keeps earlier buffered output out of the captured file; dup
        // keeps the real standard error so it can be restored.
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        const int file
                = open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        qCWarning(lcPeer) << "became the server";
        qCInfo(lcStartup) << "start-up done";
        // Flushing before restoring makes sure both lines reach the captured file.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(file);
        close(saved);
        // <4> and <6> are the syslog priorities of warning and info, which the journal reads from
        // each line's start.
        QCOMPARE(readFile(captured),
                 QByteArray("<4>nuvo.peer warning: became the server\n"
                            "<6>nuvo.startup info: start-up done\n"));
    }
};

QTEST_GUILESS_MAIN(TestKioskLog)
#include "test_kiosk_log.moc"
