/*
 * Runs kiosk networks against each other over loopback sockets to check how they elect a server,
 * connect, relay texts, hand the server role over, reconnect and hold off misbehaving peers. All
 * kiosks of a test share one SharedPeerSettings, so the server name one kiosk writes is the one
 * the others read, and init gives each test fresh settings and a free port. Kiosk wraps a network
 * with its reconnect timer and the texts it receives. StaffStation is a raw socket driven from the
 * test's event loop, while ReadRecorder reads on its own thread so that each read it records is
 * what one blocking read returned. ClinicNetwork builds the usual setup of server, second kiosk
 * and staff workstation, and most tests start from it.
 */
#include "core/clock.h"
#include "core/messages.h"
#include "messaging/peer_messages.h"
#include "messaging/peer_network.h"
#include "messaging/peer_outbox.h"
#include "messaging/subnet_allow_list.h"
#include "platform/codepages.h"
#include "support/fixed_clock.h"
#include "support/log_capture.h"

#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

// The host name every test kiosk reports for itself; after an election the tests expect to find it
// in the shared settings as the server's name.
const QString kLoopback = QStringLiteral("127.0.0.1");

// The counter-table rows as every workstation of the clinic sees them.
class SharedPeerSettings : public PeerSettings
{
public:
    // Each override returns a public field, so a test sets a row directly and every kiosk holding
    // this object sees the same value.
    QString serverName() override { return name; }
    // Counts each write, so tests can tell how often a kiosk claimed the server role: 1 after the
    // first election, 2 after a hand-over, 0 when listening failed.
    void setServerName(const QString &hostName) override
    {
        name = hostName;
        ++writes;
    }
    // The port comes from portRow, which init fills with a free port for each test.
    int port() override { return portRow; }
    // Left at -1 unless a test sets a cap; strangersDoNotLockOutWorkstations sets 6 and
    // quietWorkstationsKeepTheirPlaces sets 4.
    int maxConnections() override { return maxConnectionsRow; }
    // Left at -1 unless a test sets an idle time in seconds, as the eviction tests do with 600 and
    // 300.
    int idleSeconds() override { return idleSecondsRow; }
    // An empty string means no allow-list; listenerLetsInOnlyTheClinicsNetworks fills it per data
    // row.
    QString allowedSubnets() override { return subnetsRow; }

    // The stored server name, shared by every kiosk in the test; clientReactsToWholeTexts
    // overwrites it to see whether a takeover writes it again.
    QString name;
    // -1 matches the "missing row" case of effectivePort_data, but init always replaces it before
    // a test runs.
    int portRow = -1;
    int writes = 0;
    int maxConnectionsRow = -1;
    int idleSecondsRow = -1;
    QString subnetsRow;
};

// Listening on port 0 lets the operating system pick a free port; the probe closes when it goes
// out of scope, which leaves the port free for the test.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A kiosk of the test: named, on loopback, with short waits.
PeerNetworkOptions kioskOptions(const QString &name)
{
    // Each kiosk gets the same name for its workstation and its computer, and that name ends up in
    // its greeting.
    PeerNetworkOptions options;
    options.workstationName = [name] { return name; };
    options.localComputerName = [name] { return name; };
    options.localHostName = [] { return kLoopback; };
    // Version 0 keeps the kiosk on the peer route, where it elects and listens, as
    // firstKioskBecomesServer shows; updateServerRoute overrides it to try the other route.
    options.serverVersion = [] { return 0; };
    // The listener binds only to IPv4 loopback, which is why serverStartFailuresAreShown can make
    // the kiosk's own client miss it by naming the IPv6 loopback.
    options.listenAddress = QHostAddress::LocalHost;
    // Short election and reconnect waits, so that hand-over and reconnect tests finish within the
    // QTRY timeouts.
    options.becomeServerWaitMs = 20;
    options.reconnectMinMs = 100;
    options.reconnectSpreadMs = 100;
    // The connect timeout is generous, so a busy test machine does not turn a slow loopback
    // connect into an election.
    options.connectTimeoutMs = 5000;
    options.closeGraceMs = 500;
    // The test's workstations all come from 127.0.0.1; a stranger binds another loopback address.
    options.isThisMachine = [](const QHostAddress &address) {
        return PlainAddress(address) == QHostAddress(QHostAddress::LocalHost);
    };
    return options;
}

// For reads recorded one by one: a gap that a reader slowed by a busy machine still keeps up
// with, and reconnects left to the test.
PeerNetworkOptions pacedOptions(const QString &name)
{
    // Starts from kioskOptions and changes only the text gap and the reconnect delays.
    PeerNetworkOptions options = kioskOptions(name);
    options.textGapMs = 200;
    // A default-constructed options object supplies the production reconnect delays, at least 3000
    // ms according to reconnectDelayAndOwnClose. A test can then send its notices while the
    // reconnect is still pending.
    const PeerNetworkOptions real;
    options.reconnectMinMs = real.reconnectMinMs;
    options.reconnectSpreadMs = real.reconnectSpreadMs;
    return options;
}

// Fails on a text that holds "FAULT" before relaying it.
class FailingPeerNetwork : public PeerNetwork
{
public:
    using PeerNetwork::PeerNetwork;

protected:
    // peek leaves the bytes in the socket, so a text without the marker still reaches the normal
    // read. A faulty text is drained first so it is not read again, and the throw is what
    // handOverWhenHandlerFails expects to end in a hand-over to kiosk B.
    void ServerSocket1ClientRead(QTcpSocket *connection) override
    {
        if (connection->peek(kMaxMessageBytes).contains("FAULT")) {
            connection->readAll();
            throw std::runtime_error("relay failed");
        }
        PeerNetwork::ServerSocket1ClientRead(connection);
    }
};

// Relays a text and, when it holds "LAST", closes at once, as a window closing in the same
// turn of the event loop would.
class ClosingPeerNetwork : public PeerNetwork
{
public:
    using PeerNetwork::PeerNetwork;

protected:
    // The marker is looked for before the base read, because that read may consume the bytes.
    // Handing over straight after relaying puts the relayed text and the takeover order into the
    // same event-loop turn.
    void ServerSocket1ClientRead(QTcpSocket *connection) override
    {
        const bool last = connection->peek(kMaxMessageBytes).contains("LAST");
        PeerNetwork::ServerSocket1ClientRead(connection);
        if (last)
            HandOverServerRole();
    }
};

// Records every read the server takes, so a test knows a text was seen before it goes on.
class RecordingPeerNetwork : public PeerNetwork
{
public:
    using PeerNetwork::PeerNetwork;
    // One entry per read callback, taken with peek before the base class processes it, so tests
    // can check that a piece arrived as a read of its own.
    QList<QByteArray> reads;

protected:
    void ServerSocket1ClientRead(QTcpSocket *connection) override
    {
        reads << connection->peek(kMaxMessageBytes);
        PeerNetwork::ServerSocket1ClientRead(connection);
    }
};

// timer3 is declared before network, so it is built first and destroyed last, and the pointer
// handed to the network's constructor stays valid for the network's whole life.
template<typename Network = PeerNetwork>
struct Kiosk
{
    Kiosk(SharedPeerSettings &settings, PeerNetworkOptions options)
        : network(settings, &timer3, std::move(options))
    {
        // Using the network as the context object disconnects the lambda when the network is
        // destroyed. Each received text is appended as its own entry, which lets tests compare
        // whole lists.
        QObject::connect(&network,
                         &PeerNetwork::clientTextReceived,
                         &network,
                         [this](const QString &text) { texts << text; });
    }
    Kiosk(SharedPeerSettings &settings, const QString &name)
        : Kiosk(settings, kioskOptions(name))
    {}

    // The network's reconnect timer; tests read isActive and interval to see whether a reconnect
    // was scheduled and when.
    QTimer timer3;
    Network network;
    QStringList texts;
};

// A plain socket standing in for a staff workstation's appointment-book program.
struct StaffStation
{
    // From another address than the workstations of the test, such as a machine outside.
    explicit StaffStation(const QHostAddress &from = {})
    {
        // Binding before connecting fixes the source address; a null address leaves the choice to
        // the operating system, which gives the IPv4 loopback here.
        if (!from.isNull())
            socket.bind(from);
        // Every byte is kept in one running buffer, because the server relays texts with no
        // framing, so tests look for substrings rather than whole texts.
        QObject::connect(
                &socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
    }
    bool connectTo(quint16 port)
    {
        // Connections always go to the IPv4 loopback, where kioskOptions makes the server listen.
        socket.connectToHost(QHostAddress::LocalHost, port);
        // qWaitFor gives up after its default timeout and returns false, which the callers wrap in
        // QVERIFY.
        return QTest::qWaitFor(
                [this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // The server closed the connection (or never kept it).
    bool isShutOut()
    {
        // Passes as well when the server accepted and then closed the socket, as an evicted or
        // refused connection does.
        return QTest::qWaitFor(
                [this] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }
    bool receives(const QByteArray &bytes)
    {
        return QTest::qWaitFor([&] { return received.contains(bytes); });
    }
    void send(const QByteArray &bytes)
    {
        // flush writes right away instead of on the next event-loop turn, so a piece sent on its
        // own leaves as one write.
        socket.write(bytes);
        socket.flush();
    }

    QByteArray received;
    QTcpSocket socket;
};

// A workstation that takes whatever is waiting on its connection as one message, as the staff
// programs do, and records each read. It reads with blocking reads on a thread of its own, so
// a read never waits for the kiosk's event loop.
class ReadRecorder : public QThread
{
public:
    // Server listens, as the current server does; Workstation connects, as a staff workstation
    // does.
    enum class Role {
        Server,     // listens on the port, as the current server
        Workstation // connects to the port, as a staff workstation
    };

    ReadRecorder(Role role, quint16 port)
        : m_role(role)
        , m_port(port)
    {}
    // run checks for interruption at least every 20 ms, so the wait normally ends quickly. Run's
    // socket and listener are locals of the thread and are destroyed there.
    ~ReadRecorder() override
    {
        requestInterruption();
        wait(QDeadlineTimer(10000));
    }

    // Starts the thread; true once it listens or is connected.
    bool begin()
    {
        // The semaphore is released exactly once, after listening or connecting has been tried.
        // Reading m_readyOk after acquiring it sees the value run wrote, and a timeout of 5000 ms
        // counts as failure.
        start();
        return m_ready.tryAcquire(1, 5000) && m_readyOk;
    }
    // The server side closes the connection, as a server restarting would; a server then
    // takes the next connection.
    void dropConnection() { m_drop = true; }
    // Returns a copy made under the mutex, because the recorder thread keeps appending while the
    // test reads.
    QList<QByteArray> reads() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_reads;
    }
    // Waits with the event loop running, so the kiosks under test keep working while the recorder
    // thread reads.
    bool hasRead(int count)
    {
        return QTest::qWaitFor([&] { return reads().size() >= count; });
    }
    // The reads once there are `count` of them, or what there is when the wait ends.
    QList<QByteArray> awaitReads(int count)
    {
        // The result is not checked, so the caller's QCOMPARE against the full expected list
        // reports any read that is missing or merged.
        hasRead(count);
        return reads();
    }

protected:
    // Both sockets are made on this thread, so the blocking waitFor calls run here and never need
    // the kiosk's event loop.
    void run() override
    {
        QTcpServer listener;
        std::unique_ptr<QTcpSocket> connection;
        if (m_role == Role::Server) {
            // In the Server role a failed listen leaves m_readyOk false; the loop then never runs
            // and begin returns false.
            m_readyOk = listener.listen(QHostAddress::LocalHost, m_port);
        } else {
            connection = std::make_unique<QTcpSocket>();
            connection->connectToHost(QHostAddress::LocalHost, m_port);
            m_readyOk = connection->waitForConnected(5000);
        }
        m_ready.release();
        while (m_readyOk && !isInterruptionRequested()) {
            // exchange clears the flag as it reads it, so each call to dropConnection aborts
            // exactly one connection.
            if (m_drop.exchange(false) && connection)
                connection->abort();
            // With no live connection, a server waits up to 20 ms for the next one, while a
            // workstation only sleeps and never reconnects. Either way the loop keeps checking for
            // interruption.
            if (!connection || connection->state() != QAbstractSocket::ConnectedState) {
                if (m_role == Role::Server && listener.waitForNewConnection(20))
                    connection.reset(listener.nextPendingConnection());
                else
                    msleep(20);
                continue;
            }
            // Whatever has arrived within 20 ms is taken by one readAll and recorded as one read,
            // the way the staff programs read. Two texts that arrive together show up as one
            // entry.
            if (connection->waitForReadyRead(20)) {
                const QMutexLocker lock(&m_mutex);
                m_reads << connection->readAll();
            }
        }
    }

private:
    // The role and port are fixed at construction and read only by run.
    const Role m_role;
    const quint16 m_port;
    QSemaphore m_ready;
    // Written by run before the semaphore is released and read by begin after acquiring it, so no
    // further locking is needed.
    bool m_readyOk = false;
    // Atomic because the test thread sets it while the recorder thread reads it.
    std::atomic<bool> m_drop = false;
    // mutable so that the const reads() can lock it.
    mutable QMutex m_mutex;
    QList<QByteArray> m_reads;
};

// The bytes a greeting puts on the wire, in the same ANSI encoding the network sends.
QByteArray greetingOf(const QString &name)
{
    return platform::toAnsi(PeerGreeting(name));
}

// A check-in's two notifications, in the order the check-in sends them.
QStringList checkInNotices(int patient)
{
    // The waiting-patient notice comes before the book update, and tests compare against this
    // order read by read.
    return {PatientIVantrumNotice(QString::number(patient)),
            UpdateNotice(QDate(2026, 12, 12), patient)};
}

// Encodes each text on its own, giving the list of reads expected when every text arrives in a
// read of its own.
QList<QByteArray> onTheWire(const QStringList &texts)
{
    QList<QByteArray> wire;
    for (const QString &text : texts)
        wire << platform::toAnsi(text);
    return wire;
}

// connectInfo gives null for a connection that has not identified yet, as
// identificationsAreStoredNotRelayed shows, so the null check keeps the wait going instead of
// failing.
bool hasIdentified(const PeerNetwork &server, int index, const QString &computerName)
{
    return QTest::qWaitFor([&] {
        const TPeerConnectInfo *info = server.connectInfo(index);
        return info && info->ComputerName == computerName;
    });
}

// Peers greeting, each on its own connection; true once the server has read every greeting.
bool greet(RecordingPeerNetwork &server, const std::vector<std::unique_ptr<StaffStation>> &peers)
{
    // Only connected peers greet, because shut-out strangers send nothing. Each greeting goes out
    // on its own connection and is at least one server read, so the wait is for the count before
    // plus the number sent.
    const qsizetype before = server.reads.size();
    qsizetype sent = 0;
    for (size_t i = 0; i < peers.size(); ++i) {
        if (peers[i]->socket.state() != QAbstractSocket::ConnectedState)
            continue;
        // The name matches the greeting index i used when the stranger first connected, so this
        // repeats the same greeting rather than a new name.
        peers[i]->send("CLIENTCOMPUTERNAME=Stranger " + QByteArray::number(qulonglong(i)));
        ++sent;
    }
    return QTest::qWaitFor([&] { return server.reads.size() >= before + sent; });
}

// Where the server keeps the connection of the peer that identified itself with that name.
int connectionOf(const PeerNetwork &server, const QString &computerName)
{
    // A linear scan over the connections as they stand now; -1 when no connection has identified
    // with that name.
    for (int i = 0; i < server.activeConnections(); ++i) {
        const TPeerConnectInfo *info = server.connectInfo(i);
        if (info && info->ComputerName == computerName)
            return i;
    }
    return -1;
}

QByteArray randomBytes(qsizetype size)
{
    // Uninitialized is fine because every byte is overwritten; bounded(256) gives values 0 to 255,
    // so the data covers every byte value.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

template<typename Network>
bool startServer(Kiosk<Network> &kiosk, const QString &name)
{
    // With no server named, the kiosk elects itself. The checks then wait until its own client is
    // connection 0 and identified by its greeting, and until that client socket is connected.
    kiosk.network.ConnectWinSocket();
    return kiosk.network.isServerSocket()
           && hasIdentified(kiosk.network, 0, QStringLiteral("NUVO 4.50.0 on ") + name)
           && kiosk.network.socketConnected();
}

bool join(Kiosk<> &client, const PeerNetwork &server, int index, const QString &name)
{
    // Passes only when the kiosk joined as a client, not as a server, and the server has stored
    // its greeting at the given connection index.
    client.network.ConnectWinSocket();
    return client.network.socketConnected() && !client.network.isServerSocket()
           && hasIdentified(server, index, QStringLiteral("NUVO 4.50.0 on ") + name);
}

// Kiosk A is the server with its own client as connection 0, kiosk B is connection 1 and a
// staff workstation connection 2.
template<typename ServerNetwork = PeerNetwork>
struct ClinicNetwork
{
    // The options factory is a function pointer, so a test can build both kiosks with pacedOptions
    // instead of kioskOptions.
    explicit ClinicNetwork(SharedPeerSettings &settings,
                           PeerNetworkOptions (*options)(const QString &) = &kioskOptions)
        : a(settings, options(QStringLiteral("KIOSK-A")))
        , b(settings, options(QStringLiteral("KIOSK-B")))
    {}
    // Order matters: A must be listening and named in the settings before B connects, otherwise B
    // would hold an election of its own.
    bool formKiosks()
    {
        return startServer(a, QStringLiteral("KIOSK-A"))
               && join(b, a.network, 1, QStringLiteral("KIOSK-B"));
    }
    // Waits for three connections at the server, so the staff socket has been accepted and not
    // just connected on the client side.
    bool form(quint16 port)
    {
        return formKiosks() && staff.connectTo(port)
               && QTest::qWaitFor([this] { return a.network.activeConnections() == 3; });
    }

    // Only this kiosk takes the network subclass, so a Failing, Closing or Recording variant
    // changes only the server's handling.
    Kiosk<ServerNetwork> a;
    Kiosk<> b;
    StaffStation staff;
};

} // namespace

class TestPeerNetwork : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs init before every test function and every data row.
    void init();

    void wireTexts_data();
    void wireTexts();
    void effectivePort_data();
    void effectivePort();
    void peerIdentification_data();
    void peerIdentification();

    void firstKioskBecomesServer();
    void secondKioskConnectsToServer();
    void relaysToEveryOtherConnection();
    void identificationsAreStoredNotRelayed();
    void clientReactsToWholeTexts_data();
    void clientReactsToWholeTexts();
    void serverStartFailuresAreShown_data();
    void serverStartFailuresAreShown();
    void sendConnectsFirstWhenNotConnected();
    void sendWhileBecomingServerDropsText();
    void updateServerRoute_data();
    void updateServerRoute();

    void handOverAtClose();
    void noHandOverWithOnlyOwnConnection();
    void handOverWhenHandlerFails();
    void reconnectsAfterServerGoesAway();
    void reconnectDelayAndOwnClose();

    void greetingAndNoticeAreReadApartAfterReconnect();
    void serverIdentifiesAndRelaysAfterReconnect();
    void checkInNoticesAreRelayedApart_data();
    void checkInNoticesAreRelayedApart();
    void handOverRightAfterRelaying();
    void noDelayOnEveryConnection();

    void roleChangesAreLogged();

    void allowedNetworks_data();
    void allowedNetworks();
    void serverRoleOrdersAreNotRelayed_data();
    void serverRoleOrdersAreNotRelayed();
    void listenerLetsInOnlyTheClinicsNetworks_data();
    void listenerLetsInOnlyTheClinicsNetworks();
    void strangersDoNotLockOutWorkstations();
    void quietWorkstationsKeepTheirPlaces();
    void repeatedGreetingsKeepNoPlace_data();
    void repeatedGreetingsKeepNoPlace();
    void relayedTextsTakeTurnsBehindOwn();
    void noticesGetThroughAFlood_data();
    void noticesGetThroughAFlood();
    void manyWorkstationsGetEveryTextInOrder();
    void badPeerCostsBoundedMemory_data();
    void badPeerCostsBoundedMemory();
    void survivesConnectDropCycles();

private:
    // One settings object shared by all kiosks of a test; init replaces it before each test.
    SharedPeerSettings m_settings;
    // Records the message boxes the network asks for; tests check boxes() for which ones appeared,
    // mostly that none did.
    MessageRecorder m_boxes;
    quint16 m_port = 0;
};

// Fresh settings and a fresh port for each test keep a listener or a stored server name from one
// test out of the next.
void TestPeerNetwork::init()
{
    m_settings = SharedPeerSettings{};
    m_port = freeLoopbackPort();
    m_settings.portRow = m_port;
    m_boxes.clear();
}

// --- the texts ----------------------------------------------------------------------------------

void TestPeerNetwork::wireTexts_data()
{
    // Each row pairs a text builder's output with its exact wire bytes; the second row shows that
    // a non-ASCII letter becomes one single byte, not a multi-byte sequence.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");
    QTest::addRow("greeting") << PeerGreeting(QStringLiteral("KASSA1"))
                              << QByteArray("CLIENTCOMPUTERNAME=NUVO 4.50.0 on KASSA1");
    QTest::addRow("greeting in ANSI") << PeerGreeting(QStringLiteral("KASSÄ"))
                                      << QByteArray("CLIENTCOMPUTERNAME=NUVO 4.50.0 on KASS\xC4");
    QTest::addRow("computer name answer") << ComputerNameAnswer(QStringLiteral("KASSA1"))
                                          << QByteArray("CLIENTCOMPUTERNAME=KASSA1");
    QTest::addRow("book changed") << UpdateNotice(QDate(2024, 3, 5), 12)
                                  << QByteArray("UPDATE:2024-03-05,12");
    QTest::addRow("patient waiting") << PatientIVantrumNotice(QStringLiteral("4711"))
                                     << QByteArray("\xA4PATIENTIVANTRUM:4711:PATIENTIVANTRUM\xA4");
}

void TestPeerNetwork::wireTexts()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    QCOMPARE(platform::toAnsi(text), wire);
}

void TestPeerNetwork::effectivePort_data()
{
    // According to these rows, settings from 2 to 65535 are used as they are, while 0 and 1, the
    // missing row (-1) and anything past 65535 fall back to the same default.
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("port");
    QTest::addRow("missing row") << -1 << 6667;
    QTest::addRow("zero") << 0 << 6667;
    QTest::addRow("one") << 1 << 6667;
    QTest::addRow("two") << 2 << 2;
    QTest::addRow("set") << 7000 << 7000;
    QTest::addRow("highest port") << 65535 << 65535;
    QTest::addRow("beyond any port") << 65536 << 6667;
}

void TestPeerNetwork::effectivePort()
{
    QFETCH(int, setting);
    QFETCH(int, port);
    QCOMPARE(int(EffectivePeerPort(setting)), port);
}

void TestPeerNetwork::peerIdentification_data()
{
    // The rows show that the key is matched in any letter case, that the name after "=" is kept
    // exactly as sent, spaces included, and that other texts identify nothing.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("identifies");
    QTest::addColumn<QString>("computerName");
    QTest::addRow("kiosk greeting") << PeerGreeting(QStringLiteral("KASSA1")) << true
                                    << QStringLiteral("NUVO 4.50.0 on KASSA1");
    QTest::addRow("answer") << ComputerNameAnswer(QStringLiteral("KASSA1")) << true
                            << QStringLiteral("KASSA1");
    QTest::addRow("any case, name kept as sent")
            << QStringLiteral("clientComputerName=Mottagning 2") << true
            << QStringLiteral("Mottagning 2");
    QTest::addRow("book changed") << UpdateNotice(QDate(2024, 3, 5), 12) << false << QString();
    QTest::addRow("patient waiting")
            << PatientIVantrumNotice(QStringLiteral("4711")) << false << QString();
}

void TestPeerNetwork::peerIdentification()
{
    QFETCH(QString, text);
    QFETCH(bool, identifies);
    QFETCH(QString, computerName);
    const std::optional<QString> found = PeerIdentification(text);
    QCOMPARE(found.has_value(), identifies);
    // The name is compared only when an identification is expected, because an empty optional must
    // not be dereferenced.
    if (identifies)
        QCOMPARE(*found, computerName);
}

// --- election, connecting and relaying ----------------------------------------------------------

void TestPeerNetwork::firstKioskBecomesServer()
{
    // The first kiosk, with no server named, must listen on the configured port, store its host
    // name once and hold only its own client's connection, with no message box shown.
    Kiosk a(m_settings, QStringLiteral("KIOSK-A"));
    QVERIFY(startServer(a, QStringLiteral("KIOSK-A")));
    QVERIFY(a.network.ServerSocket1->isListening());
    QCOMPARE(a.network.ServerSocket1->serverPort(), m_port);
    QCOMPARE(m_settings.name, kLoopback);
    QCOMPARE(m_settings.writes, 1);
    QCOMPARE(a.network.activeConnections(), 1);
    // Low delay must be set on the kiosk's own client socket, so small texts are not held back
    // waiting to be joined into larger packets.
    QCOMPARE(a.network.ClientSocket1->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::secondKioskConnectsToServer()
{
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.formKiosks());
    auto &[a, b, staff] = clinic;
    QCOMPARE(a.network.activeConnections(), 2);
    QVERIFY(!b.network.ServerSocket1->isListening());
    // Joining as a client never writes the settings; the one write is still A's from its election.
    QCOMPARE(m_settings.writes, 1);
    QVERIFY(!b.network.connectionError());
}

void TestPeerNetwork::relaysToEveryOtherConnection()
{
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;

    // B's two texts reach the staff joined back to back with no separator, and QTRY_COMPARE waits
    // until both bytes strings have arrived.
    b.network.SendWinSocketText(PatientIVantrumNotice(QStringLiteral("4711")));
    b.network.SendWinSocketText(UpdateNotice(QDate(2024, 3, 5), 12));
    // Unframed: the staff sees exactly the two texts one after the other.
    QTRY_COMPARE(staff.received,
                 QByteArray("\xA4PATIENTIVANTRUM:4711:PATIENTIVANTRUM\xA4UPDATE:2024-03-05,12"));
    // A's own client receives relayed texts too, because the server relays to every connection
    // except the sender's.
    QTRY_VERIFY(a.texts.join(QString()).contains(QStringLiteral("UPDATE:2024-03-05,12")));

    // The server's own notifications go the same way; the sender never gets its text back.
    a.network.SendWinSocketText(QStringLiteral("REPAINTALL"));
    // The staff socket receiving REPAINTALL also shows that the server's own texts travel through
    // the relay.
    QVERIFY(staff.receives("REPAINTALL"));
    staff.send("PING");
    QTRY_VERIFY(b.texts.join(QString()).contains(QStringLiteral("PING")));
    // B sent the patient notice itself, so finding it among B's texts would mean a text was echoed
    // back to its sender.
    QVERIFY(!b.texts.join(QString()).contains(QStringLiteral("PATIENTIVANTRUM")));
    QVERIFY(b.texts.join(QString()).contains(QStringLiteral("REPAINTALL")));
    QVERIFY(!a.texts.join(QString()).contains(QStringLiteral("REPAINTALL")));
    QVERIFY(!b.network.isServerSocket());
}

void TestPeerNetwork::identificationsAreStoredNotRelayed()
{
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;

    // Asking for computer names makes kiosks A and B identify, while the staff connection, which
    // has not identified, stays without info.
    staff.send("RETURNCOMPUTERNAME!");
    QVERIFY(hasIdentified(a.network, 0, QStringLiteral("KIOSK-A")));
    QVERIFY(hasIdentified(a.network, 1, QStringLiteral("KIOSK-B")));
    QCOMPARE(a.network.connectInfo(2), nullptr);
    // The staff connection identifies under its own name; the check at connection 2 shows the info
    // is stored per connection.
    staff.send("CLIENTCOMPUTERNAME=Mottagning 1");
    QVERIFY(hasIdentified(a.network, 2, QStringLiteral("Mottagning 1")));

    b.network.SendWinSocketText(QStringLiteral("PING"));
    QVERIFY(staff.receives("PING"));
    // The identification lines the kiosks and the staff sent must reach no other connection.
    QVERIFY(!staff.received.contains("CLIENTCOMPUTERNAME"));
    QVERIFY(!b.texts.join(QString()).contains(QStringLiteral("CLIENTCOMPUTERNAME")));
}

void TestPeerNetwork::clientReactsToWholeTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("takesOver");
    // According to the rows, a client acts only on the exact upper-case orders once blanks, line
    // breaks and control characters are trimmed from both ends; lower-case orders and ordinary
    // texts are just delivered.
    QTest::addRow("name asked") << QByteArray("RETURNCOMPUTERNAME!") << true << false;
    QTest::addRow("name asked, blanks and line break")
            << QByteArray(" RETURNCOMPUTERNAME!\r\n") << true << false;
    QTest::addRow("name asked in lower case")
            << QByteArray("returncomputername!") << false << false;
    QTest::addRow("role given") << QByteArray("BECOMESERVER!") << false << true;
    QTest::addRow("role given, blanks and line break")
            << QByteArray("  BECOMESERVER!\r\n") << false << true;
    // The explicit length of 16 keeps the trailing zero byte: tab (1) plus the 13-character order
    // plus \x01 and \x00 (2 more) make 16, whereas the char pointer constructor would stop at the
    // zero.
    QTest::addRow("role given, control characters")
            << QByteArray("\tBECOMESERVER!\x01\x00", 16) << false << true;
    QTest::addRow("role given in lower case") << QByteArray("becomeserver!") << false << false;
    QTest::addRow("repaint") << QByteArray("REPAINTALL") << false << false;
    QTest::addRow("book changed") << QByteArray("UPDATE:2024-03-05,12") << false << false;
}

void TestPeerNetwork::clientReactsToWholeTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, answers);
    QFETCH(bool, takesOver);

    // A plain listener stands in for the current server.
    QTcpServer server;
    // A plain listener stands in for the server, so the test controls exactly which bytes the
    // kiosk receives.
    QVERIFY(server.listen(QHostAddress::LocalHost, m_port));
    // With the listener named in the settings, the kiosk connects as a client instead of holding
    // an election.
    m_settings.name = kLoopback;
    Kiosk kiosk(m_settings, QStringLiteral("KASSA1"));
    kiosk.network.ConnectWinSocket();
    QVERIFY(kiosk.network.socketConnected());
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> link(server.nextPendingConnection());
    QByteArray received;
    connect(link.get(), &QTcpSocket::readyRead, link.get(), [&] { received += link->readAll(); });
    // The greeting has to come first; clearing afterwards leaves only the answers to compare.
    QTRY_COMPARE(received, QByteArray("CLIENTCOMPUTERNAME=NUVO 4.50.0 on KASSA1"));
    received.clear();
    // The old server gives up its port and is still named in the settings.
    server.close();
    m_settings.name = QStringLiteral("OLDSERVER");

    link->write(text);
    QTRY_COMPARE(kiosk.texts.size(), 1);
    // A second name request serves as a marker: when the kiosk has two texts, both have been
    // handled in the order sent.
    link->write("RETURNCOMPUTERNAME!");
    QTRY_COMPARE(kiosk.texts.size(), 2);
    const QByteArray answer("CLIENTCOMPUTERNAME=KASSA1");
    // For the "name asked" rows the kiosk answers both texts, giving the answer twice; for every
    // other row only the marker's single answer arrives.
    QTRY_COMPARE(received, answers ? answer + answer : answer);

    QCOMPARE(kiosk.network.isServerSocket(), takesOver);
    QCOMPARE(kiosk.network.ServerSocket1->isListening(), takesOver);
    QCOMPARE(m_settings.name, takesOver ? kLoopback : QStringLiteral("OLDSERVER"));
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::serverStartFailuresAreShown_data()
{
    // portTaken makes a foreign listener hold the port, and ownHost makes the kiosk's own client
    // look for its listener under a different host name.
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("ownHost");
    QTest::addColumn<QString>("message");
    QTest::addRow("port taken")
            << true << kLoopback
            << QStringLiteral("Det gick inte att starta WinSocket-server på port %1!\r\r");
    QTest::addRow("own listener unreachable")
            << false << QStringLiteral("::1")
            << QStringLiteral("Det gick inte att ansluta till WinSocket-servern:::1!\r"
                              "Automatisk uppdatering av Divudara är avstängt!\r\r");
}

void TestPeerNetwork::serverStartFailuresAreShown()
{
    QFETCH(bool, portTaken);
    QFETCH(QString, ownHost);
    QFETCH(QString, message);

    // No server is named; another program holds the port, or this workstation's own name
    // does not reach its listener.
    QTcpServer other;
    // The foreign listener holds the port, so the kiosk's own listen fails.
    if (portTaken)
        QVERIFY(other.listen(QHostAddress::LocalHost, m_port));
    PeerNetworkOptions options = kioskOptions(QStringLiteral("KIOSK-A"));
    // With the IPv6 loopback as its host name, the kiosk's client misses its own IPv4-only
    // listener.
    options.localHostName = [ownHost] { return ownHost; };
    Kiosk kiosk(m_settings, options);
    kiosk.network.ConnectWinSocket();

    QTRY_COMPARE(m_boxes.boxes().size(), 1);
    const MessageBoxRequest box = m_boxes.boxes().first();
    QCOMPARE(box.kind, MessageKind::Warning);
    QCOMPARE(box.caption, QStringLiteral("Information"));
    // The box must begin with the expected wording, with the port filled in, and must be longer
    // than it, so some detail follows.
    QVERIFY2(box.text.startsWith(message.arg(m_port)), qPrintable(box.text));
    QVERIFY(box.text.size() > message.arg(m_port).size());
    // The kiosk keeps the server role even though it fails, and its own client stays unconnected.
    QVERIFY(kiosk.network.isServerSocket());
    QVERIFY(!kiosk.network.socketConnected());
    // No write when listening failed; one write when listening worked but the kiosk's own client
    // could not reach the listener.
    QCOMPARE(m_settings.writes, portTaken ? 0 : 1);
}

void TestPeerNetwork::sendConnectsFirstWhenNotConnected()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, m_port));
    m_settings.name = kLoopback;
    Kiosk kiosk(m_settings, QStringLiteral("KASSA1"));

    // The kiosk is not connected yet, and sending has to connect it first, so it reports connected
    // right after the call.
    kiosk.network.SendWinSocketText(UpdateNotice(QDate(2024, 3, 5), 12));
    QVERIFY(kiosk.network.socketConnected());
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> link(server.nextPendingConnection());
    QByteArray received;
    // Collects until 60 bytes are there: the 40-byte greeting plus the 20-byte notice, which shows
    // the greeting went first and the notice was not lost.
    QTRY_VERIFY((received += link->readAll()).size() >= 60);
    QCOMPARE(received, QByteArray("CLIENTCOMPUTERNAME=NUVO 4.50.0 on KASSA1UPDATE:2024-03-05,12"));
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::sendWhileBecomingServerDropsText()
{
    Kiosk kiosk(m_settings, QStringLiteral("KIOSK-A"));
    // ignoreMessage both hides the warning and fails the test if it never appears, so it states
    // that the text was dropped, not queued.
    QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                    R"(^Not sent to the server 127\.0\.0\.1:\d+ - UPDATE:2024-03-05,12$)")));
    // No server is named, so this send starts an election, and the text sent meanwhile is dropped.
    kiosk.network.SendWinSocketText(UpdateNotice(QDate(2024, 3, 5), 12));
    QVERIFY(kiosk.network.isServerSocket());
    QCOMPARE(m_settings.name, kLoopback);
    QVERIFY(hasIdentified(kiosk.network, 0, QStringLiteral("NUVO 4.50.0 on KIOSK-A")));
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::updateServerRoute_data()
{
    // The rows check the route chosen by server version: below 4500 the kiosks elect among
    // themselves, from 4500 texts go through the postVXMessage callback, and a relay that is
    // missing or fails shows one information box.
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("relayOpen");
    QTest::addColumn<bool>("relayDelivers");
    QTest::addColumn<bool>("peerRoute");
    QTest::addColumn<bool>("failureShown");
    QTest::addRow("older server uses the peers") << 4499 << true << true << true << false;
    QTest::addRow("4.50.0, delivered") << 4500 << true << true << false << false;
    QTest::addRow("4.50.0, not delivered") << 4500 << true << false << false << true;
    QTest::addRow("4.50.0, relay not open") << 4500 << false << false << false << true;
}

void TestPeerNetwork::updateServerRoute()
{
    QFETCH(int, version);
    QFETCH(bool, relayOpen);
    QFETCH(bool, relayDelivers);
    QFETCH(bool, peerRoute);
    QFETCH(bool, failureShown);

    QStringList handed;
    PeerNetworkOptions options = kioskOptions(QStringLiteral("KIOSK-A"));
    options.serverVersion = [version] { return version; };
    // Without relayOpen the callback stays unset, which stands for a relay that cannot be reached.
    if (relayOpen) {
        // The callback records each text and reports the outcome at once, through the delivered
        // function it is given.
        options.postVXMessage = [&handed, relayDelivers](const QString &text,
                                                         std::function<void(bool)> delivered) {
            handed << text;
            delivered(relayDelivers);
        };
    }
    Kiosk kiosk(m_settings, options);

    kiosk.network.ConnectWinSocket();
    // Only the peer route listens and writes the settings; on the other route the client socket
    // must stay unconnected.
    QCOMPARE(kiosk.network.ServerSocket1->isListening(), peerRoute);
    QCOMPARE(m_settings.writes, peerRoute ? 1 : 0);
    if (!peerRoute)
        QCOMPARE(kiosk.network.ClientSocket1->state(), QAbstractSocket::UnconnectedState);

    const QString text = UpdateNotice(QDate(2024, 3, 5), 12);
    kiosk.network.SendWinSocketText(text);
    // A text is handed to the relay only when the relay exists and the peer route is not in use.
    QCOMPARE(handed, relayOpen && !peerRoute ? QStringList{text} : QStringList{});
    QCOMPARE(m_boxes.boxes().size(), failureShown ? 1 : 0);
    if (failureShown) {
        QCOMPARE(m_boxes.boxes().first().kind, MessageKind::Information);
        QCOMPARE(m_boxes.lastText(),
                 QStringLiteral("Det gick inte att skicka uppdatering av tider!"));
    }
}

// --- hand-over and reconnect --------------------------------------------------------------------

void TestPeerNetwork::handOverAtClose()
{
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;

    // After the hand-over A stops listening and drops every connection, its own client's included.
    a.network.HandOverServerRole();
    QVERIFY(!a.network.ServerSocket1->isListening());
    QCOMPARE(a.network.activeConnections(), 0);
    // B takes over once it receives the order, writing the settings a second time, and the staff
    // connection to A is closed.
    QTRY_VERIFY(b.network.ServerSocket1->isListening());
    QVERIFY(b.texts.contains(QStringLiteral("BECOMESERVER!")));
    QVERIFY(b.network.isServerSocket());
    QCOMPARE(m_settings.writes, 2);
    QTRY_COMPARE(staff.socket.state(), QAbstractSocket::UnconnectedState);

    // Both kiosks find the new server by its stored name after their random delay.
    QTRY_VERIFY(a.network.socketConnected() && b.network.socketConnected());
    QTRY_COMPARE(b.network.activeConnections(), 2);
    // A new staff workstation reaches B on the same port and gets A's text through B's relay.
    StaffStation staffAgain;
    QVERIFY(staffAgain.connectTo(m_port));
    QTRY_COMPARE(b.network.activeConnections(), 3);
    a.network.SendWinSocketText(QStringLiteral("UPDATE:2024-03-05,12"));
    QVERIFY(staffAgain.receives("UPDATE:2024-03-05,12"));
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::noHandOverWithOnlyOwnConnection()
{
    Kiosk a(m_settings, QStringLiteral("KIOSK-A"));
    QVERIFY(startServer(a, QStringLiteral("KIOSK-A")));
    // The server's own client is its only connection, so there is no one to take the role and A
    // keeps listening.
    a.network.HandOverServerRole();
    QVERIFY(a.network.ServerSocket1->isListening());
    QCOMPARE(a.network.activeConnections(), 1);
    // The 20 ms wait gives the event loop time to deliver any order to A's own client before the
    // check that none came.
    QTest::qWait(20);
    QVERIFY(a.texts.isEmpty());
    QVERIFY(a.network.socketConnected());
}

void TestPeerNetwork::handOverWhenHandlerFails()
{
    ClinicNetwork<FailingPeerNetwork> clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;

    // The text holding FAULT makes the server's read throw, and the test expects A to hand the
    // role to B.
    staff.send("FAULT");
    QTRY_VERIFY(b.network.ServerSocket1->isListening());
    QVERIFY(!a.network.ServerSocket1->isListening());
    QVERIFY(b.texts.contains(QStringLiteral("BECOMESERVER!")));
    // Two connections: B's own client and A's client after it reconnects.
    QTRY_COMPARE(b.network.activeConnections(), 2);
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::reconnectsAfterServerGoesAway()
{
    // Held by pointer so that A can be destroyed partway through, which closes the server without
    // any hand-over.
    auto a = std::make_unique<Kiosk<>>(m_settings, QStringLiteral("KIOSK-A"));
    Kiosk b(m_settings, QStringLiteral("KIOSK-B"));
    QVERIFY(startServer(*a, QStringLiteral("KIOSK-A")));
    QVERIFY(join(b, a->network, 1, QStringLiteral("KIOSK-B")));

    a.reset();
    // Either B has scheduled a reconnect or it has already become the server; both outcomes are
    // accepted, because the reconnect delay is short.
    QTRY_VERIFY(b.timer3.isActive() || b.network.isServerSocket());
    // The stored server is gone, so the reconnect makes this kiosk the server.
    QTRY_VERIFY(b.network.ServerSocket1->isListening());
    QVERIFY(b.network.isServerSocket());
    // The second write is B's, made when its reconnect found the stored server gone.
    QCOMPARE(m_settings.writes, 2);
    QVERIFY(hasIdentified(b.network, 0, QStringLiteral("NUVO 4.50.0 on KIOSK-B")));
    QVERIFY(b.network.socketConnected());
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::reconnectDelayAndOwnClose()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, m_port));
    m_settings.name = kLoopback;
    PeerNetworkOptions options = kioskOptions(QStringLiteral("KASSA1"));
    // The production delays are used here so the interval bounds below can be checked.
    const PeerNetworkOptions real;
    options.reconnectMinMs = real.reconnectMinMs;
    options.reconnectSpreadMs = real.reconnectSpreadMs;
    Kiosk kiosk(m_settings, options);

    // Connecting again closes the working connection itself: no reconnect is scheduled.
    kiosk.network.ConnectWinSocket();
    kiosk.network.ConnectWinSocket();
    QVERIFY(kiosk.network.socketConnected());
    QVERIFY(!kiosk.timer3.isActive());

    QTRY_COMPARE(server.hasPendingConnections(), true);
    // The first pending connection is the one the kiosk closed; the second is the live one.
    std::unique_ptr<QTcpSocket> first(server.nextPendingConnection());
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> second(server.nextPendingConnection());
    // Closing from the server side is a lost connection, and the kiosk must answer it with a
    // reconnect between 3000 and 10000 ms.
    second->close();
    QTRY_VERIFY(kiosk.timer3.isActive());
    QVERIFY(!kiosk.network.socketConnected());
    QVERIFY(kiosk.timer3.interval() >= 3000);
    QVERIFY(kiosk.timer3.interval() < 10000);
    // Stopping the timer keeps it from firing into the next test.
    kiosk.timer3.stop();
}

// --- each text in a read of its own -------------------------------------------------------------

void TestPeerNetwork::greetingAndNoticeAreReadApartAfterReconnect()
{
    ReadRecorder server(ReadRecorder::Role::Server, m_port);
    QVERIFY(server.begin());
    m_settings.name = kLoopback;
    Kiosk kiosk(m_settings, pacedOptions(QStringLiteral("KASSA1")));
    kiosk.network.ConnectWinSocket();
    QVERIFY(kiosk.network.socketConnected());
    // The first read is the greeting of the first connection.
    QVERIFY(server.hasRead(1));

    // The connection is lost; a patient checks in before the reconnect's turn.
    server.dropConnection();
    // Sending only after the reconnect is scheduled means the notices go out through a connection
    // the send opens itself.
    QTRY_VERIFY(kiosk.timer3.isActive());
    const QStringList notices = checkInNotices(3);
    for (const QString &notice : notices)
        kiosk.network.SendWinSocketText(notice);

    // Expected reads: the greeting of the first connection, the greeting of the new one, then each
    // notice in a read of its own.
    const QList<QByteArray> expected
            = QList{greetingOf(QStringLiteral("KASSA1")), greetingOf(QStringLiteral("KASSA1"))}
              + onTheWire(notices);
    // Comparing whole lists means two texts merged into one read, or one split into two, fail the
    // test.
    QCOMPARE(server.awaitReads(int(expected.size())), expected);
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::serverIdentifiesAndRelaysAfterReconnect()
{
    ClinicNetwork clinic(m_settings, &pacedOptions);
    QVERIFY(clinic.formKiosks());
    auto &[a, b, staff] = clinic;
    ReadRecorder staffStation(ReadRecorder::Role::Workstation, m_port);
    QVERIFY(staffStation.begin());
    QTRY_COMPARE(a.network.activeConnections(), 3);

    // The server loses kiosk B's connection; B checks a patient in before its reconnect.
    a.network.activeConnection(1)->abort();
    QTRY_VERIFY(b.timer3.isActive());
    const QStringList notices = checkInNotices(3);
    for (const QString &notice : notices)
        b.network.SendWinSocketText(notice);

    // The staff recorder must get each notice of B as a read of its own, even though B sends them
    // over a fresh connection.
    QCOMPARE(staffStation.awaitReads(int(notices.size())), onTheWire(notices));
    // Back to three connections; B's new connection comes last, at index 2, and carries B's
    // greeting name.
    QCOMPARE(a.network.activeConnections(), 3);
    QVERIFY(hasIdentified(a.network, 2, QStringLiteral("NUVO 4.50.0 on KIOSK-B")));
}

void TestPeerNetwork::checkInNoticesAreRelayedApart_data()
{
    QTest::addColumn<bool>("atServer");
    QTest::addRow("the server's own check-ins") << true;
    QTest::addRow("another kiosk's check-ins") << false;
}

void TestPeerNetwork::checkInNoticesAreRelayedApart()
{
    QFETCH(bool, atServer);
    ClinicNetwork clinic(m_settings, &pacedOptions);
    QVERIFY(clinic.formKiosks());
    auto &[a, b, staff] = clinic;
    ReadRecorder staffStation(ReadRecorder::Role::Workstation, m_port);
    QVERIFY(staffStation.begin());
    QTRY_COMPARE(a.network.activeConnections(), 3);

    // The same check covers notices the server sends itself and notices it relays from kiosk B.
    PeerNetwork &checkInKiosk = atServer ? a.network : b.network;
    QStringList sent;
    // Six patients with two notices each: 12 texts, which must arrive as 12 reads in the order
    // sent.
    for (int patient = 1; patient <= 6; ++patient) {
        for (const QString &notice : checkInNotices(patient)) {
            checkInKiosk.SendWinSocketText(notice);
            sent << notice;
        }
    }
    QCOMPARE(staffStation.awaitReads(int(sent.size())), onTheWire(sent));
}

void TestPeerNetwork::handOverRightAfterRelaying()
{
    ClinicNetwork<ClosingPeerNetwork> clinic(m_settings, &pacedOptions);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;

    // The last text relayed to the successor and the order to take over reach it apart.
    staff.send("UPDATE:2026-12-12,1 LAST");
    QTRY_VERIFY(b.network.ServerSocket1->isListening());
    // Exactly two entries: the relayed text and the takeover order arrive as separate texts, even
    // though A handed over in the same turn in which it relayed.
    QCOMPARE(b.texts, QStringList({QStringLiteral("UPDATE:2026-12-12,1 LAST"), kBecomeServer}));
    QVERIFY(!a.network.ServerSocket1->isListening());
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::noDelayOnEveryConnection()
{
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;

    // Low delay reads back as 1 when set.
    const auto noDelay = [](QTcpSocket *socket) {
        return socket->socketOption(QAbstractSocket::LowDelayOption).toInt() == 1;
    };
    QVERIFY(noDelay(a.network.ClientSocket1));
    QVERIFY(noDelay(b.network.ClientSocket1));
    // Every connection accepted by the server must have low delay as well, not only the kiosks'
    // own client sockets.
    for (int i = 0; i < a.network.activeConnections(); ++i)
        QVERIFY2(noDelay(a.network.activeConnection(i)), qPrintable(QString::number(i)));
}

// --- the log ------------------------------------------------------------------------------------

void TestPeerNetwork::roleChangesAreLogged()
{
    // Each line must come; a missing one fails the test.
    const auto expect = [](QtMsgType type, const char *pattern) {
        // The pattern is set before the step that should log the line, so the message is caught
        // when it appears.
        QTest::ignoreMessage(type, QRegularExpression(QString::fromLatin1(pattern)));
    };
    // Registered before the clinic forms, because A logs both lines while it elects itself.
    expect(QtWarningMsg, R"(^Could not connect to the server \(none named\):\d+ - .+$)");
    expect(QtInfoMsg, R"(^Became the server on port \d+ as 127\.0\.0\.1$)");
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;

    // Registered before the hand-over, whose lines come while the test waits below.
    expect(QtInfoMsg,
           R"(^Handing the server role over to 127\.0\.0\.1:\d+ \(NUVO 4\.50\.0 on KIOSK-B\)$)");
    expect(QtInfoMsg, R"(^Took over the server role on BECOMESERVER! on port \d+$)");
    expect(QtInfoMsg,
           R"(^Lost the connection to the server 127\.0\.0\.1:\d+ - reconnecting in \d+ ms$)");
    a.network.HandOverServerRole();
    QTRY_VERIFY(b.network.ServerSocket1->isListening());
    // The test ends only after both kiosks are connected again, so the reconnect line has had time
    // to appear.
    QTRY_VERIFY(a.network.socketConnected() && b.network.socketConnected());
}

// --- bad peers ----------------------------------------------------------------------------------

void TestPeerNetwork::badPeerCostsBoundedMemory_data()
{
    // Four kinds of abuse: one 1 MiB burst, four bursts of 256 KiB of random bytes, sixteen bursts
    // of 1 MiB, and an identification whose name runs on for 1 MiB.
    QTest::addColumn<QByteArray>("burst");
    QTest::addColumn<int>("bursts");
    QTest::addRow("1 MB at once") << QByteArray(1024 * 1024, 'x') << 1;
    QTest::addRow("binary junk") << randomBytes(256 * 1024) << 4;
    QTest::addRow("16 MB flood") << randomBytes(1024 * 1024) << 16;
    QTest::addRow("endless name") << QByteArray("CLIENTCOMPUTERNAME=")
                                             + QByteArray(1024 * 1024, 'n')
                                  << 1;
}

void TestPeerNetwork::badPeerCostsBoundedMemory()
{
    QFETCH(QByteArray, burst);
    QFETCH(int, bursts);

    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;
    // A workstation that hangs and never reads its texts.
    QTcpSocket stuck;
    // With a read buffer of one byte the socket stops taking data, so the server's output toward
    // it piles up, and the bound on pending output is tested against a peer that never reads.
    stuck.setReadBufferSize(1);
    stuck.connectToHost(QHostAddress::LocalHost, m_port);
    QTRY_COMPARE(a.network.activeConnections(), 4);
    QTcpSocket bad;
    bad.connectToHost(QHostAddress::LocalHost, m_port);
    QTRY_COMPARE(a.network.activeConnections(), 5);
    // The server's end of the bad peer's connection, at index 4 after A, B, the staff and the
    // stuck socket.
    QTcpSocket *fromBad = a.network.activeConnection(4);

    qint64 mostHeld = 0;
    qint64 mostPending = 0;
    // By name: a lambda cannot capture a structured binding before clang 16.
    const PeerNetwork &server = clinic.a.network;
    // Records the largest unread input and the largest queued output of every connection; it is
    // called inside the QTRY conditions, so it samples at each poll.
    const auto measure = [&] {
        for (int i = 0; i < server.activeConnections(); ++i) {
            mostHeld = std::max(mostHeld, server.activeConnection(i)->bytesAvailable());
            mostPending = std::max(mostPending, server.pendingOutputBytes(i));
        }
    };
    for (int i = 0; i < bursts; ++i) {
        bad.write(burst);
        // The comma operator measures first and then waits until the burst has left the bad
        // socket, so each burst is measured while it is being taken in.
        QTRY_VERIFY((measure(), bad.bytesToWrite() == 0));
    }
    // Waits up to 10 s until the server has nothing left to read from the bad peer, has nothing
    // pending for the staff, and the staff has read everything delivered.
    QTRY_VERIFY_WITH_TIMEOUT((measure(),
                              fromBad->bytesAvailable() == 0 && a.network.pendingOutputBytes(2) == 0
                                      && staff.socket.bytesAvailable() == 0),
                             10000);
    QVERIFY(mostHeld <= PeerNetwork::kMaxMessageBytes);
    QVERIFY(mostPending <= PeerNetwork::kMaxPendingOutputBytes);
    // The endless name may never produce an identification; if it does, the stored name must stay
    // within the message limit.
    if (const TPeerConnectInfo *info = a.network.connectInfo(4))
        QVERIFY(info->ComputerName.size() <= PeerNetwork::kMaxMessageBytes);

    // The others are still served.
    QCOMPARE(a.network.activeConnections(), 5);
    QVERIFY(a.network.isServerSocket());
    b.network.SendWinSocketText(QStringLiteral("UPDATE:2024-03-05,12"));
    QVERIFY(staff.receives("UPDATE:2024-03-05,12"));
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::survivesConnectDropCycles()
{
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;

    constexpr int kBatch = 50;
    // 1000 / 50 gives 20 rounds, 1000 connections in all; the batch object deletes its sockets at
    // the end of each round.
    for (int round = 0; round < 1000 / kBatch; ++round) {
        QObject batch;
        for (int i = 0; i < kBatch; ++i)
            (new QTcpSocket(&batch))->connectToHost(QHostAddress::LocalHost, m_port);
        // Every other round drops the connections before the server has even seen them.
        if (round % 2 == 0)
            QTRY_COMPARE(a.network.activeConnections(), 3 + kBatch);
        // Aborting tears each connection down at once, so the server sees many connections vanish.
        for (QTcpSocket *socket : batch.findChildren<QTcpSocket *>())
            socket->abort();
    }
    QTRY_COMPARE(a.network.activeConnections(), 3);
    // Only three socket objects remain under the listener, so no socket from a dropped connection
    // is left behind.
    QTRY_COMPARE(a.network.ServerSocket1->findChildren<QTcpSocket *>().size(), 3);

    b.network.SendWinSocketText(QStringLiteral("UPDATE:2024-03-05,12"));
    QVERIFY(staff.receives("UPDATE:2024-03-05,12"));
    // B keeps its place and its identification at index 1 after all the churn.
    QVERIFY(hasIdentified(a.network, 1, QStringLiteral("NUVO 4.50.0 on KIOSK-B")));
}

// --- strangers ---------------------------------------------------------------------------------

void TestPeerNetwork::allowedNetworks_data()
{
    // The rows show that the separators may vary, that a mask can be a prefix length or written
    // out, that a lone address matches only itself and that an IPv4-mapped IPv6 address matches an
    // IPv4 network. They also show that bad entries are reported in order and skipped, and that a
    // list with nothing usable lets everyone in.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QStringList>("rejected");
    QTest::addRow("no list lets everyone in") << QString() << "192.0.2.7" << true << QStringList();
    QTest::addRow("in the network") << "192.168.10.0/24"
                                    << "192.168.10.77" << true << QStringList();
    QTest::addRow("outside the network") << "192.168.10.0/24"
                                         << "192.168.11.1" << false << QStringList();
    QTest::addRow("several, any separator") << "10.0.0.0/8;192.168.10.0/24  172.16.0.0/12"
                                            << "172.20.1.1" << true << QStringList();
    QTest::addRow("netmask written out") << "192.168.10.0/255.255.255.0"
                                         << "192.168.10.9" << true << QStringList();
    QTest::addRow("single address, itself") << "192.168.10.7"
                                            << "192.168.10.7" << true << QStringList();
    QTest::addRow("single address, its neighbour") << "192.168.10.7"
                                                   << "192.168.10.8" << false << QStringList();
    QTest::addRow("IPv4 arriving on an IPv6 listener")
            << "10.0.0.0/8"
            << "::ffff:10.1.2.3" << true << QStringList();
    QTest::addRow("IPv6 network") << "fd00::/8"
                                  << "fd12::1" << true << QStringList();
    QTest::addRow("bad entries are left out")
            << "10.0.0.0/33, nonsense, 10.1, 192.168.10.0/24"
            << "192.168.10.1" << true << QStringList{"10.0.0.0/33", "nonsense", "10.1"};
    QTest::addRow("bad entries let nothing in by themselves")
            << "nonsense, 192.168.10.0/24"
            << "10.9.9.9" << false << QStringList{"nonsense"};
    QTest::addRow("nothing usable lets everyone in")
            << "nonsense"
            << "10.9.9.9" << true << QStringList{"nonsense"};
}

void TestPeerNetwork::allowedNetworks()
{
    QFETCH(QString, setting);
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QFETCH(QStringList, rejected);
    QStringList found;
    // parse collects each rejected entry into found, which is compared with the row's list.
    const SubnetAllowList list = SubnetAllowList::parse(setting, &found);
    QCOMPARE(list.allows(QHostAddress(address)), allowed);
    QCOMPARE(found, rejected);
}

void TestPeerNetwork::serverRoleOrdersAreNotRelayed_data()
{
    // The exact order, trimmed, must never be relayed, even when it comes in two pieces; a
    // lower-case order or one inside a longer text is relayed.
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("relayed");
    QTest::addRow("the order") << QByteArrayList{"BECOMESERVER!"} << false;
    QTest::addRow("the order, blanks and line break")
            << QByteArrayList{"  BECOMESERVER!\r\n"} << false;
    QTest::addRow("the order in two pieces") << QByteArrayList{"BECOME", "SERVER!"} << false;
    QTest::addRow("lower case, which no client acts on") << QByteArrayList{"becomeserver!"} << true;
    QTest::addRow("inside a longer text") << QByteArrayList{"BECOMESERVER! at 10:30"} << true;
}

void TestPeerNetwork::serverRoleOrdersAreNotRelayed()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, relayed);
    ClinicNetwork<RecordingPeerNetwork> clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;
    StaffStation stranger;
    QVERIFY(stranger.connectTo(m_port));

    // Waiting until the server has recorded each piece makes sure the two-piece row really arrives
    // as two reads.
    for (const QByteArray &piece : std::as_const(pieces)) {
        stranger.send(piece);
        // Read alone, as a piece of its own.
        QTRY_VERIFY(a.network.reads.contains(piece));
    }
    // Texts reach a connection in the order they were relayed.
    stranger.send("UPDATE:2024-03-05,12");
    QVERIFY(staff.receives("UPDATE:2024-03-05,12"));
    QTRY_VERIFY(b.texts.contains(QStringLiteral("UPDATE:2024-03-05,12")));

    const QString fromStranger = b.texts.join(QString());
    for (const QByteArray &piece : std::as_const(pieces)) {
        // B sees texts trimmed of blanks and line breaks, so the piece is trimmed the same way;
        // the staff sees the raw bytes.
        const QString text = TrimControls(QString::fromLatin1(piece));
        QCOMPARE(fromStranger.contains(text), relayed);
        QCOMPARE(staff.received.contains(piece), relayed);
    }
    QVERIFY(!b.network.isServerSocket());
    QVERIFY(!b.network.ServerSocket1->isListening());
    QVERIFY(a.network.isServerSocket());
    // Four connections: the stranger who sent the order is kept.
    QCOMPARE(a.network.activeConnections(), 4);
}

void TestPeerNetwork::listenerLetsInOnlyTheClinicsNetworks_data()
{
    QTest::addColumn<QString>("subnets");
    QTest::addColumn<bool>("strangerLetIn");
    // With the list empty anyone is let in; a list holding the stranger's network lets it in, and
    // another network with an out-of-range entry shuts it out.
    QTest::addRow("no list, as before") << QString() << true;
    QTest::addRow("the stranger's network listed") << QStringLiteral("127.0.0.2/31") << true;
    QTest::addRow("another network, and a bad entry")
            << QStringLiteral("10.0.0.0/8, 10.0.0.300") << false;
}

void TestPeerNetwork::listenerLetsInOnlyTheClinicsNetworks()
{
    QFETCH(QString, subnets);
    QFETCH(bool, strangerLetIn);
    m_settings.subnetsRow = subnets;
    LogCapture log;
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;

    // Twice from outside: one line in the log.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Binding to another loopback address makes the stranger come from outside the allow-list.
        StaffStation stranger(QHostAddress(QStringLiteral("127.0.0.2")));
        stranger.socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (strangerLetIn) {
            QTRY_COMPARE(a.network.activeConnections(), 4);
        } else {
            QVERIFY(stranger.isShutOut());
            QCOMPARE(a.network.activeConnections(), 3);
        }
        // The stranger is aborted either way, so the count returns to three before the next
        // attempt.
        stranger.socket.abort();
        QTRY_COMPARE(a.network.activeConnections(), 3);
    }
    const QRegularExpression refused(QStringLiteral("^Refused a connection from 127\\.0\\.0\\.2 "));
    QCOMPARE(log.count("nuvo.peer", refused), strangerLetIn ? 0 : 1);
    QCOMPARE(log.count("nuvo.peer",
                       QRegularExpression(QStringLiteral("^Ignored 10\\.0\\.0\\.300 "))),
             strangerLetIn ? 0 : 1);

    // The clinic's own workstations are served all along.
    b.network.SendWinSocketText(QStringLiteral("UPDATE:2024-03-05,12"));
    QVERIFY(staff.receives("UPDATE:2024-03-05,12"));
}

void TestPeerNetwork::strangersDoNotLockOutWorkstations()
{
    // A cap of 6 connections with the kiosks holding two, so four strangers fill the server.
    constexpr int kCap = 6;
    m_settings.maxConnectionsRow = kCap;
    LogCapture log;
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.formKiosks());
    auto &[a, b, staff] = clinic;

    // Many more idle connections than the server keeps, opened and left.
    std::vector<std::unique_ptr<StaffStation>> strangers;
    // Thirty strangers, five times the cap; the count is checked after each one, so it never goes
    // past the cap even for a moment.
    for (int i = 0; i < 5 * kCap; ++i) {
        strangers.push_back(std::make_unique<StaffStation>());
        QVERIFY(strangers.back()->connectTo(m_port));
        QVERIFY(a.network.activeConnections() <= kCap);
    }
    QTRY_COMPARE(a.network.activeConnections(), kCap);

    // A workstation coming now is let in, and the one that was there stays.
    Kiosk c(m_settings, QStringLiteral("KIOSK-C"));
    c.network.ConnectWinSocket();
    QVERIFY(c.network.socketConnected());
    QTRY_VERIFY(connectionOf(a.network, QStringLiteral("NUVO 4.50.0 on KIOSK-C")) >= 0);
    QVERIFY(connectionOf(a.network, QStringLiteral("NUVO 4.50.0 on KIOSK-B")) >= 0);
    QCOMPARE(a.network.activeConnections(), kCap);
    b.network.SendWinSocketText(QStringLiteral("UPDATE:2024-03-05,12"));
    QTRY_VERIFY(c.texts.contains(QStringLiteral("UPDATE:2024-03-05,12")));
    c.network.SendWinSocketText(QStringLiteral("UPDATE:2024-03-05,13"));
    QTRY_VERIFY(b.texts.contains(QStringLiteral("UPDATE:2024-03-05,13")));
    QVERIFY(b.network.socketConnected() && !b.network.isServerSocket());
    QVERIFY(!c.network.isServerSocket());

    // Two dozen strangers closed, one line in the log.
    const QRegularExpression closed(
            QStringLiteral("^Closed the idle connection of 127\\.0\\.0\\.1:"));
    // Many strangers are closed to make room, but only one line is logged.
    QCOMPARE(log.count("nuvo.peer", closed), 1);
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::quietWorkstationsKeepTheirPlaces()
{
    // The fixed clock replaces real time for the scope, so the idle limit is crossed by advancing
    // it, not by waiting.
    FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(7, 30)));
    const ScopedClock useClock(clock);
    m_settings.maxConnectionsRow = 4;
    m_settings.idleSecondsRow = 600;
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.form(m_port));
    auto &[a, b, staff] = clinic;
    // Connections 2 and 3: one that sent a text without saying who it is, one that did say.
    staff.send("REPAINTALL");
    StaffStation named;
    QVERIFY(named.connectTo(m_port));
    named.send("CLIENTCOMPUTERNAME=Mottagning 1");
    QVERIFY(hasIdentified(a.network, 3, QStringLiteral("Mottagning 1")));
    // Waiting for REPAINTALL at B makes sure the staff's text has been read, so it counts as heard
    // before the clock moves.
    QTRY_VERIFY(b.texts.join(QString()).contains(QStringLiteral("REPAINTALL")));

    // Full, and everyone has spoken within the idle time: the newcomer waits outside.
    clock.advanceSecs(599);
    StaffStation early;
    QVERIFY(early.connectTo(m_port));
    QVERIFY(early.isShutOut());
    QCOMPARE(a.network.activeConnections(), 4);

    // Past the idle time the peer that never said who it is makes room first, then the
    // latest to come of those that did; the server's own client stays.
    clock.advanceSecs(2);
    StaffStation first;
    QVERIFY(first.connectTo(m_port));
    QVERIFY(staff.isShutOut());
    first.send("CLIENTCOMPUTERNAME=Mottagning 2");
    QTRY_VERIFY(connectionOf(a.network, QStringLiteral("Mottagning 2")) >= 0);
    // Mottagning 2 has just spoken; of the others, Mottagning 1 came after kiosk B.
    StaffStation second;
    // Next the latest-arriving identified connection goes, which is the named station; B arrived
    // earlier and stays, and A's own client never goes.
    QVERIFY(second.connectTo(m_port));
    QVERIFY(named.isShutOut());
    QCOMPARE(a.network.activeConnections(), 4);
    QVERIFY(connectionOf(a.network, QStringLiteral("NUVO 4.50.0 on KIOSK-A")) >= 0);
    QVERIFY(connectionOf(a.network, QStringLiteral("NUVO 4.50.0 on KIOSK-B")) >= 0);
    QVERIFY(b.network.socketConnected());
}

void TestPeerNetwork::repeatedGreetingsKeepNoPlace_data()
{
    // The server keeps 6 with at most 2 per address: strangers from one address keep 2 places,
    // while strangers from four addresses fill the 4 places left after the kiosks.
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("strangersKept");
    // The server keeps 6 connections, at most 2 from one address; kiosks A and B hold two.
    QTest::addRow("strangers on one address") << 1 << 2;
    QTest::addRow("strangers on four addresses") << 4 << 4;
}

// Strangers that connect, say who they are and then say it again and again, never anything
// else: a workstation coming later is let in, and the clinic's own keep their places.
void TestPeerNetwork::repeatedGreetingsKeepNoPlace()
{
    QFETCH(int, addresses);
    QFETCH(int, strangersKept);
    FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(7, 30)));
    const ScopedClock useClock(clock);
    m_settings.maxConnectionsRow = 6;
    m_settings.idleSecondsRow = 300;
    LogCapture log;
    ClinicNetwork<RecordingPeerNetwork> clinic(m_settings);
    QVERIFY(clinic.formKiosks());
    auto &[a, b, staff] = clinic;
    // With a cap of 6 the per-address limit comes out as 2.
    QCOMPARE(a.network.maxConnectionsPerAddress(), 2);

    std::vector<std::unique_ptr<StaffStation>> strangers;
    for (int i = 0; i < 8; ++i) {
        // i % addresses spreads the eight strangers over the loopback addresses counted from the
        // second one; with one address they all share it.
        const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + i % addresses));
        strangers.push_back(std::make_unique<StaffStation>(from));
        StaffStation &stranger = *strangers.back();
        stranger.socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(QTest::qWaitFor(
                [&] { return stranger.socket.state() == QAbstractSocket::ConnectedState; }));
        const QByteArray greeting = "CLIENTCOMPUTERNAME=Stranger " + QByteArray::number(i);
        stranger.send(greeting);
        // Let in and heard, or shut out. (By name: a lambda cannot capture a structured
        // binding before clang 16.)
        QVERIFY(QTest::qWaitFor([&] {
            return clinic.a.network.reads.contains(greeting)
                   || stranger.socket.state() == QAbstractSocket::UnconnectedState;
        }));
    }
    QTRY_COMPARE(a.network.activeConnections(), 2 + strangersKept);

    // Every 200 s they greet again, and nothing else; the clinic's kiosks say nothing at all.
    for (int round = 0; round < 2; ++round) {
        // Two rounds of 200 s make 400 s, past the 300 s idle time. The kiosks have said nothing
        // since joining, while the strangers keep greeting, and C must still get in with B kept.
        clock.advanceSecs(200);
        QVERIFY(greet(a.network, strangers));
    }

    Kiosk c(m_settings, QStringLiteral("KIOSK-C"));
    c.network.ConnectWinSocket();
    QTRY_VERIFY(connectionOf(a.network, QStringLiteral("NUVO 4.50.0 on KIOSK-C")) >= 0);
    QVERIFY(connectionOf(a.network, QStringLiteral("NUVO 4.50.0 on KIOSK-B")) >= 0);
    QVERIFY(b.network.socketConnected());
    b.network.SendWinSocketText(QStringLiteral("UPDATE:2024-03-05,12"));
    QTRY_VERIFY(c.texts.contains(QStringLiteral("UPDATE:2024-03-05,12")));
    QVERIFY(a.network.activeConnections() <= 6);
    // Only the one-address row reaches the per-address limit, and the refusal is logged once.
    QCOMPARE(log.count(
                     "nuvo.peer",
                     QRegularExpression(QStringLiteral(
                             "^Refused a connection from 127\\.0\\.0\\.2 - it has 2 connections"))),
             addresses == 1 ? 1 : 0);
    QVERIFY(m_boxes.boxes().isEmpty());
}

// The texts waiting for one connection: the kiosk's own first, then each peer in turn; when too
// many wait, the peer with the most loses its newest, and is named for it.
void TestPeerNetwork::relayedTextsTakeTurnsBehindOwn()
{
    // A socket pair over loopback, so the outbox writes into a real connection whose far end the
    // test reads.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket receiver;
    receiver.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QVERIFY(listener.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> connection(listener.nextPendingConnection());
    QTRY_COMPARE(receiver.state(), QAbstractSocket::ConnectedState);
    QByteArray received;
    connect(&receiver, &QTcpSocket::readyRead, &receiver, [&] { received += receiver.readAll(); });

    PeerOutbox outbox(connection.get(), 10, PeerNetwork::kMaxPendingOutputBytes);
    QSignalSpy overShare(&outbox, &PeerOutbox::overShare);
    // Two relaying senders with their own ids and addresses; overShare signals carry the address
    // of the sender held back.
    const PeerOutbox::Sender flooder{1, QStringLiteral("192.0.2.66")};
    const PeerOutbox::Sender workstation{2, QStringLiteral("192.0.2.10")};
    const auto text = [](const char *who, int n) -> QByteArray {
        return who + QByteArray::number(n) + ';';
    };

    // The first leaves at once, the next 256 wait, the rest are the flooder's own loss.
    for (int i = 0; i < 300; ++i)
        outbox.relay(text("F", i), flooder);
    QCOMPARE(overShare.size(), 300 - 1 - PeerOutbox::kMaxWaitingTexts);
    // Room for the others is made of the flooder's newest texts.
    QCOMPARE(outbox.relay(text("W", 0), workstation), PeerOutbox::Outcome::Queued);
    QCOMPARE(outbox.relay(text("W", 1), workstation), PeerOutbox::Outcome::Queued);
    QCOMPARE(outbox.send("OWN;"), PeerOutbox::Outcome::Queued);
    QCOMPARE(overShare.size(), 300 - 1 - PeerOutbox::kMaxWaitingTexts + 3);
    for (const QList<QVariant> &signal : std::as_const(overShare))
        QCOMPARE(signal.at(0).toString(), flooder.address);

    // The order expected: F0 had already left; then the kiosk's own text, then the peers take
    // turns, flooder and workstation, and the flooder's remaining F3 up to F253 come last.
    QByteArray expected = "F0;OWN;F1;W0;F2;W1;";
    for (int i = 3; i <= PeerOutbox::kMaxWaitingTexts - 3; ++i)
        expected += text("F", i);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected.size(), 10000);
    QCOMPARE(received, expected);
}

void TestPeerNetwork::noticesGetThroughAFlood_data()
{
    QTest::addColumn<bool>("atServer");
    QTest::addRow("the server's own check-ins") << true;
    QTest::addRow("another kiosk's check-ins") << false;
}

// A stranger sends short texts as fast as it can while five patients check in: a prompt staff
// workstation gets every notice, each in a read of its own, and the log blames the stranger.
void TestPeerNetwork::noticesGetThroughAFlood()
{
    QFETCH(bool, atServer);
    LogCapture log;
    ClinicNetwork clinic(m_settings);
    QVERIFY(clinic.formKiosks());
    auto &[a, b, staff] = clinic;
    ReadRecorder staffStation(ReadRecorder::Role::Workstation, m_port);
    QVERIFY(staffStation.begin());
    QTRY_COMPARE(a.network.activeConnections(), 3);

    // Flooding from a second loopback address makes the stranger a separate sender, named in the
    // log.
    StaffStation stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(stranger.connectTo(m_port));
    QTimer flood;
    int floodTexts = 0;
    connect(&flood, &QTimer::timeout, &stranger.socket, [&] {
        stranger.send("REPAINTALL " + QByteArray::number(++floodTexts));
    });
    // Sends a text every 2 ms for as long as the test runs.
    flood.start(2);
    // Until what waits for the staff is as much as is ever kept.
    const QRegularExpression heldBack(QStringLiteral(
            "^Held back a text from 127\\.0\\.0\\.2 that sends more than its share"));
    // Waits up to 10 s for the first held-back line, meaning the staff's queue is full; the result
    // is ignored, so the test goes on even if the line never came.
    [[maybe_unused]] const bool full
            = QTest::qWaitFor([&] { return log.count("nuvo.peer", heldBack) > 0; }, 10000);

    PeerNetwork &checkInKiosk = atServer ? a.network : b.network;
    QList<QByteArray> notices;
    // Five patients with a 200 ms pause after each; every notice must show up among the staff's
    // reads as one whole read.
    for (int patient = 1; patient <= 5; ++patient) {
        for (const QString &notice : checkInNotices(patient)) {
            checkInKiosk.SendWinSocketText(notice);
            notices << platform::toAnsi(notice);
        }
        QTest::qWait(200);
    }
    const auto missing = [&] {
        const QList<QByteArray> reads = staffStation.reads();
        QList<QByteArray> notRead;
        for (const QByteArray &notice : std::as_const(notices)) {
            if (!reads.contains(notice))
                notRead << notice;
        }
        return notRead;
    };
    // Lists the notices not found as whole reads, so a failure shows which ones are missing.
    QTRY_COMPARE_WITH_TIMEOUT(missing(), QList<QByteArray>(), 10000);
    flood.stop();

    // The flood is blamed once in the log, and no connection is reported as falling behind.
    QCOMPARE(log.count("nuvo.peer", heldBack), 1);
    QCOMPARE(log.count("nuvo.peer", QRegularExpression(QStringLiteral("does not keep up"))), 0);
    QVERIFY(a.network.isServerSocket());
    QVERIFY(m_boxes.boxes().isEmpty());
}

void TestPeerNetwork::manyWorkstationsGetEveryTextInOrder()
{
    constexpr int kKiosks = 12;
    constexpr int kTexts = 30;
    // Back to back: what is tested here is the relay, not the pace of the texts.
    const auto options = [](const QString &name) {
        PeerNetworkOptions options = kioskOptions(name);
        // A gap of 0 sends texts back to back, so reads may merge; the ";" in each text lets the
        // receiver split them again.
        options.textGapMs = 0;
        return options;
    };
    Kiosk server(m_settings, options(QStringLiteral("KIOSK-00")));
    QVERIFY(startServer(server, QStringLiteral("KIOSK-00")));
    std::vector<std::unique_ptr<Kiosk<>>> kiosks;
    for (int k = 1; k <= kKiosks; ++k) {
        // Zero-padded names such as KIOSK-01; each kiosk joins at index k, because the server's
        // own client holds index 0.
        const QString name = QStringLiteral("KIOSK-%1").arg(k, 2, 10, QLatin1Char('0'));
        kiosks.push_back(std::make_unique<Kiosk<>>(m_settings, options(name)));
        QVERIFY(join(*kiosks.back(), server.network, k, name));
    }

    // Each text names its sender and its number and ends with ";", as texts sent back to back
    // may be read together.
    for (int t = 0; t < kTexts; ++t) {
        for (int k = 1; k <= kKiosks; ++k)
            kiosks[size_t(k - 1)]->network.SendWinSocketText(
                    QStringLiteral("K%1:%2;").arg(k).arg(t));
    }
    for (int k = 1; k <= kKiosks; ++k) {
        Kiosk<> &kiosk = *kiosks[size_t(k - 1)];
        const auto received = [&kiosk] {
            return kiosk.texts.join(QString()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        };
        // Each kiosk gets every other kiosk's texts: (12 - 1) × 30 = 330.
        QTRY_COMPARE(received().size(), (kKiosks - 1) * kTexts);
        QMap<int, QList<int>> bySender;
        for (const QString &text : received()) {
            // mid(1) drops the leading K, leaving sender and number split at the colon.
            const QStringList parts = text.mid(1).split(QLatin1Char(':'));
            bySender[parts.at(0).toInt()] << parts.at(1).toInt();
        }
        QList<int> inOrder;
        for (int t = 0; t < kTexts; ++t)
            inOrder << t;
        QVERIFY2(!bySender.contains(k), "a kiosk got its own text back");
        // For every other sender the numbers must run 0 to 29 in order, showing that the relay
        // keeps each sender's order toward each receiver.
        for (int sender = 1; sender <= kKiosks; ++sender) {
            if (sender != k)
                QCOMPARE(bySender.value(sender), inOrder);
        }
    }
}

// Provides main with a core application and no GUI; the moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestPeerNetwork)
#include "test_peer_network.moc"
