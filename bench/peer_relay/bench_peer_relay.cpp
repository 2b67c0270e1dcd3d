// The peer server relaying to 20 connected workstations, against a bare QTcpServer that echoes
// every read to all other connections and does nothing else. Each server runs in a thread of
// its own; the workstations are plain sockets on the main thread, so both servers face the
// same clients.
#include "common/bench_util.h"
#include "common/peer_bench.h"
#include "core/event_wait.h"
#include "messaging/peer_network.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kWorkstations = 20;
constexpr int kLatencyRounds = 2000;
constexpr int kThroughputMessages = 20000;
constexpr int kThroughputWindow = 500;
const QByteArray kMessage("UPDATE:2024-03-05,12");

// The staff workstations: workstation 0 sends, the others count what arrives.
class Workstations : public QObject
{
public:
    bool connectTo(quint16 port, ServerThread &server)
    {
        for (int i = 0; i < kWorkstations; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(socket.get(), &QTcpSocket::readyRead, this, [this, i] { received(i); });
            socket->connectToHost(QHostAddress::LocalHost, port);
            m_sockets.push_back(std::move(socket));
        }
        m_bytes.assign(kWorkstations, 0);
        for (int tries = 0; tries < 500; ++tries) {
            // Both ends: a socket still connecting fails its first flush and closes.
            if (server.connections() == kWorkstations + 1 && allConnected())
                return true;
            waitWithEvents(QDeadlineTimer(10));
        }
        return false;
    }

    // Sends `count` messages back to back, each in a send of its own, and waits until every
    // other workstation has them all.
    bool sendAndAwait(int count)
    {
        std::fill(m_bytes.begin(), m_bytes.end(), 0);
        m_expected = qint64(count) * kMessage.size();
        for (int i = 0; i < count; ++i) {
            m_sockets[0]->write(kMessage);
            m_sockets[0]->flush();
        }
        QEventLoop loop;
        m_loop = &loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!allArrived())
            loop.exec();
        m_loop = nullptr;
        return allArrived();
    }

private:
    bool allConnected() const
    {
        return std::all_of(m_sockets.begin(), m_sockets.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        });
    }
    void received(int index)
    {
        m_bytes[size_t(index)] += m_sockets[size_t(index)]->readAll().size();
        if (m_loop && allArrived())
            m_loop->quit();
    }
    bool allArrived() const
    {
        for (int i = 1; i < kWorkstations; ++i) {
            if (m_bytes[size_t(i)] < m_expected)
                return false;
        }
        return true;
    }

    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    std::vector<qint64> m_bytes;
    qint64 m_expected = 0;
    QEventLoop *m_loop = nullptr;
};

struct Measurement
{
    QList<double> latenciesMs;
    QList<double> throughputRunsMs;
    bool complete = true;

    double medianLatencyMs() const { return median(latenciesMs); }
    double messagesPerSecond() const
    {
        return kThroughputMessages / (median(throughputRunsMs) / 1000.0);
    }

    static double median(QList<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
};

// Times one text from workstation 0 until all others have it.
void measureLatency(Workstations &workstations, Measurement &into)
{
    QElapsedTimer timer;
    timer.start();
    into.complete = workstations.sendAndAwait(1) && into.complete;
    into.latenciesMs << timer.nsecsElapsed() / 1e6;
}

void measureThroughput(Workstations &workstations, Measurement &into)
{
    QElapsedTimer timer;
    timer.start();
    for (int sent = 0; sent < kThroughputMessages; sent += kThroughputWindow)
        into.complete = workstations.sendAndAwait(kThroughputWindow) && into.complete;
    into.throughputRunsMs << timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.peer.info=false"));
    std::printf("Peer relay, %d workstations on loopback, %d-byte texts\n",
                kWorkstations,
                int(kMessage.size()));
    const quint16 barePort = freeLoopbackPort();
    ServerOnThread<BareEchoServer> bareServer(barePort);
    const quint16 peerPort = freeLoopbackPort();
    ServerOnThread<PeerServer> peerServer(peerPort);
    Workstations bareStations;
    Workstations peerStations;
    if (!bareStations.connectTo(barePort, bareServer)
        || !peerStations.connectTo(peerPort, peerServer)) {
        std::printf("the workstations could not connect\n");
        return 1;
    }

    // Turn about, so that other load on the machine falls on both alike; the first round of
    // each only warms up.
    Measurement bare;
    Measurement ours;
    for (int i = 0; i < kLatencyRounds; ++i) {
        measureLatency(bareStations, bare);
        measureLatency(peerStations, ours);
    }
    for (int i = 0; i < 6; ++i) {
        measureThroughput(bareStations, bare);
        measureThroughput(peerStations, ours);
    }
    bare.throughputRunsMs.removeFirst();
    ours.throughputRunsMs.removeFirst();
    if (!bare.complete || !ours.complete) {
        std::printf(
                "a relayed text did not arrive (bare %d, peer %d)\n", bare.complete, ours.complete);
        return 1;
    }
    printRatio("relayed messages per second (higher is better)",
               ours.messagesPerSecond(),
               bare.messagesPerSecond(),
               "msg/s",
               "at least 0.8x");
    printRatio("median latency to all others (lower is better)",
               ours.medianLatencyMs(),
               bare.medianLatencyMs(),
               "ms",
               "at most 1.25x");
    return 0;
}
