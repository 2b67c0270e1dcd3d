// The peer server relaying a clinic's check-ins, against a bare QTcpServer that echoes every
// read to all other connections and does nothing else. 200 workstations are connected to each;
// five check-ins a second reach each server (the two servers take turns, 100 ms apart), each
// check-in being its two staff notices sent back to back by one workstation. Measured per
// check-in: the time until every other workstation has both notices, and the CPU time the
// server's thread spent on it, per text. Each server runs in a thread of its own; the
// workstations are plain sockets on the main thread, so both servers face the same clients.
// The texts leave the peer server back to back here: what its gap between texts on a
// connection costs and buys is measured by bench_peer_texts.
#include "common/bench_util.h"
#include "common/peer_bench.h"
#include "core/event_wait.h"
#include "messaging/peer_network.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kWorkstations = 200;
constexpr int kCheckIns = 200;     // on each server
constexpr int kCheckInGapMs = 200; // five a second
constexpr int kWaitMs = 10000;
const QByteArray kNotices[]
        = {QByteArray("PATIENTIVANTRUM:4711;"), QByteArray("UPDATE:2024-03-05,12;")};

QByteArray greeting(int workstation)
{
    return "CLIENTCOMPUTERNAME=WS" + QByteArray::number(workstation);
}

// The staff workstations of one server.
class Workstations : public QObject
{
public:
    bool connectTo(quint16 port)
    {
        for (int i = 0; i < kWorkstations; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            if (!socket->waitForConnected(5000))
                return false;
            // Set once connected: the two notices of a check-in leave at once.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(socket.get(), &QTcpSocket::readyRead, this, [this, i] { received(i); });
            socket->write(greeting(i));
            socket->flush();
            m_sockets.push_back(std::move(socket));
        }
        m_bytes.assign(kWorkstations, 0);
        return true;
    }

    // Forgets what arrived so far (greetings the bare relay passed on).
    void forget()
    {
        waitWithEvents(QDeadlineTimer(300));
        std::fill(m_bytes.begin(), m_bytes.end(), 0);
    }

    // One check-in's notices from `sender`; true once every other workstation has both.
    bool checkIn(int sender)
    {
        m_sender = sender;
        std::fill(m_bytes.begin(), m_bytes.end(), 0);
        for (const QByteArray &notice : kNotices) {
            m_sockets[size_t(sender)]->write(notice);
            m_sockets[size_t(sender)]->flush();
        }
        return waitWithEventsUntil([this] { return allArrived(); }, QDeadlineTimer(kWaitMs));
    }

private:
    void received(int index)
    {
        m_bytes[size_t(index)] += m_sockets[size_t(index)]->readAll().size();
    }
    bool allArrived() const
    {
        const qint64 expected = kNotices[0].size() + kNotices[1].size();
        for (int i = 0; i < kWorkstations; ++i) {
            if (i != m_sender && m_bytes[size_t(i)] < expected)
                return false;
        }
        return true;
    }

    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    std::vector<qint64> m_bytes;
    int m_sender = 0;
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Samples
{
    QList<double> latencyMs;
    QList<double> cpuPerTextUs;
};

// One check-in through one server: its latency, and its server thread's CPU time per text.
template<typename Server>
bool timeCheckIn(ServerOnThread<Server> &server, Workstations &stations, int sender, Samples &into)
{
    double cpuBefore = 0;
    server.with([&](Server &) { cpuBefore = threadCpuMs(); });
    QElapsedTimer timer;
    timer.start();
    const bool arrived = stations.checkIn(sender);
    const double ms = timer.nsecsElapsed() / 1e6;
    double cpuAfter = 0;
    server.with([&](Server &) { cpuAfter = threadCpuMs(); });
    into.latencyMs << ms;
    into.cpuPerTextUs << (cpuAfter - cpuBefore) * 1000 / std::size(kNotices);
    return arrived;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.peer.info=false"));
    std::printf("Peer relay at a clinic's load: %d workstations on loopback, %d check-ins a second "
                "of two notices each, %d check-ins on each server\n",
                kWorkstations,
                1000 / kCheckInGapMs,
                kCheckIns);
    const quint16 barePort = freeLoopbackPort();
    ServerOnThread<BareEchoServer> bareServer(barePort);
    const quint16 peerPort = freeLoopbackPort();
    ServerOnThread<PeerServer> peerServer(peerPort);
    Workstations bareStations;
    Workstations peerStations;
    if (!bareStations.connectTo(barePort) || !peerStations.connectTo(peerPort)
        || !waitWithEventsUntil([&] { return peerServer.connections() >= kWorkstations + 1; },
                                QDeadlineTimer(kWaitMs))) {
        std::printf("the workstations could not connect\n");
        return 1;
    }
    bareStations.forget();
    peerStations.forget();

    // On a schedule, as patients arrive: the two servers in turns, each first in turn.
    Samples bare;
    Samples ours;
    bool complete = true;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kCheckIns; ++i) {
        const int sender = (i * 37) % kWorkstations;
        for (int turn = 0; turn < 2; ++turn) {
            const qint64 due = qint64(i) * kCheckInGapMs + turn * kCheckInGapMs / 2;
            waitWithEvents(QDeadlineTimer(qMax<qint64>(0, due - clock.elapsed())));
            if ((i + turn) % 2 == 0)
                complete = timeCheckIn(bareServer, bareStations, sender, bare) && complete;
            else
                complete = timeCheckIn(peerServer, peerStations, sender, ours) && complete;
        }
    }
    if (!complete) {
        std::printf("a relayed notice did not arrive\n");
        return 1;
    }
    printRatio("check-in's notices to all others, median",
               percentile(ours.latencyMs, 0.5),
               percentile(bare.latencyMs, 0.5),
               "ms",
               "at most 1.25x");
    printRatio("check-in's notices to all others, 99th percentile",
               percentile(ours.latencyMs, 0.99),
               percentile(bare.latencyMs, 0.99),
               "ms",
               "at most 1.25x");
    printRatio("server CPU per text relayed to 200, median",
               percentile(ours.cpuPerTextUs, 0.5),
               percentile(bare.cpuPerTextUs, 0.5),
               "us",
               "none (a figure)");
    return 0;
}
