#pragma once

#include "core/identity.h"
#include "core/log_throttle.h"
#include "messaging/peer_messages.h"
#include "messaging/peer_outbox.h"
#include "messaging/peer_settings.h"
#include "messaging/subnet_allow_list.h"
#include "update/server_version.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

// What the server knows of an accepted connection once the peer has identified itself.
struct TPeerConnectInfo
{
    QString ComputerName;
};

// The loopback addresses and those of this machine's network interfaces.
bool IsThisMachine(const QHostAddress &address);

// Where the network meets the rest of the workstation. The defaults are the real ones; tests
// give two kiosks in one process their own names and shorter waits.
struct PeerNetworkOptions
{
    // Name in the greeting and in the answer to RETURNCOMPUTERNAME!.
    std::function<QString()> workstationName = &GetWorkstationName;
    // Compared with the stored server name before taking over the server role.
    std::function<QString()> localComputerName = &GetLocalComputerName;
    // Stored as the server's name when this workstation becomes the server, and connected to.
    std::function<QString()> localHostName = &QHostInfo::localHostName;
    // The update server's version; from 4500 on the update server carries the notifications.
    std::function<int()> serverVersion = &GetServerVersion;
    // Hands a notification to the update server for programs 16 and 21 and returns at once;
    // delivered is called later with the server's answer. Empty while that route is not
    // available, which counts as a failed delivery.
    std::function<void(const QString &text, std::function<void(bool delivered)> delivered)>
            postVXMessage;

    QHostAddress listenAddress = QHostAddress::Any;
    // Addresses of this machine, let in whatever the allowed networks are, as the server is a
    // client of its own listener.
    std::function<bool(const QHostAddress &address)> isThisMachine = &IsThisMachine;
    // Before taking over from a server that is still named in the settings.
    int becomeServerWaitMs = 2000;
    // A lost connection is retried after reconnectMinMs plus a random 0 .. reconnectSpreadMs - 1.
    int reconnectMinMs = 3000;
    int reconnectSpreadMs = 7000;
    // Ends a hopeless connect attempt, as the platform's connect time-out does.
    int connectTimeoutMs = 20000;
    // A closed connection that still has texts to deliver gets this long before it is cut.
    int closeGraceMs = 5000;
    // Consecutive texts on one connection leave at least this far apart, so that a reader
    // that takes whatever is waiting as one message gets them one by one even when it is a
    // little slow. 0 writes them back to back.
    int textGapMs = 50;
};

// The clinic's peer notification network. One workstation is the server and relays every text
// it receives to all other connections; every workstation, the server included, keeps one
// client connection to it. The kiosk notifies the others through SendWinSocketText and reacts
// only to RETURNCOMPUTERNAME! and BECOMESERVER!.
class PeerNetwork : public QObject
{
    Q_OBJECT
public:
    // A received text is taken whole as one message; more than this waits for the next read.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    // A connection that does not read its texts gets no more once this much is waiting for it.
    static constexpr qint64 kMaxPendingOutputBytes = 1024 * 1024;

    // `timer3` is the window's one-shot connect timer; its ticks run ConnectWinSocket and a lost
    // connection re-arms it.
    PeerNetwork(PeerSettings &settings,
                QTimer *timer3,
                PeerNetworkOptions options = {},
                QObject *parent = nullptr);
    ~PeerNetwork() override;

    // Connects to the current server, or becomes the server when it cannot be reached.
    void ConnectWinSocket();
    // Tells the other workstations; never raises, a text that cannot be sent is lost.
    void SendWinSocketText(const QString &text);
    // At close: gives the server role to the second connection and closes the listener.
    void HandOverServerRole();

    bool socketConnected() const { return m_socketConnected; }
    bool isServerSocket() const { return m_isServerSocket; }
    bool connectionError() const { return m_connectionError; }

    // The listener's active connections in accept order.
    int activeConnections() const { return int(m_connections.size()); }
    QTcpSocket *activeConnection(int index) const;
    // Null until the peer on that connection has identified itself.
    const TPeerConnectInfo *connectInfo(int index) const;
    // Bytes on their way to that connection: texts waiting for their turn and unsent bytes.
    qint64 pendingOutputBytes(int index) const;
    // What the listener lets in, as read from the settings when it was last opened.
    int maxConnections() const { return m_limits.maxConnections; }
    int maxConnectionsPerAddress() const { return m_limits.maxPerAddress; }
    qint64 idleMs() const { return m_limits.idleMs; }
    const SubnetAllowList &allowedSubnets() const { return m_limits.allowed; }

    QTcpSocket *ClientSocket1 = nullptr;
    QTcpServer *ServerSocket1 = nullptr;
    QTimer *Timer3 = nullptr;

signals:
    // One of socketConnected, isServerSocket, connectionError changed.
    void stateChanged();
    // Every text the client connection received, after trimming; the kiosk acts on two of them.
    void clientTextReceived(const QString &text);

protected:
    // Reads and relays what a peer sent to the server. An exception escaping it hands the
    // server role over, as the server can no longer be trusted to relay.
    virtual void ServerSocket1ClientRead(QTcpSocket *connection);

private:
    struct Connection
    {
        // Tells the connection's texts apart in the receivers' queues.
        quint64 id = 0;
        QTcpSocket *socket = nullptr;
        PeerOutbox *outbox = nullptr;
        std::unique_ptr<TPeerConnectInfo> info;
        // When the peer last sent a text to relay, or first said who it is; null while it has
        // said nothing at all.
        QDateTime lastHeard;
    };

    // What the server lets in; read from the settings each time the listener opens.
    struct Limits
    {
        int maxConnections = kDefaultMaxPeerConnections;
        int maxPerAddress = EffectiveMaxPeerConnectionsPerAddress(-1, kDefaultMaxPeerConnections);
        qint64 idleMs = kDefaultPeerIdleSeconds * 1000LL;
        SubnetAllowList allowed;
    };

    void ClientSocket1Connect();
    void ClientSocket1Read();
    void ClientSocket1Error();
    void ClientSocket1Disconnect();
    void ServerSocket1Accept();
    void ServerSocket1ClientDisconnect(QTcpSocket *connection);
    void readLimits();
    bool admit(QTcpSocket *newcomer);
    bool admitFromAddress(const QHostAddress &from);
    // Which connection makes room, among those `among` accepts (all when empty); -1: none.
    int connectionToEvict(const std::function<bool(const Connection &)> &among = {}) const;
    bool isOwnClient(const Connection &connection) const;
    void closeConnection(int index);
    void noteHeard(Connection &connection);
    void noteOverShare(const QString &address);
    void Timer3Timer();

    void connectToServer();
    void becomeServer();
    void takeOverServerRole();
    bool openListener();
    void closeListener();
    void openClient(const QString &host);
    void closeClient();
    void relay(QTcpSocket *sender, const QByteArray &ansiText);
    void sendOnPeerRoute(const QString &text);
    void sendOnUpdateServerRoute(const QString &text);
    PeerOutbox::Outcome sendOnClient(const QString &text);
    PeerOutbox *newOutbox(QTcpSocket *connection);
    void awaitSent(const QPointer<PeerOutbox> &outbox);
    bool usesPeerNetwork() const;
    quint16 readPort();
    void setState(bool socketConnected, bool connectionError, bool isServerSocket);
    Connection *findConnection(QTcpSocket *socket);
    // For the log: where the client connects, and who is on an accepted connection.
    QString serverAddress() const;
    QString describe(int index) const;

    PeerSettings &m_settings;
    PeerNetworkOptions m_options;
    Limits m_limits;
    // Strangers can repeat these at will; each kind reaches the log at most once a minute.
    LogThrottle m_outsiderLog;
    LogThrottle m_fullLog;
    LogThrottle m_evictionLog;
    LogThrottle m_roleOrderLog;
    LogThrottle m_perAddressLog;
    // A line a minute per flooding address, whichever receivers and connections it fills.
    std::map<QString, LogThrottle> m_overShareLog;
    quint64 m_lastConnectionId = 0;
    PeerOutbox *m_clientOutbox = nullptr;
    std::vector<Connection> m_connections;
    QString m_clientHost;
    quint16 m_port = 0;
    bool m_socketConnected = false;
    bool m_isServerSocket = false;
    bool m_connectionError = false;
    // Our own close of the client is no lost connection and arms no reconnect.
    bool m_closingClient = false;
    // Set while the client connects to this workstation's own new listener.
    bool m_connectingToSelf = false;
};
