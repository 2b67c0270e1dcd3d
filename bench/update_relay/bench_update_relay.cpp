// nuvo-update-server with 500 connected programs relaying "VXMESSAGE" texts, against a bare
// QTcpServer that echoes the same frames back, with 500 connections open as well. One text in
// flight at a time: ours from the sender's frame to the recipient's relayed frame, the
// baseline from the frame to its echo.
#include "common/bench_util.h"

#include "suite/suite_cipher.h"
#include "suite/vx_message.h"
#include "update_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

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

// Connects a socket and waits until it is up.
std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(5000);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}

// Sends `frame` on `from` kTexts times, one at a time, each time waiting for a zero byte on `to`.
Result pingPong(QTcpSocket &from, QTcpSocket &to, const QByteArray &frame)
{
    QList<double> latencies;
    QEventLoop loop;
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
        loop.exec();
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
    UpdateService server(options, SuiteKey());
    server.listen(QHostAddress::LocalHost, 0);
    std::vector<std::unique_ptr<QTcpSocket>> programs;
    for (int i = 0; i < kPrograms; ++i) {
        programs.push_back(connectTo(server.port()));
        // The others on numbers 0 to 20 and 22 to 23; the recipient alone on 24.
        const int number = i == 0 ? 24 : i == 1 ? 21 : i % 24 == 21 ? 22 : i % 24;
        programs.back()->write(
                VXMessage::Frame(cipher, VXMessage::RegisterText(number, QStringLiteral("WS"))));
    }
    QElapsedTimer settle;
    settle.start();
    while (server.registeredCount(24) + server.registeredCount(21) < 2 && settle.elapsed() < 10000)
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
    std::vector<std::unique_ptr<QTcpSocket>> programs;
    for (int i = 0; i < kPrograms; ++i)
        programs.push_back(connectTo(server.serverPort()));
    QCoreApplication::processEvents();
    const QByteArray frame = VXMessage::Frame(
            cipher, VXMessage::SendText({24}, QStringLiteral("UPDATE:2024-03-05,12")));
    return pingPong(*programs[0], *programs[0], frame);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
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
