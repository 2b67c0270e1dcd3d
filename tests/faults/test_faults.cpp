/*
 * Breaks the kiosk's surroundings in the middle of a patient's action, then checks what is left in
 * the database and how the kiosk recovers. Most cases start the separate kiosk test program
 * through KioskProcess, send it text commands and read its answers. The server cases that must
 * watch the window while the database hangs run the main window in this process instead, through
 * EnvironmentHere and KioskHere, which give it the same folders, registry and fixed clock.
 * Database state is read with separate connections before and after each fault and compared, and a
 * figure line logs what the patient saw and how long recovery took. The update server cases run
 * that server as a child process, either cut off mid-transfer behind ServerCutter or flooded with
 * connections.
 */
#include "../printing/pseudo_terminal.h"
#include "booking/booking_test_support.h"
#include "controls/ds_fancy_button.h"
#include "core/clock.h"
#include "core/identity.h"
#include "core/messages.h"
#include "core/program_version.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "core/translation.h"
#include "database/connection_setup.h"
#include "database/data_link_file.h"
#include "database/vx_ado_query.h"
#include "demo-db/demo_database.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/main_window.h"
#include "messaging/admin_channel.h"
#include "messaging/peer_network.h"
#include "platform/codepages.h"
#include "platform/linux/ini_registry_store.h"
#include "platform/processes.h"
#include "printing/printer_setup_dialog.h"
#include "support/fixed_clock.h"
#include "support/memory_registry.h"
#include "support/own_server.h"
#include "support/test_fixtures.h"
#include "update/update_program.h"
#include "update/update_protocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

// The patient's action a case drives: a check-in by personal number, or a booking by code.
enum class Action { CheckIn, Booking };
// What goes wrong while that action's transaction is open: the kiosk process is killed, or the
// database server stops.
enum class Fault { KioskKilled, ServerStopped };

// The time the kiosk's fixed clock is set to, ahead of the test booking at 10:00, so the patient
// arrives on time.
const QString kReadyTime = QStringLiteral("09:30:10");
// Checks in the test patient with the full personal number, digits only.
const QString kCheckIn = QStringLiteral("checkin 194505054545");
// Books the first row of the list shown for code 1234.
const QString kBooking = QStringLiteral("book 1234 0");

// The kiosk's reply to one command, as read from its standard output.
struct Answer
{
    // Set only when the closing "done" line arrived within the time limit.
    bool done = false;
    // The message box's text, with line breaks turned into " | ".
    QString text;
    // Every other box shown during the command, plus "time card on the screen" when the card was
    // shown instead of printed.
    QStringList boxes;
};

// The kiosk in a process of its own (nuvo-fault-kiosk), which the test can kill.
class KioskProcess
{
public:
    // Kills any process still running, so a failed check leaves no kiosk behind.
    ~KioskProcess() { kill(); }

    // Each start makes a new QProcess, so the same object can be used again after kill(). Returns
    // true only when the first line, read within 30 s, is exactly "ready"; a "start-up failed"
    // line, or silence, gives false.
    bool start(const QProcessEnvironment &environment, const QString &folder)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment);
        m_process->setWorkingDirectory(folder);
        // Standard error is kept apart, so only the command protocol is read from standard output.
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // The ready time is the kiosk's one argument; its clock is fixed to that time today.
        m_process->start(QStringLiteral(NUVO_BINARY_DIR "/tests/nuvo-fault-kiosk"), {kReadyTime});
        return readLine(30000) == QLatin1String("ready");
    }
    // One command per line, since the kiosk splits its input on line feeds.
    void send(const QString &command) { m_process->write(command.toUtf8() + '\n'); }
    // Collects lines until "done". limitMs applies afresh to each line, so a whole answer may take
    // longer; a timeout leaves done false, keeping whatever arrived before it.
    Answer answer(int limitMs)
    {
        Answer answer;
        for (QString line = readLine(limitMs); !line.isNull(); line = readLine(limitMs)) {
            if (line == QLatin1String("done")) {
                answer.done = true;
                break;
            }
            // mid(7) drops "answer " and mid(4) drops "box "; any other line is ignored.
            if (line.startsWith(QLatin1String("answer ")))
                answer.text = line.mid(7);
            else if (line.startsWith(QLatin1String("box ")))
                answer.boxes.append(line.mid(4));
        }
        return answer;
    }
    void kill()
    {
        // Nothing to do before a start or after an earlier kill.
        if (!m_process)
            return;
        m_process->kill(); // SIGKILL: no clean-up of any kind
        // Waits up to 10 s for the process to end before the object is dropped.
        m_process->waitForFinished(10000);
        m_process.reset();
    }

private:
    // Waits for a whole line, giving each wait whatever is left of limitMs. For example, with
    // 30000 ms allowed and 12000 ms spent, the next wait gets 18000 ms. Returns a null string when
    // time runs out or no more data comes.
    QString readLine(int limitMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_process->canReadLine()) {
            const int left = limitMs - int(waited.elapsed());
            if (left <= 0 || !m_process->waitForReadyRead(left))
                return QString();
        }
        // Trimmed, so the line feed and any carriage return are gone before comparison.
        return QString::fromUtf8(m_process->readLine()).trimmed();
    }

    std::unique_ptr<QProcess> m_process;
};

// The kiosk started in this process, in the environment the kiosk process gets (folders,
// registry hives, working folder), at a time of day.
class EnvironmentHere
{
public:
    // Copies only the VX_ variables into this process. QT_QPA_PLATFORM and the rest of the kiosk
    // environment are left out, so this process keeps its own platform.
    EnvironmentHere(const QProcessEnvironment &environment, const QString &folder)
        : m_previousFolder(QDir::currentPath())
    {
        for (const QString &key : environment.keys()) {
            if (key.startsWith(QLatin1String("VX_")))
                qputenv(key.toUtf8(), environment.value(key).toUtf8());
        }
        // The same folder the kiosk process is started in.
        QDir::setCurrent(folder);
        m_registry = std::make_unique<platform::IniRegistryStore>(
                environment.value(QStringLiteral("VX_REGISTRY_USER")),
                environment.value(QStringLiteral("VX_REGISTRY_MACHINE")));
        // The store is removed again in the destructor, before m_registry is destroyed with it.
        SetRegistryStore(m_registry.get());
        // Cleared, together with the remembered update server version, so the form starts as a
        // fresh process would.
        LanguageLoaded = false;
        UpdateProgram().forgetServerVersion();
    }
    // Undoes the registry store and the working folder.
    ~EnvironmentHere()
    {
        SetRegistryStore(nullptr);
        QDir::setCurrent(m_previousFolder);
    }

private:
    QString m_previousFolder;
    std::unique_ptr<platform::IniRegistryStore> m_registry;
};

// Member order sets construction order: the environment and registry first, then the box recorder,
// the fixed clock and its scope, and the form last. So the form is built with all of these in
// place and destroyed before any of them.
struct KioskHere
{
    KioskHere(const QProcessEnvironment &environment, const QString &folder, const QDateTime &at)
        : here(environment, folder)
        , clock(at)
    {}
    EnvironmentHere here;
    MessageRecorder boxes;
    FixedClock clock;
    // Installed from the clock member declared just above it.
    ScopedClock scoped{clock};
    TForm1 form;
};

// Clicks the fancy key at a position when it is visible within its parent, and otherwise the plain
// key at the same position.
void tapKey(KeypadFlow &keypad, size_t position)
{
    QWidget *fancy = keypad.fancyKeys()[position];
    QWidget *plain = keypad.plainKeys()[position];
    QWidget *key = fancy->isVisibleTo(fancy->parentWidget()) ? fancy : plain;
    QTest::mouseClick(key, Qt::LeftButton, {}, key->rect().center());
}

// Maps each digit to a keypad position: 1 to 9 go to 0 to 8, and 0 goes to 10. For example,
// "4505054545" taps 3, 4, 10, 4, 10, 4, 3, 4, 3, 4. Ok is not tapped here.
void keyDigits(KeypadFlow &keypad, const QString &digits)
{
    for (const QChar digit : digits)
        tapKey(keypad, digit == QLatin1Char('0') ? 10 : size_t(digit.digitValue() - 1));
}

// Positions in the keypad's key lists, as used with tapKey.
constexpr size_t kOkKey = 11;
constexpr size_t kUndoKey = 9;

// A key pressed while the kiosk waits: when the entry was first painted after it, and what it
// showed then, grabbed as the patient sees it.
class KeyDrawn : public QObject
{
public:
    // Watches the paint events of the entry display's viewport.
    explicit KeyDrawn(TForm1 &form)
        : m_form(form)
    {
        form.entryDisplay->viewport()->installEventFilter(this);
    }
    // Starts the timer, then taps. Paints before the first press are ignored because the timer is
    // not yet valid.
    void press(size_t position)
    {
        m_pressed.start();
        tapKey(*m_form.keypad, position);
    }
    bool drawn() const { return m_drawnMs >= 0; }
    double drawnMs() const { return m_drawnMs; }
    const QImage &picture() const { return m_picture; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the first paint after the press counts; m_drawnMs stays fixed from then on.
        if (event->type() == QEvent::Paint && m_pressed.isValid() && m_drawnMs < 0) {
            m_drawnMs = m_pressed.nsecsElapsed() / 1e6;
            // The picture is grabbed from the event loop after this paint event, not from inside
            // it.
            QTimer::singleShot(
                    0, this, [this] { m_picture = m_form.entryDisplay->grab().toImage(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1 &m_form;
    QElapsedTimer m_pressed;
    // Below zero until the first paint after a press.
    double m_drawnMs = -1;
    QImage m_picture;
};

// "STATUS?" asked on the kiosk's administration port: the line it answered, and after how long.
QString askStatus(quint16 port, qint64 *answeredMs)
{
    // Times only from the question to the answer line, not the connection. Returns an empty string
    // when no connection is made within 5 s or no line arrives within 30 s; *answeredMs is then
    // left unchanged.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(5000))
        return QString();
    QElapsedTimer asked;
    asked.start();
    client.write(kStatusCommand);
    if (!QTest::qWaitFor([&] { return client.canReadLine(); }, 30000))
        return QString();
    *answeredMs = asked.elapsed();
    // The answer is decoded from the kiosk's ANSI code page and trimmed.
    return platform::fromAnsi(client.readLine()).trimmed();
}

// The value of the first field called key in a STATUS? line, or an empty string when there is
// none.
QString statusValue(const QString &line, const QString &key)
{
    for (const auto &[name, value] : ParseStatusLine(line)) {
        if (name == key)
            return value;
    }
    return QString();
}

} // namespace

// Lets the two enums serve as columns of test data.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Fault)

// The kiosk, its database server, its printers and its update server failing in the middle of
// a patient's action: nothing is left half-written, and the next patient is served once the
// part is back.
class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void databaseGoesAwayMidAction_data();
    void databaseGoesAwayMidAction();
    void serverStopsDuringACheckIn_data();
    void serverStopsDuringACheckIn();
    void statusWhileTheServerIsStopped();
    void receiptPrinterPulledMidCard();
    void printerQueueStopped();
    void updateServerKilledMidFile();
    void updateServerUnderAFlood();

private:
    void fillDatabase(TestBackend backend);
    QProcessEnvironment kioskEnvironment(TestBackend backend, const QString &receiptPrinter);
    // What the action may change: the arrival mark, or the proposals' days and the proposals.
    QString state(TestBackend backend, Action action);
    QStringList proposals(TestBackend backend, const QString &code);
    QString bookedDays(TestBackend backend, int book);
    // Another patient books code 5678's first time: saved, and the card printed.
    bool nextPatientBooksAndIsSentToThePrinter(KioskProcess &kiosk);
    // Polls statementOnHold for up to 20 s; false when no waiting statement is seen.
    bool waitForStatementOnHold();
    bool statementOnHold();
    // The kiosk's peer server is the test's: what the kiosk tells the staff arrives there.
    void staffListensOn(quint16 port);
    // Prints a result line with the fixed prefix "fault figure:" so the figures can be found in
    // the test output.
    void figure(const QString &text) { qInfo().noquote() << "fault figure:" << text; }

    // Set only when NUVO_TEST_PG is set; every PostgreSQL case skips without it.
    std::unique_ptr<OwnServer> m_server;
    std::unique_ptr<TestDatabases> m_databases;
    // Holds the kiosk's folders, data link file and registry files for all cases.
    QTemporaryDir m_folder;
    // Taken once, so every case uses the same day even if the run passes midnight.
    const QDate m_today = QDate::currentDate();
};

void TestFaults::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*=false"));
    // Created once, for all cases.
    CreateSuiteCipher(SuiteKey());
    // A server of our own: stopping it must not disturb the tests that share the other one.
    if (!qEnvironmentVariableIsEmpty("NUVO_TEST_PG")) {
        m_server = std::make_unique<OwnServer>();
        QVERIFY2(m_server->running(), "the test's own PostgreSQL server did not start");
        // Rewritten before m_databases is created, with the ODBC variant dropped, so the databases
        // of this run follow the test's own server.
        qputenv("NUVO_TEST_PG", m_server->conninfo().toUtf8());
        qunsetenv("NUVO_TEST_PG_ODBC");
    }
    m_databases = std::make_unique<TestDatabases>(QStringLiteral("faults"));
}

void TestFaults::cleanupTestCase()
{
    // The connections go before the server they use.
    m_databases.reset();
    m_server.reset();
}

// The demonstration clinic, and Greta with a booking at 10:00 who is on time at 09:30.
void TestFaults::fillDatabase(TestBackend backend)
{
    const TestBackend pg = backend;
    // Starts from empty tables so each case begins alike.
    m_databases->clearTables(pg);
    {
        // This connection closes at the end of the block, before the statements below run.
        auto connection = m_databases->open(pg);
        demo::DemoOptions options;
        options.patients = 40;
        demo::FillDemoDatabase(*connection, options);
    }
    // Each setting is deleted before it is inserted, so repeated fills leave one row per setting.
    // The last row is the test patient's booking in book 99 today, with TYP '1'; an arrival is
    // expected to change TYP to '2'.
    const QList<QPair<QString, QVariantMap>> statements = {
            {QStringLiteral("DELETE FROM FIELDCOUNTERS WHERE TABLENAME IN ('ZENTRASERVERPORT', "
                            "'TIDBOKLATE') OR FIELDNAME = 'ANKOMSTDELAYTIME'"),
             {}},
            {QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                            "('ZENTRASERVERPORT', 'NUVOADMINSOCKETPORT', 0)"),
             {}},
            {QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                            "('ZENTRATEXTSETTINGS', 'ANKOMSTDELAYTIME', 30)"),
             {}},
            {QStringLiteral("INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (99, "
                            "'Dr Test', 'F')"),
             {}},
            {QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES "
                            "(9999, '19450505-4545', 'Greta', 'Garbo')"),
             {}},
            {QStringLiteral("INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, "
                            "TYP) VALUES (99, :d, 60, 3, 1, 9999, '1')"),
             {{QStringLiteral("d"), QDateTime(m_today, QTime(0, 0))}}},
    };
    for (const auto &statement : statements)
        m_databases->exec(pg, statement.first, statement.second);
}

// Writes the data link file the kiosk finds its database through, and returns the environment a
// kiosk process gets.
QProcessEnvironment TestFaults::kioskEnvironment(TestBackend backend, const QString &receiptPrinter)
{
    const QString links = m_folder.filePath(QStringLiteral("common/System/Ole DB/Data Links/"));
    // Cleared first, so only this case's link file is there.
    QDir(links).removeRecursively();
    QDir().mkpath(links);
    const QString connection = m_databases->connectionString(backend);
    // Stored without the leading "Provider=": mid drops its nine characters whatever follows.
    WriteDataLinkFile(links + QStringLiteral("orla.udl"),
                      connection.mid(QStringLiteral("Provider=").size()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Offscreen, so the kiosk needs no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VX_COMMON_FILES"),
                       m_folder.filePath(QStringLiteral("common")));
    environment.insert(QStringLiteral("VX_APPDATA"), m_folder.filePath(QStringLiteral("appdata")));
    environment.insert(QStringLiteral("VX_REGISTRY_USER"),
                       m_folder.filePath(QStringLiteral("user.ini")));
    environment.insert(QStringLiteral("VX_REGISTRY_MACHINE"),
                       m_folder.filePath(QStringLiteral("machine.ini")));
    // The receipt printer's serial device; an empty string in the cases that pass none.
    environment.insert(QStringLiteral("VX_COMPORT_1"), receiptPrinter);
    return environment;
}

// Each proposal reads as "ISO date period:count"; for example, a row with PERIOD 60 and NRPERIODS
// 3 reads "<date> 60:3". Rows are sorted by day and period, and the list is empty once the code's
// proposals are gone.
QStringList TestFaults::proposals(TestBackend backend, const QString &code)
{
    // A connection opened for this read alone, apart from the kiosk's.
    auto connection = m_databases->open(backend, QStringLiteral("Reader"));
    TVXAdoQuery query;
    query.setConnection(connection.get());
    query.setSQL(QStringLiteral("SELECT DATUM, PERIOD, NRPERIODS FROM PRELBOKNINGAR WHERE "
                                "USERCODE = :code ORDER BY DATUM, PERIOD"));
    query.setParameter(QStringLiteral("code"), code);
    query.Open();
    QStringList found;
    for (query.First(); !query.Eof(); query.Next())
        found.append(QStringLiteral("%1 %2:%3")
                             .arg(query.FieldByName(QStringLiteral("DATUM"))
                                          .AsDateTime()
                                          .date()
                                          .toString(Qt::ISODate))
                             .arg(query.FieldByName(QStringLiteral("PERIOD")).AsInteger())
                             .arg(query.FieldByName(QStringLiteral("NRPERIODS")).AsInteger()));
    return found;
}

// The book's rows on the next days, where the demonstration's proposals lie, each day marked
// when its rows do not tile it.
QString TestFaults::bookedDays(TestBackend backend, int book)
{
    QStringList text;
    // Days one to four after today; today itself is not read.
    for (int days = 1; days <= 4; ++days) {
        const QDate day = m_today.addDays(days);
        const QList<DayRow> rows = ReadDay(*m_databases, backend, QStringLiteral("TB"), book, day);
        const QString fault = TilingFault(rows);
        // One line per day, "<date>: <rows>", with " DOES NOT TILE: <fault>" added when the rows
        // leave gaps or overlaps.
        text.append(day.toString(Qt::ISODate) + QStringLiteral(": ") + DayText(rows)
                    + (fault.isEmpty() ? QString()
                                       : QString(QStringLiteral(" DOES NOT TILE: ") + fault)));
    }
    return text.join(QLatin1Char('\n'));
}

QString TestFaults::state(TestBackend backend, Action action)
{
    // For a check-in, the booking row's TYP: "TYP 1" as filled, "TYP 2" after an arrival. For a
    // booking, code 1234's proposals and the next days of book 1.
    if (action == Action::CheckIn) {
        auto connection = m_databases->open(backend, QStringLiteral("Reader"));
        TVXAdoQuery query;
        query.setConnection(connection.get());
        query.setSQL(QStringLiteral("SELECT TYP FROM TB WHERE IDNR = 99 AND PERIOD = 60"));
        query.Open();
        return QStringLiteral("TYP ")
               + query.FieldByName(QStringLiteral("TYP")).AsString().trimmed();
    }
    // With no proposals left, the text is "proposals " followed at once by the line feed.
    return QStringLiteral("proposals ")
           + proposals(backend, QStringLiteral("1234")).join(QLatin1Char(',')) + QLatin1Char('\n')
           + bookedDays(backend, 1);
}

// Whether a statement of the kiosk waits for the row the test holds.
bool TestFaults::statementOnHold()
{
    // A fresh connection for each poll. It counts the sessions of this database waiting on a lock,
    // which is where the kiosk's statement sits while the test holds the row.
    auto watcher = m_databases->open(TestBackend::PostgreSQL, QStringLiteral("Watcher"));
    TVXAdoQuery query;
    query.setConnection(watcher.get());
    query.setSQL(QStringLiteral("SELECT COUNT(*) AS N FROM pg_stat_activity WHERE "
                                "wait_event_type = 'Lock' AND datname = current_database()"));
    query.Open();
    // Above zero means some statement is waiting.
    return query.FieldByName(QStringLiteral("N")).AsInteger() > 0;
}

// Waits until a statement of the kiosk waits for the row the test holds.
bool TestFaults::waitForStatementOnHold()
{
    return QTest::qWaitFor([this] { return statementOnHold(); }, 20000);
}

void TestFaults::staffListensOn(quint16 port)
{
    const QList<std::pair<QString, QVariantMap>> statements = {
            {QStringLiteral("DELETE FROM FIELDCOUNTERS WHERE TABLENAME IN ('WINSOCKETSERVERNAME', "
                            "'WINSOCKET')"),
             {}},
            {QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                            "('WINSOCKETSERVERNAME', '127.0.0.1', 0)"),
             {}},
            {QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                            "('WINSOCKET', 'PORT', :p)"),
             {{QStringLiteral("p"), port}}},
    };
    // Written on PostgreSQL only, the one backend of the case that calls this.
    for (const auto &statement : statements)
        m_databases->exec(TestBackend::PostgreSQL, statement.first, statement.second);
}

void TestFaults::databaseGoesAwayMidAction_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<Fault>("fault");
    // Every action with every fault, four rows in all.
    QTest::addRow("check-in, kiosk killed") << Action::CheckIn << Fault::KioskKilled;
    QTest::addRow("check-in, server stopped") << Action::CheckIn << Fault::ServerStopped;
    QTest::addRow("booking, kiosk killed") << Action::Booking << Fault::KioskKilled;
    QTest::addRow("booking, server stopped") << Action::Booking << Fault::ServerStopped;
}

// The test holds the row the kiosk's write needs (the booking row for an arrival, the code's
// proposals for a booking, whose free stretch the kiosk has already carved by then), so that
// the kiosk's transaction is open when the kiosk is killed or the server stops.
void TestFaults::databaseGoesAwayMidAction()
{
    QFETCH(Action, action);
    QFETCH(Fault, fault);
    // Without the test's own server, there is no server the test may stop.
    if (!m_server)
        QSKIP("NUVO_TEST_PG is not set: no database server for this case (scripts/test.sh starts "
              "one)");
    const TestBackend pg = TestBackend::PostgreSQL;
    fillDatabase(pg);
    PseudoTerminal printer;
    QVERIFY(printer.isValid());
    const QProcessEnvironment environment = kioskEnvironment(pg, printer.slaveDevice());
    const QString command = action == Action::CheckIn ? kCheckIn : kBooking;
    // Read before the kiosk starts, to compare with once the fault is over.
    const QString before = state(pg, action);

    KioskProcess kiosk;
    QVERIFY(kiosk.start(environment, m_folder.path()));
    // Started once the lock or the server is back, and read when the next patient has been
    // answered.
    QElapsedTimer sincePartBack;
    {
        // Opened inside this block, so the holding connection is gone before the state is read
        // again.
        auto holder = m_databases->open(TestBackend::PostgreSQL, QStringLiteral("Holder"));
        // In an open transaction, SELECT ... FOR UPDATE keeps the row locked until the transaction
        // ends, so the kiosk's write waits on it.
        holder->BeginTrans();
        ExecStatement(holder.get(),
                      action == Action::CheckIn
                              ? QStringLiteral("SELECT TYP FROM TB WHERE IDNR = 99 AND PERIOD = "
                                               "60 FOR UPDATE")
                              : QStringLiteral("SELECT USERCODE FROM PRELBOKNINGAR WHERE USERCODE "
                                               "= '1234' FOR UPDATE"));
        kiosk.send(command);
        // Only now is the kiosk's transaction known to be open and blocked.
        QVERIFY2(waitForStatementOnHold(), "the kiosk's statement never waited for the held row");
        if (fault == Fault::KioskKilled) {
            kiosk.kill();
            // The row is released only after the kill, so the kiosk never got past its wait.
            holder->RollbackQuietly();
            sincePartBack.start();
        } else {
            m_server->stop();
            // The kiosk still runs and must answer the patient within 30 s, although its database
            // is gone.
            const Answer told = kiosk.answer(30000);
            QVERIFY2(told.done, "the kiosk did not answer the patient");
            const QString expected
                    = action == Action::CheckIn
                              ? QStringLiteral("Hejsan! | Det gick inte att slutföra "
                                               "incheckningen, kontakta receptionen.")
                              : QStringLiteral("Bokningen kunde inte sparas. | Du måste kontakta "
                                               "receptionen.");
            // startsWith, because more text may follow the expected lines.
            QVERIFY2(told.text.startsWith(expected), qPrintable(told.text));
            figure(QStringLiteral("%1: the patient was told \"%2\"%3")
                           .arg(QString::fromLatin1(QTest::currentDataTag()),
                                told.text,
                                told.boxes.isEmpty()
                                        ? QString()
                                        : QString(QStringLiteral(" and shown \"")
                                                  + told.boxes.join(QStringLiteral("\", \""))
                                                  + QLatin1Char('"'))));
            // Started again inside the block, so the server is back before the state is read and
            // before the next patient.
            m_server->start();
            sincePartBack.start();
        }
    }
    const QString after = state(pg, action);
    // Neither a kill nor a stop may leave any part of the action written.
    QCOMPARE(after, before);
    figure(QStringLiteral("%1: in the database afterwards, as before: %2")
                   .arg(QString::fromLatin1(QTest::currentDataTag()),
                        after.split(QLatin1Char('\n')).join(QStringLiteral("; "))));

    // The next patient: a kiosk started again after the kill, the same one after the stop.
    if (fault == Fault::KioskKilled)
        QVERIFY(kiosk.start(environment, m_folder.path()));
    kiosk.send(command);
    // Timed from the moment the part came back; after a kill this includes the start of the new
    // kiosk.
    const Answer served = kiosk.answer(30000);
    const qint64 servedAfter = sincePartBack.elapsed();
    QVERIFY2(served.done, "the kiosk did not answer the next patient");
    if (action == Action::CheckIn) {
        QVERIFY2(served.text.startsWith(
                         QStringLiteral("Hejsan Greta! | Du har tid hos Dr Test kl 10:00.")),
                 qPrintable(served.text));
        // The arrival is now written: TYP went from 1 to 2.
        QCOMPARE(state(pg, action), QStringLiteral("TYP 2"));
    } else {
        QVERIFY2(served.text.startsWith(QStringLiteral("Bokningen är sparad. | Ta din tidlapp")),
                 qPrintable(served.text + served.boxes.join(QLatin1Char(';'))));
        const QString booked = state(pg, action);
        // The booking used up all of code 1234's proposals.
        QVERIFY2(booked.startsWith(QStringLiteral("proposals \n")), qPrintable(booked));
        QVERIFY2(!booked.contains(QStringLiteral("DOES NOT TILE")), qPrintable(booked));
        // The book's days differ from before, so the booking was written.
        QVERIFY2(booked != before, qPrintable(booked));
        // The card's closing bytes reach the printer within 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(printer.received().contains("\x1b\x64\x03"), 5000);
    }
    figure(QStringLiteral("%1: the next patient was served %2 ms after the %3")
                   .arg(QString::fromLatin1(QTest::currentDataTag()))
                   .arg(servedAfter)
                   .arg(fault == Fault::KioskKilled ? QStringLiteral("kill (a new kiosk started)")
                                                    : QStringLiteral("server was back")));
}

void TestFaults::serverStopsDuringACheckIn_data()
{
    // Whether the server stops before Ok, or only once the arrival's statement waits on a held
    // row.
    QTest::addColumn<bool>("atTheArrival");
    QTest::addRow("stopped before Ok") << false;
    QTest::addRow("stopped while the arrival waits for its row") << true;
}

// Every process of the server stops (a stuck machine, a cut-off network) while a patient checks
// in: the window draws a key pressed meanwhile, the patient is sent to reception once the
// kiosk's deadline has passed, STATUS? says the database does not answer, nothing of the arrival
// is written, and once the server runs again the next patient is served and the staff told once.
void TestFaults::serverStopsDuringACheckIn()
{
    QFETCH(bool, atTheArrival);
    if (!m_server)
        QSKIP("NUVO_TEST_PG is not set: no database server for this case (scripts/test.sh starts "
              "one)");
    const TestBackend pg = TestBackend::PostgreSQL;
    fillDatabase(pg);
    // Acts as the staff's peer server; the kiosk connects to it after staffListensOn.
    QTcpServer staff;
    QVERIFY(staff.listen(QHostAddress::LocalHost));
    staffListensOn(staff.serverPort());
    // Runs the kiosk in this process, so the test can watch its window and keypad while the
    // database hangs.
    KioskHere kiosk(
            kioskEnvironment(pg, QString()), m_folder.path(), QDateTime(m_today, QTime(9, 30, 10)));
    TForm1 &form = kiosk.form;
    QVERIFY(form.FormCreate());
    form.show();
    form.peerNetwork->ConnectWinSocket();
    // The kiosk's connection to the staff side is accepted before the check-in begins.
    QTRY_VERIFY_WITH_TIMEOUT(staff.hasPendingConnections(), 5000);
    QTcpSocket *atReception = staff.nextPendingConnection();

    // Ten digits leave room for one more in the entry.
    const QString greta = QStringLiteral("4505054545");
    // Ok is not tapped yet, because the fault is set up first.
    keyDigits(*form.keypad, greta);
    // The entry as drawn with ten digits, so that a later picture can be told apart from it.
    const QImage entryBefore = form.entryDisplay->grab().toImage();
    std::unique_ptr<SqlConnection> holder;
    // In the second row, a lock the test holds makes the arrival's statement wait before the
    // server is paused.
    if (atTheArrival) {
        holder = m_databases->open(pg, QStringLiteral("Holder"));
        holder->BeginTrans();
        ExecStatement(
                holder.get(),
                QStringLiteral("SELECT TYP FROM TB WHERE IDNR = 99 AND PERIOD = 60 FOR UPDATE"));
    }
    bool stopped = false;
    // A failed check must not leave the server stopped for the tests after it.
    const auto runAgain = qScopeGuard([&] {
        // std::exchange clears the flag, so the server is resumed at most once, and not at all if
        // the case already resumed it.
        if (std::exchange(stopped, false))
            m_server->resume();
    });
    // The caret's blinking is not what the pictures compare.
    form.entryDisplay->setCursorWidth(0);
    KeyDrawn key(form);
    // Pauses the server and, one second later, presses digit 1 (position 0) while the kiosk is
    // still handling Ok.
    const auto stopAndPressAKey = [&] {
        m_server->pause();
        stopped = true;
        // The press comes from the event loop, so it is only handled if the kiosk keeps processing
        // events while it waits.
        QTimer::singleShot(1000, this, [&key] { key.press(0); });
    };
    QTimer watch;
    if (atTheArrival) {
        // The server stops once the kiosk's arrival waits for the held row.
        connect(&watch, &QTimer::timeout, this, [&] {
            // Polled every 20 ms while Ok is being handled; it pauses the server once, as soon as
            // the arrival waits on the held row.
            if (!stopped && statementOnHold()) {
                watch.stop();
                stopAndPressAKey();
            }
        });
        watch.start(20);
    } else {
        // Paused before Ok, so the check-in meets a server that does not answer from its very
        // first statement.
        stopAndPressAKey();
    }
    QElapsedTimer ok;
    ok.start();
    // Returns only once the kiosk has answered, so answeredMs includes its whole wait for the
    // database.
    tapKey(*form.keypad, kOkKey);
    const qint64 answeredMs = ok.elapsed();
    watch.stop();
    // In either row, the server must have been paused by the time Ok returned.
    QVERIFY(stopped);
    const QString told = form.messageBox->toPlainText();
    QVERIFY2(told.startsWith(QStringLiteral("Hejsan!\nDet gick inte att slutföra incheckningen, "
                                            "kontakta receptionen.")),
             qPrintable(told));
    QVERIFY(form.messageBox->isVisibleTo(&form));
    // The key pressed while the patient's answer was on its way was drawn before the answer.
    QVERIFY2(key.drawn(), "the entry was not painted while the kiosk waited for the database");
    // The key pressed meanwhile went into the entry: the ten digits followed by 1.
    QCOMPARE(form.entryDisplay->toPlainText(), greta + QLatin1Char('1'));
    QVERIFY(!key.picture().isNull());
    // The drawn picture differs from the ten-digit one and matches what the entry shows now.
    QVERIFY(key.picture() != entryBefore);
    QCOMPARE(key.picture(), form.entryDisplay->grab().toImage());
    qint64 statusMs = 0;
    // Asked while the server is still paused.
    const QString status = askStatus(form.adminChannel->port(), &statusMs);
    QCOMPARE(statusValue(status, QStringLiteral("database")), QStringLiteral("not-answering"));
    QVERIFY2(statusValue(status, QStringLiteral("attention"))
                     .contains(QStringLiteral("database-not-answering")),
             qPrintable(status));
    figure(QStringLiteral("%1: a key was drawn %2 ms after it was pressed; \"Ok\" was answered "
                          "after %3 ms; STATUS? after %4 ms")
                   .arg(QString::fromLatin1(QTest::currentDataTag()))
                   .arg(key.drawnMs(), 0, 'f', 1)
                   .arg(answeredMs)
                   .arg(statusMs));

    // Resumed here with the flag cleared, so the scope guard does nothing.
    m_server->resume();
    stopped = false;
    QElapsedTimer sinceResumed;
    sinceResumed.start();
    // Dropping the holder releases its lock, if it had one, before the state is read.
    holder.reset();
    // Nothing of the failed arrival was written: TYP is still 1.
    QCOMPARE(state(pg, Action::CheckIn), QStringLiteral("TYP 1"));
    // The kiosk must notice by itself, within 20 s, that the database answers again.
    QTRY_COMPARE_WITH_TIMEOUT(statusValue(askStatus(form.adminChannel->port(), &statusMs),
                                          QStringLiteral("database")),
                              QStringLiteral("reachable"),
                              20000);
    // Undo, then the ten digits and Ok once more, as the next patient.
    tapKey(*form.keypad, kUndoKey);
    keyDigits(*form.keypad, greta);
    tapKey(*form.keypad, kOkKey);
    const qint64 servedMs = sinceResumed.elapsed();
    QVERIFY2(form.messageBox->toPlainText().startsWith(
                     QStringLiteral("Hejsan Greta!\nDu har tid hos Dr Test kl 10:00.")),
             qPrintable(form.messageBox->toPlainText()));
    QCOMPARE(state(pg, Action::CheckIn), QStringLiteral("TYP 2"));
    // The arrival and update messages the staff side should get, each exactly once, encoded as the
    // kiosk sends them.
    const QByteArray arrival
            = platform::toAnsi(QStringLiteral("¤PATIENTIVANTRUM:9999:PATIENTIVANTRUM¤"));
    const QByteArray update = platform::toAnsi(
            QString(QStringLiteral("UPDATE:") + m_today.toString(QStringLiteral("yyyy-MM-dd"))
                    + QStringLiteral(",99")));
    QByteArray received;
    // Reads until the update message has arrived, within 5 s.
    QVERIFY(QTest::qWaitFor([&] { return (received += atReception->readAll()).contains(update); },
                            5000));
    // A further 200 ms, so that a duplicate sent late would also be counted.
    QTest::qWait(200);
    received += atReception->readAll();
    QCOMPARE(received.count(arrival), 1);
    QCOMPARE(received.count(update), 1);
    // No message box appeared at any point in the case.
    QVERIFY2(kiosk.boxes.boxes().isEmpty(), qPrintable(kiosk.boxes.lastText()));
    // Once the server answers, attention names no database problem.
    QVERIFY(!statusValue(askStatus(form.adminChannel->port(), &statusMs),
                         QStringLiteral("attention"))
                     .contains(QStringLiteral("database")));
    figure(QStringLiteral("%1: the next patient was served %2 ms after the server ran again")
                   .arg(QString::fromLatin1(QTest::currentDataTag()))
                   .arg(servedMs));
}

// STATUS? while the kiosk is idle and the server stopped: answered within its own short
// deadline with database=not-answering, and a key pressed meanwhile is drawn before the answer.
void TestFaults::statusWhileTheServerIsStopped()
{
    if (!m_server)
        QSKIP("NUVO_TEST_PG is not set: no database server for this case (scripts/test.sh starts "
              "one)");
    const TestBackend pg = TestBackend::PostgreSQL;
    fillDatabase(pg);
    KioskHere kiosk(
            kioskEnvironment(pg, QString()), m_folder.path(), QDateTime(m_today, QTime(9, 30, 10)));
    TForm1 &form = kiosk.form;
    QVERIFY(form.FormCreate());
    form.show();
    qint64 statusMs = 0;
    // A baseline: with the server running, STATUS? says reachable.
    QCOMPARE(statusValue(askStatus(form.adminChannel->port(), &statusMs),
                         QStringLiteral("database")),
             QStringLiteral("reachable"));

    m_server->pause();
    // Resumes the server if a check below fails; it is dismissed at the end, where the resume is
    // explicit.
    auto runAgain = qScopeGuard([this] { m_server->resume(); });
    KeyDrawn key(form);
    double drawnBeforeAnswerMs = -1;
    // A key is pressed 100 ms into the STATUS? wait.
    QTimer::singleShot(100, this, [&] { key.press(0); });
    QTimer check;
    // Every 5 ms, records the draw time if the key was drawn while askStatus is still waiting; a
    // draw after the answer is not recorded.
    connect(&check, &QTimer::timeout, this, [&] {
        if (key.drawn() && drawnBeforeAnswerMs < 0)
            drawnBeforeAnswerMs = key.drawnMs();
    });
    check.start(5);
    // askStatus waits while processing events, so the timers above fire during it.
    const QString status = askStatus(form.adminChannel->port(), &statusMs);
    check.stop();
    QCOMPARE(statusValue(status, QStringLiteral("database")), QStringLiteral("not-answering"));
    QVERIFY2(drawnBeforeAnswerMs >= 0, "the key was not drawn before STATUS? was answered");
    // Only the one key, digit 1, is in the entry.
    QCOMPARE(form.entryDisplay->toPlainText(), QStringLiteral("1"));
    figure(QStringLiteral("idle, server stopped: STATUS? answered after %1 ms; a key pressed "
                          "meanwhile was drawn %2 ms after it was pressed")
                   .arg(statusMs)
                   .arg(drawnBeforeAnswerMs, 0, 'f', 1));

    runAgain.dismiss();
    m_server->resume();
    // The case ends with the database reachable again, so the next case starts from a working
    // kiosk.
    QTRY_COMPARE_WITH_TIMEOUT(statusValue(askStatus(form.adminChannel->port(), &statusMs),
                                          QStringLiteral("database")),
                              QStringLiteral("reachable"),
                              20000);
}

bool TestFaults::nextPatientBooksAndIsSentToThePrinter(KioskProcess &kiosk)
{
    // Code 5678, first row of its list.
    kiosk.send(QStringLiteral("book 5678 0"));
    const Answer next = kiosk.answer(30000);
    const bool printed
            = next.text.startsWith(QStringLiteral("Bokningen är sparad. | Ta din tidlapp"));
    if (!printed)
        qWarning().noquote() << "the next patient was told" << next.text << next.boxes;
    // True only when the kiosk said the booking was saved and the code's proposals are gone. The
    // proposals are read from SQLite, the backend of both cases that call this.
    return printed && proposals(TestBackend::SQLite, QStringLiteral("5678")).isEmpty();
}

// The receipt printer's line goes away while a card goes out: the booking stands, the patient
// is shown the card, and the next patient's card comes out whole once the printer is back.
void TestFaults::receiptPrinterPulledMidCard()
{
    const TestBackend backend = TestBackend::SQLite;
    fillDatabase(backend);
    // The port keeps its name while the device behind it goes and comes back (a USB adapter
    // pulled and plugged in again).
    const QString port = m_folder.filePath(QStringLiteral("receipt-printer"));
    // Replaces the symbolic link at the port's path with one pointing to the given terminal; true
    // when the link was made.
    const auto plugIn = [&port](const PseudoTerminal &device) {
        QFile::remove(port);
        return QFile::link(device.slaveDevice(), port);
    };
    // The first printer, the one that will be pulled.
    auto pulled = std::make_unique<PseudoTerminal>();
    QVERIFY(plugIn(*pulled));
    KioskProcess kiosk;
    QVERIFY(kiosk.start(kioskEnvironment(backend, port), m_folder.path()));
    kiosk.send(kBooking);
    // Pulled only once the card has started, meaning at least one byte arrived within 20 s.
    QVERIFY(pulled->waitForBytes(1, std::chrono::seconds(20)));
    pulled->hangUp();
    // The byte count at the moment of pulling, for the figure.
    const qsizetype bytesBeforePulled = pulled->received().size();
    const Answer told = kiosk.answer(30000);
    QVERIFY2(told.done, "the kiosk hung on the pulled printer");
    QCOMPARE(told.text,
             QStringLiteral("Bokningen är sparad. | Be receptionen om ett utskrivet tidkort."));
    // The kiosk showed the time card on its screen instead, and the kiosk process closed it with
    // Ok.
    QVERIFY2(told.boxes.contains(QStringLiteral("time card on the screen")),
             qPrintable(told.boxes.join(QLatin1Char(';'))));
    // The card's closing bytes never reached the pulled printer.
    QVERIFY(!pulled->received().endsWith("\x1b\x64\x03"));
    // The booking stands: code 1234 has no proposals left, and the days still tile.
    QCOMPARE(proposals(backend, QStringLiteral("1234")), QStringList());
    const QString days = bookedDays(backend, 1);
    QVERIFY2(!days.contains(QStringLiteral("DOES NOT TILE")), qPrintable(days));
    figure(QStringLiteral(
                   "receipt printer pulled after %1 bytes of a card: the patient was told \"%2\", "
                   "shown %3; the booking stands and the code's proposals are gone")
                   .arg(bytesBeforePulled)
                   .arg(told.text, told.boxes.join(QStringLiteral(", "))));

    // A new terminal behind the same path, like an adapter plugged in again.
    PseudoTerminal back;
    QVERIFY(plugIn(back));
    QElapsedTimer sinceBack;
    sinceBack.start();
    QVERIFY(nextPatientBooksAndIsSentToThePrinter(kiosk));
    const qint64 servedAfter = sinceBack.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(back.received().endsWith("\x1b\x64\x03"), 5000);
    // The next card starts with the same opening bytes and ends with the closing ones, so it came
    // out whole.
    QVERIFY(back.received().startsWith("\x1b@"));
    figure(QStringLiteral("receipt printer back: the next patient's card (%1 bytes, cut) came out, "
                          "answered %2 ms after the printer was plugged in")
                   .arg(back.received().size())
                   .arg(servedAfter));
}

namespace {

// Runs a program, waits up to 30 s, and returns its trimmed standard output, or an empty string
// when it printed nothing.
QString commandOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

// The workstation's time-card printer queue is stopped: the booking stands, no card waits in
// the queue to come out for nobody later, and once the queue runs the next card prints.
void TestFaults::printerQueueStopped()
{
    // The shared test printer, named by the environment.
    const QString shared = qEnvironmentVariable("NUVO_TEST_CUPS_PRINTER");
    const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd");
    if (shared.isEmpty() || !QFile::exists(ppd))
        QSKIP("no CUPS printer (scripts/test.sh starts one)");
    // A queue of our own on the same PDF printer: the other tests keep theirs running.
    const QString queue = QStringLiteral("NuvoFault%1").arg(QCoreApplication::applicationPid());
    // lpstat -v prints "device for <queue>: <uri>"; the text after ": " is the device the new
    // queue will use.
    const QString device = commandOutput(QStringLiteral("lpstat"), {QStringLiteral("-v"), shared})
                                   .section(QStringLiteral(": "), 1)
                                   .trimmed();
    QVERIFY2(!device.isEmpty(), "the test printer's device is not known");
    // -E enables the new queue and lets it accept jobs; the guard below deletes it however the
    // case ends.
    QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"),
                               {QStringLiteral("-p"),
                                queue,
                                QStringLiteral("-E"),
                                QStringLiteral("-v"),
                                device,
                                QStringLiteral("-P"),
                                ppd}),
             0);
    const auto removeQueue = qScopeGuard([&queue] {
        QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    });

    const TestBackend backend = TestBackend::SQLite;
    fillDatabase(backend);
    // Printer settings are keyed by this machine's workstation name, which is how the kiosk here
    // finds them.
    const QString workstation = GetWorkstationName();
    // Sets the receipt printer type to 1 for this workstation.
    m_databases->exec(backend,
                      QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                                     "VALUES (:w, 'KvittoPrinterType', 1)"),
                      {{QStringLiteral("w"), workstation}});
    // Receipt templates for books 1 and 3, each an RTF text with a %datumtid% field.
    for (int book : {1, 3})
        m_databases->exec(
                backend,
                QStringLiteral("INSERT INTO KVITTOMALLAR (TIDBOKNR, INDEXNR, KVITTOTEXT) "
                               "VALUES (:b, 1, :t)"),
                {{QStringLiteral("b"), book},
                 {QStringLiteral("t"), QStringLiteral("{\\rtf1\\ansi Tid: %datumtid%\\par}")}});
    {
        // The queue's settings are written to the database under "\\" followed by the workstation
        // name.
        auto connection = m_databases->open(backend, QStringLiteral("Setup"));
        TRDPrinterSetupDialog writer;
        writer.setConnection(connection.get());
        writer.setCurrentPrinter(queue);
        writer.printer().setPageSize(QPageSize(QPageSize::A4));
        writer.SavePrinterSettingsToDB(QStringLiteral("\\\\") + workstation,
                                       QStringLiteral("kvittoskrivare.prn"));
    }
    // Stopped only after setup, so the kiosk's job meets a stopped queue.
    QCOMPARE(QProcess::execute(QStringLiteral("cupsdisable"), {queue}), 0);

    KioskProcess kiosk;
    // A serial port path that does not exist on this machine.
    QVERIFY(kiosk.start(kioskEnvironment(backend, QStringLiteral("/nonexistent/receipt-printer")),
                        m_folder.path()));
    kiosk.send(kBooking);
    const Answer told = kiosk.answer(30000);
    QVERIFY2(told.done, "the kiosk hung on the stopped queue");
    QCOMPARE(told.text,
             QStringLiteral("Bokningen är sparad. | Be receptionen om ett utskrivet tidkort."));
    QCOMPARE(proposals(backend, QStringLiteral("1234")), QStringList());
    const QString waiting = commandOutput(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
    // lpstat -o lists jobs not yet done; none may remain in the queue.
    QVERIFY2(waiting.isEmpty(), qPrintable(waiting));
    figure(QStringLiteral("CUPS queue stopped: the patient was told \"%1\", shown %2; the booking "
                          "stands, no job waits in the queue")
                   .arg(told.text, told.boxes.join(QStringLiteral(", "))));

    // Started again, and the next patient's card must then print.
    QCOMPARE(QProcess::execute(QStringLiteral("cupsenable"), {queue}), 0);
    QElapsedTimer sinceBack;
    sinceBack.start();
    QVERIFY(nextPatientBooksAndIsSentToThePrinter(kiosk));
    const qint64 servedAfter = sinceBack.elapsed();
    // lpstat -W completed lists finished jobs; one appearing within 30 s means the card printed.
    QTRY_VERIFY_WITH_TIMEOUT(!commandOutput(QStringLiteral("lpstat"),
                                            {QStringLiteral("-W"),
                                             QStringLiteral("completed"),
                                             QStringLiteral("-o"),
                                             queue})
                                      .isEmpty(),
                             30000);
    figure(QStringLiteral(
                   "CUPS queue running again: the next patient's card printed, answered %1 ms "
                   "after the queue was started")
                   .arg(servedAfter));
}

namespace {

// nuvo-update-server as a process of its own, serving the files of a folder; with a file limit,
// under that limit of open files.
class UpdateServerProcess
{
public:
    // A fileLimit of 0 leaves the server with the open-file limit it inherits.
    explicit UpdateServerProcess(const QString &files, int fileLimit = 0)
    {
        if (fileLimit > 0)
            m_process.setChildProcessModifier([fileLimit] {
                const rlimit limit{rlim_t(fileLimit), rlim_t(fileLimit)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        // --port 0 lets the system pick a free port, which the server then prints.
        m_process.start(QStringLiteral(NUVO_BINARY_DIR "/bin/nuvo-update-server"),
                        {QStringLiteral("--files"),
                         files,
                         QStringLiteral("--port"),
                         QStringLiteral("0"),
                         QStringLiteral("--listen"),
                         QStringLiteral("127.0.0.1")});
        // The port is the last word of the server's first line. It stays 0 if no line comes within
        // 10 s, which every case checks.
        if (m_process.waitForReadyRead(10000))
            m_port = quint16(QString::fromUtf8(m_process.readLine())
                                     .section(QLatin1Char(' '), -1)
                                     .trimmed()
                                     .toUInt());
    }
    ~UpdateServerProcess() { kill(); }
    quint16 port() const { return m_port; }
    // Its resident memory, in KiB (VmRSS).
    qint64 residentKiB() const
    {
        // -1 when the file cannot be read or has no VmRSS line. For example, "VmRSS:   12345 kB"
        // gives 12345.
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }
    void kill()
    {
        // Also called by ServerCutter mid-transfer; waits up to 10 s for the process to end.
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Stands between the update client and the server and passes the bytes on. Once the server has
// sent `killAfter` bytes it kills the server: what the server had sent beyond that point is lost
// with it, and the client's connection ends there.
class ServerCutter : public QObject
{
public:
    // Read on each new connection, so it can follow a server that was started again.
    std::function<quint16()> serverPort;
    // Called once, then cleared. While it is cleared, bytes are passed on without being counted or
    // cut.
    std::function<void()> killServer;
    // The number of server bytes after which to cut; below zero, no cut happens.
    qint64 killAfter = -1;
    // Server bytes passed to clients so far, counted only while killServer is set.
    qint64 passed = 0;

    ServerCutter()
    {
        m_listener.listen(QHostAddress::LocalHost);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *client = m_listener.nextPendingConnection();
            // The server socket is a child of the client socket and is deleted along with it.
            auto *server = new QTcpSocket(client);
            server->connectToHost(QHostAddress::LocalHost, serverPort());
            connect(client, &QTcpSocket::readyRead, server, [client, server] {
                server->write(client->readAll());
            });
            connect(server, &QTcpSocket::readyRead, client, [this, client, server] {
                QByteArray bytes = server->readAll();
                if (!killServer) {
                    client->write(bytes);
                    return;
                }
                // For example, with killAfter at 4194304, passed at 4190000 and a 10000-byte
                // chunk, the sum 4200000 reaches the limit. The chunk is cut to 4304 bytes, and
                // passed ends at exactly 4194304.
                if (killAfter >= 0 && passed + bytes.size() >= killAfter) {
                    bytes.truncate(killAfter - passed);
                    passed += bytes.size();
                    client->write(bytes);
                    // The server is killed before the rest of the chunk is sent on. The server
                    // side is then dropped and the client disconnected, so the transfer ends at
                    // that byte.
                    killServer();
                    killServer = nullptr;
                    server->abort();
                    client->disconnectFromHost();
                    return;
                }
                passed += bytes.size();
                client->write(bytes);
            });
            connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            // The client socket deletes itself once it disconnects, and takes its server socket
            // with it.
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        });
    }
    quint16 port() const { return m_listener.serverPort(); }

private:
    QTcpServer m_listener;
};

// A program file that runs: a script that answers its self-test, then bytes it never reads.
QByteArray programFile(const QString &version, qsizetype size)
{
    // Filled with a pattern computed from each byte's index, so the content varies throughout the
    // file.
    QByteArray bytes(size, 'x');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919) >> 3);
    const QByteArray script = "#!/bin/sh\necho test-program " + version.toLatin1() + "\nexit 0\n";
    // The script overwrites the start, so the file runs and prints its version.
    bytes.replace(0, script.size(), script);
    const QByteArray marker = "VXVERSION=" + version.toLatin1() + '\0';
    // The version marker sits at the middle: at byte 4194304 in an 8 MiB file, at byte 2000 in a
    // 4000-byte one.
    bytes.replace(size / 2, marker.size(), marker);
    return bytes;
}

// Milliseconds from connecting to the server's answer to a version question; -1 without one
// within ten seconds.
qint64 answerTime(quint16 port, const QHostAddress &from)
{
    QElapsedTimer answering;
    answering.start();
    QTcpSocket client;
    // Bound to from, so the server sees the question coming from that address, such as the
    // flooding one.
    client.bind(from);
    client.connectToHost(QHostAddress::LocalHost, port);
    client.write(platform::toAnsi(UpdateProtocol::ServerVersionRequest(QStringLiteral("WS"))));
    QByteArray reply;
    // Finishes once the reply holds the answer's marker; time is counted from before connecting.
    if (!QTest::qWaitFor(
                [&] { return (reply += client.readAll()).contains("RETSERVERVERSION\xA4"); },
                10000))
        return -1;
    return answering.elapsed();
}

qint64 medianAnswerTime(quint16 port, const QHostAddress &from)
{
    QList<qint64> times;
    for (int i = 0; i < 5; ++i)
        times.append(answerTime(port, from));
    std::sort(times.begin(), times.end());
    // Median of five: the list is sorted and the third entry (index 2) taken. Any try left
    // unanswered makes the result -1.
    return times.contains(-1) ? -1 : times.at(times.size() / 2);
}

} // namespace

// The update server dies in the middle of a program file: no half file takes the program's
// place, the check ends, and the next check, with the server back, brings the whole file.
void TestFaults::updateServerKilledMidFile()
{
    QTemporaryDir dir;
    const QString startFolder = QDir::currentPath();
    // The working folder is restored however the case ends.
    const auto restoreFolder = qScopeGuard([&startFolder] { QDir::setCurrent(startFolder); });
    QDir().mkpath(dir.filePath(QStringLiteral("install")));
    QDir::setCurrent(dir.filePath(QStringLiteral("install")));
    qputenv("VX_APPDATA", dir.filePath(QStringLiteral("appdata")).toUtf8());
    qputenv("VX_COMMON_FILES", dir.filePath(QStringLiteral("common")).toUtf8());
    // Registry held in memory for this case only.
    MemoryRegistry registry;
    InitSuitePaths({});
    MessageRecorder boxes;

    const QString name = QStringLiteral("VX_ProgressApp");
    const QString installed = dir.filePath(QStringLiteral("install/") + name);
    // The copy in the suite's data folder is what a check replaces; the installed file keeps its
    // version throughout.
    const QString suiteCopy = SuiteDataPath() + name;
    // 8 MiB, so a cut at half the size falls well inside the file.
    const QByteArray newer = programFile(QStringLiteral("4.51.0"), 8 * 1024 * 1024);
    const QByteArray old = programFile(QStringLiteral("4.50.5"), 4000);
    // Installed is 4.50.0, the suite copy 4.50.5, and 4.51.0 is served.
    QVERIFY(WriteWholeFile(installed, programFile(QStringLiteral("4.50.0"), 4000)));
    QVERIFY(WriteWholeFile(suiteCopy, old));
    QVERIFY(WriteWholeFile(dir.filePath(QStringLiteral("served/") + name), newer));

    auto server = std::make_unique<UpdateServerProcess>(dir.filePath(QStringLiteral("served")));
    QVERIFY(server->port() != 0);
    ServerCutter cutter;
    // Reads the unique_ptr on each connection, so it later reaches the server started again.
    cutter.serverPort = [&server] { return server->port(); };
    // The cut comes after half the file's size in server bytes.
    cutter.killAfter = newer.size() / 2;
    cutter.killServer = [&server] { server->kill(); };
    // A fresh update client for each check, pointed at the cutter. Starting and exiting are
    // replaced, so no program runs and the test process stays alive.
    const auto checkForNewFile = [&cutter, &installed] {
        TfrmUpdateProgram client;
        const quint16 port = cutter.port();
        client.setServerAddressSource([port] {
            return UpdateServerAddress{QStringLiteral("127.0.0.1"), port};
        });
        // The running program is "kiosk" in the install folder.
        client.setRunningProgram(QFileInfo(installed).dir().filePath(QStringLiteral("kiosk")), {});
        client.setStarter(
                [](const QString &, const QStringList &, const QString &) { return true; });
        client.setProcessExit([](int) {});
        QString path = installed;
        return client.VXCheckForNewExeFile(path);
    };

    QElapsedTimer checking;
    checking.start();
    // The installed file stays in use: the check says so, with what went wrong.
    QCOMPARE(checkForNewFile(), int(kUpdateCurrent));
    const qint64 checkTook = checking.elapsed();
    QVERIFY2(boxes.lastText().startsWith(QStringLiteral(
                     "Det gick inte kontrollera senaste verionen av VX_ProgressApp mot servern!")),
             qPrintable(boxes.lastText()));
    // The cut did happen: killServer was cleared when it fired.
    QVERIFY(!cutter.killServer);
    // The suite copy is still the old file, and no partial file remains beside it.
    QCOMPARE(ReadWholeFile(suiteCopy), old);
    QCOMPARE(QDir(SuiteDataPath()).entryList(QDir::Files), QStringList({name}));
    // The installed file keeps its version number.
    QCOMPARE(FileVersionNumber(installed), 4500);
    figure(QStringLiteral(
                   "update server killed after %1 of %2 bytes: the check ended after %3 ms with "
                   "\"%4\"; the suite folder holds %5, the old copy unchanged")
                   .arg(cutter.passed)
                   .arg(newer.size())
                   .arg(checkTook)
                   .arg(boxes.lastText().replace(QLatin1Char('\r'), QLatin1Char(' ')),
                        QDir(SuiteDataPath()).entryList(QDir::Files).join(QStringLiteral(", "))));

    // A new server. killServer is already cleared, so the cutter now passes everything on.
    server = std::make_unique<UpdateServerProcess>(dir.filePath(QStringLiteral("served")));
    QVERIFY(server->port() != 0);
    // Cleared, so only the second check's boxes are looked at.
    boxes.clear();
    checking.restart();
    QCOMPARE(checkForNewFile(), int(kUpdateCurrent));
    const qint64 wholeFileTook = checking.elapsed();
    // The whole newer file is now the suite copy.
    QCOMPARE(ReadWholeFile(suiteCopy), newer);
    figure(QStringLiteral("update server back: the next check stored the whole file in %1 ms")
                   .arg(wholeFileTook));
    QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.lastText()));
}

// nuvo-update-server under the open-file limit of a unit that sets none: 2,000 idle connections
// from one address, then a client that sends version questions without pause and never reads the
// answers. Well-behaved clients are answered throughout, and the server's memory stays bounded.
void TestFaults::updateServerUnderAFlood()
{
    // The number of idle connections the flood opens.
    constexpr int kFlood = 2000;
    // Below the flood's count, so the server cannot keep every connection open.
    constexpr int kFileLimit = 1024;
    // Version questions written in one go by the client that never reads.
    constexpr int kPipelined = 400000;
    platform::raiseOpenFileLimit(); // the test holds the flood's end of every connection
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("served")));
    UpdateServerProcess server(dir.filePath(QStringLiteral("served")), kFileLimit);
    QVERIFY(server.port() != 0);
    const QHostAddress flooder(QStringLiteral("127.0.0.2"));
    const QHostAddress other(QStringLiteral("127.0.0.1"));
    // Baselines taken before the flood.
    const qint64 quietAnswer = medianAnswerTime(server.port(), other);
    const qint64 rssBefore = server.residentKiB();

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->bind(flooder);
        flood.back()->connectToHost(QHostAddress::LocalHost, server.port());
        // Events are processed every 100 sockets so the connects make progress.
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    QTest::qWait(2000);
    // How many flood connections are still open after 2 s; used in the figure only.
    const auto held = std::count_if(flood.begin(), flood.end(), [](const auto &socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    });
    const qint64 floodedAnswer = medianAnswerTime(server.port(), other);
    const qint64 flooderAnswer = medianAnswerTime(server.port(), flooder);
    const qint64 rssFlooded = server.residentKiB();
    // Both must be answered, each try within ten seconds.
    QVERIFY2(floodedAnswer >= 0, "a well-behaved client was not answered during the flood");
    QVERIFY2(flooderAnswer >= 0, "a well-behaved client of the flooding address was not answered");
    figure(QStringLiteral("update server, open-file limit %1: %2 idle connections from one "
                          "address, %3 still open after 2 s; a version question from another "
                          "address answered in %4 ms (median of 5; %5 ms without the flood), "
                          "from the flooding address in %6 ms; resident memory %7 KiB (%8 KiB "
                          "before)")
                   .arg(kFileLimit)
                   .arg(kFlood)
                   .arg(held)
                   .arg(floodedAnswer)
                   .arg(quietAnswer)
                   .arg(flooderAnswer)
                   .arg(rssFlooded)
                   .arg(rssBefore));
    // Closes every flood connection before the next part.
    flood.clear();

    QTcpSocket neverReads;
    // A small kernel buffer and a one-byte read buffer keep this socket from draining answers, so
    // the answers back up toward the server.
    neverReads.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    neverReads.setReadBufferSize(1);
    neverReads.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(neverReads.waitForConnected(5000));
    // 400000 questions in a single write, none of them read back.
    neverReads.write(platform::toAnsi(UpdateProtocol::ServerVersionRequest(QStringLiteral("WS")))
                             .repeated(kPipelined));
    // Five seconds for the server to answer as much as it will.
    QTest::qWait(5000);
    const qint64 rssPiled = server.residentKiB();
    const qint64 pipelinedAnswer = medianAnswerTime(server.port(), other);
    // Another client is still answered beside the never-reader; the memory bound below allows less
    // than 8 * 1024 KiB of growth.
    QVERIFY2(pipelinedAnswer >= 0,
             "a well-behaved client was not answered beside the never-reader");
    // A server that piled up every answer would hold some 16 MB more. Under the address
    // sanitizer every freed answer stays in its quarantine (256 MB), so only the figure counts.
#ifndef NUVO_SANITIZED
    QVERIFY2(
            rssPiled - rssBefore < 8 * 1024,
            qPrintable(
                    QStringLiteral("%1 KiB resident, %2 KiB before").arg(rssPiled).arg(rssBefore)));
#endif
    figure(QStringLiteral("update server: a client sent %1 version questions and read no answer; "
                          "after 5 s the server's resident memory is %2 KiB (%3 KiB before), a "
                          "version question from another client answered in %4 ms")
                   .arg(kPipelined)
                   .arg(rssPiled)
                   .arg(rssBefore)
                   .arg(pipelinedAnswer));
}

// A full application rather than a GUI-less one, since some cases run the kiosk's window in this
// process.
QTEST_MAIN(TestFaults)
#include "test_faults.moc"
