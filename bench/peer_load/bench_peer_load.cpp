// The peer server under the load of a large clinic and of strangers, each part against the
// fairest baseline there is: the bare relay of bench_peer_relay (which has no limits at all)
// where both can do the work, the same server without strangers for the flood. The server runs
// on a thread of its own; workstations and strangers are plain sockets on the main thread.
//   1. 200 workstations each send 100 texts: every text reaches every other workstation once,
//      in its sender's order.
//   2. A workstation that never reads while 50 MB of texts pass: what the server holds for it.
//   3. 2,000 connect, greet and disconnect cycles: time per cycle, and nothing left behind.
//   4. 1,100 strangers opening idle connections, before and while 50 workstations connect:
//      every workstation is let in and served.
//   5. A stranger sending short texts as fast as it can while patients check in at the server
//      kiosk, its texts 50 ms apart as it runs: how long a check-in's two notices take to reach
//      a prompt staff workstation, against the same without the stranger.
#include "common/bench_util.h"
#include "common/peer_bench.h"
#include "core/event_wait.h"
#include "messaging/peer_messages.h"
#include "platform/codepages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Each turn every workstation should receive the texts of the other 199, so 199 x 100 = 19,900
// texts per workstation and 200 x 199 x 100 = 3,980,000 deliveries in all.
constexpr int kWorkstations = 200;
constexpr int kTextsEach = 100;
// Each timed part runs this many times and reports the median of the turns.
constexpr int kTurns = 3;
// 50,000 texts of 1,024 bytes make 51,200,000 bytes, sent in windows of 200 texts, so 250 windows.
constexpr int kLargeTexts = 50000; // of 1 KiB, to a workstation that never reads
constexpr int kLargeTextWindow = 200;
constexpr int kCycles = 2000;
// 600 strangers first, then 10 after each of the 50 workstations, gives 600 + 500 = 1,100
// strangers.
constexpr int kStrangersFirst = 600;
constexpr int kStrangersBetween = 10; // more strangers after each workstation
constexpr int kFloodWorkstations = 50;
// The default wait is 300,000 ms, five minutes, so a stalled part ends with a failure rather than
// hanging.
constexpr int kWaitMs = 300000;
constexpr int kCheckIns = 20;
// The stranger's timer fires every millisecond, each tick sending one text.
constexpr int kFloodEveryMs = 1;

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// As many descriptors as the process may have: the flood alone needs well over a thousand.
long raiseDescriptorLimit()
{
    // The soft limit is raised to the hard one; the results of setrlimit and getrlimit are not
    // checked.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // The limit is read again so the value printed is the one in effect, even when setrlimit did
    // not take.
    getrlimit(RLIMIT_NOFILE, &limit);
    return long(limit.rlim_cur);
}

qint64 residentKiB()
{
    // A status line reads like "VmRSS:   12345 kB": mid(6) leaves "   12345 kB", trimmed and split
    // it gives "12345". If the file cannot be read the result is 0, so a growth figure would then
    // be measured from zero.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

int openDescriptors()
{
    // Each open descriptor is an entry in /proc/self/fd, so the size of the listing is the
    // process's count of open descriptors.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                       .entryList(QDir::NoDotAndDotDot | QDir::System)
                       .size());
}

bool waitUntil(const std::function<bool()> &done, int ms = kWaitMs)
{
    // Events keep being processed while waiting, so sockets and timers on the main thread still
    // run. The result is whether done became true before ms milliseconds passed.
    return waitWithEventsUntil(done, QDeadlineTimer(ms));
}

std::unique_ptr<QTcpSocket> connectedSocket(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    // If the connection is not made within 5 seconds the result is null, and every caller treats
    // null as a failure.
    return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
}

void send(QTcpSocket &socket, const QByteArray &text)
{
    socket.write(text);
    // flush hands the written bytes to the operating system at once instead of waiting for the
    // event loop.
    socket.flush();
}

QByteArray greeting(int workstation)
{
    // For workstation 7 this gives "CLIENTCOMPUTERNAME=WS7".
    return "CLIENTCOMPUTERNAME=WS" + QByteArray::number(workstation);
}

// Connections on the server that identified themselves.
int identified(ServerOnThread<PeerServer> &server)
{
    int count = 0;
    // The count is taken inside server.with, on the server's PeerServer; a connection counts when
    // connectInfo(i) is set for it.
    server.with([&count](PeerServer &peer) {
        for (int i = 0; i < peer.network().activeConnections(); ++i)
            count += peer.network().connectInfo(i) ? 1 : 0;
    });
    return count;
}

// --- 1. many workstations, many texts -----------------------------------------------------------

// Each text reads "W<sender>:<number>;": texts written back to back may be read together.
class Clinic : public QObject
{
public:
    // All sockets connect first and only then greet. On the first failure it returns false, and
    // the sockets opened so far stay in m_sockets.
    bool connectTo(quint16 port)
    {
        for (int i = 0; i < kWorkstations; ++i) {
            auto socket = connectedSocket(port);
            if (!socket)
                return false;
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QTcpSocket *raw = socket.get();
            // The index i is captured, so every chunk read lands in that workstation's own buffer.
            connect(raw, &QTcpSocket::readyRead, this, [this, raw, i] {
                m_received[size_t(i)] += raw->readAll();
            });
            m_sockets.push_back(std::move(socket));
        }
        // One empty buffer per workstation is set up before any greeting goes out.
        m_received.assign(kWorkstations, {});
        for (int i = 0; i < kWorkstations; ++i)
            send(*m_sockets[size_t(i)], greeting(i));
        return true;
    }
    // What arrived so far is forgotten (greetings the bare relay passed on).
    void forget()
    {
        // A 200 ms pause with events runs first, so late arrivals from the previous turn are
        // cleared too rather than counted in the next.
        waitWithEvents(QDeadlineTimer(200));
        for (QByteArray &received : m_received)
            received.clear();
    }
    // Sends every text and returns the milliseconds until all arrived, -1 if they did not.
    double sendAll()
    {
        QElapsedTimer timer;
        timer.start();
        // The outer loop is over text numbers: every workstation sends its text t before any sends
        // t + 1, so the senders interleave.
        for (int t = 0; t < kTextsEach; ++t) {
            for (int w = 0; w < kWorkstations; ++w)
                send(*m_sockets[size_t(w)],
                     "W" + QByteArray::number(w) + ':' + QByteArray::number(t) + ';');
        }
        // Every text ends in exactly one ';', so counting them counts texts: 19,900 per
        // workstation.
        const qsizetype expected = qsizetype(kWorkstations - 1) * kTextsEach;
        const bool arrived = waitUntil([&] {
            for (const QByteArray &received : m_received) {
                if (received.count(';') < expected)
                    return false;
            }
            return true;
        });
        // The time in nanoseconds is divided by 1e6 to give milliseconds. The result is -1 when
        // the five-minute wait ran out.
        return arrived ? timer.nsecsElapsed() / 1e6 : -1;
    }
    // Empty when every workstation got every other's texts once and in order.
    QString verify() const
    {
        for (int w = 0; w < kWorkstations; ++w) {
            // next[s] is the number expected next from sender s, so a text that is repeated,
            // missing or out of order is caught where it occurs.
            std::vector<int> next(kWorkstations, 0);
            // Splitting on ';' leaves an empty piece after the last text, which is skipped.
            for (const QByteArray &text : m_received[size_t(w)].split(';')) {
                if (text.isEmpty())
                    continue;
                // For "W12:34", mid(1) gives "12:34", so parts are "12" and "34": sender 12, and
                // 34 must equal next[12], which then becomes 35.
                const QList<QByteArray> parts = text.mid(1).split(':');
                const int sender = parts.value(0).toInt();
                if (!text.startsWith('W') || parts.size() != 2 || sender == w
                    || parts.at(1).toInt() != next[size_t(sender)]++)
                    return QStringLiteral("workstation %1: %2 out of place")
                            .arg(w)
                            .arg(QString::fromLatin1(text));
            }
            // After parsing, each other sender must have reached exactly 100; a shortfall names
            // the sender and how many arrived.
            for (int s = 0; s < kWorkstations; ++s) {
                if (s != w && next[size_t(s)] != kTextsEach)
                    return QStringLiteral("workstation %1 got %2 texts of %3")
                            .arg(w)
                            .arg(next[size_t(s)])
                            .arg(s);
            }
        }
        return {};
    }

private:
    Sockets m_sockets;
    std::vector<QByteArray> m_received;
};

bool manyWorkstations()
{
    // Each server has its own free loopback port and runs on a thread of its own.
    const quint16 barePort = freeLoopbackPort();
    ServerOnThread<BareEchoServer> bare(barePort);
    const quint16 peerPort = freeLoopbackPort();
    ServerOnThread<PeerServer> ours(peerPort);
    Clinic bareClinic;
    Clinic ourClinic;
    if (!bareClinic.connectTo(barePort) || !ourClinic.connectTo(peerPort)
        || !waitUntil([&] { return identified(ours) == kWorkstations + 1; }, 10000)) {
        std::printf("the workstations could not connect\n");
        return false;
    }
    QList<double> bareMs;
    QList<double> ourMs;
    for (int turn = 0; turn < kTurns; ++turn) {
        // Each turn runs the bare relay first and then ours, so both meet the same conditions over
        // the turns.
        for (auto [clinic, times] :
             {std::pair{&bareClinic, &bareMs}, std::pair{&ourClinic, &ourMs}}) {
            clinic->forget();
            const double ms = clinic->sendAll();
            const QString fault
                    = ms < 0 ? QStringLiteral("not all texts arrived") : clinic->verify();
            if (!fault.isEmpty()) {
                std::printf("%s server: %s\n",
                            clinic == &ourClinic ? "our" : "bare",
                            qPrintable(fault));
                return false;
            }
            *times << ms;
        }
    }
    // 200 x 199 x 100 = 3,980,000 deliveries per turn.
    const double deliveries = double(kWorkstations) * (kWorkstations - 1) * kTextsEach;
    std::printf(
            "%d workstations x %d texts: all %.0f deliveries arrived once and in order, %d turns\n",
            kWorkstations,
            kTextsEach,
            deliveries,
            kTurns);
    // The medians of the turns are compared, ours first and the bare relay second.
    printRatio("200 workstations x 100 texts, all delivered (ms)",
               percentile(ourMs, 0.5),
               percentile(bareMs, 0.5),
               "ms",
               "none (a figure)");
    // Deliveries per second are deliveries divided by the median milliseconds, times 1,000.
    printRatio("the same, deliveries per second",
               deliveries / percentile(ourMs, 0.5) * 1000,
               deliveries / percentile(bareMs, 0.5) * 1000,
               "/s",
               "none (a figure)");
    return true;
}

// --- 2. a workstation that never reads ----------------------------------------------------------

struct HeldBack
{
    // The largest total of bytes the server held for output, sampled once after each window.
    qint64 mostPendingBytes = 0;
    qint64 residentGrowthKiB = 0;
    bool readerServed = false;
};

// pendingOf reads how many output bytes a server holds, so one routine measures both server types.
template<typename Server, typename Pending>
HeldBack neverReads(Pending pendingOf)
{
    const quint16 port = freeLoopbackPort();
    ServerOnThread<Server> server(port);
    auto sender = connectedSocket(port);
    auto reader = connectedSocket(port);
    auto stuck = connectedSocket(port);
    HeldBack result;
    // Four connections are the three sockets plus the server's own. On any failure the default
    // result is returned, with readerServed false.
    if (!sender || !reader || !stuck
        || !waitUntil([&] { return server.connections() == 4; }, 10000))
        return result;
    // Takes a byte and then nothing: the network's buffers fill, then the server's.
    stuck->setReadBufferSize(1);
    qint64 read = 0;
    // read is a running total across all windows, so each wait compares it with everything sent so
    // far.
    QObject::connect(reader.get(), &QTcpSocket::readyRead, reader.get(), [&] {
        read += reader->readAll().size();
    });
    const qint64 before = residentKiB();
    const QByteArray text(1024, 'x');
    bool served = true;
    // The loop stops at the first window that did not reach the reader in 20 seconds, and served
    // stays false.
    for (int sent = 0; sent < kLargeTexts && served; sent += kLargeTextWindow) {
        for (int i = 0; i < kLargeTextWindow; ++i)
            send(*sender, text);
        // The target is cumulative: after the first window it is 200 x 1,024 = 204,800 bytes,
        // after the second 409,600.
        served = waitUntil([&] { return read >= qint64(sent + kLargeTextWindow) * text.size(); },
                           20000);
        // The sample is taken after every window, and only the largest is kept.
        server.with([&](Server &s) {
            result.mostPendingBytes = std::max(result.mostPendingBytes, pendingOf(s));
        });
    }
    // Resident memory is the whole process's, the client sockets on the main thread included.
    result.residentGrowthKiB = residentKiB() - before;
    result.readerServed = served;
    return result;
}

bool readerThatNeverReads()
{
    const HeldBack ours = neverReads<PeerServer>([](PeerServer &s) {
        // The bytes pending on every active connection are added up, not just the stuck one's.
        qint64 pending = 0;
        for (int i = 0; i < s.network().activeConnections(); ++i)
            pending += s.network().pendingOutputBytes(i);
        return pending;
    });
    const HeldBack bare
            = neverReads<BareEchoServer>([](BareEchoServer &s) { return s.pendingOutputBytes(); });
    std::printf("%d texts of 1 KiB past a workstation that never reads: the reading one got them "
                "all: ours %s, bare %s;"
                " resident memory grew %lld KiB (ours), %lld KiB (bare)\n",
                kLargeTexts,
                ours.readerServed ? "yes" : "NO",
                bare.readerServed ? "yes" : "NO",
                ours.residentGrowthKiB,
                bare.residentGrowthKiB);
    printRatio("never-reading workstation, most held for it (KiB)",
               ours.mostPendingBytes / 1024.0,
               bare.mostPendingBytes / 1024.0,
               "KiB",
               "bounded: 1 MiB and one read");
    // Only our server decides the result: the reader got everything, and the most held stayed
    // within kMaxPendingOutputBytes plus 64 KiB. The bare relay's figures are only printed.
    return ours.readerServed
           && ours.mostPendingBytes <= PeerNetwork::kMaxPendingOutputBytes + 64 * 1024;
}

// --- 3. connect and disconnect ------------------------------------------------------------------

double cycles(quint16 port)
{
    // The result is the average milliseconds per cycle over all 2,000, or -1 as soon as one
    // connection fails.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCycles; ++i) {
        auto socket = connectedSocket(port);
        if (!socket)
            return -1;
        send(*socket, greeting(i));
        // abort drops the connection at once, with no orderly close.
        socket->abort();
    }
    return timer.nsecsElapsed() / 1e6 / kCycles;
}

bool connectDisconnect()
{
    const quint16 barePort = freeLoopbackPort();
    ServerOnThread<BareEchoServer> bare(barePort);
    const quint16 peerPort = freeLoopbackPort();
    ServerOnThread<PeerServer> ours(peerPort);
    // Both servers must be at rest at their single connection before anything is measured.
    if (!waitUntil([&] { return ours.connections() == 1 && bare.connections() == 1; }, 10000))
        return false;
    // Descriptors and memory are taken around our server's cycles only; the bare relay's cycles
    // come after the second reading.
    const int descriptorsBefore = openDescriptors();
    const qint64 residentBefore = residentKiB();
    const double ourMs = cycles(peerPort);
    // The server gets up to 20 seconds to close every cycled connection.
    const bool settled = waitUntil([&] { return ours.connections() == 1; }, 20000);
    const int descriptorsAfter = openDescriptors();
    const qint64 residentAfter = residentKiB();
    const double bareMs = cycles(barePort);
    std::printf("%d cycles: our server back to %d connection(s) (%s), descriptors %d -> %d, "
                "resident %lld -> %lld KiB;"
                " the bare relay keeps %d\n",
                kCycles,
                ours.connections(),
                settled ? "settled" : "NOT settled",
                descriptorsBefore,
                descriptorsAfter,
                residentBefore,
                residentAfter,
                bare.connections());
    printRatio("connect, greet, disconnect: per cycle", ourMs, bareMs, "ms", "none (a figure)");
    // Two descriptors of slack are allowed; the cycles must have run and the server must be back
    // at one connection.
    return ourMs > 0 && settled && descriptorsAfter <= descriptorsBefore + 2;
}

// --- 4. a flood of strangers --------------------------------------------------------------------

struct Served
{
    // ms stays -1 unless every workstation got the text and stayed connected.
    double ms = -1;
    int mostConnections = 0;
    int strangersShutOut = 0;
};

// Strangers connect and say nothing; meanwhile workstations connect, greet, and one sends a
// text the others must get.
Served serveDuringFlood(int strangersFirst, int strangersBetween)
{
    const quint16 port = freeLoopbackPort();
    ServerOnThread<PeerServer> server(port);
    Served served;
    Sockets strangers;
    const auto openStrangers = [&](int count) {
        for (int i = 0; i < count; ++i) {
            strangers.push_back(std::make_unique<QTcpSocket>());
            // connectToHost does not block, so all strangers are opened first and then awaited
            // together.
            strangers.back()->connectToHost(QHostAddress::LocalHost, port);
        }
    };
    openStrangers(strangersFirst);
    // Each stranger must end either connected or refused. The result of the wait is not used; if
    // it runs out after 30 seconds, the part simply goes on.
    waitUntil(
            [&] {
                return std::all_of(strangers.begin(), strangers.end(), [](const auto &s) {
                    return s->state() == QAbstractSocket::ConnectedState
                           || s->state() == QAbstractSocket::UnconnectedState;
                });
            },
            30000);
    served.mostConnections = server.connections();

    QElapsedTimer timer;
    timer.start();
    Sockets workstations;
    std::vector<QByteArray> received(kFloodWorkstations);
    for (int w = 0; w < kFloodWorkstations; ++w) {
        // Each workstation connects with a blocking wait and then adds 10 more strangers, so
        // strangers keep arriving while the workstations come in.
        auto socket = connectedSocket(port);
        if (!socket)
            return served;
        QTcpSocket *raw = socket.get();
        // received was sized before the loop and is never resized, so the reference each handler
        // keeps stays valid.
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, &received, w] {
            received[size_t(w)] += raw->readAll();
        });
        send(*raw, greeting(w));
        workstations.push_back(std::move(socket));
        openStrangers(strangersBetween);
        served.mostConnections = std::max(served.mostConnections, server.connections());
    }
    // + 1 for the server's own connection, as in manyWorkstations.
    if (!waitUntil([&] { return identified(server) == kFloodWorkstations + 1; }, 30000))
        return served;
    // The first workstation sends the text; the other 49, indices 1 to 49, must all receive it.
    send(*workstations.front(), "UPDATE:2024-03-05,12");
    const bool arrived = waitUntil(
            [&] {
                for (int w = 1; w < kFloodWorkstations; ++w) {
                    if (!received[size_t(w)].contains("UPDATE:2024-03-05,12"))
                        return false;
                }
                return true;
            },
            30000);
    // A workstation the server dropped during the flood fails the run even if its text came
    // through.
    const bool allStayed = std::all_of(workstations.begin(), workstations.end(), [](const auto &s) {
        return s->state() == QAbstractSocket::ConnectedState;
    });
    if (arrived && allStayed)
        served.ms = timer.nsecsElapsed() / 1e6;
    served.mostConnections = std::max(served.mostConnections, server.connections());
    // The strangers the server closed find out when their event loop gets to it.
    const auto stillIn = [&strangers] {
        return int(std::count_if(strangers.begin(), strangers.end(), [](const auto &s) {
            return s->state() == QAbstractSocket::ConnectedState;
        }));
    };
    // The strangers get up to 5 seconds to notice they were closed; the result is not checked, and
    // shutOut counts every stranger not connected, those never let in included.
    waitUntil([&] { return stillIn() < kDefaultMaxPeerConnections - kFloodWorkstations; }, 5000);
    served.strangersShutOut = int(strangers.size()) - stillIn();
    return served;
}

bool strangerFlood()
{
    QList<double> quietMs;
    QList<double> floodMs;
    Served flood;
    for (int turn = 0; turn < kTurns; ++turn) {
        // Each turn runs once without strangers and once with them; only the last flood run's
        // counts are printed.
        quietMs << serveDuringFlood(0, 0).ms;
        flood = serveDuringFlood(kStrangersFirst, kStrangersBetween);
        floodMs << flood.ms;
    }
    // 600 + 50 x 10 = 1,100 strangers.
    const int strangers = kStrangersFirst + kFloodWorkstations * kStrangersBetween;
    std::printf("%d strangers with idle connections (cap %d): the server held at most %d "
                "connections, shut %d strangers out,"
                " and served all %d workstations: %s\n",
                strangers,
                kDefaultMaxPeerConnections,
                flood.mostConnections,
                flood.strangersShutOut,
                kFloodWorkstations,
                floodMs.contains(-1) ? "NO" : "yes");
    // A -1 in any turn, quiet or flood, fails the part before any ratio is printed.
    if (floodMs.contains(-1) || quietMs.contains(-1))
        return false;
    printRatio("50 workstations in and served, flood vs none",
               percentile(floodMs, 0.5),
               percentile(quietMs, 0.5),
               "ms",
               "all served");
    // The pass depends on the connection cap holding; whether all workstations were served was
    // already checked above.
    return flood.mostConnections <= kDefaultMaxPeerConnections;
}

// --- 5. notices through a flood -----------------------------------------------------------------

// The kiosk as peer server as it runs: texts on one connection leave 50 ms apart.
struct KioskPeerServer : PeerServer
{
    explicit KioskPeerServer(quint16 port)
        : PeerServer(port, PeerNetworkOptions{}.textGapMs)
    {}
};

struct Notices
{
    QList<double> bothInMs; // per check-in, from sending to the second notice read
    int strangerTexts = 0;
    int strangerTextsRead = 0;
};

Notices noticesThrough(bool flood)
{
    const quint16 port = freeLoopbackPort();
    ServerOnThread<KioskPeerServer> server(port);
    Notices notices;
    auto workstation = connectedSocket(port);
    // The stranger exists only in the flood run, so three connections are expected with it and two
    // without it.
    auto stranger = flood ? connectedSocket(port) : nullptr;
    if (!workstation || (flood && !stranger)
        || !waitUntil([&] { return server.connections() == (flood ? 3 : 2); }, 10000))
        return notices;
    // Only the workstation greets; the stranger never identifies itself.
    send(*workstation, greeting(1));
    QByteArray received;
    QObject::connect(workstation.get(), &QTcpSocket::readyRead, workstation.get(), [&] {
        received += workstation->readAll();
    });
    QTimer floodTimer;
    if (flood) {
        // What the server sends the stranger is read and thrown away, so it never backs up on the
        // stranger's side.
        QObject::connect(stranger.get(), &QTcpSocket::readyRead, stranger.get(), [&] {
            stranger->readAll();
        });
        QObject::connect(&floodTimer, &QTimer::timeout, stranger.get(), [&] {
            // Each tick sends a numbered REPAINTALL text; the pre-increment also counts how many
            // were sent.
            send(*stranger, "REPAINTALL " + QByteArray::number(++notices.strangerTexts));
        });
        floodTimer.start(kFloodEveryMs);
        // Until more waits for the workstation than is ever kept.
        waitWithEvents(QDeadlineTimer(3000));
    }
    for (int patient = 1; patient <= kCheckIns; ++patient) {
        // The expected bytes are built on the main thread with the same notice functions and the
        // same code page, so the wait can look for them as raw bytes.
        const QByteArray arrived
                = platform::toAnsi(PatientIVantrumNotice(QString::number(patient)));
        const QByteArray changed = platform::toAnsi(UpdateNotice(QDate(2026, 12, 12), patient));
        QElapsedTimer timer;
        timer.start();
        // Both notices are sent on the server's thread, through server.with, after the timer has
        // started.
        server.with([patient](KioskPeerServer &kiosk) {
            kiosk.network().SendWinSocketText(PatientIVantrumNotice(QString::number(patient)));
            kiosk.network().SendWinSocketText(UpdateNotice(QDate(2026, 12, 12), patient));
        });
        // Each check-in gets 5 seconds; on a timeout the part returns with fewer than kCheckIns
        // times, which makes allIn false.
        if (!waitUntil([&] { return received.contains(arrived) && received.contains(changed); },
                       5000))
            return notices;
        notices.bothInMs << timer.nsecsElapsed() / 1e6;
        // A 100 ms pause separates the check-ins.
        waitWithEvents(QDeadlineTimer(100));
    }
    floodTimer.stop();
    // The number of REPAINTALL texts counts how many of the stranger's texts reached the
    // workstation.
    notices.strangerTextsRead = int(received.count("REPAINTALL"));
    return notices;
}

bool noticesThroughAFlood()
{
    const Notices quiet = noticesThrough(false);
    const Notices flood = noticesThrough(true);
    // Both runs must have timed every one of the 20 check-ins.
    const bool allIn = quiet.bothInMs.size() == kCheckIns && flood.bothInMs.size() == kCheckIns;
    std::printf("%d check-ins at the server kiosk while a stranger sent %d short texts (one every "
                "%d ms): all %d notices reached the staff workstation: %s; it read %d of the "
                "stranger's texts meanwhile\n",
                kCheckIns,
                flood.strangerTexts,
                kFloodEveryMs,
                2 * kCheckIns,
                allIn ? "yes" : "NO",
                flood.strangerTextsRead);
    if (!allIn)
        return false;
    printRatio("a check-in's two notices at a workstation, flood vs none, median",
               percentile(flood.bothInMs, 0.5),
               percentile(quiet.bothInMs, 0.5),
               "ms",
               "all in, about a gap more");
    // Percentile 1.0 is the slowest check-in.
    printRatio("the same, slowest",
               percentile(flood.bothInMs, 1.0),
               percentile(quiet.bothInMs, 1.0),
               "ms",
               "-");
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object is created before any socket or timer.
    QCoreApplication app(argc, argv);
    // Refusals and evictions are logged at most once a minute; the bench needs none of it.
    QLoggingCategory::setFilterRules(
            QStringLiteral("nuvo.peer.info=false\nnuvo.peer.warning=false"));
    // The limit is raised before any server or socket is created.
    std::printf("Peer server under load on loopback; descriptor limit %ld\n",
                raiseDescriptorLimit());
    bool ok = manyWorkstations();
    // Each part is called before the && ok, so every part runs even after an earlier one failed;
    // the exit code is 1 if any failed.
    ok = readerThatNeverReads() && ok;
    ok = connectDisconnect() && ok;
    ok = strangerFlood() && ok;
    ok = noticesThroughAFlood() && ok;
    return ok ? 0 : 1;
}
