#include "kiosk/kiosk_application.h"

#include "kiosk/main_window.h"
#include "suite/widgets/widget_message_presenter.h"

#include <QApplication>

int runKiosk(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Zentra Nuvo"));
    app.setApplicationDisplayName(QStringLiteral("Zentra Nuvo"));
    WidgetMessagePresenter::install();

    TForm1 form;
    form.FormCreate();
    if (form.terminateRequested)
        return 0;
    form.showFullScreen();
    return app.exec();
}
