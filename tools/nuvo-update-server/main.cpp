#include "update_service.h"

#include "suite/suite_cipher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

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
    parser.addOptions({files, port, listen, version, invalid, fetch});
    parser.process(app);

    QTextStream err(stderr);
    QTextStream out(stdout);
    if (!parser.isSet(files)) {
        err << "nuvo-update-server: --files <folder> is needed\n";
        return 2;
    }
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    const QHostAddress address(parser.value(listen));
    if (!portOk || portNumber > 65535 || address.isNull()) {
        err << "nuvo-update-server: a wrong --port or --listen\n";
        return 2;
    }
    UpdateServiceOptions options;
    options.filesFolder = parser.value(files);
    options.version = parser.value(version);
    options.answerVersionAsInvalid = parser.isSet(invalid);
    options.fetchFirstMs = parser.value(fetch).toInt();
    UpdateService service(options, SuiteKey());
    if (!service.listen(address, quint16(portNumber))) {
        err << "nuvo-update-server: cannot listen: " << service.errorString() << '\n';
        return 1;
    }
    out << "listening on port " << service.port() << Qt::endl;
    return app.exec();
}
