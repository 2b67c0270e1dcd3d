/*
 * Starts nuvo-progress in one of three modes: a self-test without a screen, a one-shot query that
 * prints the running display's state, or the progress display itself. A display instance listens
 * on its window class; if listen fails, the code assumes another display is running and exits with
 * 1.
 */
#include "progress_display.h"

#include "update/program_self_test.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The update client's check that this build runs, without a screen.
    if (ProgramSelfTest::Requested(argc, argv)) {
        // QCoreApplication needs no screen, so the self-test also runs where no display is
        // available.
        QCoreApplication app(argc, argv);
        return ProgramSelfTest::Run();
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("nuvo-progress"));
    // The app keeps running when its last window closes.
    app.setQuitOnLastWindowClosed(false);
    // "--state": prints what the running display shows (for technicians and scripts).
    if (app.arguments().contains(QStringLiteral("--state"))) {
        // This waits up to 1000 ms. A missing answer is reported as no display running.
        const std::optional<QString> state = ProgressApp::Send(
                ProgressApp::kMessageWindowClass, {ProgressApp::kState, 0, {}}, 1000);
        if (!state) {
            std::fprintf(stderr, "nuvo-progress: no progress display is running\n");
            return 1;
        }
        std::printf("%s\n", qPrintable(*state));
        return 0;
    }
    const ProgressDisplay::StartOptions options = ProgressDisplay::parseArguments(app.arguments());
    ProgressDisplay display(ProgressApp::kMessageWindowClass, options);
    if (!display.listen()) {
        std::fprintf(stderr, "nuvo-progress: another progress display is running\n");
        return 1;
    }
    display.endWith(options.clientProcess);
    return app.exec();
}
