/*
 * Tests AdminChannel, a TCP command channel, both through its parsing helpers and through real
 * loopback sockets. The first tests cover plain functions: ParseAdminCommand accepts a read only
 * when it is exactly one command, AdminPortFromSetting maps a stored setting to a port, and
 * StatusLine and ParseStatusLine turn key=value pairs into a line and back. The socket tests open
 * the channel on port 0 of loopback and connect clients, some bound to other 127.0.0.x addresses.
 * They then run the event loop until the expected signals or socket states arrive. Together they
 * fix the limits on read size, on connections per address and in all, on reload spacing and on
 * allowed networks, and the log lines these produce.
 */
#include "core/event_wait.h"
#include "core/suite_error.h"
#include "messaging/admin_channel.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A client of the channel on loopback.
std::unique_ptr<QTcpSocket> connectTo(const AdminChannel &channel)
{
    // Waits up to 5 s; a null result lets the caller's QVERIFY fail instead of using an
    // unconnected socket.
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, channel.port());
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// A client from another loopback address, as another machine on the clinic's network would be.
std::unique_ptr<QTcpSocket> connectFrom(const AdminChannel &channel, const QString &address)
{
    auto socket = std::make_unique<QTcpSocket>();
    // Binding first fixes the client's source address, so the channel sees each 127.0.0.x as a
    // different peer; a failed bind returns null.
    if (!socket->bind(QHostAddress(address)))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, channel.port());
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

bool waitUntil(const std::function<bool()> &done)
{
    // Every wait in this file runs the event loop for at most 5 s, so the channel's sockets in
    // this same process are served while the test waits.
    return waitWithEventsUntil(done, QDeadlineTimer(5s));
}

} // namespace

class TestAdminChannel : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void commands_data();
    void commands();
    void portRule_data();
    void portRule();
    void statusLineRoundTrip();

    void updateTextReloads();
    void notACommandIsIgnored_data();
    void notACommandIsIgnored();
    void statusIsAnsweredOnOneLine();
    void floodCostsBoundedMemory();
    void clientsThatNeverCloseAreCapped_data();
    void clientsThatNeverCloseAreCapped();
    void floodFromOneAddressLeavesStaffServed();
    void reloadsAskedTogetherAreOne();
    void allowedNetworks_data();
    void allowedNetworks();
    void portInUseIsAnError();
    void portOutOfRangeIsAnError();
    void closeEndsTheConnections();

private:
    // A fresh channel for each test function, made in init; the previous one is destroyed then.
    std::unique_ptr<AdminChannel> m_channel;
};

void TestAdminChannel::init()
{
    m_channel = std::make_unique<AdminChannel>();
}

void TestAdminChannel::commands_data()
{
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<int>("command");
    QTest::addRow("UPDATETEXT1") << QByteArray("UPDATETEXT1") << int(AdminCommand::UpdateText);
    QTest::addRow("STATUS?") << QByteArray("STATUS?") << int(AdminCommand::Status);
    // Only an exact read of a command counts: a line break, other case, a repeat, a leading blank,
    // a NUL or an empty read all give None.
    QTest::addRow("with a line break") << QByteArray("UPDATETEXT1\r\n") << int(AdminCommand::None);
    QTest::addRow("lower case") << QByteArray("updatetext1") << int(AdminCommand::None);
    QTest::addRow("twice in one read")
            << QByteArray("UPDATETEXT1UPDATETEXT1") << int(AdminCommand::None);
    QTest::addRow("leading blank") << QByteArray(" UPDATETEXT1") << int(AdminCommand::None);
    QTest::addRow("status with a line break") << QByteArray("STATUS?\n") << int(AdminCommand::None);
    // The length 12 keeps the trailing NUL, which the one-argument constructor would stop at.
    QTest::addRow("with a NUL") << QByteArray("UPDATETEXT1\0", 12) << int(AdminCommand::None);
    QTest::addRow("empty") << QByteArray() << int(AdminCommand::None);
}
void TestAdminChannel::commands()
{
    QFETCH(QByteArray, read);
    QFETCH(int, command);
    QCOMPARE(int(ParseAdminCommand(read)), command);
}

void TestAdminChannel::portRule_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("port");
    // A stored -1 for a missing row gives 6668; a stored value, even zero, is used unchanged.
    QTest::addRow("missing row") << -1 << 6668;
    QTest::addRow("stored port") << 7000 << 7000;
    QTest::addRow("zero is used as it is") << 0 << 0;
}
void TestAdminChannel::portRule()
{
    QFETCH(int, stored);
    QFETCH(int, port);
    QCOMPARE(AdminPortFromSetting(stored), port);
}

void TestAdminChannel::statusLineRoundTrip()
{
    const StatusPairs pairs{{QStringLiteral("style"), QStringLiteral("Amethyst Kamri")},
                            {QStringLiteral("clinic"), QStringLiteral("12")},
                            {QStringLiteral("odd"), QStringLiteral("a=b c%d")},
                            {QStringLiteral("empty"), QString()}};
    // The odd value holds '=', ' ' and '%', so the line must encode them: four pairs give exactly
    // three blanks, the separators, and parsing gives back the same pairs, the empty value
    // included.
    const QString line = StatusLine(pairs);
    QVERIFY(!line.contains(QLatin1Char('\n')));
    QCOMPARE(line.count(QLatin1Char(' ')), 3);
    QCOMPARE(ParseStatusLine(line), pairs);
}

void TestAdminChannel::updateTextReloads()
{
    // Port 0 lets the system choose; connectTo then reads the chosen one from port().
    m_channel->open(0, QHostAddress::LocalHost);
    QSignalSpy reloads(m_channel.get(), &AdminChannel::reloadRequested);
    auto client = connectTo(*m_channel);
    QVERIFY(client);
    client->write("UPDATETEXT1");
    QVERIFY(waitUntil([&] { return reloads.size() == 1; }));
    // The connection stays open for the next command.
    client->write("UPDATETEXT1");
    QVERIFY(waitUntil([&] { return reloads.size() == 2; }));
}

void TestAdminChannel::notACommandIsIgnored_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addRow("with a line break") << QByteArray("UPDATETEXT1\n");
    QTest::addRow("lower case") << QByteArray("updatetext1");
    QTest::addRow("twice in one read") << QByteArray("UPDATETEXT1UPDATETEXT1");
}
void TestAdminChannel::notACommandIsIgnored()
{
    QFETCH(QByteArray, text);
    m_channel->open(0, QHostAddress::LocalHost);
    QSignalSpy reloads(m_channel.get(), &AdminChannel::reloadRequested);
    QSignalSpy ignored(m_channel.get(), &AdminChannel::ignored);
    auto client = connectTo(*m_channel);
    QVERIFY(client);
    client->write(text);
    QVERIFY(waitUntil([&] { return !ignored.isEmpty(); }));
    // The ignored signal carries the whole read as it was received.
    QCOMPARE(ignored.first().first().toByteArray(), text);
    QCOMPARE(reloads.size(), 0);
    // Nothing is sent back for an ignored read.
    QCOMPARE(client->bytesAvailable(), 0);
}

void TestAdminChannel::statusIsAnsweredOnOneLine()
{
    // The provider's line is what STATUS? answers, ended by a newline, so the client can read it
    // with readLine.
    m_channel->setStatusProvider([] {
        return StatusLine({{QStringLiteral("version"), QStringLiteral("4.50.0")},
                           {QStringLiteral("style"), QStringLiteral("Windows")}});
    });
    m_channel->open(0, QHostAddress::LocalHost);
    QSignalSpy reloads(m_channel.get(), &AdminChannel::reloadRequested);
    auto client = connectTo(*m_channel);
    QVERIFY(client);
    client->write("STATUS?");
    QVERIFY(waitUntil([&] { return client->canReadLine(); }));
    QCOMPARE(client->readLine(), QByteArray("version=4.50.0 style=Windows\n"));
    QCOMPARE(reloads.size(), 0);
}

// A client sending without pause: each read is bounded, the kiosk keeps serving others.
void TestAdminChannel::floodCostsBoundedMemory()
{
    m_channel->open(0, QHostAddress::LocalHost);
    QSignalSpy reloads(m_channel.get(), &AdminChannel::reloadRequested);
    qint64 largestRead = 0;
    connect(m_channel.get(), &AdminChannel::ignored, this, [&](const QByteArray &read) {
        largestRead = std::max(largestRead, qint64(read.size()));
    });
    auto flooder = connectTo(*m_channel);
    QVERIFY(flooder);
    // 64 writes of 64 KiB, 4 MiB in all, are sent without waiting; the channel must pass on reads
    // no larger than kMaxReadBytes and still take the second client's command.
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i)
        flooder->write(chunk);
    auto admin = connectTo(*m_channel);
    QVERIFY(admin);
    // Gives the channel 200 ms to take in the flood before the admin command is sent.
    waitWithEvents(QDeadlineTimer(200ms));
    admin->write("UPDATETEXT1");
    QVERIFY(waitUntil([&] { return reloads.size() == 1; }));
    QVERIFY(largestRead > 0);
    // Some read must have reached the ignored signal, and none may exceed the limit.
    QVERIFY(largestRead <= AdminChannel::kMaxReadBytes);
}

void TestAdminChannel::clientsThatNeverCloseAreCapped_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("kept");
    // From one address only kMaxConnectionsPerAddress stay; spread over kMaxConnections + 5
    // addresses, the channel keeps kMaxConnections in all.
    QTest::addRow("one address keeps a few") << 1 << AdminChannel::kMaxConnectionsPerAddress;
    QTest::addRow("many addresses fill the channel")
            << AdminChannel::kMaxConnections + 5 << AdminChannel::kMaxConnections;
}
void TestAdminChannel::clientsThatNeverCloseAreCapped()
{
    QFETCH(int, addresses);
    QFETCH(int, kept);
    LogCapture log;
    m_channel->open(0, QHostAddress::LocalHost);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < AdminChannel::kMaxConnections + 5; ++i) {
        idle.push_back(
                connectFrom(*m_channel, QStringLiteral("127.0.0.%1").arg(i % addresses + 1)));
        QVERIFY(idle.back());
    }
    // The oldest connection is the one closed, so the newest must still be served below.
    QVERIFY(waitUntil([&] { return idle.front()->state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(waitUntil([&] { return m_channel->connectionCount() == kept; }));
    // All those closed, one line in the log.
    QCOMPARE(log.count("nuvo.admin", QRegularExpression(QStringLiteral("connections full"))), 1);
    // The newest still gets through.
    QSignalSpy reloads(m_channel.get(), &AdminChannel::reloadRequested);
    idle.back()->write("UPDATETEXT1");
    QVERIFY(waitUntil([&] { return reloads.size() == 1; }));
}

// A stranger opens connection after connection and asks for reloads without pause: staff on
// another address still get their answer, the kiosk reloads a few times instead of hundreds,
// and the log holds a few lines naming the stranger.
void TestAdminChannel::floodFromOneAddressLeavesStaffServed()
{
    LogCapture log;
    m_channel->setStatusProvider([] {
        return StatusLine({{QStringLiteral("kiosk"), QStringLiteral("entre")}});
    });
    m_channel->open(0, QHostAddress::LocalHost);
    QSignalSpy reloads(m_channel.get(), &AdminChannel::reloadRequested);
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    const auto floodOnce = [&](int connections) {
        for (int i = 0; i < connections; ++i) {
            flood.push_back(connectFrom(*m_channel, QStringLiteral("127.0.0.2")));
            QVERIFY(flood.back());
            flood.back()->write("UPDATETEXT1");
            flood.back()->flush();
            // The kiosk's event loop takes the connections in as they come.
            QCoreApplication::processEvents();
        }
    };
    floodOnce(20);
    auto staff = connectFrom(*m_channel, QStringLiteral("127.0.0.3"));
    QVERIFY(staff);
    floodOnce(AdminChannel::kMaxConnections * 4);
    staff->write("STATUS?");
    QVERIFY(waitUntil([&] { return staff->canReadLine(); }));
    QCOMPARE(staff->readLine(), QByteArray("kiosk=entre\n"));
    // After kReloadSpacingMs plus 300 ms, all those asks must have given one to three reloads.
    waitWithEvents(QDeadlineTimer(std::chrono::milliseconds(AdminChannel::kReloadSpacingMs + 300)));
    QVERIFY2(reloads.size() >= 1 && reloads.size() <= 3,
             qPrintable(QString::number(reloads.size())));
    // Exactly one line ends with the stranger's address, and the channel logs at most four lines
    // in all.
    QCOMPARE(log.count("nuvo.admin",
                       QRegularExpression(QStringLiteral("asked for by 127\\.0\\.0\\.2$"))),
             1);
    QVERIFY(log.count("nuvo.admin", QRegularExpression(QStringLiteral("."))) <= 4);
}

void TestAdminChannel::reloadsAskedTogetherAreOne()
{
    m_channel->open(0, QHostAddress::LocalHost);
    QSignalSpy reloads(m_channel.get(), &AdminChannel::reloadRequested);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < AdminChannel::kMaxConnections; ++i) {
        clients.push_back(connectFrom(*m_channel, QStringLiteral("127.0.0.%1").arg(10 + i)));
        QVERIFY(clients.back());
    }
    for (const auto &client : clients)
        client->write("UPDATETEXT1");
    QVERIFY(waitUntil([&] { return reloads.size() == 1; }));
    // A further kReloadSpacingMs must bring no second reload: asks that arrive together become
    // one.
    waitWithEvents(QDeadlineTimer(std::chrono::milliseconds(AdminChannel::kReloadSpacingMs)));
    QCOMPARE(reloads.size(), 1);
}

void TestAdminChannel::allowedNetworks_data()
{
    QTest::addColumn<QString>("networks");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("admitted");
    QTest::addRow("no list: everyone") << QString() << "127.0.0.5" << true;
    QTest::addRow("the staff's network") << "127.0.0.0/29"
                                         << "127.0.0.5" << true;
    QTest::addRow("a stranger outside it") << "127.0.0.0/29"
                                           << "127.0.0.9" << false;
    QTest::addRow("a single address") << "127.0.0.9"
                                      << "127.0.0.9" << true;
}
void TestAdminChannel::allowedNetworks()
{
    QFETCH(QString, networks);
    QFETCH(QString, from);
    QFETCH(bool, admitted);
    LogCapture log;
    // Loopback stands for the clinic's network here, not for this machine.
    m_channel->setThisMachineTest([](const QHostAddress &) { return false; });
    m_channel->setAllowedNetworks(SubnetAllowList::parse(networks));
    m_channel->open(0, QHostAddress::LocalHost);
    QSignalSpy reloads(m_channel.get(), &AdminChannel::reloadRequested);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // Three connections from the same address, each asking for a reload.
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectFrom(*m_channel, from));
        QVERIFY(clients.back());
        clients.back()->write("UPDATETEXT1");
    }
    if (admitted) {
        // Admitted clients give a single reload for their three asks.
        QVERIFY(waitUntil([&] { return reloads.size() == 1; }));
        return;
    }
    QVERIFY(waitUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto &client) {
            return client->state() == QAbstractSocket::UnconnectedState;
        });
    }));
    // Refused clients are disconnected; twice kReloadMergeMs then passes, to be sure no reload
    // follows.
    waitWithEvents(QDeadlineTimer(std::chrono::milliseconds(AdminChannel::kReloadMergeMs * 2)));
    QCOMPARE(reloads.size(), 0);
    // Three refusals, one line, with the stranger's address.
    QCOMPARE(log.count("nuvo.admin",
                       QRegularExpression(QStringLiteral("refused .* from ")
                                          + QRegularExpression::escape(from))),
             1);
}

void TestAdminChannel::portInUseIsAnError()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    // open reports a taken port by throwing SuiteError with a message, and leaves the channel not
    // listening.
    try {
        m_channel->open(taken.serverPort(), QHostAddress::LocalHost);
        QFAIL("a port in use was taken");
    } catch (const SuiteError &error) {
        QVERIFY(!error.message().isEmpty());
    }
    QVERIFY(!m_channel->isListening());
}

void TestAdminChannel::portOutOfRangeIsAnError()
{
    // 65536 + 7000 lies above the largest port, 65535, and -2 lies below zero; both must throw.
    QVERIFY_THROWS_EXCEPTION(SuiteError, m_channel->open(65536 + 7000, QHostAddress::LocalHost));
    QVERIFY_THROWS_EXCEPTION(SuiteError, m_channel->open(-2, QHostAddress::LocalHost));
    QVERIFY(!m_channel->isListening());
}

void TestAdminChannel::closeEndsTheConnections()
{
    m_channel->open(0, QHostAddress::LocalHost);
    auto client = connectTo(*m_channel);
    QVERIFY(client);
    QVERIFY(waitUntil([&] { return m_channel->connectionCount() == 1; }));
    // close stops listening and drops every connection at once; the client sees the disconnect
    // afterwards.
    m_channel->close();
    QVERIFY(!m_channel->isListening());
    QCOMPARE(m_channel->connectionCount(), 0);
    QVERIFY(waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
}

// QTEST_GUILESS_MAIN makes a QCoreApplication, which is all the sockets need.
QTEST_GUILESS_MAIN(TestAdminChannel)
#include "test_admin_channel.moc"
