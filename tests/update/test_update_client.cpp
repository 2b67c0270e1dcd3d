/*
 * Runs the update client TfrmUpdateProgram against a real UpdateService, or the small
 * TricklingServer below, over loopback, and checks the result codes of VXCheckForNewExeFile, the
 * files left in the suite folder, the message boxes shown and the attention flags raised. Each
 * test gets a fresh temporary folder holding install/ (the running program, also the current
 * folder) and served/ (what the server offers), plus a MemoryRegistry and a MessageRecorder. The
 * client's process starter and process exit are recorded into m_started and m_exitCode instead of
 * acting. Program files are shell scripts padded with seeded random bytes and carrying
 * NUL-terminated version and program markers, so their version can be read and they can run a
 * self-test. init() must run before a test, and startServer() or useClient() before the client is
 * used.
 */
#include "support/memory_registry.h"
#include "support/test_databases.h"
#include "support/test_fixtures.h"

#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/program_version.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "database/connection_setup.h"
#include "database/default_query.h"
#include "platform/codepages.h"
#include "update/update_program.h"
#include "update/update_protocol.h"
#include "update/update_signature.h"
#include "update/update_trial.h"
#include "update_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A program file of the given size carrying the version marker (none when version is empty). It
// runs: a shell script that answers its self-test and ends before its random bytes.
QByteArray
programBytes(const QString &version, qsizetype size, quint32 seed, const QByteArray &program = {})
{
    // The script prints the program name (test-program when none is given) and the version
    // (unversioned when empty) and exits 0, e.g. "#!/bin/sh\necho test-program 4.51.0\nexit 0\n",
    // before any random byte is reached.
    const QByteArray script
            = "#!/bin/sh\necho " + (program.isEmpty() ? QByteArray("test-program") : program) + ' '
              + (version.isEmpty() ? QByteArray("unversioned") : version.toLatin1()) + "\nexit 0\n";
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded, so the same seed and size always give the same bytes, and two seeds give two files
    // of the same version that differ.
    QRandomGenerator random(seed);
    for (char &c : bytes)
        c = char(random.bounded(256));
    // Overwrites the first bytes in place, so the file keeps its requested size as long as that
    // size exceeds the script.
    bytes.replace(0, script.size(), script);
    if (!version.isEmpty()) {
        // The version marker sits at the middle, e.g. byte 2000 of a 4000-byte file, and the
        // program marker at a third, byte 1333.
        const QByteArray marker = "VXVERSION=" + version.toLatin1() + '\0';
        bytes.replace(size / 2, marker.size(), marker);
    }
    if (!program.isEmpty()) {
        const QByteArray marker = "VXPROGRAM=" + program + '\0';
        bytes.replace(size / 3, marker.size(), marker);
    }
    return bytes;
}

// A file as a program the server would serve: the first part of a script that runs, a marker.
QByteArray brokenProgram(const QByteArray &script, const QString &version)
{
    // The script part ends by exit, kill or exec before the comment line that follows, so the 500
    // x characters and the NUL-terminated version marker are never run.
    return script + "\n#" + QByteArray(500, 'x') + "VXVERSION=" + version.toLatin1() + '\0' + "\n";
}

// The server names a file's length and hash only once it has stopped changing.
void settle(const QString &path)
{
    // Backdates the modification time by 60 seconds; opening for ReadWrite is needed to set it,
    // and a file that cannot be opened is left as it is.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                         QFileDevice::FileModificationTime);
}

FileIdentity identityOf(const QByteArray &bytes)
{
    // Length plus the lowercase hex BLAKE2b-256 hash, 64 hex digits, the pair a new-version reply
    // can name for a file.
    return {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256).toHex()};
}

bool makeRunnable(const QString &path)
{
    // Adds owner execute to whatever permissions the file already has, returning false when they
    // cannot be set.
    return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// One call the client made to its starter.
struct Started
{
    QString program;
    QStringList arguments;
    QString folder;
};

// A server that answers every version request with `version` and the file request with the
// reply the test gives it, written a few bytes at a time so that it arrives in many reads.
class TricklingServer : public QObject
{
public:
    // After the reply is written: Stay keeps the connection open, Close disconnects, and Endless
    // never finishes but keeps sending.
    enum class End { Stay, Close, Endless };
    // Listens on a free loopback port at once, so port() is usable right after construction; piece
    // is the number of reply bytes written per tick.
    TricklingServer(QString version, QByteArray reply, int piece, End end = End::Stay)
        : m_version(std::move(version))
        , m_reply(std::move(reply))
        , m_piece(piece)
        , m_end(end)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // m_socket always names the newest connection, and answer() and trickle() use only
            // that one.
            m_socket = m_server.nextPendingConnection();
            QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { answer(); });
        });
        // A 2 ms precise timer paces the writes, so a reply takes about 2 ms per piece, e.g. 3001
        // bytes at 7 per tick need 429 ticks, about 0.86 s.
        m_timer.setInterval(2);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { trickle(); });
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    qint64 sent() const { return m_sent; }
    // What a request for "<name>.sig" gets instead of the file.
    void setSignatureReply(QByteArray reply) { m_signatureReply = std::move(reply); }

private:
    void answer()
    {
        // Requests are recognised by the command word they contain; a request with none of the
        // three is not answered.
        const QString request = platform::fromAnsi(m_socket->readAll());
        if (request.contains(QLatin1String("GETNEWVERSION")))
            m_socket->write(platform::toAnsi(
                    UpdateProtocol::Reply(QStringLiteral("RETNEWVERSION"), m_version)));
        else if (request.contains(QLatin1String("GETNEWCLIENT"))) {
            // A request naming a .sig file gets the signature reply, empty unless
            // setSignatureReply was called; any other file request gets the file reply, restarted
            // from byte 0.
            m_active = request.contains(QLatin1String(".sig:")) ? m_signatureReply : m_reply;
            m_sent = 0;
            m_timer.start();
        } else if (request.contains(QLatin1String("GETSERVERVERSION")))
            m_socket->write(platform::toAnsi(UpdateProtocol::Reply(
                    QStringLiteral("RETSERVERVERSION"), QStringLiteral("4.50.0"))));
    }
    void trickle()
    {
        // Pacing stops once the client is gone, so a closed socket is never written to.
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
            m_timer.stop();
            return;
        }
        if (m_end == End::Endless) {
            // Whatever comes, it never ends.
            const QByteArray junk(256 * 1024, 'x');
            if (m_socket->bytesToWrite() < 1024 * 1024) {
                m_socket->write(m_sent == 0 ? "#DATASTART#\xA4RETNEWCLIENT:" + junk : junk);
                // Counts what was queued, which cutDownloadLeavesNothing bounds below 64 MiB.
                m_sent += junk.size();
            }
            return;
        }
        // mid gives fewer than m_piece bytes for the last piece of the reply.
        const QByteArray piece = m_active.mid(m_sent, m_piece);
        m_socket->write(piece);
        // Flushing each piece on its own tick keeps pieces from gathering in the buffer, so the
        // client sees many small reads.
        m_socket->flush();
        m_sent += piece.size();
        if (m_sent >= m_active.size()) {
            m_timer.stop();
            // Close disconnects right after the last byte, which with a halved reply gives a
            // download cut off midway.
            if (m_end == End::Close)
                m_socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    // Comes from nextPendingConnection, so it is a child of m_server and is not deleted here.
    QTcpSocket *m_socket = nullptr;
    QTimer m_timer;
    QString m_version;
    QByteArray m_reply;
    QByteArray m_signatureReply;
    // The reply being trickled; m_sent is the offset reached in it.
    QByteArray m_active;
    int m_piece;
    End m_end;
    qint64 m_sent = 0;
};

QByteArray fileReply(const QByteArray &plain)
{
    // Frames bytes as a file reply: the RETNEWCLIENT opening, the bytes encrypted with a
    // SuiteCipher, then the closing marker and CRLF.
    return platform::toAnsi(QStringLiteral("#DATASTART#¤RETNEWCLIENT:"))
           + SuiteCipher().encryptBytes(plain)
           + platform::toAnsi(QStringLiteral(":RETNEWCLIENT¤#DATAEND#\r\n"));
}

} // namespace

// The update client against the update server on loopback: versions, the 209 and 212 of a
// server that fetches a version itself, files in many reads, and what stays on disk when a
// download goes wrong.
class TestUpdateClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serverVersion_data();
    void serverVersion();
    void serverVersionIsAskedOnce();
    void upToDateFileIsLeftAlone();
    void newerFileIsStored();
    void newerRunningProgramStartsItsCopy();
    void runningFromTheSuiteFolderRestartsThroughTheScript();
    void serverFetchingThenSilent();
    void serverFetchingThenHasIt();
    void fileInManyReads();
    void cutDownloadLeavesNothing_data();
    void cutDownloadLeavesNothing();
    void serverErrorTextIsShown();
    void fileThatCannotBeStored();
    void oldServerDecidesLocally_data();
    void oldServerDecidesLocally();
    void serverRowIsAskedForOnce();
    void signedUpdate_data();
    void signedUpdate();
    void refusedSelfUpdateLeavesTheRunningFile();
    void brokenFileIsNeverInstalled_data();
    void brokenFileIsNeverInstalled();
    void correctedFileOfARejectedVersionIsFetched();
    void fileChangedOnTheWayIsNotInstalled();
    void signedOlderVersionIsRefused_data();
    void signedOlderVersionIsRefused();
    void forgedAnnouncementIsRefused_data();
    void forgedAnnouncementIsRefused();
    void signedDisplayProgramIsNotTheKiosk();

private:
    // The installed kiosk, a program file that runs.
    void installKiosk(const QString &version, const QByteArray &program = {});
    void startServer(UpdateServiceOptions options = {});
    void useClient(quint16 port);
    QString install(const QString &name) const
    {
        return m_dir->filePath(QStringLiteral("install/") + name);
    }
    QString served(const QString &name) const
    {
        return m_dir->filePath(QStringLiteral("served/") + name);
    }
    // Joined by plain concatenation, with no separator added.
    QString suiteFile(const QString &name) const { return SuiteDataPath() + name; }

    // Created in init() and released last in cleanup(), after the current folder has moved back
    // out of it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MemoryRegistry> m_registry;
    std::unique_ptr<MessageRecorder> m_boxes;
    std::unique_ptr<UpdateService> m_server;
    // Built by useClient(), which also wires the starter and the exit into m_started and
    // m_exitCode.
    std::unique_ptr<TfrmUpdateProgram> m_client;
    QList<Started> m_started;
    // Stays -1 unless the client asks the process to exit.
    int m_exitCode = -1;
    // Read when the test object is built, before init() moves into the temporary folder, so
    // cleanup() can return there.
    QString m_startFolder = QDir::currentPath();
};

void TestUpdateClient::initTestCase()
{
    // Made once for the whole run, from the same SuiteKey that startServer hands to each
    // UpdateService.
    CreateSuiteCipher(SuiteKey());
}

void TestUpdateClient::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir().mkpath(m_dir->filePath(QStringLiteral("install")));
    QDir().mkpath(m_dir->filePath(QStringLiteral("served")));
    // The install folder becomes the current folder, which the restart test expects CurrentPath()
    // to report; cleanup() moves back before the folder is deleted.
    QDir::setCurrent(m_dir->filePath(QStringLiteral("install")));
    // Both variables are set before InitSuitePaths is called, so they are in place for it.
    qputenv("VX_APPDATA", m_dir->filePath(QStringLiteral("appdata")).toUtf8());
    qputenv("VX_COMMON_FILES", m_dir->filePath(QStringLiteral("common")).toUtf8());
    m_registry = std::make_unique<MemoryRegistry>();
    InitSuitePaths({});
    QVERIFY(!SuiteDataPath().isEmpty());
    m_boxes = std::make_unique<MessageRecorder>();
    // The attention flags are process-wide; resetting them keeps a flag raised in one test from
    // satisfying the next test's isRaised checks.
    NeedsAttention::instance().reset();
    m_started.clear();
    m_exitCode = -1;
}

void TestUpdateClient::cleanup()
{
    // Client first, then server, recorder and registry; the current folder is restored before the
    // temporary folder it points into is removed.
    m_client.reset();
    m_server.reset();
    m_boxes.reset();
    m_registry.reset();
    QDir::setCurrent(m_startFolder);
    m_dir.reset();
}

void TestUpdateClient::startServer(UpdateServiceOptions options)
{
    // Whatever the caller set, files are served from this test's served/ folder.
    options.filesFolder = m_dir->filePath(QStringLiteral("served"));
    m_server = std::make_unique<UpdateService>(options, SuiteKey());
    // Port 0 lets the system pick a free port, read back through port() for the client.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    useClient(m_server->port());
}

void TestUpdateClient::useClient(quint16 port)
{
    m_client = std::make_unique<TfrmUpdateProgram>();
    // Always answers loopback and the given port, so the client never looks up a configured
    // server.
    m_client->setServerAddressSource([port] {
        return UpdateServerAddress{QStringLiteral("127.0.0.1"), port};
    });
    // Unless a test says otherwise, the client is install/kiosk started with arguments a and b,
    // which a restart must pass on.
    m_client->setRunningProgram(install(QStringLiteral("kiosk")),
                                {QStringLiteral("a"), QStringLiteral("b")});
    // Records the start and reports success without launching anything.
    m_client->setStarter(
            [this](const QString &program, const QStringList &arguments, const QString &folder) {
                m_started.append({program, arguments, folder});
                return true;
            });
    m_client->setProcessExit([this](int code) { m_exitCode = code; });
    // Short limits keep the failing cases quick: 3 s for connecting, replies and downloads, 400 ms
    // for a server that is fetching, 10 ms to settle.
    UpdateTimings timings;
    timings.connectMs = 3000;
    timings.replyMs = 3000;
    timings.serverFetchMs = 400;
    timings.downloadMs = 3000;
    timings.settleMs = 10;
    m_client->setTimings(timings);
}

void TestUpdateClient::serverVersion_data()
{
    QTest::addColumn<bool>("oldServer");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<int>("expected");
    // 4.50.0 is read as 4500 and 3.98.0 as 3980, while text that is not a version gives 0.
    QTest::addRow("4.50.0") << false << "4.50.0" << 4500;
    QTest::addRow("3.98.0") << false << "3.98.0" << 3980;
    QTest::addRow("not a number") << false << "four" << 0;
    // An old server that answers the version request as invalid input is taken to be 1.26.0, 1260,
    // whatever version it was set to report.
    QTest::addRow("Invalid input! is 1.26.0") << true << "4.50.0" << 1260;
}

void TestUpdateClient::serverVersion()
{
    QFETCH(bool, oldServer);
    QFETCH(QString, reported);
    QFETCH(int, expected);
    UpdateServiceOptions options;
    options.version = reported;
    options.answerVersionAsInvalid = oldServer;
    startServer(options);
    QCOMPARE(m_client->GetServerVersion(), expected);
    // No row, the unreadable version included, shows a box.
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
}

void TestUpdateClient::serverVersionIsAskedOnce()
{
    startServer();
    QCOMPARE(m_client->GetServerVersion(), 4500);
    // With the server gone the second call still gives 4500, so the first answer is kept and not
    // asked for again.
    m_server.reset();
    QCOMPARE(m_client->GetServerVersion(), 4500);

    // Nobody listening: 0, and the box that says so.
    useClient(FreePort());
    // FreePort() gives a port with no listener, so connecting fails with exactly one box.
    QCOMPARE(m_client->GetServerVersion(), 0);
    QCOMPARE(m_boxes->boxes().size(), 1);
    // Only the start and end of the text are fixed; the socket error between them varies.
    QVERIFY2(m_boxes->lastText().startsWith(
                     QStringLiteral("Klienten kan inte ansluta till servern! Socket Error ")),
             qPrintable(m_boxes->lastText()));
    QVERIFY(m_boxes->lastText().endsWith(
            QStringLiteral("\r\rKontrollera inställningarna i Systemregistret!")));
}

void TestUpdateClient::upToDateFileIsLeftAlone()
{
    // Installed and served files both carry 4.50.0 but differ in size and bytes; equal versions
    // are enough for the file to count as current.
    QVERIFY(WriteWholeFile(install(QStringLiteral("kiosk")),
                           programBytes(QStringLiteral("4.50.0"), 4000, 1)));
    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk")),
                           programBytes(QStringLiteral("4.50.0"), 5000, 2)));
    startServer();
    QString path;
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    // Passed in empty, path comes back filled with the running program's path.
    QCOMPARE(path, install(QStringLiteral("kiosk")));
    QVERIFY(!QFile::exists(suiteFile(QStringLiteral("kiosk"))));
    QVERIFY(m_started.isEmpty());
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
}

void TestUpdateClient::newerFileIsStored()
{
    // 300 KiB plus 5 bytes, a size that is no multiple of a round block size.
    const QByteArray newer = programBytes(QStringLiteral("4.51.0"), 300 * 1024 + 5, 3);
    QVERIFY(WriteWholeFile(install(QStringLiteral("VX_ProgressApp")),
                           programBytes(QStringLiteral("4.50.0"), 4000, 1)));
    QVERIFY(WriteWholeFile(served(QStringLiteral("VX_ProgressApp")), newer));
    startServer();
    QString path = install(QStringLiteral("VX_ProgressApp"));
    // The newer file of a program other than the running one is stored, and the result is still
    // current.
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("VX_ProgressApp"))), newer);
    // The stored file's marker 4.51.0 reads as 4510.
    QCOMPARE(FileVersionNumber(suiteFile(QStringLiteral("VX_ProgressApp"))), 4510);
    // Another program's file is only stored, never started.
    QVERIFY(m_started.isEmpty());
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));

    // Asked again, the copy in the suite folder is current.
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
}

void TestUpdateClient::newerRunningProgramStartsItsCopy()
{
    const QByteArray newer = programBytes(QStringLiteral("4.51.0"), 100 * 1024, 4);
    QVERIFY(WriteWholeFile(install(QStringLiteral("kiosk")),
                           programBytes(QStringLiteral("4.50.0"), 4000, 1)));
    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk")), newer));
    startServer();
    QString path;
    // The running kiosk has a newer version on the server: it is stored in the suite folder, made
    // executable and started, and the result tells the caller a restart is under way.
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateRestarting));
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("kiosk"))), newer);
    QVERIFY(QFileInfo(suiteFile(QStringLiteral("kiosk"))).isExecutable());
    QCOMPARE(m_started.size(), 1);
    QCOMPARE(m_started.first().program, suiteFile(QStringLiteral("kiosk")));
    // The running program's own arguments are passed on, with RESTARTING=1 appended.
    QCOMPARE(m_started.first().arguments, QStringList({"a", "b", "RESTARTING=1"}));
    QCOMPARE(m_started.first().folder, CurrentPath());
    // Each argument is quoted and preceded by a space.
    QCOMPARE(UpdateProtocol::QuotedRestartLine(m_started.first().arguments),
             QStringLiteral(" \"a\" \"b\" \"RESTARTING=1\""));
}

void TestUpdateClient::runningFromTheSuiteFolderRestartsThroughTheScript()
{
    const QByteArray newer = programBytes(QStringLiteral("4.52.0"), 64 * 1024, 5);
    // The running program is the suite folder's own copy, which cannot be replaced while it runs.
    const QString running = suiteFile(QStringLiteral("kiosk"));
    QVERIFY(WriteWholeFile(running, programBytes(QStringLiteral("4.51.0"), 4000, 1)));
    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk")), newer));
    startServer();
    m_client->setRunningProgram(running, {QStringLiteral("x y")});
    QString path;
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateRestarting));
    // The client asks the process to end with code 0 so the restart script can take over.
    QCOMPARE(m_exitCode, 0);
    // The running file is untouched; the new one waits beside it for the script.
    QCOMPARE(FileVersionNumber(running), 4510);
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("new_kiosk"))), newer);
    QCOMPARE(m_started.size(), 1);
    // The script runs through /bin/sh, with its path, RestartScriptPath for the program name, as
    // first argument.
    QCOMPARE(m_started.first().program, QStringLiteral("/bin/sh"));
    const QString script = m_started.first().arguments.value(0);
    QCOMPARE(script, RestartScriptPath(QStringLiteral("kiosk")));
    // The restart argument appears in the script in single quotes.
    QVERIFY(ReadWholeFile(script).contains("'RESTARTING=1'"));
    // Removed here so the script does not stay behind after the test.
    QFile::remove(script);
}

void TestUpdateClient::serverFetchingThenSilent()
{
    QVERIFY(WriteWholeFile(served(QStringLiteral("VX_ProgressApp")),
                           programBytes(QStringLiteral("4.51.0"), 1000, 6)));
    UpdateServiceOptions options;
    // -1 makes the server report that it is fetching the version and then stay silent, against the
    // client's 400 ms wait.
    options.fetchFirstMs = -1;
    startServer(options);
    // Not installed here: nothing to fall back on, so the result stays 0.
    QString path = install(QStringLiteral("VX_ProgressApp"));
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateNothing));
    // Two boxes: first that the wait ran out, then the failed download with error 209.
    QCOMPARE(m_boxes->boxes().size(), 2);
    QCOMPARE(m_boxes->boxes().at(0).text,
             QStringLiteral("Fick ingen kontakt med servern inom 30 sekunder!"));
    QVERIFY2(m_boxes->boxes().at(1).text.startsWith(
                     QStringLiteral("Det gick inte att ladda ner senaste versionen av "
                                    "VX_ProgressApp!\r\rFelet är: 209 ")),
             qPrintable(m_boxes->boxes().at(1).text));
    QVERIFY(!QFile::exists(suiteFile(QStringLiteral("VX_ProgressApp"))));
}

void TestUpdateClient::serverFetchingThenHasIt()
{
    const QByteArray newer = programBytes(QStringLiteral("4.51.0"), 1000, 7);
    QVERIFY(WriteWholeFile(served(QStringLiteral("VX_ProgressApp")), newer));
    UpdateServiceOptions options;
    // 100 ms of fetching, well inside the client's 400 ms wait, after which the server has the
    // file.
    options.fetchFirstMs = 100;
    startServer(options);
    QString path = install(QStringLiteral("VX_ProgressApp"));
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("VX_ProgressApp"))), newer);
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
}

// Seven bytes per write, two milliseconds apart: every marker is cut somewhere, and the whole
// (over 400 writes) takes longer than the download limit, which each read restarts.
void TestUpdateClient::fileInManyReads()
{
    const QByteArray newer = programBytes(QStringLiteral("4.51.0"), 3001, 8);
    TricklingServer server(QStringLiteral("4.51.0"), fileReply(newer), 7);
    useClient(server.port());
    UpdateTimings timings = m_client->timings();
    // A 300 ms limit against about 0.86 s of transfer: a limit counted only from the start would
    // fail this test.
    timings.downloadMs = 300;
    m_client->setTimings(timings);
    QString path = install(QStringLiteral("VX_ProgressApp"));
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("VX_ProgressApp"))), newer);
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
}

void TestUpdateClient::cutDownloadLeavesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("connection cut halfway") << "cut";
    QTest::addRow("a reply that never ends") << "endless";
    QTest::addRow("not whole blocks") << "broken";
}

// Whatever goes wrong, no half program is left where the next start would run it, and an
// old copy stays as it was.
void TestUpdateClient::cutDownloadLeavesNothing()
{
    QFETCH(QString, how);
    const QByteArray newer = programBytes(QStringLiteral("4.51.0"), 200 * 1024, 9);
    const QByteArray old = programBytes(QStringLiteral("4.50.5"), 1000, 10);
    // An older copy, 4.50.5, already in the suite folder must survive every kind of failure.
    QVERIFY(WriteWholeFile(suiteFile(QStringLiteral("VX_ProgressApp")), old));
    QByteArray reply = fileReply(newer);
    if (how == QLatin1String("cut"))
        reply.truncate(reply.size() / 2);
    if (how == QLatin1String("broken"))
        reply.remove(40, 3);
    // Endless keeps sending, cut closes the connection, and broken stays open after its damaged
    // reply.
    const auto end = how == QLatin1String("endless") ? TricklingServer::End::Endless
                     : how == QLatin1String("cut")   ? TricklingServer::End::Close
                                                     : TricklingServer::End::Stay;
    TricklingServer server(QStringLiteral("4.51.0"), reply, 64 * 1024, end);
    useClient(server.port());
    UpdateTimings timings = m_client->timings();
    timings.downloadMs = 500;
    // An 8 MiB cap on a file; the check below that under 64 MiB were sent shows the client stopped
    // reading the endless reply early.
    timings.maxFileBytes = 8 * 1024 * 1024;
    m_client->setTimings(timings);
    QString path = install(QStringLiteral("VX_ProgressApp"));
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateNothing));
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("VX_ProgressApp"))), old);
    // Only the old file remains: no part of the download or temporary file is left.
    QCOMPARE(QDir(SuiteDataPath()).entryList(QDir::Files), QStringList({"VX_ProgressApp"}));
    if (how == QLatin1String("endless"))
        QVERIFY(server.sent() < 64 * 1024 * 1024);
    QVERIFY(!m_boxes->boxes().isEmpty());
    QVERIFY2(m_boxes->lastText().startsWith(QStringLiteral(
                     "Det gick inte att ladda ner senaste versionen av VX_ProgressApp!")),
             qPrintable(m_boxes->lastText()));
}

void TestUpdateClient::serverErrorTextIsShown()
{
    // The server knows no such file: 213, give up; the installed file stays in use.
    QVERIFY(WriteWholeFile(install(QStringLiteral("kiosk")),
                           programBytes(QStringLiteral("4.50.0"), 4000, 1)));
    // served/ is empty, so the server has no kiosk to offer.
    startServer();
    QString path;
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QCOMPARE(m_boxes->boxes().size(), 1);
    QVERIFY2(m_boxes->lastText().startsWith(
                     QStringLiteral("Det gick inte kontrollera senaste verionen av kiosk mot "
                                    "servern!\r\rFelet är: 213 ")),
             qPrintable(m_boxes->lastText()));
}

// A file that could not be stored is reported as such, never as current.
void TestUpdateClient::fileThatCannotBeStored()
{
    QVERIFY(WriteWholeFile(served(QStringLiteral("VX_ProgressApp")),
                           programBytes(QStringLiteral("4.51.0"), 1000, 11)));
    // A folder of that name stands where the file would go.
    QVERIFY(QDir().mkpath(suiteFile(QStringLiteral("VX_ProgressApp"))));
    startServer();
    QString path = install(QStringLiteral("VX_ProgressApp"));
    // kUpdateNotStored, a result of its own, with a box naming the suite folder.
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateNotStored));
    QCOMPARE(m_boxes->lastText(),
             QStringLiteral("Det fanns en ny version av VX_ProgressApp tillgänglig. Den gick dock "
                            "inte att spara ner i "
                            "katalogen \r")
                     + SuiteDataPath() + QStringLiteral("!"));
}

void TestUpdateClient::oldServerDecidesLocally_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("started");
    // Results as plain numbers: 1 for a newer copy that is started, 0 when the copy is not newer,
    // 3 when there is no copy.
    QTest::addRow("newer copy is started") << "4.50.0"
                                           << "4.51.0" << 1 << true;
    QTest::addRow("copy not newer") << "4.50.0"
                                    << "4.50.0" << 0 << false;
    QTest::addRow("no copy") << "4.50.0"
                             << "" << 3 << false;
}

void TestUpdateClient::oldServerDecidesLocally()
{
    QFETCH(QString, installed);
    QFETCH(QString, copy);
    QFETCH(int, expected);
    QFETCH(bool, started);
    QVERIFY(WriteWholeFile(install(QStringLiteral("kiosk")), programBytes(installed, 4000, 1)));
    // The server holds 4.60.0, yet a server that old is never asked for it.
    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk")),
                           programBytes(QStringLiteral("4.60.0"), 4000, 2)));
    if (!copy.isEmpty()) {
        QVERIFY(WriteWholeFile(suiteFile(QStringLiteral("kiosk")), programBytes(copy, 4000, 3)));
        // The copy must be executable to be started.
        QVERIFY(makeRunnable(suiteFile(QStringLiteral("kiosk"))));
    }
    UpdateServiceOptions options;
    options.answerVersionAsInvalid = true;
    startServer(options);
    QString path;
    QCOMPARE(m_client->VXCheckForNewExeFile(path), expected);
    // The comparison after this one expects FileVersionNumber to give 1 when no copy exists.
    QCOMPARE(!m_started.isEmpty(), started);
    // Nothing was fetched from a server that old.
    QCOMPARE(FileVersionNumber(suiteFile(QStringLiteral("kiosk"))),
             copy.isEmpty() ? 1 : VersionTextNumber(copy));
}

// The server's settings row: asked for in two boxes when it is missing, and stored; an empty
// host means the clinic has no update server.
void TestUpdateClient::serverRowIsAskedForOnce()
{
    // A SQLite test database with the default query created on it; FreeDefaultQuery releases that
    // query at the end.
    TestDatabases databases(QStringLiteral("update_client"));
    auto connection = databases.open(TestBackend::SQLite);
    CreateDefaultQuery(connection.get());
    TfrmUpdateProgram client;
    // Nobody to ask (a program without a screen): no server, nothing stored.
    QVERIFY(!client.ServerAddress());

    QStringList asked;
    client.setInputBox([&asked](const QString &title, const QString &prompt, QString &value) {
        asked << title + QLatin1Char('|') + prompt + QLatin1Char('|') + value;
        // The first box gets the host with spaces around it, stored trimmed as srv01; the second
        // gets the port 4108.
        value = asked.size() == 1 ? QStringLiteral(" srv01 ") : QStringLiteral("4108");
        return true;
    });
    auto address = client.ServerAddress();
    QVERIFY(address);
    QCOMPARE(address->host, QStringLiteral("srv01"));
    QCOMPARE(address->port, 4108);
    // The host box starts empty and the port box starts at 108.
    QCOMPARE(asked,
             QStringList({"Uppdateringsserver|Uppdateringsserverns värdnamn eller IP-adress:|",
                          "Uppdateringsserver|Uppdateringsserverns port:|108"}));

    asked.clear();
    address = client.ServerAddress();
    // Asked again, the stored row is used and no box appears.
    QVERIFY(asked.isEmpty());
    QVERIFY(address);
    QCOMPARE(address->host, QStringLiteral("srv01"));

    // Emptying the stored host in the settings row turns the update server off, without asking
    // again.
    databases.exec(
            TestBackend::SQLite,
            QStringLiteral(
                    "UPDATE FIELDCOUNTERS SET FIELDNAME = '' WHERE TABLENAME = 'VXUPDATESERVER'"));
    QVERIFY(!client.ServerAddress());
    QVERIFY(asked.isEmpty());
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
    FreeDefaultQuery();
}

void TestUpdateClient::signedUpdate_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("keyInBuild");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("good signature") << "good" << true << true;
    QTest::addRow("made with another key") << "other key" << true << false;
    QTest::addRow("file changed after signing") << "changed" << true << false;
    QTest::addRow("not a signature") << "short" << true << false;
    QTest::addRow("no signature on the server") << "missing" << true << false;
    QTest::addRow("a build without key ignores signatures") << "other key" << false << true;
    QTest::addRow("a build without key takes unsigned files") << "missing" << false << true;
}

// With the maker's key the client takes a file only with its valid signature; a refused file
// leaves the copy there was as it was, and no temporary file behind.
void TestUpdateClient::signedUpdate()
{
    QFETCH(QString, signature);
    QFETCH(bool, keyInBuild);
    QFETCH(bool, accepted);
    const UpdateSignature::KeyPair maker = UpdateSignature::GenerateKeyPair();
    const QByteArray newer = programBytes(QStringLiteral("4.51.0"), 700 * 1024 + 3, 12);
    const QByteArray old = programBytes(QStringLiteral("4.50.5"), 1000, 13);
    const QString file = served(QStringLiteral("VX_ProgressApp"));
    QVERIFY(WriteWholeFile(suiteFile(QStringLiteral("VX_ProgressApp")), old));
    QVERIFY(WriteWholeFile(file, newer));
    // Only the other-key row signs with a second, unrelated secret key.
    const QByteArray key = signature == QLatin1String("other key")
                                   ? UpdateSignature::GenerateKeyPair().secretKey
                                   : maker.secretKey;
    // Signed before the changed row flips a bit, so that signature belongs to the unchanged file.
    QByteArray signatureBytes = UpdateSignature::SignFile(file, key);
    // A full signature is kSignatureBytes long; the short row drops its last byte.
    QCOMPARE(signatureBytes.size(), UpdateSignature::kSignatureBytes);
    if (signature == QLatin1String("short"))
        signatureBytes.chop(1);
    if (signature != QLatin1String("missing"))
        QVERIFY(WriteWholeFile(file + QStringLiteral(".sig"), signatureBytes));
    if (signature == QLatin1String("changed")) {
        QByteArray changed = newer;
        // Flips the lowest bit of byte 100 after signing.
        changed[100] = char(changed[100] ^ 1);
        QVERIFY(WriteWholeFile(file, changed));
    }
    startServer();
    if (keyInBuild)
        m_client->setPublicKey(maker.publicKey);
    QString path = install(QStringLiteral("VX_ProgressApp"));

    const int result = m_client->VXCheckForNewExeFile(path);
    // In every row exactly one program file is left in the suite folder: no .sig or temporary
    // file.
    QCOMPARE(QDir(SuiteDataPath()).entryList(QDir::Files), QStringList({"VX_ProgressApp"}));
    if (accepted) {
        QCOMPARE(result, int(kUpdateCurrent));
        QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("VX_ProgressApp"))), newer);
        QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
        return;
    }
    QCOMPARE(result, int(kUpdateNothing));
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("VX_ProgressApp"))), old);
    QCOMPARE(m_boxes->boxes().size(), 1);
    QVERIFY2(m_boxes->lastText().contains(
                     QStringLiteral("Den nya versionen av VX_ProgressApp har ingen giltig signatur "
                                    "och installerades inte. Programmet är oförändrat.")),
             qPrintable(m_boxes->lastText()));
}

// The running program from the suite folder: a refused file neither waits beside it nor hands
// the process over to the restart script.
void TestUpdateClient::refusedSelfUpdateLeavesTheRunningFile()
{
    const UpdateSignature::KeyPair maker = UpdateSignature::GenerateKeyPair();
    const QString running = suiteFile(QStringLiteral("kiosk"));
    const QByteArray current = programBytes(QStringLiteral("4.51.0"), 4000, 14);
    QVERIFY(WriteWholeFile(running, current));
    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk")),
                           programBytes(QStringLiteral("4.52.0"), 64 * 1024, 15)));
    // A signature of the right length made of x bytes, which the maker's key cannot verify.
    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk.sig")),
                           QByteArray(UpdateSignature::kSignatureBytes, 'x')));
    startServer();
    m_client->setPublicKey(maker.publicKey);
    m_client->setRunningProgram(running, {QStringLiteral("x y")});
    QString path;
    // Current, not restarting: the running 4.51.0 stays in use.
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QCOMPARE(m_exitCode, -1);
    QVERIFY(m_started.isEmpty());
    QCOMPARE(ReadWholeFile(running), current);
    QCOMPARE(QDir(SuiteDataPath()).entryList(QDir::Files), QStringList({"kiosk"}));
}

void TestUpdateClient::installKiosk(const QString &version, const QByteArray &program)
{
    // Seed 1, 4000 bytes, made executable so it can be started.
    QVERIFY(WriteWholeFile(install(QStringLiteral("kiosk")),
                           programBytes(version, 4000, 1, program)));
    QVERIFY(makeRunnable(install(QStringLiteral("kiosk"))));
}

void TestUpdateClient::brokenFileIsNeverInstalled_data()
{
    QTest::addColumn<QByteArray>("file");
    // Only a marker line, no script at all.
    QTest::addRow("a text file holding a newer version marker") << QByteArray("VXVERSION=4.55.0\n");
    QTest::addRow("its libraries are missing (exit code 127)")
            << brokenProgram("#!/bin/sh\nexit 127", QStringLiteral("4.55.0"));
    QTest::addRow("crashes") << brokenProgram("#!/bin/sh\nkill -SEGV $$", QStringLiteral("4.55.0"));
    QTest::addRow("says it is another version") << brokenProgram(
            "#!/bin/sh\necho test-program 4.54.0\nexit 0", QStringLiteral("4.55.0"));
    // Sleeps far beyond the 1 s self-test limit set below.
    QTest::addRow("hangs") << brokenProgram("#!/bin/sh\nexec sleep 30", QStringLiteral("4.55.0"));
}

// However a newer file fails to run, it never takes the place of anything: the installed program
// stays the one that runs, the version is remembered, and it is not fetched again while the
// server's file stays the same.
void TestUpdateClient::brokenFileIsNeverInstalled()
{
    QFETCH(QByteArray, file);
    installKiosk(QStringLiteral("4.50.0"));
    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk")), file));
    startServer();
    UpdateTimings timings = m_client->timings();
    // The self-test waits at most 1 s, so the hanging row ends quickly.
    timings.selfTestMs = 1000;
    m_client->setTimings(timings);
    QString path;
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QVERIFY(m_started.isEmpty());
    // Only the two rejection records remain; no file named kiosk is left in the suite folder.
    QCOMPARE(QDir(SuiteDataPath()).entryList(QDir::Files),
             QStringList({"kiosk.rejected", "kiosk.rejected-file"}));
    // 4.55.0 is remembered as 4550.
    QCOMPARE(UpdateTrial::RejectedVersion(suiteFile(QStringLiteral("kiosk"))), 4550);
    QVERIFY2(m_boxes->lastText().contains(QStringLiteral(
                     "Den nya versionen av kiosk gick inte att starta och installerades inte.")),
             qPrintable(m_boxes->lastText()));
    QVERIFY(NeedsAttention::instance().isRaised(Attention::kUpdateFailed));

    m_boxes->clear();
    // Same served file again: nothing started and no box.
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QVERIFY(m_started.isEmpty());
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
}

// A file of a version failed (it was still being copied onto the server); once the server has
// the whole file it names another file for the same version, and that one is fetched and runs.
void TestUpdateClient::correctedFileOfARejectedVersionIsFetched()
{
    installKiosk(QStringLiteral("4.50.0"));
    const QByteArray whole = programBytes(QStringLiteral("4.55.0"), 64 * 1024, 20);
    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk")),
                           brokenProgram("#!/bin/sh\nexit 126", QStringLiteral("4.55.0"))));
    // Backdated so the server names the broken file's length and hash.
    settle(served(QStringLiteral("kiosk")));
    startServer();
    QString path;
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QCOMPARE(UpdateTrial::RejectedVersion(suiteFile(QStringLiteral("kiosk"))), 4550);

    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk")), whole));
    // A different file of the same 4.55.0, backdated again, so the server names a new identity and
    // the rejection no longer applies to it.
    settle(served(QStringLiteral("kiosk")));
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateRestarting));
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("kiosk"))), whole);
    QCOMPARE(m_started.size(), 1);
}

// The server named the file's length and hash; what arrived is another file (it changed on the
// server meanwhile, or on the way): not installed, and the version is not held against it.
void TestUpdateClient::fileChangedOnTheWayIsNotInstalled()
{
    installKiosk(QStringLiteral("4.50.0"));
    // Same version and size, different seeds: the file sent differs from the one named only in its
    // bytes, so only the length and hash check can tell them apart.
    const QByteArray named = programBytes(QStringLiteral("4.51.0"), 8000, 21);
    const QByteArray sent = programBytes(QStringLiteral("4.51.0"), 8000, 22);
    // A new-version reply naming an identity still yields the bare version through ReplyValue.
    const QString version
            = UpdateProtocol::ReplyValue(
                      UpdateProtocol::NewVersionReply(QStringLiteral("4.51.0"), identityOf(named)),
                      QStringLiteral("RETNEWVERSION"))
                      .value_or(QString());
    QCOMPARE(version, QStringLiteral("4.51.0"));
    // The trickling server answers with what it is given: the version and the file it names.
    TricklingServer server(QStringLiteral("4.51.0:8000:")
                                   + QString::fromLatin1(identityOf(named).hash),
                           fileReply(sent),
                           4096);
    // The announced value reads version:length:hash, e.g. 4.51.0:8000: followed by 64 hex digits.
    useClient(server.port());
    QString path;
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QVERIFY(m_started.isEmpty());
    // Empty suite folder: the mismatching file is neither kept nor recorded as rejected.
    QCOMPARE(QDir(SuiteDataPath()).entryList(QDir::Files), QStringList());
    // 0 means no version is remembered as rejected.
    QCOMPARE(UpdateTrial::RejectedVersion(suiteFile(QStringLiteral("kiosk"))), 0);
    QVERIFY2(m_boxes->lastText().contains(
                     QStringLiteral("Filen som kom är inte den som servern angav.")),
             qPrintable(m_boxes->lastText()));
}

void TestUpdateClient::signedOlderVersionIsRefused_data()
{
    QTest::addColumn<bool>("keyInBuild");
    QTest::addRow("with the maker's key: refused, the newer copy runs") << true;
    QTest::addRow("without a key: taken as it comes") << false;
}

// The installed 4.50.0 runs beside a copy of 4.52.0; the server offers a signed 4.51.0.
void TestUpdateClient::signedOlderVersionIsRefused()
{
    QFETCH(bool, keyInBuild);
    const UpdateSignature::KeyPair maker = UpdateSignature::GenerateKeyPair();
    installKiosk(QStringLiteral("4.50.0"));
    // A 4.52.0 copy in the suite folder, newer than both the installed 4.50.0 and the served
    // 4.51.0.
    const QByteArray copy = programBytes(QStringLiteral("4.52.0"), 4000, 23);
    QVERIFY(WriteWholeFile(suiteFile(QStringLiteral("kiosk")), copy));
    QVERIFY(makeRunnable(suiteFile(QStringLiteral("kiosk"))));
    const QByteArray older = programBytes(QStringLiteral("4.51.0"), 8000, 24);
    QVERIFY(WriteWholeFile(served(QStringLiteral("kiosk")), older));
    QVERIFY(WriteWholeFile(
            served(QStringLiteral("kiosk.sig")),
            UpdateSignature::SignFile(served(QStringLiteral("kiosk")), maker.secretKey)));
    startServer();
    if (keyInBuild)
        m_client->setPublicKey(maker.publicKey);
    QString path;
    // Restarting in both rows: with the key the suite copy 4.52.0 is started and the signed 4.51.0
    // refused, without a key 4.51.0 takes the copy's place.
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateRestarting));
    QCOMPARE(m_started.size(), 1);
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("kiosk"))), keyInBuild ? copy : older);
    QCOMPARE(NeedsAttention::instance().isRaised(Attention::kUpdateRefused), keyInBuild);
}

void TestUpdateClient::forgedAnnouncementIsRefused_data()
{
    QTest::addColumn<QString>("announced");
    QTest::addColumn<QByteArray>("file");
    // Each row announces one version and sends a file signed by the maker whose version or program
    // marker does not match the announcement.
    QTest::addRow("9.99.0 announced, the maker's signed 4.49.0 sent")
            << "9.99.0" << programBytes(QStringLiteral("4.49.0"), 8000, 25, "zentra-nuvo");
    QTest::addRow("4.51.0 announced, the maker's signed 4.51.0 of another program sent")
            << "4.51.0" << programBytes(QStringLiteral("4.51.0"), 8000, 26, "nuvo-progress");
    QTest::addRow("4.51.0 announced, a signed file without a version sent")
            << "4.51.0" << programBytes(QString(), 8000, 27, "zentra-nuvo");
}

// Someone answering as the update server hands out a file the maker did sign, under another
// version: the signature holds, the file is still refused.
void TestUpdateClient::forgedAnnouncementIsRefused()
{
    QFETCH(QString, announced);
    QFETCH(QByteArray, file);
    const UpdateSignature::KeyPair maker = UpdateSignature::GenerateKeyPair();
    // The installed kiosk carries the program marker zentra-nuvo.
    installKiosk(QStringLiteral("4.50.0"), "zentra-nuvo");
    // Written only to be signed; the trickling server sends these bytes, not UpdateService.
    QVERIFY(WriteWholeFile(served(QStringLiteral("signed")), file));
    const QByteArray signature
            = UpdateSignature::SignFile(served(QStringLiteral("signed")), maker.secretKey);
    TricklingServer server(announced, fileReply(file), 4096);
    // The .sig request gets the maker's valid signature for the file.
    server.setSignatureReply(fileReply(signature));
    useClient(server.port());
    m_client->setPublicKey(maker.publicKey);
    QString path;
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QVERIFY(m_started.isEmpty());
    // Nothing is kept in the suite folder, and the refusal flag is raised.
    QCOMPARE(QDir(SuiteDataPath()).entryList(QDir::Files), QStringList());
    QVERIFY(NeedsAttention::instance().isRaised(Attention::kUpdateRefused));
    QVERIFY2(m_boxes->lastText().contains(QStringLiteral("är inte den version servern angav")),
             qPrintable(m_boxes->lastText()));
}

// The kiosk fetches the signed display program it has no copy of yet: that file is the display
// program, not the kiosk, and rightly so.
void TestUpdateClient::signedDisplayProgramIsNotTheKiosk()
{
    const UpdateSignature::KeyPair maker = UpdateSignature::GenerateKeyPair();
    installKiosk(QStringLiteral("4.50.0"), "zentra-nuvo");
    const QByteArray display = programBytes(QStringLiteral("4.51.0"), 8000, 28, "nuvo-progress");
    QVERIFY(WriteWholeFile(served(QStringLiteral("nuvo-progress")), display));
    QVERIFY(WriteWholeFile(
            served(QStringLiteral("nuvo-progress.sig")),
            UpdateSignature::SignFile(served(QStringLiteral("nuvo-progress")), maker.secretKey)));
    startServer();
    // The running program is the kiosk without arguments, while the path asked about is the
    // display program in the suite folder.
    m_client->setRunningProgram(install(QStringLiteral("kiosk")), {});
    m_client->setPublicKey(maker.publicKey);
    QString path = suiteFile(QStringLiteral("nuvo-progress"));
    // Current with the signed display program stored, even though its program marker is not the
    // kiosk's.
    QCOMPARE(m_client->VXCheckForNewExeFile(path), int(kUpdateCurrent));
    QCOMPARE(ReadWholeFile(suiteFile(QStringLiteral("nuvo-progress"))), display);
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
}

// QTEST_GUILESS_MAIN gives a QCoreApplication, whose event loop is enough for the sockets and
// timers.
QTEST_GUILESS_MAIN(TestUpdateClient)
#include "test_update_client.moc"
