#include "kiosk/kiosk_application.h"

#include "core/kiosk_log.h"
#include "core/messages.h"
#include "database/suspend_resume.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/main_window.h"
#include "platform/power_events.h"
#include "platform/stop_requests.h"
#include "progress/progress.h"
#include "ui/data_providers_dialog.h"
#include "ui/progress_window.h"
#include "ui/widget_message_presenter.h"
#include "ui/window_connections.h"
#include "update/program_self_test.h"
#include "update/update_program.h"
#include "update/update_trial.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <functional>
#include <utility>

namespace {

// Notes in the log when the window is first painted: the moment the patient sees the kiosk. Then,
// on the next turn of the event loop, prepares what only the first patient needs; a window that
// is never drawn (no display) is prepared after a moment all the same.
class FirstPaintNote : public QObject
{
public:
    explicit FirstPaintNote(std::function<void()> afterwards)
        : m_afterwards(std::move(afterwards))
    {
        QTimer::singleShot(kLatestPreparationMs, this, [this] { prepare(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            qCInfo(lcStartup) << "window shown";
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { prepare(); });
        }
        return false;
    }

private:
    static constexpr int kLatestPreparationMs = 2000;

    void prepare()
    {
        if (m_afterwards)
            std::exchange(m_afterwards, {})();
    }

    std::function<void()> m_afterwards;
};

} // namespace

int runKiosk(int argc, char *argv[])
{
    // Before anything needs a screen: the update client's check that this build runs at all.
    if (ProgramSelfTest::Requested(argc, argv)) {
        QCoreApplication app(argc, argv);
        return ProgramSelfTest::Run();
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Zentra Nuvo"));
    app.setApplicationDisplayName(QStringLiteral("Zentra Nuvo"));
    KioskLog::install();
    qCInfo(lcStartup) << "Zentra Nuvo" << ProgramVersionText() << "starting";
    WidgetMessagePresenter::install();
    WidgetProgressHost::install();
    InstallDataProviderChooser();
    // The service manager's stop or a shutdown ends the kiosk tidily; a new version's trial then
    // goes on at its next start.
    const std::unique_ptr<platform::StopRequests> stop = platform::listenForStopRequests();
    const auto end = [&stop](int exitCode) {
        EndUpdateTrial(exitCode, stop->requested());
        return exitCode;
    };
    // The suite's hidden tools module answers the power events for as long as the kiosk runs.
    TfrmVeltrixTools tools(TfrmVeltrixTools::Options{WindowConnections, 10000, {}, {}});
    tools.listenForPowerEvents(platform::createPowerEvents());
    // Nobody from the staff stands at the kiosk: boxes close by themselves, and what only staff
    // can settle (the update server's address among it) is reported, never asked.
    SetUnattended(true);
    SetBoxSeconds(kStartupBoxSeconds);
    // The progress display program is brought up to date before its first use.
    ProgressLink::setUpdateCheck([](const QString &path) {
        QString checked = path;
        return UpdateProgram().VXCheckForNewExeFile(checked);
    });

    TForm1 form;
    QObject::connect(stop.get(), &platform::StopRequests::stopRequested, &form, [&form] {
        qCInfo(lcStartup) << "asked to stop: the kiosk ends";
        // As when the window is closed (the peer-server role is handed over); then every event
        // loop ends, a box's too. (quit() would stop at a window that refuses to close.)
        form.close();
        QCoreApplication::exit(0);
    });
    const bool started = form.StartUp();
    // A stop asked for during the start-up is seen here: the event loop would not know of it.
    if (stop->requested())
        return end(0);
    // Without its database the kiosk can serve nobody: a failure the service manager sees.
    if (form.terminateRequested)
        return end(1);
    if (started)
        UpdateTrialStartupDone();
    FirstPaintNote firstPaint([&form, started] {
        if (started)
            form.PrepareForPatients();
    });
    form.installEventFilter(&firstPaint);
    form.showFullScreen();
    // The peer network needs the settings rows; without a database it stays off.
    if (started)
        form.Timer3->start();
    return end(app.exec());
}
