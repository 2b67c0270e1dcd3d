// The fair baseline of the kiosk's start-up: a bare Widgets program that does what the kiosk
// must do before a patient can use it, the plainest way. It opens the same two connections (set
// up as the kiosk sets up its own), reads the period length, the clinic's settings in one
// statement and the screen texts in another, and shows the kiosk's screen (the same bands, keys
// and fonts) with the header and left texts read. Takes the ADO connection string and the clinic
// number; writes "settings read <n>" and, at the window's first paint, "window shown" to stderr.
#include "common/bare_screen.h"
#include "common/pg_bench.h"

#include "core/suite_cipher.h"
#include "richtext/rtf_reader.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QSqlQuery>
#include <QTextDocument>

#include <cstdio>

namespace {

// The first paint of any of the window's widgets: the bands cover the window itself.
class FirstPaintNote : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            std::fprintf(stderr, "window shown\n");
            std::fflush(stderr);
            qApp->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The sections the kiosk's start-up reads settings from: the clinic's screen settings, the
// update settings, the update server and the administration port.
int readSettings(const QSqlDatabase &db, const QString &clinic)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT TABLENAME, FIELDNAME, COUNTER FROM FIELDCOUNTERS WHERE "
                                 "TABLENAME IN (?, ?, ?, ?)"));
    query.addBindValue(QString(QStringLiteral("ZENTRATEXTSETTINGS") + clinic));
    query.addBindValue(QStringLiteral("Internet"));
    query.addBindValue(QStringLiteral("VXUPDATESERVER"));
    query.addBindValue(QString(QStringLiteral("ZENTRASERVERPORT") + clinic));
    if (!query.exec())
        return -1;
    int rows = 0;
    while (query.next())
        ++rows;
    return rows;
}

// The active screen texts, as rich text by type.
QHash<int, QString> readScreenTexts(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    QHash<int, QString> texts;
    if (!query.exec(QStringLiteral("SELECT TEXTTYP, RICHEDITTEXT FROM ZENTRATEXTER WHERE AKTIV = "
                                   "'T' AND TEXTTYP IN (1, 2, 3)")))
        return texts;
    while (query.next()) {
        QTextDocument document;
        readRtf(document, query.value(1).toString());
        texts.insert(query.value(0).toInt(), document.toHtml());
    }
    return texts;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup_bare <ADO connection string> <clinic>\n");
        return 2;
    }
    CreateSuiteCipher(SuiteKey());
    const QString connectionString = QString::fromLocal8Bit(argv[1]);
    bench::BareConnection database1(connectionString, QStringLiteral("Database1"));
    bench::BareConnection database2(connectionString, QStringLiteral("Database2"));
    QSqlQuery period(database1.database());
    if (!period.exec(QStringLiteral("SELECT PERIODLANGD FROM DBINIT")) || !period.next())
        return 1;
    const int settings = readSettings(database2.database(), QString::fromLocal8Bit(argv[2]));
    const QHash<int, QString> texts = readScreenTexts(database2.database());
    if (settings <= 0 || texts.isEmpty())
        return 1;
    std::fprintf(stderr, "settings read %d\n", settings);

    QWidget window;
    const bench::BareScreen screen = bench::buildBareScreen(&window);
    if (texts.contains(1))
        screen.header->setText(texts.value(1));
    if (texts.contains(2))
        screen.instructions->setText(texts.value(2));
    FirstPaintNote firstPaint;
    app.installEventFilter(&firstPaint);
    // Without a window manager full screen is the screen's geometry.
    window.setGeometry(window.screen()->geometry());
    window.showFullScreen();
    return app.exec();
}
