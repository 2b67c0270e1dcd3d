#include "progress_display.h"

#include "suite/file_version.h"

#include <QApplication>

#include <cstdio>

NUVO_EMBED_VERSION_MARK();

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("nuvo-progress"));
    app.setQuitOnLastWindowClosed(false);
    ProgressDisplay display(ProgressApp::kMessageWindowClass,
                            ProgressDisplay::parseArguments(app.arguments()));
    if (!display.listen()) {
        std::fprintf(stderr, "nuvo-progress: another progress display is running\n");
        return 1;
    }
    return app.exec();
}
