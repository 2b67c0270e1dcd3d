// Stands in for the kiosk in the update tests: notes who it is and how it was started, then
// runs the start-up's update check against the server named in NUVO_STANDIN_SERVER, as the kiosk
// does, with the same trial, self-test and stop handling. The version named in
// NUVO_STANDIN_FAILING ends with an error once its trial began, as a build that fails at start
// would; the one in NUVO_STANDIN_DIES_AT_ONCE ends before anything (exit code 127), as a build
// whose libraries are missing does. NUVO_STANDIN_RUN_MS keeps it running after its start-up
// (until then, or until it is asked to stop); NUVO_STANDIN_TRIAL_MS shortens the trial;
// NUVO_STANDIN_PUBLIC_KEY (hexadecimal) is the maker's key, as a build given one has it.
#include "core/program_version.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "database/connection_setup.h"
#include "platform/stop_requests.h"
#include "update/program_self_test.h"
#include "update/update_program.h"
#include "update/update_trial.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

void note(const QString &line)
{
    QFile log(qEnvironmentVariable("NUVO_STANDIN_LOG"));
    if (log.open(QIODevice::Append))
        log.write(line.toUtf8() + '\n');
}

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString version = FileVersionText(QCoreApplication::applicationFilePath());
    if (ProgramSelfTest::Requested(argc, argv))
        return ProgramSelfTest::Run();
    note(QStringLiteral("started ") + version + QStringLiteral(" in ") + QDir::currentPath()
         + QStringLiteral(" with ")
         + QCoreApplication::arguments().mid(1).join(QStringLiteral("|")));
    if (version == qEnvironmentVariable("NUVO_STANDIN_DIES_AT_ONCE"))
        return 127;
    const auto stop = platform::listenForStopRequests();
    QObject::connect(
            stop.get(), &platform::StopRequests::stopRequested, &app, &QCoreApplication::quit);
    InitSuitePaths({});
    CreateSuiteCipher(SuiteKey());
    BeginUpdateTrial(environmentNumber("NUVO_STANDIN_TRIAL_MS", UpdateTrial::kTrialMs));
    if (version == qEnvironmentVariable("NUVO_STANDIN_FAILING")) {
        note(QStringLiteral("failing ") + version);
        return 1;
    }
    const QString server = qEnvironmentVariable("NUVO_STANDIN_SERVER");
    if (!server.isEmpty()) {
        const QByteArray key = qgetenv("NUVO_STANDIN_PUBLIC_KEY");
        if (!key.isEmpty())
            UpdateProgram().setPublicKey(QByteArray::fromHex(key));
        UpdateProgram().setServerAddressSource([server] {
            return UpdateServerAddress{server.section(QLatin1Char(':'), 0, 0),
                                       server.section(QLatin1Char(':'), 1).toInt()};
        });
        QString path;
        const int result = UpdateProgram().VXCheckForNewExeFile(path);
        note(QStringLiteral("check ") + version + QStringLiteral(" result ")
             + QString::number(result));
        if (result == kUpdateRestarting)
            EndProcess(1);
    }
    UpdateTrialStartupDone();
    const int runMs = environmentNumber("NUVO_STANDIN_RUN_MS", 0);
    if (runMs > 0 && !stop->requested()) {
        note(QStringLiteral("running ") + version);
        QTimer::singleShot(runMs, &app, &QCoreApplication::quit);
        app.exec();
    }
    EndUpdateTrial(0, stop->requested());
    if (runMs > 0)
        note(QStringLiteral("ended ") + version
             + (stop->requested() ? QStringLiteral(" stopped") : QString()));
    return 0;
}
