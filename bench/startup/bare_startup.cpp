// The least a Widgets program that serves from the clinic's database does before it is seen:
// it opens the SQLite database named on its command line, reads one patient and shows a full
// screen window. It writes "row read" and, at the window's first paint, "window shown" to stderr.
#include <QApplication>
#include <QEvent>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QWidget>

#include <cstdio>

namespace {

class FirstPaintNote : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            std::fprintf(stderr, "window shown\n");
            std::fflush(stderr);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    if (!db.open())
        return 1;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT PATIENTNR, PERSONNR FROM KUNDER LIMIT 1"))
        || !query.next())
        return 1;
    std::fprintf(stderr, "row read\n");
    QWidget window;
    FirstPaintNote firstPaint;
    window.installEventFilter(&firstPaint);
    window.showFullScreen();
    return app.exec();
}
