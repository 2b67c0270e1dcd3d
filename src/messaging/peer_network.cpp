#include "messaging/peer_network.h"

#include "core/clock.h"
#include "core/event_wait.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/translation.h"
#include "messaging/peer_eviction.h"
#include "messaging/peer_messages.h"
#include "platform/codepages.h"
#include "progress/progress.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// The network's failures are shown in a box captioned "Information" with the warning icon.
// Only staff can bring the clinic's peer server back: the kiosk reports it and serves on.
void ShowPeerWarning(const QString &text)
{
    HideProgress(true);
    ShowPlainMessage(text,
                     QStringLiteral("Information"),
                     MessageKind::Warning,
                     ForStaff{Attention::kPeerServerDown});
}

void ShowListenerFailure(quint16 port, const QString &error)
{
    qCWarning(lcPeer).noquote() << "Could not start the server on port" << port << "-" << error;
    ShowPeerWarning(Translate(QStringLiteral("Det gick inte att starta WinSocket-server på port "))
                    + QString::number(port) + QStringLiteral("!\r\r") + error);
}

QString ErrorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

bool IsThisMachine(const QHostAddress &address)
{
    const QHostAddress plain = PlainAddress(address);
    if (plain.isLoopback())
        return true;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    return std::any_of(own.begin(), own.end(), [&plain](const QHostAddress &mine) {
        return PlainAddress(mine).isEqual(plain);
    });
}

PeerNetwork::PeerNetwork(PeerSettings &settings,
                         QTimer *timer3,
                         PeerNetworkOptions options,
                         QObject *parent)
    : QObject(parent)
    , ClientSocket1(new QTcpSocket(this))
    , ServerSocket1(new QTcpServer(this))
    , Timer3(timer3 ? timer3 : new QTimer(this))
    , m_settings(settings)
    , m_options(std::move(options))
{
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    ServerSocket1->setObjectName(QStringLiteral("ServerSocket1"));
    // Texts from the server are read whole, but never more than one message's worth at a time.
    ClientSocket1->setReadBufferSize(kMaxMessageBytes);
    m_clientOutbox = newOutbox(ClientSocket1);
    connect(ClientSocket1, &QTcpSocket::connected, this, &PeerNetwork::ClientSocket1Connect);
    connect(ClientSocket1, &QTcpSocket::readyRead, this, &PeerNetwork::ClientSocket1Read);
    connect(ClientSocket1, &QTcpSocket::errorOccurred, this, &PeerNetwork::ClientSocket1Error);
    connect(ClientSocket1, &QTcpSocket::disconnected, this, &PeerNetwork::ClientSocket1Disconnect);
    connect(ServerSocket1, &QTcpServer::newConnection, this, &PeerNetwork::ServerSocket1Accept);
    connect(Timer3, &QTimer::timeout, this, &PeerNetwork::Timer3Timer);
}

PeerNetwork::~PeerNetwork() = default;

QTcpSocket *PeerNetwork::activeConnection(int index) const
{
    if (index < 0 || index >= activeConnections())
        return nullptr;
    return m_connections[size_t(index)].socket;
}

const TPeerConnectInfo *PeerNetwork::connectInfo(int index) const
{
    if (index < 0 || index >= activeConnections())
        return nullptr;
    return m_connections[size_t(index)].info.get();
}

qint64 PeerNetwork::pendingOutputBytes(int index) const
{
    if (index < 0 || index >= activeConnections())
        return 0;
    return m_connections[size_t(index)].outbox->pendingBytes();
}

PeerOutbox *PeerNetwork::newOutbox(QTcpSocket *connection)
{
    auto *outbox = new PeerOutbox(connection, m_options.textGapMs, kMaxPendingOutputBytes);
    connect(outbox, &PeerOutbox::overShare, this, &PeerNetwork::noteOverShare);
    return outbox;
}

// Every receiver that lets a text of the flooding peer go says so; the log hears of that peer
// once a minute, however many receivers and connections it keeps busy.
void PeerNetwork::noteOverShare(const QString &address)
{
    // An address that has not flooded for a while starts afresh; the list stays small.
    if (m_overShareLog.size() > size_t(m_limits.maxConnections))
        m_overShareLog.clear();
    LogThrottle &throttle = m_overShareLog[address];
    if (throttle.admit())
        qCWarning(lcPeer).noquote()
                << "Held back a text from" << address
                << QStringLiteral("that sends more than its share of what the server relays")
                           + throttle.heldBackNote();
}

// --- connecting ---------------------------------------------------------------------------------

void PeerNetwork::ConnectWinSocket()
{
    try {
        if (usesPeerNetwork())
            connectToServer();
    } catch (...) {
        // Socket trouble never raises; the flags tell what happened.
    }
}

void PeerNetwork::connectToServer()
{
    // This attempt supersedes a reconnect still waiting on the timer.
    Timer3->stop();
    setState(false, false, false);
    closeClient();
    QString failure;
    try {
        const QString host = m_settings.serverName();
        m_port = readPort();
        openClient(host);
    } catch (const std::exception &error) {
        failure = ErrorText(error);
        setState(false, true, false);
    }

    // The platform's own connect time-out can take minutes; a hopeless attempt ends sooner.
    const bool settled
            = waitWithEventsUntil([this] { return m_socketConnected || m_connectionError; },
                                  QDeadlineTimer(m_options.connectTimeoutMs));
    if (!settled) {
        closeClient();
        setState(false, true, m_isServerSocket);
        failure = QStringLiteral("no answer within %1 ms").arg(m_options.connectTimeoutMs);
    }
    if (m_connectionError) {
        qCWarning(lcPeer).noquote() << "Could not connect to the server" << serverAddress() << "-"
                                    << (failure.isEmpty() ? ClientSocket1->errorString() : failure);
        becomeServer();
    }
}

QString PeerNetwork::serverAddress() const
{
    return (m_clientHost.isEmpty() ? QStringLiteral("(none named)") : m_clientHost)
           + QLatin1Char(':') + QString::number(m_port);
}

void PeerNetwork::becomeServer()
{
    setState(false, false, true);
    if (!openListener())
        return;
    qCInfo(lcPeer).noquote() << "Became the server on port" << m_port << "as"
                             << m_options.localHostName();
    // The server is a client of its own listener like every other workstation.
    closeClient();
    m_connectingToSelf = true;
    openClient(m_options.localHostName());
}

void PeerNetwork::openClient(const QString &host)
{
    m_clientHost = host;
    ClientSocket1->connectToHost(host, m_port);
}

void PeerNetwork::closeClient()
{
    m_closingClient = true;
    ClientSocket1->abort();
    m_clientOutbox->clear();
    m_closingClient = false;
    m_connectingToSelf = false;
}

void PeerNetwork::Timer3Timer()
{
    Timer3->stop();
    ConnectWinSocket();
}

// --- the client connection ----------------------------------------------------------------------

void PeerNetwork::ClientSocket1Connect()
{
    m_connectingToSelf = false;
    qCInfo(lcPeer).noquote() << "Connected to the server" << serverAddress();
    // Notifications are small and should leave at once rather than wait to be coalesced,
    // the greeting included.
    if (ClientSocket1->socketOption(QAbstractSocket::LowDelayOption).isValid()) {
        ClientSocket1->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ClientSocket1->socketOption(QAbstractSocket::LowDelayOption);
    }
    // Out before any notification, which the server would otherwise take as part of it.
    m_clientOutbox->send(platform::toAnsi(PeerGreeting(m_options.workstationName())));
    setState(true, m_connectionError, m_isServerSocket);
}

void PeerNetwork::ClientSocket1Read()
{
    try {
        const QString text = TrimControls(platform::fromAnsi(ClientSocket1->readAll()));
        if (text == kReturnComputerName)
            m_clientOutbox->send(platform::toAnsi(ComputerNameAnswer(m_options.workstationName())));
        else if (text == kBecomeServer)
            takeOverServerRole();
        emit clientTextReceived(text);
    } catch (...) {
        // A text the kiosk cannot act on is ignored like any other.
    }
}

void PeerNetwork::ClientSocket1Error()
{
    // The server closing the connection is the disconnect event, not a failed attempt.
    if (ClientSocket1->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    setState(false, true, m_isServerSocket);
    if (m_connectingToSelf) {
        m_connectingToSelf = false;
        qCWarning(lcPeer).noquote() << "Could not connect to this workstation's own server"
                                    << serverAddress() << "-" << ClientSocket1->errorString();
        ShowPeerWarning(
                Translate(QStringLiteral("Det gick inte att ansluta till WinSocket-servern:"))
                + m_clientHost + QStringLiteral("!\r")
                + Translate(QStringLiteral("Automatisk uppdatering av Divudara är avstängt!"))
                + QStringLiteral("\r\r") + ClientSocket1->errorString());
    }
}

void PeerNetwork::ClientSocket1Disconnect()
{
    if (m_closingClient)
        return;
    setState(false, m_connectionError, m_isServerSocket);
    if (const int waiting = m_clientOutbox->clear())
        qCWarning(lcPeer) << "Dropped" << waiting << "notice(s) waiting for the lost connection";
    // Spread the reconnects, so that the clients of a lost server do not all race for its role.
    Timer3->stop();
    Timer3->setInterval(
            m_options.reconnectMinMs
            + int(QRandomGenerator::global()->bounded(std::max(1, m_options.reconnectSpreadMs))));
    Timer3->start();
    qCInfo(lcPeer).noquote() << "Lost the connection to the server" << serverAddress()
                             << "- reconnecting in" << Timer3->interval() << "ms";
}

// --- the server role ----------------------------------------------------------------------------

void PeerNetwork::takeOverServerRole()
{
    try {
        // Give a server that is still named as such the time to close its listener first.
        if (m_settings.serverName().toUpper() != m_options.localComputerName().toUpper())
            waitWithEvents(QDeadlineTimer(m_options.becomeServerWaitMs));
        setState(false, false, true);
        if (openListener())
            qCInfo(lcPeer).noquote()
                    << "Took over the server role on" << kBecomeServer << "on port" << m_port;
    } catch (const std::exception &error) {
        ShowListenerFailure(m_port, ErrorText(error));
    }
}

bool PeerNetwork::openListener()
{
    closeListener();
    try {
        m_port = readPort();
        readLimits();
        if (!ServerSocket1->listen(m_options.listenAddress, m_port)) {
            ShowListenerFailure(m_port, ServerSocket1->errorString());
            return false;
        }
        m_settings.setServerName(m_options.localHostName());
    } catch (const std::exception &error) {
        ShowListenerFailure(m_port, ErrorText(error));
        return false;
    }
    return true;
}

void PeerNetwork::closeListener()
{
    ServerSocket1->close();
    std::vector<Connection> closing;
    closing.swap(m_connections);
    for (const Connection &connection : closing) {
        QTcpSocket *socket = connection.socket;
        connection.outbox->disconnectWhenSent();
        // A peer that never reads must not keep a closed connection alive.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            QTimer::singleShot(m_options.closeGraceMs, socket, &QTcpSocket::abort);
    }
}

void PeerNetwork::readLimits()
{
    m_limits = Limits{};
    try {
        m_limits.maxConnections = EffectiveMaxPeerConnections(m_settings.maxConnections());
        m_limits.idleMs = EffectivePeerIdleSeconds(m_settings.idleSeconds()) * 1000LL;
        m_limits.maxPerAddress = EffectiveMaxPeerConnectionsPerAddress(
                m_settings.maxConnectionsPerAddress(), m_limits.maxConnections);
        const QString subnets = m_settings.allowedSubnets();
        QStringList rejected;
        m_limits.allowed = SubnetAllowList::parse(subnets, &rejected);
        for (const QString &entry : std::as_const(rejected))
            qCWarning(lcPeer).noquote()
                    << "Ignored" << entry << "in the allowed networks: not a network";
        // A list that was all mistakes would otherwise shut out every workstation.
        if (!rejected.isEmpty() && m_limits.allowed.allowsAll())
            qCWarning(lcPeer).noquote()
                    << "No usable network in" << subnets << "- letting every address in";
    } catch (const std::exception &error) {
        qCWarning(lcPeer).noquote()
                << "Could not read the server's limits, using the defaults -" << ErrorText(error);
    }
    qCInfo(lcPeer).noquote() << "The server keeps at most" << m_limits.maxConnections
                             << "connections," << m_limits.maxPerAddress << "per address,"
                             << "idle after" << m_limits.idleMs / 1000 << "s, from"
                             << (m_limits.allowed.allowsAll() ? QStringLiteral("every address")
                                                              : m_limits.allowed.toString());
}

void PeerNetwork::ServerSocket1Accept()
{
    while (QTcpSocket *socket = ServerSocket1->nextPendingConnection()) {
        if (!admit(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // What a peer sends is taken in bounded pieces, whatever it sends at once.
        socket->setReadBufferSize(kMaxMessageBytes);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A workstation switched off without closing its connection is found out in time.
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        m_connections.push_back(
                Connection{++m_lastConnectionId, socket, newOutbox(socket), nullptr, {}});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            try {
                ServerSocket1ClientRead(socket);
            } catch (...) {
                // Not inside this connection's read event: the hand-over waits for its text
                // to leave, and the connection may go meanwhile.
                QMetaObject::invokeMethod(
                        this, &PeerNetwork::HandOverServerRole, Qt::QueuedConnection);
            }
        });
        // Errors on accepted connections are not reported; the disconnect cleans up.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ServerSocket1ClientDisconnect(socket);
        });
    }
}

bool PeerNetwork::admit(QTcpSocket *newcomer)
{
    const QHostAddress from = newcomer->peerAddress();
    if (!m_limits.allowed.allows(from) && !m_options.isThisMachine(from)) {
        if (m_outsiderLog.admit())
            qCWarning(lcPeer).noquote()
                    << "Refused a connection from" << PlainAddress(from).toString()
                    << QStringLiteral("outside the allowed networks")
                               + m_outsiderLog.heldBackNote();
        return false;
    }
    if (!m_options.isThisMachine(from) && !admitFromAddress(from))
        return false;
    if (activeConnections() < m_limits.maxConnections)
        return true;
    const int evicted = connectionToEvict();
    if (evicted < 0) {
        if (m_fullLog.admit())
            qCWarning(lcPeer).noquote()
                    << "Refused a connection from" << PlainAddress(from).toString() << "- all"
                    << activeConnections()
                    << QStringLiteral("connections are in use and none is idle")
                               + m_fullLog.heldBackNote();
        return false;
    }
    if (m_evictionLog.admit())
        qCWarning(lcPeer).noquote()
                << "Closed the idle connection of" << describe(evicted) << "to let"
                << PlainAddress(from).toString() << "in: all" << activeConnections()
                << QStringLiteral("connections were in use") + m_evictionLog.heldBackNote();
    closeConnection(evicted);
    return true;
}

// One machine keeps no more than its share of the listener's places, so that strangers on one
// address cannot take them all; a terminal server with many sessions may need its row raised.
// At the limit a newcomer takes the place of one of that address's own idle connections.
bool PeerNetwork::admitFromAddress(const QHostAddress &from)
{
    const QHostAddress plain = PlainAddress(from);
    const auto fromThere = [&plain](const Connection &connection) {
        return PlainAddress(connection.socket->peerAddress()).isEqual(plain);
    };
    const auto count = std::count_if(m_connections.begin(), m_connections.end(), fromThere);
    if (count < m_limits.maxPerAddress)
        return true;
    const int evicted = connectionToEvict(fromThere);
    if (evicted < 0) {
        if (m_perAddressLog.admit())
            qCWarning(lcPeer).noquote()
                    << "Refused a connection from" << plain.toString() << "- it has" << count
                    << QStringLiteral("connections already and none is idle")
                               + m_perAddressLog.heldBackNote();
        return false;
    }
    if (m_evictionLog.admit())
        qCWarning(lcPeer).noquote()
                << "Closed the idle connection of" << describe(evicted) << "to let"
                << plain.toString() << "in: it has" << count
                << QStringLiteral("connections already") + m_evictionLog.heldBackNote();
    closeConnection(evicted);
    return true;
}

int PeerNetwork::connectionToEvict(const std::function<bool(const Connection &)> &among) const
{
    std::vector<EvictionCandidate> candidates;
    candidates.reserve(m_connections.size());
    for (const Connection &connection : m_connections)
        candidates.push_back({!isOwnClient(connection) && (!among || among(connection)),
                              connection.lastHeard,
                              connection.info != nullptr});
    return ConnectionToEvict(candidates, Clock::current().now(), m_limits.idleMs);
}

bool PeerNetwork::isOwnClient(const Connection &connection) const
{
    const QTcpSocket *socket = connection.socket;
    return ClientSocket1->state() == QAbstractSocket::ConnectedState
           && socket->peerPort() == ClientSocket1->localPort()
           && socket->localPort() == ClientSocket1->peerPort()
           && PlainAddress(socket->peerAddress())
                      .isEqual(PlainAddress(ClientSocket1->localAddress()));
}

void PeerNetwork::closeConnection(int index)
{
    QTcpSocket *socket = m_connections[size_t(index)].socket;
    m_connections.erase(m_connections.begin() + index);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void PeerNetwork::noteHeard(Connection &connection)
{
    connection.lastHeard = Clock::current().now();
}

void PeerNetwork::ServerSocket1ClientRead(QTcpSocket *connection)
{
    const QByteArray received = connection->readAll();
    if (received.isEmpty())
        return;
    const QString text = platform::fromAnsi(received);
    Connection *record = findConnection(connection);
    if (const std::optional<QString> computerName = PeerIdentification(text)) {
        if (record) {
            if (!record->info)
                record->info = std::make_unique<TPeerConnectInfo>();
            record->info->ComputerName = *computerName;
            // The greeting tells that a peer is there; saying it again, and nothing else, does
            // not keep an idle connection from making room for another.
            if (record->lastHeard.isNull())
                noteHeard(*record);
        }
        return;
    }
    if (IsServerRoleOrder(text)) {
        if (m_roleOrderLog.admit())
            qCWarning(lcPeer).noquote() << "Did not relay" << TrimControls(text) << "from"
                                        << PlainAddress(connection->peerAddress()).toString()
                                                   + m_roleOrderLog.heldBackNote();
        return;
    }
    if (record)
        noteHeard(*record);
    relay(connection, platform::toAnsi(text));
}

void PeerNetwork::relay(QTcpSocket *sender, const QByteArray &ansiText)
{
    // This workstation's own notices go ahead of what the others send; every other peer takes
    // its turn.
    const Connection *from = findConnection(sender);
    const bool own = from && isOwnClient(*from);
    const PeerOutbox::Sender peer{from ? from->id : 0,
                                  PlainAddress(sender->peerAddress()).toString()};
    // A failing write closes its connection, which leaves the list of connections.
    QList<QPointer<PeerOutbox>> receivers;
    receivers.reserve(qsizetype(m_connections.size()));
    for (const Connection &connection : m_connections) {
        if (connection.socket != sender)
            receivers << connection.outbox;
    }
    for (const QPointer<PeerOutbox> &receiver : std::as_const(receivers)) {
        if (!receiver)
            continue;
        if (own)
            receiver->send(ansiText);
        else
            receiver->relay(ansiText, peer);
    }
}

void PeerNetwork::ServerSocket1ClientDisconnect(QTcpSocket *connection)
{
    const auto found
            = std::find_if(m_connections.begin(),
                           m_connections.end(),
                           [connection](const Connection &c) { return c.socket == connection; });
    if (found != m_connections.end())
        m_connections.erase(found);
    connection->deleteLater();
}

void PeerNetwork::HandOverServerRole()
{
    try {
        // The first connection is normally this workstation's own client; the second is
        // another workstation.
        if (m_connections.size() > 1) {
            const QPointer<PeerOutbox> successor = m_connections[1].outbox;
            qCInfo(lcPeer).noquote() << "Handing the server role over to" << describe(1);
            successor->send(platform::toAnsi(kBecomeServer));
            // The port is free for the successor; the connections close once their texts
            // are out.
            closeListener();
            awaitSent(successor);
        }
    } catch (...) {
        // Handing over is a courtesy; the clients find a new server on their own.
    }
}

void PeerNetwork::awaitSent(const QPointer<PeerOutbox> &outbox)
{
    // The window may close right after; the order must have left by then.
    if (outbox && outbox->pendingBytes() > 0)
        waitWithEventsUntil([&outbox] { return !outbox || outbox->pendingBytes() == 0; },
                            QDeadlineTimer(m_options.closeGraceMs));
}

QString PeerNetwork::describe(int index) const
{
    const QTcpSocket *socket = activeConnection(index);
    QString name = socket->peerAddress().toString() + QLatin1Char(':')
                   + QString::number(socket->peerPort());
    if (const TPeerConnectInfo *info = connectInfo(index))
        name += QStringLiteral(" (") + info->ComputerName.left(80) + QLatin1Char(')');
    return name;
}

PeerNetwork::Connection *PeerNetwork::findConnection(QTcpSocket *socket)
{
    for (Connection &connection : m_connections) {
        if (connection.socket == socket)
            return &connection;
    }
    return nullptr;
}

// --- sending ------------------------------------------------------------------------------------

void PeerNetwork::SendWinSocketText(const QString &text)
{
    try {
        if (usesPeerNetwork())
            sendOnPeerRoute(text);
        else
            sendOnUpdateServerRoute(text);
    } catch (...) {
        // A notification that cannot be sent is lost.
    }
}

void PeerNetwork::sendOnPeerRoute(const QString &text)
{
    if (m_socketConnected) {
        // A broken connection is replaced; this text is lost.
        if (sendOnClient(text) == PeerOutbox::Outcome::Failed)
            ConnectWinSocket();
        return;
    }
    ConnectWinSocket();
    if (sendOnClient(text) == PeerOutbox::Outcome::Failed) {
        ShowPeerWarning(
                Translate(QStringLiteral("Det gick inte att ansluta till WinSocket-servern: "))
                + m_clientHost + QStringLiteral("!\r")
                + Translate(QStringLiteral("Automatisk uppdatering av Orla är avstängt!"))
                + QStringLiteral("\r\r") + ClientSocket1->errorString());
    }
}

// The patient's answer does not wait for the server's confirmation: what it says arrives later.
void PeerNetwork::sendOnUpdateServerRoute(const QString &text)
{
    const auto delivered = [text](bool delivered) {
        if (!delivered) {
            qCWarning(lcPeer).noquote() << "The update server did not take" << text;
            ShowInfo(QStringLiteral("Det gick inte att skicka uppdatering av tider!"),
                     ForStaff{Attention::kRelayDown});
            return;
        }
        ClearAttention(Attention::kRelayDown);
    };
    if (!m_options.postVXMessage) {
        delivered(false);
        return;
    }
    m_options.postVXMessage(text, delivered);
}

PeerOutbox::Outcome PeerNetwork::sendOnClient(const QString &text)
{
    // A connection believed up that is not is a failure; one still being made drops the text.
    PeerOutbox::Outcome outcome
            = m_socketConnected ? PeerOutbox::Outcome::Failed : PeerOutbox::Outcome::Dropped;
    if (ClientSocket1->state() == QAbstractSocket::ConnectedState) {
        // Like a send the network would block: a server that does not keep up loses the text
        // rather than the kiosk holding ever more memory.
        outcome = m_clientOutbox->send(platform::toAnsi(text));
        QCoreApplication::processEvents();
    }
    if (outcome == PeerOutbox::Outcome::Dropped || outcome == PeerOutbox::Outcome::Failed)
        qCWarning(lcPeer).noquote() << "Not sent to the server" << serverAddress() << "-" << text;
    return outcome;
}

// --- state --------------------------------------------------------------------------------------

bool PeerNetwork::usesPeerNetwork() const
{
    return m_options.serverVersion() < kFirstRelayingServerVersion;
}

quint16 PeerNetwork::readPort()
{
    return EffectivePeerPort(m_settings.port());
}

void PeerNetwork::setState(bool socketConnected, bool connectionError, bool isServerSocket)
{
    if (socketConnected == m_socketConnected && connectionError == m_connectionError
        && isServerSocket == m_isServerSocket)
        return;
    m_socketConnected = socketConnected;
    m_connectionError = connectionError;
    m_isServerSocket = isServerSocket;
    emit stateChanged();
}
