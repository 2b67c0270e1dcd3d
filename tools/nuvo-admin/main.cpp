// nuvo-admin: changes a kiosk's screen texts and settings, tells it to reload, asks its health.
#include "nuvo-admin/admin_tool.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nuvo-admin"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return nuvoadmin::Run(QCoreApplication::arguments(), out, err);
}
