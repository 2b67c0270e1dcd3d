// Stands in for the kiosk in the update tests: notes who it is and how it was started, then
// runs the start-up's update check against the server named in NUVO_STANDIN_SERVER. The version
// named in NUVO_STANDIN_FAILING ends with an error at once, as a broken build would.
#include "suite/connection_setup.h"
#include "suite/program_version.h"
#include "suite/registry.h"
#include "suite/suite_cipher.h"
#include "suite/update_program.h"
#include "suite/update_trial.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

void note(const QString &line)
{
    QFile log(qEnvironmentVariable("NUVO_STANDIN_LOG"));
    if (log.open(QIODevice::Append))
        log.write(line.toUtf8() + '\n');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString version = FileVersionText(QCoreApplication::applicationFilePath());
    note(QStringLiteral("started ") + version + QStringLiteral(" in ") + QDir::currentPath()
         + QStringLiteral(" with ")
         + QCoreApplication::arguments().mid(1).join(QStringLiteral("|")));
    InitSuitePaths({});
    CreateSuiteCipher(SuiteKey());
    BeginUpdateTrial();
    if (version == qEnvironmentVariable("NUVO_STANDIN_FAILING")) {
        note(QStringLiteral("failing ") + version);
        return 1;
    }
    const QString server = qEnvironmentVariable("NUVO_STANDIN_SERVER");
    if (server.isEmpty()) {
        EndUpdateTrial(0);
        return 0;
    }
    UpdateProgram().setServerAddressSource([server] {
        return UpdateServerAddress{server.section(QLatin1Char(':'), 0, 0),
                                   server.section(QLatin1Char(':'), 1).toInt()};
    });
    QString path;
    const int result = UpdateProgram().VXCheckForNewExeFile(path);
    note(QStringLiteral("check ") + version + QStringLiteral(" result ") + QString::number(result));
    if (result == kUpdateRestarting)
        EndProcess(1);
    EndUpdateTrial(0);
    return 0;
}
