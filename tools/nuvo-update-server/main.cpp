/*
 * Starts the update server: reads the command line into UpdateServiceOptions, checks it, caps
 * connections by the process's open-file limit, then runs an UpdateService built with SuiteKey()
 * until the event loop ends. A wrong option ends with exit code 2 before anything listens; a
 * failure to listen ends with 1.
 */
#include "update_service.h"

#include "core/suite_cipher.h"
#include "platform/processes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("nuvo-update-server"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "The suite's update server: program files for the clinics' programs and the relay of "
            "texts between them."));
    parser.addHelpOption();
    const QCommandLineOption files(QStringLiteral("files"),
                                   QStringLiteral("Folder of the program files."),
                                   QStringLiteral("folder"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port (0: any free one)."),
                                  QStringLiteral("port"),
                                  QStringLiteral("108"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on."),
                                    QStringLiteral("address"),
                                    QStringLiteral("0.0.0.0"));
    const QCommandLineOption version(QStringLiteral("server-version"),
                                     QStringLiteral("The version the server reports."),
                                     QStringLiteral("text"),
                                     QStringLiteral("4.50.0"));
    const QCommandLineOption invalid(
            QStringLiteral("old-server"),
            QStringLiteral("Answer the version request with \"Invalid input!\"."));
    const QCommandLineOption fetch(
            QStringLiteral("fetch-first"),
            QStringLiteral("Answer a file's first version request with 209, then 212 "
                           "after this many milliseconds (-1: never)."),
            QStringLiteral("ms"),
            QStringLiteral("0"));
    // The defaults come from a default-constructed UpdateServiceOptions, so the help shows the
    // service's own values; the idle default is shown in whole seconds.
    const QCommandLineOption maxConnections(
            QStringLiteral("max-connections"),
            QStringLiteral("Connections held at once (kept below the open-file limit)."),
            QStringLiteral("n"),
            QString::number(UpdateServiceOptions().maxConnections));
    const QCommandLineOption maxPerAddress(
            QStringLiteral("max-per-address"),
            QStringLiteral("Connections held at once from one address."),
            QStringLiteral("n"),
            QString::number(UpdateServiceOptions().maxPerAddress));
    const QCommandLineOption idle(QStringLiteral("idle-seconds"),
                                  QStringLiteral("A connection that says nothing this long is "
                                                 "closed (registered programs excepted)."),
                                  QStringLiteral("s"),
                                  QString::number(UpdateServiceOptions().idleMs / 1000));
    parser.addOptions(
            {files, port, listen, version, invalid, fetch, maxConnections, maxPerAddress, idle});
    parser.process(app);

    QTextStream err(stderr);
    QTextStream out(stdout);
    if (!parser.isSet(files)) {
        err << "nuvo-update-server: --files <folder> is needed\n";
        return 2;
    }
    bool portOk = false;
    // toUInt fails on a negative number or text, and the range check below rejects values too
    // large for a port. An address QHostAddress cannot parse gives a null address, which is
    // refused the same way.
    const uint portNumber = parser.value(port).toUInt(&portOk);
    const QHostAddress address(parser.value(listen));
    if (!portOk || portNumber > 65535 || address.isNull()) {
        err << "nuvo-update-server: a wrong --port or --listen\n";
        return 2;
    }
    // A value that is not a number reads as 0 and so fails the check below.
    const int connections = parser.value(maxConnections).toInt();
    const int perAddress = parser.value(maxPerAddress).toInt();
    const int idleSeconds = parser.value(idle).toInt();
    if (connections < 1 || perAddress < 1 || idleSeconds < 1) {
        err << "nuvo-update-server: --max-connections, --max-per-address and --idle-seconds must "
               "be at least 1\n";
        return 2;
    }
    UpdateServiceOptions options;
    options.filesFolder = parser.value(files);
    options.version = parser.value(version);
    options.answerVersionAsInvalid = parser.isSet(invalid);
    // Not range-checked. 0 turns the 209 answer off, and a negative value answers 209 and never
    // 212.
    options.fetchFirstMs = parser.value(fetch).toInt();
    options.maxPerAddress = perAddress;
    options.idleMs = idleSeconds * 1000;
    // Every connection is a descriptor: the cap stays below the limit, with room for the files.
    constexpr int kSpareDescriptors = 64;
    // The cap is the requested count, or the limit less 64 spare descriptors when that is lower,
    // and at least 1. A limit of 1024 with 5000 requested gives 960; a limit of 40 gives 1; a
    // negative return leaves the requested count.
    const qint64 fileLimit = platform::raiseOpenFileLimit();
    options.maxConnections
            = fileLimit < 0
                      ? connections
                      : int(std::clamp<qint64>(fileLimit - kSpareDescriptors, 1, connections));
    // Reported only when the open-file limit lowered the cap.
    if (options.maxConnections < connections)
        err << "nuvo-update-server: the open-file limit " << fileLimit << " holds "
            << options.maxConnections << " connections\n";
    UpdateService service(options, SuiteKey());
    if (!service.listen(address, quint16(portNumber))) {
        err << "nuvo-update-server: cannot listen: " << service.errorString() << '\n';
        return 1;
    }
    // port() reports the port actually bound, which matters when --port 0 lets the system choose.
    // Qt::endl flushes, so a program reading stdout sees the line at once.
    out << "listening on port " << service.port() << Qt::endl;
    return app.exec();
}
