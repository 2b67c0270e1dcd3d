/*
 * Tests the main window's administration channel against an SQLite test database, which init
 * clears and opens for each test with clinic 12 and the Windows look. The listening port comes
 * from a FIELDCOUNTERS row whose table name ends with the clinic number, and a listener that opens
 * stores the host name under a matching row. Commands arrive over a real TCP connection or
 * straight through ReceiveVXMessage. A MessageRecorder captures message boxes, so failures are
 * checked as text.
 */
#include "support/test_databases.h"
#include "support/test_fixtures.h"

#include "booking/settings_store.h"
#include "controls/rich_text_view.h"
#include "core/event_wait.h"
#include "core/messages.h"
#include "core/translation.h"
#include "kiosk/kiosk_startup.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/main_window.h"
#include "messaging/admin_channel.h"
#include "ui/visual_styles.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QByteArray rtf(const char *body)
{
    // Minimal RTF with one font around the body, so the rich text view's plain text is just the
    // body.
    return QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard ") + body + "}";
}

} // namespace

// The administration channel as the kiosk runs it: on the clinic's port, publishing its host,
// reloading its screen texts when told, answering for its health.
class TestKioskAdmin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LanguageLoaded = false; }
    void init();
    void cleanup();

    void clinicListensOnItsOwnPort();
    void startUpReportsAPortInUse();
    void updateTextOverTheChannelReloads();
    void relayedCommand_data();
    void relayedCommand();
    void statusTellsTheKiosksHealth();

private:
    void exec(const QString &sql, const QVariantMap &parameters = {});
    QString status();

    TestDatabases m_databases{QStringLiteral("kiosk_admin")};
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<MessageRecorder> m_boxes;
};

void TestKioskAdmin::init()
{
    m_databases.clearTables(TestBackend::SQLite);
    // The recorder exists before the form, so any box shown while the form is built is recorded.
    m_boxes = std::make_unique<MessageRecorder>();
    m_form = std::make_unique<TForm1>();
    m_form->Database2->setConnectionString(m_databases.connectionString(TestBackend::SQLite));
    m_form->Database2->Open();
    SetCurrentKlinikNr(QStringLiteral("12"));
    VisualStyles::switchTo(VisualStyles::kWindows);
}

void TestKioskAdmin::cleanup()
{
    // Torn down in reverse order of init; the clinic number is cleared so it does not carry over
    // to the next test.
    m_form.reset();
    m_boxes.reset();
    SetCurrentKlinikNr(QString());
}

void TestKioskAdmin::exec(const QString &sql, const QVariantMap &parameters)
{
    m_databases.exec(TestBackend::SQLite, sql, parameters);
}

void TestKioskAdmin::clinicListensOnItsOwnPort()
{
    const quint16 port = FreePort();
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                        "VALUES ('ZENTRASERVERPORT12', 'NUVOADMINSOCKETPORT', :p)"),
         {{QStringLiteral("p"), port}});
    // Only the administration-channel step of startup is run, reading the port from the row just
    // inserted.
    KioskStartup(*m_form).AdministrationChannelStep();
    QVERIFY(m_form->adminChannel->isListening());
    QCOMPARE(m_form->adminChannel->port(), port);
    QCOMPARE(m_form->Settings->GetFieldCounterName(QStringLiteral("ZENTRASERVERNAME12")),
             QHostInfo::localHostName());
    QVERIFY(m_boxes->boxes().isEmpty());
    // Destroying the form must close the listener.
    m_form->FormDestroy();
    QVERIFY(!m_form->adminChannel->isListening());
}

void TestKioskAdmin::startUpReportsAPortInUse()
{
    QTcpServer taken;
    // Port 0 lets the system pick a free port; the kiosk is then told to use that same, taken
    // port, so its listen fails.
    QVERIFY(taken.listen(QHostAddress::Any, 0));
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                        "VALUES ('ZENTRASERVERPORT12', 'NUVOADMINSOCKETPORT', :p)"),
         {{QStringLiteral("p"), taken.serverPort()}});
    KioskStartup(*m_form).AdministrationChannelStep();
    QVERIFY(!m_form->adminChannel->isListening());
    QVERIFY(m_boxes->lastText().startsWith(
            QStringLiteral("Det gick inte starta ServerSocket!\r\r")));
    // The host is published only by a listener that opened.
    QCOMPARE(m_form->Settings->GetFieldCounterName(QStringLiteral("ZENTRASERVERNAME12")),
             QString());
}

void TestKioskAdmin::updateTextOverTheChannelReloads()
{
    exec(QStringLiteral("INSERT INTO ZENTRATEXTER (TEXTTYP, AKTIV, KLINIKNR, RICHEDITTEXT) "
                        "VALUES (2, 'T', 12, :r)"),
         {{QStringLiteral("r"), QString::fromLatin1(rtf("Gammal"))}});
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                        "VALUES ('ZENTRASERVERPORT12', 'NUVOADMINSOCKETPORT', :p)"),
         {{QStringLiteral("p"), FreePort()}});
    // The text shown as "Gammal" is loaded before the database changes, so seeing "Ny" proves a
    // reload happened.
    m_form->LoadScreenTexts();
    m_form->OpenAdminSocket();
    exec(QStringLiteral("UPDATE ZENTRATEXTER SET RICHEDITTEXT = :r"),
         {{QStringLiteral("r"), QString::fromLatin1(rtf("Ny"))}});
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_form->adminChannel->port());
    QVERIFY(client.waitForConnected(5000));
    client.write("UPDATETEXT1");
    // The command is read in the event loop, so the wait keeps processing events for up to five
    // seconds.
    QVERIFY(waitWithEventsUntil(
            [&] { return m_form->wwDBRichEdit2->toPlainText() == QLatin1String("Ny"); },
            QDeadlineTimer(5s)));
}

void TestKioskAdmin::relayedCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");
    // Only the exact upper-case command reloads; a trailing line break or lower case leaves the
    // old text shown.
    QTest::addRow("UPDATETEXT1") << "UPDATETEXT1"
                                 << "Ny";
    QTest::addRow("with a line break") << "UPDATETEXT1\n"
                                       << "Gammal";
    QTest::addRow("lower case") << "updatetext1"
                                << "Gammal";
}
void TestKioskAdmin::relayedCommand()
{
    QFETCH(QString, command);
    QFETCH(QString, shown);
    exec(QStringLiteral("INSERT INTO ZENTRATEXTER (TEXTTYP, AKTIV, KLINIKNR, RICHEDITTEXT) "
                        "VALUES (2, 'T', 12, :r)"),
         {{QStringLiteral("r"), QString::fromLatin1(rtf("Gammal"))}});
    m_form->LoadScreenTexts();
    exec(QStringLiteral("UPDATE ZENTRATEXTER SET RICHEDITTEXT = :r"),
         {{QStringLiteral("r"), QString::fromLatin1(rtf("Ny"))}});
    m_form->ReceiveVXMessage(command);
    QCOMPARE(m_form->wwDBRichEdit2->toPlainText(), shown);
}

QString TestKioskAdmin::status()
{
    QString line;
    m_form->AnswerStatus([&line](const QString &answer) { line = answer; });
    // An empty line means no answer yet; after five seconds a readable placeholder is returned, so
    // the comparisons fail with it.
    if (!waitWithEventsUntil([&] { return !line.isEmpty(); }, QDeadlineTimer(5s)))
        return QStringLiteral("(no answer)");
    return line;
}

void TestKioskAdmin::statusTellsTheKiosksHealth()
{
    const StatusPairs pairs = ParseStatusLine(status());
    QStringList keys;
    QMap<QString, QString> values;
    for (const auto &[key, value] : pairs) {
        keys << key;
        values.insert(key, value);
    }
    // The keys are compared as a list, so their order in the status line is checked too.
    QCOMPARE(keys,
             QStringList({"version",
                          "clinic",
                          "database",
                          "last_checkin",
                          "peer_role",
                          "peer_connected",
                          "printer_port",
                          "printer_open",
                          "style",
                          "speech",
                          "audio",
                          "uptime",
                          "attention"}));
    QCOMPARE(values.value(QStringLiteral("version")), ProgramVersionText());
    QCOMPARE(values.value(QStringLiteral("clinic")), QStringLiteral("12"));
    QCOMPARE(values.value(QStringLiteral("database")), QStringLiteral("reachable"));
    QCOMPARE(values.value(QStringLiteral("last_checkin")), QStringLiteral("none"));
    QCOMPARE(values.value(QStringLiteral("style")), QStringLiteral("Windows"));
    QCOMPARE(values.value(QStringLiteral("attention")), QStringLiteral("none"));
    m_form->Database2->Close();
    // Once the database is closed, the third pair (index 2, the database key) must read
    // unreachable.
    QCOMPARE(ParseStatusLine(status()).at(2).second, QStringLiteral("unreachable"));
}

QTEST_MAIN(TestKioskAdmin)
#include "test_kiosk_admin.moc"
