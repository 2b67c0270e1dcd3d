/*
 * Tests the settings store, which keeps integer and text settings as rows of the FIELDCOUNTERS
 * table keyed by section and key, once for each backend row that initTestCase_data adds. init
 * empties the tables and builds fresh KioskDatabases and a MessageRecorder for each case, and
 * cleanup undoes both. Failure cases rename the table away through a separate connection, so that
 * the store's reads and writes fail; they then check the recorded message boxes and that no
 * transaction is left open. Other cases cover case-insensitive keys, two kiosks starting at once,
 * the tools reader, reading whole sections in one statement, and kept values renewed under a fixed
 * clock.
 */
#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/settings_store.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/suite_error.h"
#include "database/default_query.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "support/fixed_clock.h"

#include <QMutex>
#include <QTest>
#include <QThread>

#include <barrier>

// The database-wide settings on every database the kiosk runs on (global rows: sqlite,
// postgresql, odbc), each case from empty tables.
class TestSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    // Adds one global data row per backend; every case below runs once for each row, and init
    // reads the row with QFETCH_GLOBAL.
    void initTestCase_data();
    void init();
    void cleanup();

    void missingSettingReadsMinusOneUntilWritten();
    void keysAreComparedWithoutCase_data();
    void keysAreComparedWithoutCase();
    void clinicSectionsAreSeparate();
    void textSettingKeepsOneRow();
    void readFailureIsShownAndGivesMinusOne();
    void writeFailureIsShownAndChangesNothing();
    void kiosksStartingTogether();
    void toolsReader_data();
    void toolsReader();
    void toolsReaderReportsAFailure();
    void sectionsReadInOneStatement_data();
    void sectionsReadInOneStatement();
    void sectionsReadFailureThrows();
    void keptSettingsRenewed_data();
    void keptSettingsRenewed();

private:
    void exec(const QString &sql);
    int rowCount(const QString &where = QString());
    void hideTable(bool hidden);

    // Gives access to the test databases and runs raw SQL on them, apart from the connections the
    // store uses.
    TestDatabases m_databases{QStringLiteral("settings_store")};
    TestBackend m_backend = TestBackend::SQLite;
    std::unique_ptr<KioskDatabases> m_db;
    std::unique_ptr<MessageRecorder> m_boxes;
    // Set by hideTable, so that cleanup can rename the table back even when a failed check ended
    // the case early.
    bool m_tableHidden = false;
};

void TestSettingsStore::initTestCase_data()
{
    TestDatabases::addBackendRows();
}

void TestSettingsStore::init()
{
    QFETCH_GLOBAL(TestBackend, backend);
    // A backend without a reachable database skips the case instead of failing it.
    if (!m_databases.available(backend))
        QSKIP(qPrintable(m_databases.unavailableReason()));
    m_backend = backend;
    // Tables are emptied before the connections are built, so each case sees only its own rows.
    m_databases.clearTables(backend);
    m_db = std::make_unique<KioskDatabases>(m_databases, backend);
    m_boxes = std::make_unique<MessageRecorder>();
}

void TestSettingsStore::cleanup()
{
    // A failing QCOMPARE returns before a case's own hideTable(false) runs, so the rename is
    // undone here; otherwise every later case would find no FIELDCOUNTERS table.
    if (m_tableHidden)
        hideTable(false);
    // Releases the default query that the tools-reader cases create on database1. This is done
    // before m_db is reset.
    FreeDefaultQuery();
    m_boxes.reset();
    m_db.reset();
}

void TestSettingsStore::exec(const QString &sql)
{
    m_databases.exec(m_backend, sql);
}

// Counts rows over a connection of its own, named "Counter". The where text is appended as it
// stands, so it must start with WHERE, as in rowCount("WHERE COUNTER = 0"); an empty argument
// counts the whole table.
int TestSettingsStore::rowCount(const QString &where)
{
    auto connection = m_databases.open(m_backend, QStringLiteral("Counter"));
    TVXAdoQuery query;
    query.setConnection(connection.get());
    query.setSQL(QStringLiteral("SELECT * FROM FIELDCOUNTERS ") + where);
    query.Open();
    return query.RecordCount();
}

void TestSettingsStore::hideTable(bool hidden)
{
    // Through a connection of its own: the store's connections keep no statement on it.
    exec(hidden ? QStringLiteral("ALTER TABLE FIELDCOUNTERS RENAME TO FIELDCOUNTERS_AWAY")
                : QStringLiteral("ALTER TABLE FIELDCOUNTERS_AWAY RENAME TO FIELDCOUNTERS"));
    // Recorded only after the rename has run, so cleanup renames back only a table that was
    // actually moved.
    m_tableHidden = hidden;
}

void TestSettingsStore::missingSettingReadsMinusOneUntilWritten()
{
    const QString section = QStringLiteral("ZENTRATEXTSETTINGS");
    // A key that has never been written reads as -1, and the read leaves no transaction open on
    // database2.
    QCOMPARE(m_db->settings->GetFieldCounter(section, QStringLiteral("TIMEOUT")), -1);
    QVERIFY(!m_db->database2->InTransaction());
    m_db->settings->SetFieldCounter(section, QStringLiteral("TIMEOUT"), 0);
    QVERIFY(!m_db->database2->InTransaction());
    // Writing 0 and reading 0 back shows that a stored zero is told apart from the -1 of a missing
    // row.
    QCOMPARE(m_db->settings->GetFieldCounter(section, QStringLiteral("TIMEOUT")), 0);
    m_db->settings->SetFieldCounter(section, QStringLiteral("TIMEOUT"), 15);
    QCOMPARE(m_db->settings->GetFieldCounter(section, QStringLiteral("TIMEOUT")), 15);
    // Two writes to the same section and key keep a single row: the second write updates the row
    // and adds none.
    QCOMPARE(rowCount(), 1);
    QVERIFY(m_boxes->boxes().isEmpty());
}

// Three spellings of the same section and key. Every spelling must find the row stored in upper
// case.
void TestSettingsStore::keysAreComparedWithoutCase_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addRow("as stored") << QStringLiteral("WINSOCKET") << QStringLiteral("PORT");
    QTest::addRow("lower case") << QStringLiteral("winsocket") << QStringLiteral("port");
    QTest::addRow("mixed case") << QStringLiteral("WinSocket") << QStringLiteral("Port");
}

void TestSettingsStore::keysAreComparedWithoutCase()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                        "('WINSOCKET', 'PORT', 6667)"));
    // A second section that starts with the first one's name shows that sections are matched
    // whole, apart from case, and not by prefix.
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                        "('WINSOCKETX', 'PORT', 1)"));
    QCOMPARE(m_db->settings->GetFieldCounter(section, key), 6667);
    m_db->settings->SetFieldCounter(section, key, 6700);
    QCOMPARE(m_db->settings->GetFieldCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT")),
             6700);
    // Still two rows: a write in another case updated the existing WINSOCKET row instead of adding
    // a row.
    QCOMPARE(rowCount(), 2);
}

void TestSettingsStore::clinicSectionsAreSeparate()
{
    const QString bare = QStringLiteral("ZENTRATEXTSETTINGS");
    // A trailing clinic number makes a section of its own. A value in the bare section is not
    // found under "3", and writing under "3" leaves the bare value alone.
    const QString clinic3 = bare + QStringLiteral("3");
    m_db->settings->SetFieldCounter(bare, QStringLiteral("NUVOVERSION"), 4500);
    QCOMPARE(m_db->settings->GetFieldCounter(clinic3, QStringLiteral("NUVOVERSION")), -1);
    m_db->settings->SetFieldCounter(clinic3, QStringLiteral("NUVOVERSION"), 4400);
    QCOMPARE(m_db->settings->GetFieldCounter(bare, QStringLiteral("NUVOVERSION")), 4500);
    QCOMPARE(m_db->settings->GetFieldCounter(clinic3, QStringLiteral("NUVOVERSION")), 4400);
    QCOMPARE(rowCount(), 2);
}

void TestSettingsStore::textSettingKeepsOneRow()
{
    const QString key = QStringLiteral("WINSOCKETSERVERNAME");
    // A text setting takes a key and no section; when the key is missing it reads as an empty
    // string.
    QCOMPARE(m_db->settings->GetFieldCounterName(key), QString());
    m_db->settings->SetFieldCounterName(key, QStringLiteral("KASSA2"));
    QVERIFY(!m_db->database2->InTransaction());
    QCOMPARE(m_db->settings->GetFieldCounterName(key), QStringLiteral("KASSA2"));
    // The text row is stored with COUNTER 0.
    QCOMPARE(rowCount(QStringLiteral("WHERE COUNTER = 0")), 1);
    m_db->settings->SetFieldCounterName(QStringLiteral("winsocketservername"),
                                        QStringLiteral("RECEPTION1"));
    QCOMPARE(m_db->settings->GetFieldCounterName(key), QStringLiteral("RECEPTION1"));
    // Writing the same key in lower case replaced the text in the one existing row.
    QCOMPARE(rowCount(), 1);
    m_db->settings->SetFieldCounterName(QStringLiteral("KASSA2\\NUVO_KLINIK_NAMN"),
                                        QStringLiteral("Vårdcentralen Norrby"));
    // A key containing a backslash is also matched without regard to case.
    QCOMPARE(m_db->settings->GetFieldCounterName(QStringLiteral("kassa2\\nuvo_klinik_namn")),
             QStringLiteral("Vårdcentralen Norrby"));
    QVERIFY(m_boxes->boxes().isEmpty());
}

void TestSettingsStore::readFailureIsShownAndGivesMinusOne()
{
    // With the table renamed, each read fails. The store shows one Warning box per read, captioned
    // "Information", and gives the fallback: -1 for a number, an empty string for text.
    hideTable(true);
    QCOMPARE(m_db->settings->GetFieldCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT")),
             -1);
    QCOMPARE(m_db->settings->GetFieldCounterName(QStringLiteral("WINSOCKETSERVERNAME")), QString());
    QCOMPARE(m_boxes->boxes().size(), 2);
    for (const MessageBoxRequest &box : m_boxes->boxes()) {
        QCOMPARE(box.kind, MessageKind::Warning);
        QCOMPARE(box.caption, QStringLiteral("Information"));
        QVERIFY2(box.text.startsWith(QStringLiteral("Det gick inte att hämta värdet!\r\r")),
                 qPrintable(box.text));
        // The fixed prefix plus its two carriage returns is 33 characters, so a longer text shows
        // that something, the database's message, follows it.
        QVERIFY(box.text.size() > 35); // and the database's own message
    }
    QVERIFY(!m_db->database2->InTransaction());
}

void TestSettingsStore::writeFailureIsShownAndChangesNothing()
{
    // Both kinds of write fail here. Each failure shows a box, and none leaves a row or an open
    // transaction behind.
    hideTable(true);
    m_db->settings->SetFieldCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), 1);
    m_db->settings->SetFieldCounterName(QStringLiteral("WINSOCKETSERVERNAME"),
                                        QStringLiteral("KASSA2"));
    QCOMPARE(m_boxes->boxes().size(), 2);
    QVERIFY(m_boxes->lastText().startsWith(QStringLiteral("Det gick inte att spara värdet!\r\r")));
    QCOMPARE(m_boxes->boxes().last().kind, MessageKind::Warning);
    QVERIFY(!m_db->database2->InTransaction());
    hideTable(false);
    // Once the table is back it is still empty, so the failed writes stored nothing.
    QCOMPARE(rowCount(), 0);
    // The store works again at once.
    m_db->settings->SetFieldCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), 7012);
    QCOMPARE(m_db->settings->GetFieldCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT")),
             7012);
}

namespace {

// The settings a kiosk reads and writes while it starts, in their order.
void startUpSettings(SettingsStore &store, const QString &host, int version)
{
    // Reads and writes of both number and text settings, run in the order a kiosk starts. The
    // version argument changes with each start, so the last value written can be checked
    // afterwards.
    store.GetFieldCounter(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("TIMEOUT"));
    store.SetFieldCounter(
            QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("NUVOVERSION"), version);
    store.GetFieldCounter(QStringLiteral("ZENTRABUTTONSETTINGS"), QStringLiteral("BKCOLOR6"));
    store.SetFieldCounterName(QStringLiteral("ZENTRASERVERNAME"), host);
    store.GetFieldCounterName(QStringLiteral("WINSOCKETSERVERNAME"));
    store.GetFieldCounter(QStringLiteral("WINSOCKET"), QStringLiteral("PORT"));
    store.SetFieldCounterName(QStringLiteral("WINSOCKETSERVERNAME"), host);
}

} // namespace

// Two kiosks on one database start at the same instant, ten times over, each on connections of
// its own: every write waits its turn, none fails.
void TestSettingsStore::kiosksStartingTogether()
{
    // Each kiosk thread runs this many starts. Both threads write the same version on the same
    // start.
    constexpr int kStarts = 10;
    // Both threads must arrive before each start, so the statements of the two kiosks run against
    // the database at the same time.
    std::barrier together(2);
    QMutex mutex;
    QStringList failures;
    const auto kiosk = [&](const QString &host) {
        // Each thread builds its own KioskDatabases, so the two kiosks share no connection.
        KioskDatabases db(m_databases, m_backend);
        // Collects every failure that the store reports. The mutex is needed because both threads
        // append to the same list.
        db.settings->setFailureReporter([&](const QString &what, const SuiteError &error) {
            const QMutexLocker lock(&mutex);
            failures << host + QStringLiteral(": ") + what + QLatin1Char(' ') + error.message();
        });
        for (int start = 0; start < kStarts; ++start) {
            together.arrive_and_wait();
            startUpSettings(*db.settings, host, 4500 + start);
        }
    };
    std::unique_ptr<QThread> first(QThread::create(kiosk, QStringLiteral("KASSA1")));
    std::unique_ptr<QThread> second(QThread::create(kiosk, QStringLiteral("KASSA2")));
    first->start();
    second->start();
    // Each thread gets 60 seconds; a deadlock between the kiosks fails the case here instead of
    // hanging it.
    QVERIFY(first->wait(QDeadlineTimer(60000)));
    QVERIFY(second->wait(QDeadlineTimer(60000)));

    QCOMPARE(failures, QStringList());
    QVERIFY(m_boxes->boxes().isEmpty());
    // The last start writes 4500 + 9 = 4509 from both threads, so the value is 4509 whichever
    // thread wrote last.
    QCOMPARE(m_db->settings->GetFieldCounter(QStringLiteral("ZENTRATEXTSETTINGS"),
                                             QStringLiteral("NUVOVERSION")),
             4500 + kStarts - 1);
}

void TestSettingsStore::toolsReader_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");
    // One stored row, found in its stored case and in upper case. A missing key gives -1, as does
    // a blank section or key, even one made only of a space and a tab.
    QTest::addRow("as stored") << QStringLiteral("Internet")
                               << QStringLiteral("AutoUppdateraTidbok") << 1;
    QTest::addRow("upper case") << QStringLiteral("INTERNET")
                                << QStringLiteral("AUTOUPPDATERATIDBOK") << 1;
    QTest::addRow("missing") << QStringLiteral("Internet") << QStringLiteral("Nothing") << -1;
    QTest::addRow("blank section")
            << QStringLiteral(" \t") << QStringLiteral("AutoUppdateraTidbok") << -1;
    QTest::addRow("blank key") << QStringLiteral("Internet") << QString() << -1;
}

void TestSettingsStore::toolsReader()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, expected);
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                        "('Internet', 'AutoUppdateraTidbok', 1)"));
    // The tools reader reads through the default query, which is created here on database1 and
    // freed in cleanup.
    CreateDefaultQuery(m_db->database1.get());
    QCOMPARE(VeltrixTools::GetFieldCounter(section, key), expected);
    QVERIFY(!m_db->database1->InTransaction());
    // Blank keys never reach the database: with the connection closed there is still no box.
    m_db->database1->Close();
    if (section.trimmed().isEmpty() || key.trimmed().isEmpty())
        QCOMPARE(VeltrixTools::GetFieldCounter(section, key), -1);
    QVERIFY(m_boxes->boxes().isEmpty());
}

void TestSettingsStore::toolsReaderReportsAFailure()
{
    // With the table renamed, the tools reader also gives -1. It shows a single box of kind
    // Information, unlike the store's Warning boxes.
    hideTable(true);
    CreateDefaultQuery(m_db->database1.get());
    QCOMPARE(VeltrixTools::GetFieldCounter(QStringLiteral("Internet"),
                                           QStringLiteral("AutoUppdateraTidbok")),
             -1);
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(m_boxes->boxes().first().kind, MessageKind::Information);
    QVERIFY(m_boxes->lastText().startsWith(QStringLiteral("Det gick inte att hämta värdet!\r\r")));
    QVERIFY(!m_db->database1->InTransaction());
}

// What a read of whole sections gives is what GetFieldCounter gives for each of their keys.
void TestSettingsStore::sectionsReadInOneStatement_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");
    // Sections are asked for as ZENTRATEXTSETTINGS3 and TIDBOKLATE. The bare ZENTRATEXTSETTINGS
    // row exists with 30 but was not asked for, so it must read as -1, and a key missing from an
    // asked section also gives -1.
    QTest::addRow("as stored") << "ZENTRATEXTSETTINGS3"
                               << "TIMEOUT" << 12;
    QTest::addRow("other case") << "zentratextsettings3"
                                << "timeout" << 12;
    // Stored as 'TidbokLate' but asked for in upper case, so sections are also matched without
    // regard to case here.
    QTest::addRow("second section") << "TIDBOKLATE"
                                    << "4" << 5;
    QTest::addRow("section not asked for") << "ZENTRATEXTSETTINGS"
                                           << "TIMEOUT" << -1;
    QTest::addRow("missing key") << "ZENTRATEXTSETTINGS3"
                                 << "LATEDELAYTIME" << -1;
}

void TestSettingsStore::sectionsReadInOneStatement()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, expected);
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                        "('ZENTRATEXTSETTINGS3', 'TIMEOUT', 12)"));
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                        "('ZENTRATEXTSETTINGS', 'TIMEOUT', 30)"));
    exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                        "('TidbokLate', '4', 5)"));
    // A read before the count is taken, so that the difference measured below holds only what
    // ReadSections sends.
    m_db->settings->GetFieldCounter(QStringLiteral("WARM"), QStringLiteral("UP"));
    const quint64 before = m_db->database2->StatementsSent();
    const SettingsCounters counters = m_db->settings->ReadSections(
            {QStringLiteral("ZENTRATEXTSETTINGS3"), QStringLiteral("TIDBOKLATE")});
    // Two sections are fetched with exactly one statement.
    QCOMPARE(m_db->database2->StatementsSent() - before, quint64(1));
    QCOMPARE(counters.counter(section, key), expected);
    QVERIFY(!m_db->database2->InTransaction());
}

void TestSettingsStore::sectionsReadFailureThrows()
{
    // Unlike the single reads, ReadSections throws SuiteError on failure and shows no box; it
    // still leaves no transaction open.
    hideTable(true);
    QVERIFY_THROWS_EXCEPTION(SuiteError,
                             m_db->settings->ReadSections({QStringLiteral("ZENTRATEXTSETTINGS")}));
    QVERIFY(m_boxes->boxes().isEmpty());
    QVERIFY(!m_db->database2->InTransaction());
}

// A staff change reaches the kiosk within a minute, at once after a reload, and whenever a
// fresher read is handed over; in between the kept values cost no statement.
void TestSettingsStore::keptSettingsRenewed_data()
{
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<bool>("forget");
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("expected");
    // Both values are written before the clock is fixed, and TIMEOUT is then changed from 10 to
    // 25. At 59 seconds the kept 10 is still given, and at 60 seconds it is read again, so values
    // are kept for less than a full minute.
    QTest::addRow("within the minute") << 59 << false << "ZENTRATEXTSETTINGS" << 10;
    QTest::addRow("after the minute") << 60 << false << "ZENTRATEXTSETTINGS" << 25;
    // A clock moved back by 5 seconds also counts as stale and causes a read.
    QTest::addRow("clock set back") << -5 << false << "ZENTRATEXTSETTINGS" << 25;
    QTest::addRow("reloaded") << 1 << true << "ZENTRATEXTSETTINGS" << 25;
    // A section that is not yet kept is read at once, here giving 40, and counts as the second
    // read.
    QTest::addRow("another clinic") << 1 << false << "ZENTRATEXTSETTINGS2" << 40;
}

void TestSettingsStore::keptSettingsRenewed()
{
    QFETCH(int, secondsLater);
    QFETCH(bool, forget);
    QFETCH(QString, section);
    QFETCH(int, expected);
    const QString timeout = QStringLiteral("TIMEOUT");
    m_db->settings->SetFieldCounter(QStringLiteral("ZENTRATEXTSETTINGS"), timeout, 10);
    m_db->settings->SetFieldCounter(QStringLiteral("ZENTRATEXTSETTINGS2"), timeout, 40);
    // The fixed clock is installed for this scope by ScopedClock, and advanceSecs moves it.
    FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
    ScopedClock scoped(clock);
    int reads = 0;
    // Counts each time the kept settings go to the database. The lookups below show when a read
    // happens.
    KeptSettings kept([&](const QStringList &sections) {
        ++reads;
        return m_db->settings->ReadSections(sections);
    });
    QCOMPARE(kept.counter(QStringLiteral("ZENTRATEXTSETTINGS"), timeout), 10);
    QCOMPARE(kept.counter(QStringLiteral("zentratextsettings"), QStringLiteral("Timeout")), 10);
    QCOMPARE(kept.counter(QStringLiteral("ZENTRATEXTSETTINGS"), QStringLiteral("BOXTIMEOUT")), -1);
    // The first lookup read the section. The case variant and the missing key were answered from
    // the kept values without another read, and a missing key gives -1 as the store does.
    QCOMPARE(reads, 1);
    // Changes the database behind the kept values. The new 25 is seen only when the section is
    // read again.
    m_db->settings->SetFieldCounter(QStringLiteral("ZENTRATEXTSETTINGS"), timeout, 25);
    clock.advanceSecs(secondsLater);
    if (forget)
        kept.forget();
    QCOMPARE(kept.counter(section, timeout), expected);
    // An expected 10 means the kept value was served, so there was still one read; any other
    // expected value needed a second read.
    QCOMPARE(reads, expected == 10 ? 1 : 2);

    // A fresher read handed over is kept as it stands.
    SettingsCounters handedOver;
    handedOver.add(QStringLiteral("ZENTRATEXTSETTINGS"), timeout, 33);
    // Handing over counters for a section replaces what is kept for it, so 33 is given even though
    // the database holds 25.
    kept.keep(QStringLiteral("ZENTRATEXTSETTINGS"), handedOver);
    QCOMPARE(kept.counter(QStringLiteral("ZENTRATEXTSETTINGS"), timeout), 33);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
