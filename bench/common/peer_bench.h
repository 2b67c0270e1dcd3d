#pragma once

// What the peer-network benchmarks share: free ports, the settings rows in memory, the bare
// relay they are measured against, and a server on a thread of its own.
#include "messaging/peer_network.h"

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

// Runs `work` on `context`'s thread and waits for it.
template<typename Work>
void runOn(QObject *context, Work work)
{
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class MemoryPeerSettings : public PeerSettings
{
public:
    explicit MemoryPeerSettings(quint16 port)
        : m_port(port)
    {}
    QString serverName() override { return m_name; }
    void setServerName(const QString &hostName) override { m_name = hostName; }
    int port() override { return m_port; }

private:
    QString m_name;
    int m_port;
};

// A kiosk on loopback that becomes the server, its texts `textGapMs` apart on a connection.
inline PeerNetworkOptions KioskServerOptions(int textGapMs)
{
    PeerNetworkOptions options;
    options.workstationName = [] { return QStringLiteral("KIOSK"); };
    options.localComputerName = options.workstationName;
    options.localHostName = [] { return QStringLiteral("127.0.0.1"); };
    options.serverVersion = [] { return 0; };
    options.listenAddress = QHostAddress::LocalHost;
    options.textGapMs = textGapMs;
    return options;
}

// The relay a server does at the least: every read goes out to every other connection.
class BareEchoServer : public QObject
{
public:
    explicit BareEchoServer(quint16 port)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Short texts leave at once, as the peer server sends them: no waiting for the
                // acknowledgement of the one before.
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                m_connections << socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    const QByteArray data = socket->readAll();
                    for (QTcpSocket *other : std::as_const(m_connections)) {
                        if (other != socket)
                            other->write(data);
                    }
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost, port);
        // Like the peer server, it has a client of its own that reads what is relayed.
        connect(&m_self, &QTcpSocket::readyRead, this, [this] { m_self.readAll(); });
        m_self.connectToHost(QHostAddress::LocalHost, port);
    }
    int connections() const { return int(m_connections.size()); }
    // Bytes waiting to go out on all connections together.
    qint64 pendingOutputBytes() const
    {
        qint64 pending = 0;
        for (const QTcpSocket *socket : m_connections)
            pending += socket->bytesToWrite();
        return pending;
    }

private:
    QTcpServer m_server;
    QTcpSocket m_self;
    QList<QTcpSocket *> m_connections;
};

// The kiosk as peer server: its network with its own client connected. Texts leave back to
// back, as the bare server sends them; what the gap between texts costs and buys is measured
// by bench_peer_texts.
class PeerServer
{
public:
    explicit PeerServer(quint16 port, int textGapMs = 0)
        : m_settings(port)
    {
        m_network
                = std::make_unique<PeerNetwork>(m_settings, nullptr, KioskServerOptions(textGapMs));
        m_network->ConnectWinSocket();
    }
    int connections() const { return m_network->activeConnections(); }
    PeerNetwork &network() { return *m_network; }

private:
    MemoryPeerSettings m_settings;
    std::unique_ptr<PeerNetwork> m_network;
};

// A server under test, living on its own thread.
class ServerThread
{
public:
    virtual ~ServerThread() = default;
    virtual int connections() = 0;
};

template<typename Server>
class ServerOnThread : public ServerThread
{
public:
    explicit ServerOnThread(quint16 port)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        runOn(&m_context, [this, port] { m_server = std::make_unique<Server>(port); });
    }
    ~ServerOnThread() override
    {
        runOn(&m_context, [this] { m_server.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    int connections() override
    {
        int count = 0;
        runOn(&m_context, [&] { count = m_server->connections(); });
        return count;
    }
    // Runs `work` with the server on its thread and waits for it.
    template<typename Work>
    void with(Work work)
    {
        runOn(&m_context, [&] { work(*m_server); });
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<Server> m_server;
};
