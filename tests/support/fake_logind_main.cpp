// nuvo-test-logind: stands in for systemd-logind on a private bus, for trying the kiosk's
// suspend handling by hand. Starts its own bus (or uses the address given), prints the
// address, then reads "sleep" and "wake" lines from standard input.
#include "support/fake_logind.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<PrivateBus> own;
    QString address = app.arguments().value(1);
    if (address.isEmpty()) {
        own = std::make_unique<PrivateBus>();
        address = own->address();
    }
    FakeLogind logind(address);
    if (!logind.ready()) {
        std::fprintf(
                stderr, "nuvo-test-logind: cannot take logind's name on %s\n", qPrintable(address));
        return 1;
    }
    std::printf("%s\n", qPrintable(address));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        const QString line = in.readLine().trimmed();
        if (line.isNull()) {
            app.quit();
        } else if (line == QLatin1String("sleep") || line == QLatin1String("wake")) {
            logind.prepareForSleep(line == QLatin1String("sleep"));
            std::printf("%s sent; locks taken %d, held %d\n",
                        qPrintable(line),
                        logind.locksTaken(),
                        logind.locksHeld());
        } else if (line == QLatin1String("locks")) {
            std::printf("locks taken %d, held %d\n", logind.locksTaken(), logind.locksHeld());
        }
        std::fflush(stdout);
    });
    return app.exec();
}
