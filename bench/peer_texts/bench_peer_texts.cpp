// A check-in's two notifications, sent by the kiosk acting as server to a staff workstation
// that takes whatever is waiting as one message: with the gap between texts on a connection
// (ours) against texts written back to back (baseline). The workstation reads on a thread of
// its own, idle or with its event loop busy 30 ms in every 100 ms, as a program painting its
// appointment book would be. Counts the check-ins whose notifications merged into one read,
// and the time until both were in.
#include "common/bench_util.h"
#include "common/peer_bench.h"
#include "core/event_wait.h"
#include "messaging/peer_messages.h"
#include "messaging/peer_network.h"
#include "platform/codepages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

constexpr int kCheckInsPerTurn = 10;
constexpr int kTurns = 4;
constexpr int kCheckInSpacingMs = 150;

QElapsedTimer g_clock;

struct Read
{
    qint64 atNs;
    QByteArray bytes;
};

// The staff workstation: its socket and its busy spells live on its thread.
class StaffStation : public QObject
{
public:
    explicit StaffStation(int busyMsPer100)
        : m_busyMs(busyMsPer100)
    {
        moveToThread(&m_thread);
        m_thread.start();
    }
    ~StaffStation() override
    {
        QMetaObject::invokeMethod(
                this, [this] { delete m_socket; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    void connectTo(quint16 port)
    {
        QMetaObject::invokeMethod(
                this, [this, port] { start(port); }, Qt::BlockingQueuedConnection);
    }
    QList<Read> takeReads()
    {
        const QMutexLocker lock(&m_mutex);
        return std::exchange(m_reads, {});
    }

private:
    void start(quint16 port)
    {
        m_socket = new QTcpSocket;
        connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_socket->readAll();
            const QMutexLocker lock(&m_mutex);
            m_reads.append(Read{g_clock.nsecsElapsed(), bytes});
        });
        m_socket->connectToHost(QHostAddress::LocalHost, port);
        if (m_busyMs > 0) {
            auto *painting = new QTimer(m_socket);
            connect(painting, &QTimer::timeout, this, [this] {
                QElapsedTimer spell;
                spell.start();
                while (spell.elapsed() < m_busyMs) {
                }
            });
            painting->start(100);
        }
    }

    QThread m_thread;
    const int m_busyMs;
    QTcpSocket *m_socket = nullptr;
    QMutex m_mutex;
    QList<Read> m_reads;
};

// The kiosk as server with one staff workstation connected.
class Clinic
{
public:
    Clinic(int textGapMs, int busyMsPer100)
        : m_settings(freeLoopbackPort())
        , m_staff(busyMsPer100)
    {
        m_network
                = std::make_unique<PeerNetwork>(m_settings, nullptr, KioskServerOptions(textGapMs));
    }
    bool form()
    {
        m_network->ConnectWinSocket();
        if (!waitWithEventsUntil([this] { return m_network->socketConnected(); },
                                 QDeadlineTimer(5000)))
            return false;
        m_staff.connectTo(quint16(m_settings.port()));
        const bool formed = waitWithEventsUntil(
                [this] { return m_network->activeConnections() == 2; }, QDeadlineTimer(5000));
        waitWithEvents(QDeadlineTimer(200));
        m_staff.takeReads();
        return formed;
    }
    void checkIn(int patient)
    {
        const QString arrival = PatientIVantrumNotice(QString::number(patient));
        const QString update = UpdateNotice(QDate(2026, 12, 12), patient);
        m_sent.append(
                {g_clock.nsecsElapsed(), platform::toAnsi(arrival), platform::toAnsi(update)});
        m_network->SendWinSocketText(arrival);
        m_network->SendWinSocketText(update);
    }
    // Merged check-ins and the times until both notices were in, since the last call.
    void tally(int &merged, QList<double> &delaysMs)
    {
        const QList<Read> reads = m_staff.takeReads();
        for (const CheckIn &checkIn : std::as_const(m_sent)) {
            qint64 arrivedNs = -1;
            bool arrivalAlone = false;
            bool updateAlone = false;
            for (const Read &read : reads) {
                arrivalAlone = arrivalAlone || read.bytes == checkIn.arrival;
                if (read.bytes.contains(checkIn.update)) {
                    arrivedNs = read.atNs;
                    updateAlone = read.bytes == checkIn.update;
                }
            }
            if (!arrivalAlone || !updateAlone)
                ++merged;
            if (arrivedNs >= 0)
                delaysMs << (arrivedNs - checkIn.atNs) / 1e6;
        }
        m_sent.clear();
    }

private:
    struct CheckIn
    {
        qint64 atNs;
        QByteArray arrival;
        QByteArray update;
    };

    MemoryPeerSettings m_settings;
    std::unique_ptr<PeerNetwork> m_network;
    StaffStation m_staff;
    QList<CheckIn> m_sent;
};

struct Outcome
{
    int merged = 0;
    QList<double> delaysMs;
};

bool measure(int busyMsPer100)
{
    Clinic ours(PeerNetworkOptions{}.textGapMs, busyMsPer100);
    Clinic baseline(0, busyMsPer100);
    if (!ours.form() || !baseline.form()) {
        std::printf("the staff workstation could not connect\n");
        return false;
    }
    // Turn about, so that other load on the machine falls on both alike.
    Outcome oursOutcome;
    Outcome baselineOutcome;
    // Three digits each, so that no notice is the start of another.
    int patient = 100;
    for (int turn = 0; turn < kTurns; ++turn) {
        for (auto [clinic, outcome] :
             {std::pair{&ours, &oursOutcome}, std::pair{&baseline, &baselineOutcome}}) {
            for (int i = 0; i < kCheckInsPerTurn; ++i) {
                clinic->checkIn(++patient);
                waitWithEvents(QDeadlineTimer(kCheckInSpacingMs));
            }
            waitWithEvents(QDeadlineTimer(200));
            clinic->tally(outcome->merged, outcome->delaysMs);
        }
    }
    const double checkIns = kTurns * kCheckInsPerTurn;
    std::printf("staff workstation busy %d ms in every 100 ms, %d check-ins each:\n",
                busyMsPer100,
                int(checkIns));
    printRatio("  check-ins merged (lower is better)",
               100.0 * oursOutcome.merged / checkIns,
               100.0 * baselineOutcome.merged / checkIns,
               "%",
               "none merged");
    printRatio("  both notices in, median (lower is better)",
               percentile(oursOutcome.delaysMs, 0.5),
               percentile(baselineOutcome.delaysMs, 0.5),
               "ms",
               "about the gap more");
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.peer.info=false"));
    g_clock.start();
    std::printf("Check-in notifications at a staff workstation, gap %d ms against none\n",
                PeerNetworkOptions{}.textGapMs);
    return measure(0) && measure(30) ? 0 : 1;
}
