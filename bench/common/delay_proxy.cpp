/*
 * Accepts loopback connections and, for each one, opens a socket to the target and wires two
 * lanes, one per direction. Each lane queues every chunk it reads together with a deadline taken
 * from the current delay, and a single-shot timer writes chunks out, front first, once their
 * deadlines pass. Lanes read the delay through a pointer to the proxy's own fields, so setDelays
 * reaches chunks read afterwards even on connections already open. Call listen before clients
 * connect; port then gives the port the system chose.
 */
#include "common/delay_proxy.h"

#include <QTcpSocket>
#include <QTimer>

DelayProxy::DelayProxy(QHostAddress targetHost, quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_targetHost(std::move(targetHost))
    , m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &DelayProxy::carry);
}

DelayProxy::~DelayProxy()
{
    // Each socket is the from of one lane, so this aborts clients and targets alike; the QPointer
    // is null for sockets already deleted.
    for (const auto &lane : m_lanes) {
        if (lane->from)
            lane->from->abort();
    }
}

bool DelayProxy::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void DelayProxy::setDelays(int towardsTargetMs, int backMs)
{
    m_towardsTargetMs = towardsTargetMs;
    m_backMs = backMs;
}

void DelayProxy::carry()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // The target is a child of the client, as are both lane timers, so the client's
        // deleteLater on disconnect removes all three and the lanes' QPointers turn null.
        auto *target = new QTcpSocket(client);
        target->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto out = std::make_unique<Lane>();
        out->from = client;
        out->to = target;
        // A pointer, not a copy: a later setDelays changes the deadline of every chunk read after
        // it on this connection.
        out->delayMs = &m_towardsTargetMs;
        auto back = std::make_unique<Lane>();
        back->from = target;
        back->to = client;
        back->delayMs = &m_backMs;
        for (Lane *lane : {out.get(), back.get()}) {
            lane->timer = new QTimer(client);
            lane->timer->setSingleShot(true);
            lane->timer->setTimerType(Qt::PreciseTimer);
            // The Lane lives in its own unique_ptr, so its address stays fixed when m_lanes grows
            // and these captures remain valid.
            connect(lane->timer, &QTimer::timeout, this, [this, lane] { pass(*lane); });
            connect(lane->from, &QTcpSocket::readyRead, this, [this, lane] { take(*lane); });
        }
        // Either end closing closes the other once what it sent has passed.
        connect(target, &QTcpSocket::disconnected, client, [client] {
            client->disconnectFromHost();
        });
        connect(client, &QTcpSocket::disconnected, client, [client, target] {
            target->disconnectFromHost();
            client->deleteLater();
        });
        target->connectToHost(m_targetHost, m_targetPort);
        m_lanes.push_back(std::move(out));
        m_lanes.push_back(std::move(back));
    }
}

void DelayProxy::take(Lane &lane)
{
    if (!lane.from)
        return;
    // The deadline is fixed at read time: with 50 ms, chunks read at 0 and 10 ms fall due at 50
    // and 60 ms.
    lane.held.push_back({QDeadlineTimer(*lane.delayMs, Qt::PreciseTimer), lane.from->readAll()});
    // An active timer means an earlier chunk is still waiting and will carry this one; otherwise
    // pass writes it at once when the delay is zero.
    if (!lane.timer->isActive())
        pass(lane);
}

void DelayProxy::pass(Lane &lane)
{
    // Only the front is checked, so a chunk given an earlier deadline by a shortened delay still
    // waits behind older ones.
    while (!lane.held.empty() && lane.held.front().due.hasExpired()) {
        // The target may still be connecting: its socket keeps what is written meanwhile.
        if (lane.to)
            lane.to->write(lane.held.front().bytes);
        lane.held.pop_front();
    }
    if (!lane.held.empty())
        lane.timer->start(int(qMax<qint64>(0, lane.held.front().due.remainingTime())));
}
