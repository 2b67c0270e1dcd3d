#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <deque>
#include <memory>
#include <vector>

class QTcpSocket;
class QTimer;

// A loopback TCP proxy that holds what passes through it for a while in each direction: a server
// across the network, or one that answers late. Listens on a port of its own (port 0); every
// connection it takes is carried to the target. The delays apply to bytes read from then on;
// bytes keep their order.
class DelayProxy : public QObject
{
    Q_OBJECT
public:
    DelayProxy(QHostAddress targetHost, quint16 targetPort, QObject *parent = nullptr);
    ~DelayProxy() override;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    // Milliseconds each way: towards the target, and back to the client.
    void setDelays(int towardsTargetMs, int backMs);

private:
    struct Held
    {
        QDeadlineTimer due;
        QByteArray bytes;
    };
    // One direction of one connection.
    struct Lane
    {
        QPointer<QTcpSocket> from;
        QPointer<QTcpSocket> to;
        const int *delayMs = nullptr;
        std::deque<Held> held;
        QTimer *timer = nullptr;
    };
    void carry();
    void take(Lane &lane);
    void pass(Lane &lane);

    QTcpServer m_server;
    QHostAddress m_targetHost;
    quint16 m_targetPort;
    int m_towardsTargetMs = 0;
    int m_backMs = 0;
    std::vector<std::unique_ptr<Lane>> m_lanes;
};
