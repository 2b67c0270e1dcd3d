#include "messaging/vx_message_link.h"
#include "platform/codepages.h"
#include "suite/suite_cipher.h"
#include "suite/update_protocol.h"
#include "suite/vx_message.h"
#include "update_service.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

VXMessageLink::Options programOptions(int program, const QString &workstation)
{
    VXMessageLink::Options options;
    options.program = program;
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
    void initTestCase() { CreateSuiteCipher(SuiteKey()); }
    void init();
    void cleanup();

    void checkInNotificationsReachTheAppointmentBook();
    void relayedCommandReachesTheKiosk();
    void nothingRelayedWithoutTheConnection();
    void onlyBareFileNamesAreServed_data();
    void onlyBareFileNamesAreServed();
    void endlessInputClosesTheConnection();

private:
    std::unique_ptr<VXMessageLink> connectProgram(int program, const QString &workstation);

    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<UpdateService> m_server;
};

void TestUpdateServer::init()
{
    m_files = std::make_unique<QTemporaryDir>();
    UpdateServiceOptions options;
    options.filesFolder = m_files->path();
    m_server = std::make_unique<UpdateService>(options, SuiteKey());
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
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
    QSignalSpy registered(m_server.get(), &UpdateService::registered);
    link->open(QStringLiteral("127.0.0.1"), m_server->port());
    if (!link->isOpen() || !registered.wait(2000))
        return nullptr;
    return link;
}

void TestUpdateServer::checkInNotificationsReachTheAppointmentBook()
{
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

    QTRY_COMPARE_WITH_TIMEOUT(atReception.size(), 2, 2000);
    QCOMPARE(atReception.at(0).at(0).toString(), arrival);
    QCOMPARE(atReception.at(1).at(0).toString(), update);
    QTRY_COMPARE_WITH_TIMEOUT(atOtherKiosk.size(), 2, 2000);
    QCOMPARE(atLab.size(), 0);
    QCOMPARE(atSender.size(), 0);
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
    QVERIFY(!closed.SendVXMessage({16, 21}, QStringLiteral("UPDATE:2024-03-05,12")));

    // A server below 4.50.0 relays nothing.
    VXMessageLink::Options old = programOptions(21, QStringLiteral("KIOSK1"));
    old.serverVersion = [] { return 4499; };
    VXMessageLink link(old);
    link.open(QStringLiteral("127.0.0.1"), m_server->port());
    QVERIFY(link.isOpen());
    QVERIFY(!link.SendVXMessage({16, 21}, QStringLiteral("UPDATE:2024-03-05,12")));
}

void TestUpdateServer::onlyBareFileNamesAreServed_data()
{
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
        socket.write(platform::toAnsi(request));
        QByteArray reply;
        QTRY_VERIFY_WITH_TIMEOUT((reply += socket.readAll()).contains("213"), 2000);
        QVERIFY(reply.startsWith("ERROR: 213"));
    }
}

void TestUpdateServer::endlessInputClosesTheConnection()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(2000));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 1, 2000);
    // Base64 without its end, more than any message.
    const QByteArray piece(16 * 1024, 'A');
    for (int i = 0; i < 16 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(piece);
        socket.waitForBytesWritten(1000);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 3000);
}

QTEST_GUILESS_MAIN(TestUpdateServer)
#include "test_update_server.moc"
