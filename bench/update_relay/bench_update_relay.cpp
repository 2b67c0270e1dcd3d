// nuvo-update-server with 500 connected programs relaying "VXMESSAGE" texts, against a bare
// QTcpServer that echoes the same frames back, with 500 connections open as well. One text in
// flight at a time: ours from the sender's frame to the recipient's relayed frame, the
// baseline from the frame to its echo.
#include "common/bench_util.h"

#include "core/suite_cipher.h"
#include "messaging/vx_message.h"
#include "update_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <memory>
#include <vector>

namespace {

constexpr int kPrograms = 500;
constexpr int kTexts = 2000;

struct Result
{
    double perSecond = 0;
    double medianMs = 0;
};

// Opens kPrograms connections while the server accepts them (its backlog is short), and waits
// until all are up.
std::vector<std::unique_ptr<QTcpSocket>> connectPrograms(quint16 port)
{
    std::vector<std::unique_ptr<QTcpSocket>> programs;
    for (int i = 0; i < kPrograms; ++i) {
        programs.push_back(std::make_unique<QTcpSocket>());
        programs.back()->connectToHost(QHostAddress::LocalHost, port);
        QCoreApplication::processEvents();
    }
    QElapsedTimer waited;
    waited.start();
    const auto allUp = [&programs] {
        return std::all_of(programs.begin(), programs.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        });
    };
    while (!allUp() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (auto &socket : programs)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return programs;
}

// Sends `frame` on `from` kTexts times, one at a time, each time waiting for a zero byte on `to`.
Result pingPong(QTcpSocket &from, QTcpSocket &to, const QByteArray &frame)
{
    QList<double> latencies;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QByteArray arrived;
    QObject::connect(&to, &QTcpSocket::readyRead, &loop, [&] {
        arrived += to.readAll();
        if (arrived.contains('\0'))
            loop.quit();
    });
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < kTexts; ++i) {
        arrived.clear();
        QElapsedTimer one;
        one.start();
        from.write(frame);
        guard.start(5000);
        loop.exec();
        if (!arrived.contains('\0')) {
            std::fprintf(stderr, "a text did not arrive\n");
            break;
        }
        latencies << one.nsecsElapsed() / 1e6;
        // The sender's result frame (ours) is read off so it does not pile up.
        if (&from != &to)
            from.readAll();
    }
    return {kTexts / (all.nsecsElapsed() / 1e9), percentile(latencies, 0.5)};
}

Result relay(const VeltrixCipher &cipher)
{
    QTemporaryDir files;
    UpdateServiceOptions options;
    options.filesFolder = files.path();
    // All programs come from this machine's one address, as from a terminal server.
    options.maxPerAddress = kPrograms;
    UpdateService server(options, SuiteKey());
    server.listen(QHostAddress::LocalHost, 0);
    std::vector<std::unique_ptr<QTcpSocket>> programs = connectPrograms(server.port());
    for (int i = 0; i < kPrograms; ++i) {
        // The others on numbers 0 to 20 and 22 to 23; the recipient alone on 24.
        const int number = i == 0 ? 24 : i == 1 ? 21 : i % 24 == 21 ? 22 : i % 24;
        programs[size_t(i)]->write(
                VXMessage::Frame(cipher, VXMessage::RegisterText(number, QStringLiteral("WS"))));
    }
    QElapsedTimer settle;
    settle.start();
    while ((server.registeredCount(24) != 1 || server.registeredCount(21) != 1)
           && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    for (auto &program : programs)
        program->readAll();
    const QByteArray frame = VXMessage::Frame(
            cipher, VXMessage::SendText({24}, QStringLiteral("UPDATE:2024-03-05,12")));
    return pingPong(*programs[1], *programs[0], frame);
}

Result echo(const VeltrixCipher &cipher)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->write(socket->readAll());
            });
        }
    });
    std::vector<std::unique_ptr<QTcpSocket>> programs = connectPrograms(server.serverPort());
    QCoreApplication::processEvents();
    const QByteArray frame = VXMessage::Frame(
            cipher, VXMessage::SendText({24}, QStringLiteral("UPDATE:2024-03-05,12")));
    return pingPong(*programs[0], *programs[0], frame);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*.info=false"));
    const VeltrixCipher cipher(SuiteKey());
    QList<double> oursRate, oursLatency, baseRate, baseLatency;
    for (int turn = 0; turn < 3; ++turn) {
        const Result ours = relay(cipher);
        const Result base = echo(cipher);
        oursRate << ours.perSecond;
        oursLatency << ours.medianMs;
        baseRate << base.perSecond;
        baseLatency << base.medianMs;
    }
    std::printf(
            "%d connected programs, %d texts one at a time, median of 3 runs\n", kPrograms, kTexts);
    printRatio("texts per second",
               percentile(oursRate, 0.5),
               percentile(baseRate, 0.5),
               "/s",
               "report");
    printRatio("median latency",
               percentile(oursLatency, 0.5),
               percentile(baseLatency, 0.5),
               "ms",
               "report");
    return 0;
}
