// Feeds arbitrary bytes as the update server's reply, in pieces of varying size over a real
// loopback connection, to the update client checking a program file, and checks what the
// kiosk relies on: whatever arrives, the check ends, no half-written file is left in the suite
// folder, and a well-formed file reply is stored byte for byte. The fuzzer's bytes are never run:
// the program's self-test is taken as passed.
#include "common/fuzz_support.h"

#include "core/messages.h"
#include "core/suite_cipher.h"
#include "database/connection_setup.h"
#include "platform/codepages.h"
#include "update/update_program.h"
#include "update/update_protocol.h"

#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace UP = UpdateProtocol;

namespace {

enum class FuzzedReply { ServerVersion, NewVersion, File };

// Answers the client's requests; the reply under test is the fuzzer's bytes, written in pieces
// with a turn of the event loop between them, and the connection closes after it.
class ReplyingServer : public QObject
{
public:
    ReplyingServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void prepare(FuzzedReply fuzzed, QByteArray reply, int piece)
    {
        m_fuzzed = fuzzed;
        m_reply = std::move(reply);
        m_piece = piece;
    }

private:
    void answer(QTcpSocket *socket)
    {
        const QString request = platform::fromAnsi(socket->readAll());
        if (request.contains(QLatin1String("GETSERVERVERSION")))
            reply(socket,
                  FuzzedReply::ServerVersion,
                  UP::Reply(QStringLiteral("RETSERVERVERSION"), QStringLiteral("4.50.0")));
        else if (request.contains(QLatin1String("GETNEWVERSION")))
            reply(socket,
                  FuzzedReply::NewVersion,
                  UP::Reply(QStringLiteral("RETNEWVERSION"), QStringLiteral("99.0.0")));
        else if (request.contains(QLatin1String("GETNEWCLIENT")))
            reply(socket, FuzzedReply::File, QString());
    }
    void reply(QTcpSocket *socket, FuzzedReply which, const QString &wellFormed)
    {
        if (which != m_fuzzed) {
            socket->write(platform::toAnsi(wellFormed));
            return;
        }
        trickle(socket, 0);
    }
    void trickle(QPointer<QTcpSocket> socket, qsizetype from)
    {
        if (!socket)
            return;
        socket->write(m_reply.mid(from, m_piece));
        socket->flush();
        if (from + m_piece >= m_reply.size()) {
            socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(0, this, [this, socket, from] { trickle(socket, from + m_piece); });
    }

    QTcpServer m_server;
    FuzzedReply m_fuzzed = FuzzedReply::File;
    QByteArray m_reply;
    int m_piece = 1;
};

struct Setting
{
    QString install;
    QString running;
    QString target;
};

const Setting &setting()
{
    static const Setting prepared = [] {
        const QString root = Fuzz::scratch().path();
        qputenv("VX_APPDATA", (root + QStringLiteral("/appdata")).toUtf8());
        qputenv("VX_COMMON_FILES", (root + QStringLiteral("/common")).toUtf8());
        qputenv("VX_REGISTRY_USER", (root + QStringLiteral("/user.ini")).toUtf8());
        qputenv("VX_REGISTRY_MACHINE", (root + QStringLiteral("/machine.ini")).toUtf8());
        Setting s;
        s.install = root + QStringLiteral("/install/");
        QDir().mkpath(s.install);
        s.running = s.install + QStringLiteral("nuvo");
        s.target = s.install + QStringLiteral("kiosk");
        QByteArray program(256, 'p');
        program += QByteArray("VXVERSION=4.50.0", 17);
        Fuzz::writeFile(s.target, program);
        Fuzz::writeFile(s.running, program);
        InitSuitePaths({});
        CreateSuiteCipher(SuiteKey());
        return s;
    }();
    return prepared;
}

void updateClientTarget(QByteArrayView input)
{
    const Setting &where = setting();
    static MessageRecorder boxes;
    static ReplyingServer server;
    boxes.clear();

    Fuzz::Input parts(input);
    const quint8 mode = parts.byte();
    const int piece = parts.byte() % 32 + 1;
    const QByteArray bytes = parts.rest().toByteArray();
    const bool wellFormedFile = (mode & 0x3) == 3;
    const FuzzedReply fuzzed = (mode & 0x3) == 0   ? FuzzedReply::ServerVersion
                               : (mode & 0x3) == 1 ? FuzzedReply::NewVersion
                                                   : FuzzedReply::File;
    server.prepare(fuzzed,
                   wellFormedFile ? platform::toAnsi(QStringLiteral("#DATASTART#¤RETNEWCLIENT:"))
                                            + SuiteCipher().encryptBytes(bytes)
                                            + platform::toAnsi(
                                                    QStringLiteral(":RETNEWCLIENT¤#DATAEND#\r\n"))
                                  : bytes,
                   piece);

    const QString suiteCopy = SuiteDataPath() + QStringLiteral("kiosk");
    for (const QString &name : QDir(SuiteDataPath()).entryList(QDir::Files))
        QFile::remove(SuiteDataPath() + name);
    TfrmUpdateProgram client;
    client.setServerAddressSource([] {
        return UpdateServerAddress{QStringLiteral("127.0.0.1"), server.port()};
    });
    client.setRunningProgram(where.running, {});
    client.setStarter([](const QString &, const QStringList &, const QString &) { return true; });
    client.setProcessExit([](int) {});
    client.setSelfTest([](const QString &, int) {
        ProgramSelfTest::Result passed;
        passed.passed = true;
        return passed;
    });
    UpdateTimings timings;
    timings.connectMs = 1000;
    timings.replyMs = 300;
    timings.serverFetchMs = 100;
    timings.downloadMs = 300;
    timings.settleMs = 0;
    client.setTimings(timings);

    QString path = where.target;
    const int result = client.VXCheckForNewExeFile(path);

    const QStringList inSuiteFolder = QDir(SuiteDataPath()).entryList(QDir::Files);
    for (const QString &name : inSuiteFolder)
        Fuzz::check(name == QStringLiteral("kiosk"),
                    "a file left behind in the suite folder",
                    QStringLiteral("kiosk"),
                    name);
    // (A check that fails with the program in place also ends as current: it stays as it is.)
    Fuzz::check(!QFile::exists(suiteCopy) || result == kUpdateCurrent,
                "a file stored by a check that failed",
                QString::number(kUpdateCurrent),
                QString::number(result));
    if (wellFormedFile) {
        Fuzz::check(result == kUpdateCurrent,
                    "a well-formed file was not stored",
                    QString::number(kUpdateCurrent),
                    QString::number(result));
        Fuzz::check(Fuzz::readFile(suiteCopy) == bytes, "a stored file differs from the one sent");
    }
}

} // namespace

NUVO_FUZZ_TARGET("update_client", updateClientTarget)
