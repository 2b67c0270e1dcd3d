#include "support/test_databases.h"
#include "support/test_fixtures.h"

#include "core/messages.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "core/translation.h"
#include "database/connection_setup.h"
#include "database/data_link_file.h"
#include "database/default_query.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "demo-db/demo_database.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/main_window.h"
#include "platform/linux/ini_registry_store.h"
#include "platform/remote_session.h"
#include "update/update_program.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What the start-up on the test's site takes of its own: its reads, the check-in's warm-up, the
// version it publishes, and (the site has no update server to relay the administration program)
// the administration port it reads and the host it publishes.
constexpr qint64 kMostStartupTransactions = 15;

} // namespace

// The database steps of the start-up, run by FormCreate on an SQLite demonstration database whose
// data link file is the only one in the Data Links folder.
class TestStartupDatabase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnTheDemonstrationDatabase();
    void withoutTheSmsTable();
    void unreachableDatabaseEndsTheStartUp();
    void updateWithoutServerGoesOn();
    void remoteSessionTakesTheClinicFromTheDatabase();
    void startUpOnAServerTakesFewTransactions();

private:
    void exec(const QString &sql);
    int counter(const QString &section, const QString &key);

    TestDatabases m_databases{QStringLiteral("startup_database")};
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::IniRegistryStore> m_registry;
    std::unique_ptr<MessageRecorder> m_boxes;
    QString m_startFolder = QDir::currentPath();
    QString m_links;
};

void TestStartupDatabase::initTestCase()
{
    CreateSuiteCipher(SuiteKey());
}

void TestStartupDatabase::init()
{
    m_databases.clearTables(TestBackend::SQLite);
    {
        auto connection = m_databases.open(TestBackend::SQLite);
        demo::DemoOptions options;
        options.patients = 40;
        demo::FillDemoDatabase(*connection, options);
    }
    // Any free administration port: tests run beside each other and beside running kiosks.
    for (const char *clinic : {"", "3"})
        exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                            "('ZENTRASERVERPORT")
             + QLatin1String(clinic) + QStringLiteral("', 'NUVOADMINSOCKETPORT', 0)"));
    m_dir = std::make_unique<QTemporaryDir>();
    QDir::setCurrent(m_dir->path());
    qputenv("VX_COMMON_FILES", m_dir->filePath(QStringLiteral("common")).toUtf8());
    qputenv("VX_APPDATA", m_dir->filePath(QStringLiteral("appdata")).toUtf8());
    m_links = m_dir->filePath(QStringLiteral("common/System/Ole DB/Data Links/"));
    QDir().mkpath(m_links);
    QVERIFY(WriteDataLinkFile(m_links + QStringLiteral("demo.udl"),
                              m_databases.connectionString(TestBackend::SQLite)
                                      .mid(QStringLiteral("Provider=").size())));
    m_registry = std::make_unique<platform::IniRegistryStore>(
            m_dir->filePath(QStringLiteral("u.ini")), m_dir->filePath(QStringLiteral("m.ini")));
    SetRegistryStore(m_registry.get());
    m_boxes = std::make_unique<MessageRecorder>();
    LanguageLoaded = false;
}

void TestStartupDatabase::cleanup()
{
    m_boxes.reset();
    SetRegistryStore(nullptr);
    platform::RemoteSession::setCurrent(nullptr);
    QDir::setCurrent(m_startFolder);
}

void TestStartupDatabase::exec(const QString &sql)
{
    m_databases.exec(TestBackend::SQLite, sql);
}

int TestStartupDatabase::counter(const QString &section, const QString &key)
{
    auto connection = m_databases.open(TestBackend::SQLite, QStringLiteral("Reader"));
    TVXAdoQuery query;
    query.setConnection(connection.get());
    query.setSQL(QStringLiteral(
            "SELECT COUNTER FROM FIELDCOUNTERS WHERE TABLENAME = :t AND FIELDNAME = :f"));
    query.setParameter(QStringLiteral("t"), section);
    query.setParameter(QStringLiteral("f"), key);
    query.Open();
    return query.RecordCount() == 1 ? query.FieldByName(QStringLiteral("COUNTER")).AsInteger()
                                    : -query.RecordCount() - 1;
}

void TestStartupDatabase::startsOnTheDemonstrationDatabase()
{
    TForm1 form;
    QVERIFY(form.FormCreate());
    QVERIFY(!form.terminateRequested);
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
    QVERIFY(form.Database1->Connected());
    QVERIFY(form.Database2->Connected());
    QCOMPARE(form.tidbokPeriodLangd, 10);
    QVERIFY(form.GlobalSMSEnabled);
    QCOMPARE(counter(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("NUVOVERSION")), 4500);
    QCOMPARE(DefaultQuery()->connection(), form.Database1);
    QCOMPARE(form.Key, SuiteKey());
    // The only data link file was taken and remembered; its login came from VELTRIXUSER.
    QCOMPARE(ReadSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider")),
             m_links + QStringLiteral("demo.udl"));
    QCOMPARE(DBConnection().Username, demo::DemoLoginUser());
    QVERIFY(!form.Database2->InTransaction());
    QCOMPARE(form.ReadScreenSetting(QStringLiteral("TIMEOUT")), 10);

    // A second start publishes the version again, in the same row.
    TForm1 again;
    QVERIFY(again.FormCreate());
    QCOMPARE(counter(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("NUVOVERSION")), 4500);
}

void TestStartupDatabase::withoutTheSmsTable()
{
    exec(QStringLiteral("DROP TABLE SMSBOKNINGAR"));
    TForm1 form;
    QVERIFY(form.FormCreate());
    QVERIFY(!form.GlobalSMSEnabled);
    QVERIFY(m_boxes->boxes().isEmpty());
    exec(QStringLiteral("CREATE TABLE SMSBOKNINGAR (IDNR INTEGER, DATUM DATETIME, PERIOD INTEGER, "
                        "SENDSMS CHAR(1))"));
}

void TestStartupDatabase::unreachableDatabaseEndsTheStartUp()
{
    const QString missing = m_dir->filePath(QStringLiteral("moved-away.sqlite"));
    QVERIFY(WriteDataLinkFile(m_links + QStringLiteral("demo.udl"),
                              QStringLiteral("SQLite;Data Source=") + missing));
    TForm1 form;
    QVERIFY(!form.FormCreate());
    QVERIFY(form.terminateRequested);
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(m_boxes->boxes().first().kind, MessageKind::Information);
    QCOMPARE(m_boxes->lastText(),
             QStringLiteral("Det gick inte att ansluta till databasen ") + missing
                     + QStringLiteral(":  med användarnamnet secret\r\rThe database file \"")
                     + missing + QStringLiteral("\" does not exist."));
    QCOMPARE(form.tidbokPeriodLangd, 0);
    QVERIFY(!QFile::exists(missing));
}

// Automatic updating on, but the clinic has no update server row and nobody to ask: the
// installed program is used as it is, without a box.
void TestStartupDatabase::updateWithoutServerGoesOn()
{
    exec(QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = 1 WHERE TABLENAME = 'Internet'"));
    UpdateProgram().forgetServerVersion();
    TForm1 form;
    QVERIFY(form.FormCreate());
    QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
    QVERIFY(!form.terminateRequested);
    QCOMPARE(counter(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("NUVOVERSION")), 4500);
}

void TestStartupDatabase::remoteSessionTakesTheClinicFromTheDatabase()
{
    ClientSession session(QStringLiteral("RECEPTION1"));
    platform::RemoteSession::setCurrent(&session);
    WriteSetting(QStringLiteral("Nuvo"), QStringLiteral("CurrentKlinik"), QStringLiteral("5"));
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                        "('RECEPTION1', 'NUVO_KLINIK_NR', 3)"));
    TForm1 form;
    QVERIFY(form.FormCreate());
    QCOMPARE(CurrentKlinikNr(), QStringLiteral("3"));
    QCOMPARE(counter(QStringLiteral("ZENTRATEXTSETTINGS3"), QStringLiteral("NUVOVERSION")), 4500);

    exec(QStringLiteral("UPDATE FIELDCOUNTERS SET COUNTER = -1 WHERE TABLENAME = 'RECEPTION1'"));
    TForm1 cleared;
    QVERIFY(cleared.FormCreate());
    QCOMPARE(CurrentKlinikNr(), QString());
}

// Across the network every transaction is a round trip at least, and the server counts each
// statement outside a transaction as one: the start-up reads what it needs once, in few of them.
// The Qt driver's own set-up of each session is the same for any program and is left aside.
void TestStartupDatabase::startUpOnAServerTakesFewTransactions()
{
    if (!m_databases.available(TestBackend::PostgreSQL))
        QSKIP(qPrintable(m_databases.unavailableReason()));
    m_databases.clearTables(TestBackend::PostgreSQL);
    {
        auto connection = m_databases.open(TestBackend::PostgreSQL);
        demo::DemoOptions options;
        options.patients = 40;
        demo::FillDemoDatabase(*connection, options);
        ExecStatement(connection.get(),
                      QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                                     "VALUES ('ZENTRASERVERPORT', 'NUVOADMINSOCKETPORT', 0)"));
        // The server's own upkeep of the rows just written would count on the database too.
        ExecStatement(connection.get(), QStringLiteral("VACUUM ANALYZE"));
    }
    QVERIFY(WriteDataLinkFile(m_links + QStringLiteral("demo.udl"),
                              m_databases.connectionString(TestBackend::PostgreSQL)
                                      .mid(QStringLiteral("Provider=").size())));
    UpdateProgram().forgetServerVersion();
    const qint64 perSession = m_databases.driverTransactionsPerSession();
    const TestDatabases::ServerCounts before = m_databases.serverCounts();
    {
        TForm1 form;
        QVERIFY(form.FormCreate());
        QVERIFY2(m_boxes->boxes().isEmpty(), qPrintable(m_boxes->lastText()));
        QCOMPARE(form.tidbokPeriodLangd, 10);
    }
    const TestDatabases::ServerCounts after = m_databases.serverCounts();
    const qint64 sessions = after.sessions - before.sessions;
    const qint64 own = after.transactions - before.transactions - perSession * sessions;
    QCOMPARE(sessions, 2);
    QVERIFY2(own <= kMostStartupTransactions,
             qPrintable(QStringLiteral("%1 transactions").arg(own)));
}

QTEST_MAIN(TestStartupDatabase)
#include "test_startup_database.moc"
