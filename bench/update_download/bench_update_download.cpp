// A 20 MB program file from nuvo-update-server to the update client on loopback, against a
// bare QTcpSocket transfer of the same bytes with the same cipher pass on both ends (encrypt
// while sending, decrypt while receiving, the plain file written to disk).
#include "common/bench_util.h"

#include "core/messages.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "database/connection_setup.h"
#include "update/update_program.h"
#include "update/update_signature.h"
#include "update_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

constexpr qint64 kFileBytes = 20 * 1024 * 1024;
constexpr qint64 kChunk = 64 * 1024;

// The baseline: the server encrypts the file piece by piece as it sends, the client decrypts
// what arrives and writes it; no protocol, no markers, no version question.
double bareTransfer(const QString &source, const QString &target)
{
    const VeltrixCipher &cipher = SuiteCipher();
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QFile input(source);
    input.open(QIODevice::ReadOnly);
    QTcpSocket *sending = nullptr;
    const auto pump = [&] {
        while (sending && sending->bytesToWrite() < 512 * 1024 && !input.atEnd()) {
            QByteArray piece = input.read(kChunk);
            cipher.encryptWholeBlocks(piece);
            sending->write(piece);
        }
    };
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        sending = server.nextPendingConnection();
        QObject::connect(sending, &QTcpSocket::bytesWritten, pump);
        pump();
    });
    QFile output(target);
    output.open(QIODevice::WriteOnly);
    QTcpSocket receiving;
    receiving.setReadBufferSize(256 * 1024);
    QByteArray pending;
    qint64 received = 0;
    QEventLoop loop;
    QObject::connect(&receiving, &QTcpSocket::readyRead, [&] {
        pending += receiving.readAll();
        const qsizetype whole = pending.size() / 8 * 8;
        QByteArray plain = pending.left(whole);
        pending.remove(0, whole);
        cipher.decryptWholeBlocks(plain);
        output.write(plain);
        received += plain.size();
        if (received >= kFileBytes)
            loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    receiving.connectToHost(QHostAddress::LocalHost, server.serverPort());
    loop.exec();
    output.close();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*.info=false"));
    QTemporaryDir dir;
    qputenv("VX_APPDATA", dir.filePath(QStringLiteral("appdata")).toUtf8());
    qputenv("VX_REGISTRY_USER", dir.filePath(QStringLiteral("u.ini")).toUtf8());
    qputenv("VX_REGISTRY_MACHINE", dir.filePath(QStringLiteral("m.ini")).toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("served")));
    QDir::setCurrent(dir.path());
    InitSuitePaths({});
    CreateSuiteCipher(SuiteKey());
    MessageRecorder boxes;

    const QString served = dir.filePath(QStringLiteral("served/program"));
    {
        QByteArray bytes(kFileBytes, Qt::Uninitialized);
        QRandomGenerator random(7);
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        const QByteArray marker = "VXVERSION=9.99.9";
        bytes.replace(1000, marker.size(), marker);
        // A program that runs: the client takes it only after its self-test.
        const QByteArray script = "#!/bin/sh\necho program 9.99.9\nexit 0\n";
        bytes.replace(0, script.size(), script);
        QFile file(served);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    // A signed build checks the same file against its .sig as it arrives.
    const UpdateSignature::KeyPair maker = UpdateSignature::GenerateKeyPair();
    {
        QFile signature(served + UpdateSignature::kSuffix);
        signature.open(QIODevice::WriteOnly);
        signature.write(UpdateSignature::SignFile(served, maker.secretKey));
    }

    UpdateServiceOptions options;
    options.filesFolder = dir.filePath(QStringLiteral("served"));
    UpdateService server(options, SuiteKey());
    server.listen(QHostAddress::LocalHost, 0);
    TfrmUpdateProgram client;
    const quint16 port = server.port();
    client.setServerAddressSource([port] {
        return UpdateServerAddress{QStringLiteral("127.0.0.1"), port};
    });
    client.setRunningProgram(dir.filePath(QStringLiteral("kiosk")), {});

    const QString stored = SuiteDataPath() + QStringLiteral("program");
    const QString bare = dir.filePath(QStringLiteral("bare"));

    // The check as the kiosk runs it, and the same with the fixed 100 ms pause it makes after
    // storing a file (before it looks for it) set to 0: the transfer alone.
    const auto check = [&](int settleMs, const QByteArray &publicKey = {}) {
        client.setPublicKey(publicKey);
        UpdateTimings timings;
        timings.settleMs = settleMs;
        client.setTimings(timings);
        QFile::remove(stored);
        QString path = dir.filePath(QStringLiteral("program"));
        QElapsedTimer timer;
        timer.start();
        const int result = client.VXCheckForNewExeFile(path);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (result != kUpdateCurrent || QFileInfo(stored).size() != kFileBytes) {
            std::fprintf(stderr,
                         "the download failed: result %d, %s\n",
                         result,
                         qPrintable(boxes.lastText()));
            std::exit(1);
        }
        return ms;
    };
    QList<double> ours;
    QList<double> oursNoPause;
    QList<double> oursSigned;
    QList<double> baseline;
    for (int turn = 0; turn < 7; ++turn) {
        ours << check(100);
        oursNoPause << check(0);
        oursSigned << check(100, maker.publicKey);
        QFile::remove(bare);
        baseline << bareTransfer(served, bare);
    }
    const double mb = kFileBytes / (1024.0 * 1024.0);
    const auto rate
            = [mb](const QList<double> &times) { return mb / (percentile(times, 0.5) / 1000); };
    std::printf("20 MB program file, median of 7 (ours: the whole check, version question, the "
                "file's hash and its self-test included)\n");
    printRatio("throughput, as the kiosk runs it", rate(ours), rate(baseline), "MB/s", ">= 0.8x");
    printRatio("throughput, without the 100 ms pause",
               rate(oursNoPause),
               rate(baseline),
               "MB/s",
               ">= 0.8x");
    printRatio("throughput, signed (.sig fetched, checked)",
               rate(oursSigned),
               rate(baseline),
               "MB/s",
               ">= 0.8x");
    printRatio("signed against unsigned check",
               rate(oursSigned),
               rate(ours),
               "MB/s",
               "the hash's cost");
    return 0;
}
