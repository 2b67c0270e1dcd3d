/*
 * Drives an UpdateService over loopback in two ways: as registered programs, and as raw clients.
 * Registered programs are VXMessageLink instances that give a program number and a workstation
 * name, then relay texts to other program numbers. Raw clients are QTcpSocket instances that write
 * protocol requests and inspect the bytes that come back. For each test, init makes a fresh
 * temporary files folder and a server on a free port. startServer replaces that server when a test
 * needs other limits, and cleanup destroys the server before its folder. connectProgram waits for
 * the server's registered signal, so a test only sends once the server knows the program.
 */
#include "common/delay_proxy.h"
#include "core/messages.h"
#include "core/suite_cipher.h"
#include "messaging/vx_message.h"
#include "messaging/vx_message_link.h"
#include "platform/codepages.h"
#include "update/update_protocol.h"
#include "update_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Builds link options for one program and workstation. A server version of 4500 is high enough to
// relay, while 4499 is not, as nothingRelayedWithoutTheConnection shows. Delivery answers are
// waited for up to 2000 ms.
VXMessageLink::Options programOptions(int program, const QString &workstation)
{
    VXMessageLink::Options options;
    options.program = program;
    // The lambda captures the name by value, so the options stay usable after the caller's string
    // is gone.
    options.workstationName = [workstation] { return workstation; };
    options.serverVersion = [] { return 4500; };
    options.deliveryTimeoutMs = 2000;
    return options;
}

} // namespace

// nuvo-update-server's relay between the programs connected to it, and what it does with
// input it cannot trust.
class TestUpdateServer : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. The server is also built with SuiteKey(), so the links and the
    // server start from the same key.
    void initTestCase() { CreateSuiteCipher(SuiteKey()); }
    void init();
    void cleanup();

    void checkInNotificationsReachTheAppointmentBook();
    void relayedCommandReachesTheKiosk();
    void nothingRelayedWithoutTheConnection();
    void postedTextIsAnsweredLater_data();
    void postedTextIsAnsweredLater();
    void onlyBareFileNamesAreServed_data();
    void onlyBareFileNamesAreServed();
    void endlessInputClosesTheConnection();
    void versionReplyNamesTheSettledFile();
    void floodFromOneAddressKeepsNobodyOut_data();
    void floodFromOneAddressKeepsNobodyOut();
    void silentConnectionsAreClosed();
    void clientThatNeverReadsCostsBoundedMemory();

private:
    std::unique_ptr<VXMessageLink> connectProgram(int program, const QString &workstation);
    void startServer(const UpdateServiceOptions &limits);

    // Owned per test and released after the server in cleanup, so the server is gone before the
    // folder it serves from is removed.
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<UpdateService> m_server;
};

void TestUpdateServer::init()
{
    // A new folder per test keeps files written by versionReplyNamesTheSettledFile out of later
    // tests.
    m_files = std::make_unique<QTemporaryDir>();
    startServer({});
}

void TestUpdateServer::startServer(const UpdateServiceOptions &limits)
{
    // The old server is destroyed before the replacement is built, so only one server exists at a
    // time.
    m_server.reset();
    // The caller's limits are copied so that filesFolder can be set. The empty {} passed from init
    // leaves every other limit at the service's default.
    UpdateServiceOptions options = limits;
    options.filesFolder = m_files->path();
    m_server = std::make_unique<UpdateService>(options, SuiteKey());
    // Every loopback address: the tests come from 127.0.0.1 and from "another machine", 127.0.0.2.
    QVERIFY(m_server->listen(QHostAddress::AnyIPv4, 0));
}

void TestUpdateServer::cleanup()
{
    m_server.reset();
    m_files.reset();
}

std::unique_ptr<VXMessageLink> TestUpdateServer::connectProgram(int program,
                                                                const QString &workstation)
{
    auto link = std::make_unique<VXMessageLink>(programOptions(program, workstation));
    // The spy is attached before open, so a registration that completes quickly is not missed.
    QSignalSpy registered(m_server.get(), &UpdateService::registered);
    link->open(QStringLiteral("127.0.0.1"), m_server->port());
    // Returns null on either failure. Every caller checks the pointer with QVERIFY before using
    // the link.
    if (!link->isOpen() || !registered.wait(2000))
        return nullptr;
    return link;
}

void TestUpdateServer::checkInNotificationsReachTheAppointmentBook()
{
    // Program 21 sends to programs 16 and 21. Both the reception and the other kiosk receive the
    // texts, in sending order. The lab (program 7) gets nothing, and the sender gets no copy of
    // its own texts even though it is program 21 too.
    auto reception = connectProgram(16, QStringLiteral("RECEPTION1"));
    auto otherKiosk = connectProgram(21, QStringLiteral("KIOSK2"));
    auto kiosk = connectProgram(21, QStringLiteral("KIOSK1"));
    auto lab = connectProgram(7, QStringLiteral("LAB"));
    QVERIFY(reception && otherKiosk && kiosk && lab);
    QSignalSpy atReception(reception.get(), &VXMessageLink::vxMessageReceived);
    QSignalSpy atOtherKiosk(otherKiosk.get(), &VXMessageLink::vxMessageReceived);
    QSignalSpy atLab(lab.get(), &VXMessageLink::vxMessageReceived);
    QSignalSpy atSender(kiosk.get(), &VXMessageLink::vxMessageReceived);
    QSignalSpy results(kiosk.get(), &VXMessageLink::vxMessageResult);

    const QString arrival = QStringLiteral("¤PATIENTIVANTRUM:9999:PATIENTIVANTRUM¤");
    const QString update = QStringLiteral("UPDATE:2024-03-05,12");
    QVERIFY(kiosk->SendVXMessage({16, 21}, arrival));
    QVERIFY(kiosk->SendVXMessage({16, 21}, update));

    // The two texts are compared by position, so the relay must keep one sender's texts in
    // sequence.
    QTRY_COMPARE_WITH_TIMEOUT(atReception.size(), 2, 2000);
    QCOMPARE(atReception.at(0).at(0).toString(), arrival);
    QCOMPARE(atReception.at(1).at(0).toString(), update);
    QTRY_COMPARE_WITH_TIMEOUT(atOtherKiosk.size(), 2, 2000);
    QCOMPARE(atLab.size(), 0);
    QCOMPARE(atSender.size(), 0);
    // There is one result per SendVXMessage call. The first names its targets as ",16,21," and
    // carries 2.
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).at(0).toString(), QStringLiteral(",16,21,"));
    QCOMPARE(results.at(0).at(1).toInt(), 2);
}

void TestUpdateServer::relayedCommandReachesTheKiosk()
{
    auto kiosk = connectProgram(21, QStringLiteral("KIOSK1"));
    auto admin = connectProgram(3, QStringLiteral("OFFICE"));
    QVERIFY(kiosk && admin);
    QSignalSpy commands(kiosk.get(), &VXMessageLink::vxMessageReceived);
    QVERIFY(admin->SendVXMessage({21}, QStringLiteral("UPDATETEXT1")));
    QTRY_COMPARE_WITH_TIMEOUT(commands.size(), 1, 2000);
    QCOMPARE(commands.first().first().toString(), QStringLiteral("UPDATETEXT1"));
}

void TestUpdateServer::nothingRelayedWithoutTheConnection()
{
    VXMessageLink closed(programOptions(21, QStringLiteral("KIOSK1")));
    // A link that was never opened refuses to send, and the call returns false.
    QVERIFY(!closed.SendVXMessage({16, 21}, QStringLiteral("UPDATE:2024-03-05,12")));

    // A server below 4.50.0 relays nothing.
    VXMessageLink::Options old = programOptions(21, QStringLiteral("KIOSK1"));
    // This is one below the 4500 the other links report. The link still opens but will not relay.
    old.serverVersion = [] { return 4499; };
    VXMessageLink link(old);
    link.open(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(link.isOpen());
    QVERIFY(!link.SendVXMessage({16, 21}, QStringLiteral("UPDATE:2024-03-05,12")));
}

// The sender goes on at once; the server's answer, or the lack of one, comes later.
void TestUpdateServer::postedTextIsAnsweredLater_data()
{
    // Each row sets how long DelayProxy holds the server's answers, and whether the server is
    // destroyed before answering. 300 ms is inside the 2000 ms delivery timeout, so the texts
    // count as delivered. 3000 ms is past it, so both are reported undelivered. In the third row
    // the server is reset once the reception has the texts, so the 1000 ms answers never come.
    QTest::addColumn<int>("answerDelayMs");
    QTest::addColumn<bool>("serverStops");
    QTest::addColumn<bool>("delivered");
    QTest::addRow("answered late") << 300 << false << true;
    QTest::addRow("answered after the deadline") << 3000 << false << false;
    QTest::addRow("server gone before answering") << 1000 << true << false;
}

void TestUpdateServer::postedTextIsAnsweredLater()
{
    QFETCH(int, answerDelayMs);
    QFETCH(bool, serverStops);
    QFETCH(bool, delivered);
    MessageRecorder boxes;
    auto reception = connectProgram(16, QStringLiteral("RECEPTION1"));
    QVERIFY(reception);
    // Only the kiosk goes through the proxy; the reception connects directly. So only the kiosk's
    // traffic is slowed.
    DelayProxy lateServer(QHostAddress::LocalHost, m_server->port());
    QVERIFY(lateServer.listen());
    VXMessageLink kiosk(programOptions(21, QStringLiteral("KIOSK1")));
    QSignalSpy registered(m_server.get(), &UpdateService::registered);
    kiosk.open(QStringLiteral("127.0.0.1"), lateServer.port());
    QVERIFY(kiosk.isOpen() && registered.wait(2000));
    // Delays begin only after registration has finished, so the kiosk is already known to the
    // server.
    lateServer.setDelays(0, answerDelayMs);
    QSignalSpy atReception(reception.get(), &VXMessageLink::vxMessageReceived);

    QList<bool> answers;
    const auto answered = [&answers](bool delivered) { answers << delivered; };
    kiosk.PostVXMessage({16}, QStringLiteral("UPDATE:2024-03-05,12"), answered);
    kiosk.PostVXMessage({16}, QStringLiteral("UPDATE:2024-03-05,13"), answered);
    // PostVXMessage returns before any answer, so neither callback has run yet.
    QVERIFY(answers.isEmpty());
    // Even in the 3000 ms row, the reception gets both texts within 2000 ms. This shows that only
    // the answers back to the kiosk are held.
    QTRY_COMPARE_WITH_TIMEOUT(atReception.size(), 2, 2000);
    if (serverStops)
        m_server.reset();
    // 5000 ms leaves room for the 3000 ms answers to miss the 2000 ms deadline and both callbacks
    // to report false.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 5000);
    QCOMPARE(answers, QList<bool>({delivered, delivered}));
    if (serverStops)
        return;
    // Late answers to texts given up on are not taken for the answers to later ones.
    lateServer.setDelays(0, 0);
    // Waiting out the old delay lets the proxy release its held answers to texts 12 and 13 before
    // text 14 is posted. Those answers must then not settle text 14's callback.
    QTest::qWait(answerDelayMs);
    answers.clear();
    kiosk.PostVXMessage({16}, QStringLiteral("UPDATE:2024-03-05,14"), answered);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 2000);
    QCOMPARE(answers, QList<bool>{true});
}

void TestUpdateServer::onlyBareFileNamesAreServed_data()
{
    // Names that leave the files folder, use a backslash, or name no file at all. Each must be
    // refused with error 213, for both request kinds.
    QTest::addColumn<QString>("name");
    QTest::addRow("parent folder") << "../secret";
    QTest::addRow("absolute") << "/etc/passwd";
    QTest::addRow("backslash") << "..\\secret";
    QTest::addRow("missing") << "nothing";
}

void TestUpdateServer::onlyBareFileNamesAreServed()
{
    QFETCH(QString, name);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(2000));
    for (const QString &request :
         {UpdateProtocol::NewVersionRequest(name, QStringLiteral("WS"), 21),
          UpdateProtocol::NewClientRequest(name, QStringLiteral("WS"), 21)}) {
        // Requests are turned into bytes with platform::toAnsi.
        socket.write(platform::toAnsi(request));
        QByteArray reply;
        // The reply may arrive over several reads, so readAll is appended on every retry of the
        // macro until "213" shows up.
        QTRY_VERIFY_WITH_TIMEOUT((reply += socket.readAll()).contains("213"), 2000);
        // The whole reply must start with the error, so nothing may be sent ahead of it.
        QVERIFY(reply.startsWith("ERROR: 213"));
    }
}

void TestUpdateServer::endlessInputClosesTheConnection()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(2000));
    // The test waits until the server counts the connection, so the later drop to zero can only be
    // a close.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 1, 2000);
    // Base64 without its end, more than any message.
    const QByteArray piece(16 * 1024, 'A');
    // Up to 16 pieces of 16 KiB, 256 KiB in all, with no terminator. The loop stops early once the
    // server drops the socket.
    for (int i = 0; i < 16 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(piece);
        socket.waitForBytesWritten(1000);
        // Processing events lets the socket notice a remote close, so state() changes and the loop
        // ends.
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 3000);
}

// The version reply names the file's length and hash once the file has stopped changing; a
// client that reads only the version still reads it.
void TestUpdateServer::versionReplyNamesTheSettledFile()
{
    const QString path = m_files->filePath(QStringLiteral("kiosk"));
    // The contents carry VXVERSION=4.51.0, which both replies must report as RETNEWVERSION. At 28
    // bytes, this is also the size the second reply must offer.
    const QByteArray bytes = "program VXVERSION=4.51.0 end";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(2000));
    const auto ask = [&socket] {
        socket.write(platform::toAnsi(
                UpdateProtocol::NewVersionRequest(QStringLiteral("kiosk"), QStringLiteral("WS"))));
        QByteArray reply;
        // Reads until the reply ends with its end byte. On timeout an empty string is returned,
        // and the comparisons below fail.
        if (!QTest::qWaitFor([&] { return (reply += socket.readAll()).endsWith("\xA4"); }, 2000))
            return QString();
        return platform::fromAnsi(reply);
    };
    // Just written, as while it is still being copied in: the version alone.
    QString reply = ask();
    QCOMPARE(UpdateProtocol::ReplyValue(reply, QStringLiteral("RETNEWVERSION")),
             std::optional<QString>(QStringLiteral("4.51.0")));
    // A file written a moment ago gets no offer of length and hash.
    QVERIFY2(!UpdateProtocol::OfferedFile(reply), qPrintable(reply));

    QVERIFY(file.open(QIODevice::ReadWrite));
    // Moving the modification time 60 seconds into the past makes the file count as settled
    // without changing its contents.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                             QFileDevice::FileModificationTime));
    file.close();
    reply = ask();
    QCOMPARE(UpdateProtocol::ReplyValue(reply, QStringLiteral("RETNEWVERSION")),
             std::optional<QString>(QStringLiteral("4.51.0")));
    const auto offered = UpdateProtocol::OfferedFile(reply);
    QVERIFY2(offered, qPrintable(reply));
    QCOMPARE(offered->size, qint64(bytes.size()));
    // The hash is the hex text of a Blake2b-256 digest over the file's bytes.
    QCOMPARE(offered->hash,
             QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256).toHex());
}

void TestUpdateServer::floodFromOneAddressKeepsNobodyOut_data()
{
    QTest::addColumn<QString>("clientAddress");
    QTest::addRow("a client of another machine") << "127.0.0.1";
    QTest::addRow("a client of the flooding machine") << "127.0.0.2";
}

// Ten times the connections one address may hold, all silent, from "another machine": the
// server holds its share of them, a program that registered keeps its place, and a well-behaved
// client is answered.
void TestUpdateServer::floodFromOneAddressKeepsNobodyOut()
{
    QFETCH(QString, clientAddress);
    UpdateServiceOptions limits;
    // With 20 per address and 40 in all, the flood below is 200 sockets from 127.0.0.2.
    limits.maxPerAddress = 20;
    limits.maxConnections = 40;
    startServer(limits);
    const QHostAddress flooder(QStringLiteral("127.0.0.2"));
    // A program of the flooding machine that said who it is, before the flood.
    VXMessageLink::Options programOptions;
    programOptions.program = 16;
    programOptions.workstationName = [] { return QStringLiteral("RECEPTION"); };
    programOptions.serverVersion = [] { return 4500; };
    QSignalSpy registered(m_server.get(), &UpdateService::registered);
    VXMessageLink reception(programOptions);
    reception.open(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(registered.wait(2000));

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 10 * limits.maxPerAddress; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->bind(flooder);
        flood.back()->connectToHost(QHostAddress::LocalHost, m_server->port());
    }
    // Waits up to 10 s until every socket has either connected or failed.
    QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(flood.begin(),
                        flood.end(),
                        [](const auto &socket) {
                            return socket->state() != QAbstractSocket::ConnectingState
                                   && socket->state() != QAbstractSocket::HostLookupState;
                        }),
            10000);
    // Of the 200 flood sockets, the server ends up holding exactly 20.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionsFrom(flooder), limits.maxPerAddress, 5000);

    QTcpSocket client;
    // In the second row this client shares the flooder's address, which already holds its 20
    // connections, yet it must still be answered.
    client.bind(QHostAddress(clientAddress));
    client.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(client.waitForConnected(2000));
    client.write(platform::toAnsi(UpdateProtocol::ServerVersionRequest(QStringLiteral("WS"))));
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT((reply += client.readAll()).contains("RETSERVERVERSION\xA4"), 5000);
    // The limits must still hold after the extra client was served.
    QVERIFY(m_server->connectionsFrom(flooder) <= limits.maxPerAddress);
    QVERIFY(m_server->connectionCount() <= limits.maxConnections);
    QVERIFY(reception.isOpen());
    // Exactly one program 16 is still registered: the reception's place was not given up to the
    // flood.
    QCOMPARE(m_server->registeredCount(16), 1);
}

// A connection that says nothing is closed after the idle time; a registered program's message
// connection, silent all day, is not.
void TestUpdateServer::silentConnectionsAreClosed()
{
    UpdateServiceOptions limits;
    // A 300 ms idle limit keeps the test short.
    limits.idleMs = 300;
    startServer(limits);
    auto kiosk = connectProgram(21, QStringLiteral("KIOSK1"));
    QVERIFY(kiosk);
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(silent.waitForConnected(2000));
    // Both the kiosk's link and the silent socket are counted before waiting.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 2, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 5000);
    // Waiting twice the idle limit gives the kiosk's link, which has sent nothing since
    // registering, time to be closed too. It must not be.
    QTest::qWait(2 * limits.idleMs);
    QCOMPARE(m_server->connectionCount(), 1);
    QVERIFY(kiosk->isOpen());
}

// A client that sends version requests without pause and never reads the replies: the server
// stops reading from it once its replies wait, instead of piling them up. Once it reads, every
// request is answered, in order.
void TestUpdateServer::clientThatNeverReadsCostsBoundedMemory()
{
    // More replies than the network's buffers between the two take.
    constexpr int kRequests = 400000;
    QTcpSocket client;
    // A 4096-byte receive buffer, with the 1-byte read buffer below, keeps the client from
    // draining replies. They therefore back up on the server's side.
    client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    client.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(client.waitForConnected(2000));
    const QByteArray request
            = platform::toAnsi(UpdateProtocol::ServerVersionRequest(QStringLiteral("WS")));
    const QByteArray reply = platform::toAnsi(
            UpdateProtocol::Reply(QStringLiteral("RETSERVERVERSION"), QStringLiteral("4.50.0")));
    // QAbstractSocket stops pulling data from the operating system once its read buffer is full,
    // so here it reads almost nothing.
    client.setReadBufferSize(1);
    client.write(request.repeated(kRequests));
    qint64 mostHeld = 0;
    QElapsedTimer sending;
    sending.start();
    while (sending.elapsed() < 2000) {
        QTest::qWait(20);
        // bytesHeld is sampled every 20 ms for 2 s. Its peak must stay under twice
        // kMaxPendingOutput.
        mostHeld = std::max(mostHeld, m_server->bytesHeld());
    }
    QVERIFY2(mostHeld < 2 * UpdateService::kMaxPendingOutput,
             qPrintable(QStringLiteral("held %1 bytes").arg(mostHeld)));

    // Zero means an unlimited read buffer, so from here the client takes every reply.
    client.setReadBufferSize(0);
    QByteArray answers;
    // The test collects replies for up to 60 s, until there are at least as many bytes as 400000
    // replies.
    QTRY_VERIFY_WITH_TIMEOUT((answers += client.readAll()).size() >= reply.size() * kRequests,
                             60000);
    // Exact equality checks both the order and that no reply is missing or extra.
    QCOMPARE(answers, reply.repeated(kRequests));
}

QTEST_GUILESS_MAIN(TestUpdateServer)
#include "test_update_server.moc"
