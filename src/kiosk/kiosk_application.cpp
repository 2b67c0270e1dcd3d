#include "kiosk/kiosk_application.h"

#include <QApplication>
#include <QWidget>

int runKiosk(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Zentra Nuvo"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zentra Nuvo"));
    window.show();
    return app.exec();
}
