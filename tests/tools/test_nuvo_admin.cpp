/*
 * Tests nuvo-admin in two ways. Most tests call nuvoadmin::Run in-process with captured streams,
 * and the rest start the built program as a separate process against kiosk windows (TForm1) living
 * in this process, all on the test's own SQLite database. init empties the tables before each
 * test, and cleanup tears down the kiosk and any update server and resets UpdateProgram's global
 * address, version and socket as well as the current clinic number. A kiosk is started either on
 * its own administration port (startKiosk) or registered on an update server's relay
 * (startKioskOnTheRelay). runProgram then pumps this process's events while the program runs, so
 * the kiosk can answer it.
 */
#include "support/test_databases.h"
#include "support/test_fixtures.h"

#include "booking/settings_store.h"
#include "controls/ds_fancy_button.h"
#include "controls/rich_text_view.h"
#include "core/event_wait.h"
#include "core/identity.h"
#include "core/messages.h"
#include "core/suite_cipher.h"
#include "core/translation.h"
#include "database/vx_ado_query.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/kiosk_startup.h"
#include "kiosk/kiosk_state.h"
#include "kiosk/main_window.h"
#include "messaging/admin_channel.h"
#include "messaging/vx_message.h"
#include "messaging/vx_message_link.h"
#include "nuvo-admin/admin_tool.h"
#include "richtext/rtf_reader.h"
#include "ui/visual_styles.h"
#include "update/update_program.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextStream>

#include "update_service.h"

using namespace std::chrono_literals;

namespace {

// The outcome of one nuvo-admin run. code stays -1 only when runProgram's process timed out or did
// not exit normally.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

// nuvo-admin: its commands on the database, and the program against a kiosk running on loopback.
class TestNuvoAdmin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LanguageLoaded = false; }
    void init();
    void cleanup();

    void colours_data();
    void colours();
    void wrongArgumentIsOneLineAndExitTwo_data();
    void wrongArgumentIsOneLineAndExitTwo();
    void helpExplainsEveryCommand();
    void settingsAreWrittenAndListed();
    void textIsStoredForTheClinic();
    void kioskShowsTheChangeAfterSendUpdate();
    void statusOfARunningKiosk();
    void statusOfTheWholeFleet();
    void getTextWritesRtfAndShowsThePlainText_data();
    void getTextWritesRtfAndShowsThePlainText();
    void settingsCheckedAgainstWhatTheKioskReads_data();
    void settingsCheckedAgainstWhatTheKioskReads();
    void clinicNumberAsTheKioskWritesIt();
    void kioskNotRunningIsAFailure();
    void kioskOnTheRelayRoute();
    void olderKioskOnTheRelayRoute();

private:
    Result run(const QStringList &arguments);
    Result runProgram(const QStringList &arguments);
    QStringList database() const;
    void startKiosk();
    // A kiosk of clinic 1 on the update server's relay (server version 4.50.0): no listener.
    void startKioskOnTheRelay();

    // Lives for the whole test case; init clears its SQLite tables before every test.
    TestDatabases m_databases{QStringLiteral("nuvo_admin")};
    // Scratch folder for the text and RTF files that the set-text and get-text tests write.
    QTemporaryDir m_dir;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<MessageRecorder> m_boxes;
    // Files folder of the update server; it is reset after the server that serves from it.
    std::unique_ptr<QTemporaryDir> m_served;
    std::unique_ptr<UpdateService> m_updateServer;
};

// Each test starts from empty tables and a fresh MessageRecorder, whose boxes the kiosk tests
// later require to be empty.
void TestNuvoAdmin::init()
{
    m_databases.clearTables(TestBackend::SQLite);
    m_boxes = std::make_unique<MessageRecorder>();
    // statusOfARunningKiosk expects "style Windows" in the kiosk's answer.
    VisualStyles::switchTo(VisualStyles::kWindows);
}

void TestNuvoAdmin::cleanup()
{
    // The kiosk goes first, while the update server and the folder it serves from still exist.
    m_form.reset();
    m_boxes.reset();
    m_updateServer.reset();
    m_served.reset();
    // The next kiosk finds no update server: its own administration port again.
    UpdateProgram().UpdateSocket->abort();
    // With no address source, UpdateProgram finds no update server, so a later kiosk takes the
    // startKiosk route.
    UpdateProgram().setServerAddressSource([] { return std::optional<UpdateServerAddress>(); });
    UpdateProgram().forgetServerVersion();
    // Clears the clinic number set by startKiosk, startKioskOnTheRelay or statusOfTheWholeFleet.
    SetCurrentKlinikNr(QString());
}

QStringList TestNuvoAdmin::database() const
{
    // connectionString is not const because it creates the database and its tables on first use.
    return {QStringLiteral("--connection"),
            const_cast<TestDatabases &>(m_databases).connectionString(TestBackend::SQLite)};
}

// Runs the command in this process, with "nuvo-admin" as the program name that Run receives first.
Result TestNuvoAdmin::run(const QStringList &arguments)
{
    Result result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    // Both streams write into the result's strings.
    result.code = nuvoadmin::Run(QStringList{QStringLiteral("nuvo-admin")} + arguments, out, err);
    // Flushing moves whatever the streams still buffer into the strings before they are returned.
    out.flush();
    err.flush();
    return result;
}

// The program itself, while this process's kiosk keeps serving its events.
Result TestNuvoAdmin::runProgram(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(NUVO_ADMIN_PROGRAM), arguments);
    Result result;
    // A blocking wait would stall this process's kiosk and keep it from answering the program, so
    // events are pumped until the process ends or 20 s pass.
    if (!waitWithEventsUntil([&] { return process.state() == QProcess::NotRunning; },
                             QDeadlineTimer(20s))) {
        // On timeout the process is killed and the result keeps code -1 and empty output.
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    // A crash yields -1, whatever exit code the process reported.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A kiosk of clinic 1 in the "Windows" look, its administration channel open on a free port.
void TestNuvoAdmin::startKiosk()
{
    // A currently free port is stored for clinic 1 under ZENTRASERVERPORT NUVOADMINSOCKETPORT by
    // the set-int command itself, before the kiosk opens its administration channel.
    QCOMPARE(run(database()
                 + QStringList{"--clinic",
                               "1",
                               "set-int",
                               "ZENTRASERVERPORT",
                               "NUVOADMINSOCKETPORT",
                               QString::number(FreePort())})
                     .code,
             nuvoadmin::kExitDone);
    m_form = std::make_unique<TForm1>();
    // The kiosk uses the same SQLite database that the commands write to.
    m_form->Database2->setConnectionString(m_databases.connectionString(TestBackend::SQLite));
    m_form->Database2->Open();
    // The clinic number is set before the texts load and the channel opens, so both happen for
    // clinic 1.
    SetCurrentKlinikNr(QStringLiteral("1"));
    m_form->LoadScreenTexts();
    KioskStartup(*m_form).AdministrationChannelStep();
    QVERIFY(m_form->adminChannel->isListening());
}

void TestNuvoAdmin::startKioskOnTheRelay()
{
    // The update service below is given the same SuiteKey.
    CreateSuiteCipher(SuiteKey());
    m_served = std::make_unique<QTemporaryDir>();
    UpdateServiceOptions options;
    options.filesFolder = m_served->path();
    m_updateServer = std::make_unique<UpdateService>(options, SuiteKey());
    // Port 0 lets the system choose the relay's port on loopback.
    QVERIFY(m_updateServer->listen(QHostAddress::LocalHost, 0));
    // The relay's address is stored in FIELDCOUNTERS: the host as FIELDNAME and the port as
    // COUNTER of the VXUPDATESERVER row. That is where the separately started nuvo-admin looks for
    // the server.
    m_databases.exec(TestBackend::SQLite,
                     QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                                    "VALUES ('VXUPDATESERVER', '127.0.0.1', %1)")
                             .arg(m_updateServer->port()));
    const quint16 port = m_updateServer->port();
    // The kiosk in this process gets the same address through UpdateProgram's source instead.
    UpdateProgram().setServerAddressSource([port] {
        return UpdateServerAddress{QStringLiteral("127.0.0.1"), port};
    });
    // Drops any server version an earlier test left, so the version is learned anew from this
    // server.
    UpdateProgram().forgetServerVersion();
    m_form = std::make_unique<TForm1>();
    m_form->Database2->setConnectionString(m_databases.connectionString(TestBackend::SQLite));
    m_form->Database2->Open();
    SetCurrentKlinikNr(QStringLiteral("1"));
    m_form->LoadScreenTexts();
    // As the start-up does, before the database.
    connect(m_form->messageLink,
            &VXMessageLink::vxMessageReceived,
            m_form.get(),
            &TForm1::ReceiveVXMessage);
    // The spy exists before the step, so a registration made during the step is counted.
    QSignalSpy registered(m_updateServer.get(), &UpdateService::registered);
    KioskStartup(*m_form).AdministrationChannelStep();
    // On the relay route the kiosk opens no administration port.
    QVERIFY(!m_form->adminChannel->isListening());
    // Registration may already have happened during the step; otherwise up to 5 s are allowed for
    // it.
    QVERIFY(registered.count() == 1 || registered.wait(5000));
}

// On the update server's route the kiosk opens no port of its own; nuvo-admin finds the server
// in the database and goes through its relay, and says so.
void TestNuvoAdmin::kioskOnTheRelayRoute()
{
    startKioskOnTheRelay();
    const QString route = QStringLiteral("the update server relay 127.0.0.1:")
                          + QString::number(m_updateServer->port());
    // --clinic 1 selects this kiosk; the database is where the relay's address is looked up.
    const QStringList db = database() + QStringList{"--clinic", "1"};
    const Result result = runProgram(db + QStringList{"status"});
    QCOMPARE(result.code, 0);
    // The status lines start with labels padded to 16 columns. The route line names the relay and
    // its port.
    QVERIFY2(result.out.startsWith(QStringLiteral("route           ") + route
                                   + QStringLiteral("\nkiosk           ") + GetWorkstationName()
                                   + QStringLiteral("\nversion         ")),
             qPrintable(result.out + result.err));
    QVERIFY(result.out.contains(QRegularExpression(QStringLiteral("\\nclinic +1\\n"))));
    QVERIFY(result.out.contains(QRegularExpression(QStringLiteral("\\ndatabase +reachable\\n"))));

    // Another clinic's kiosks are not this one.
    const Result otherClinic = runProgram(database() + QStringList{"--clinic", "2", "status"});
    QCOMPARE(otherClinic.code, nuvoadmin::kExitFailed);
    QVERIFY2(otherClinic.err.contains(
                     QStringLiteral("no kiosk of clinic 2 answered STATUS? through ") + route),
             qPrintable(otherClinic.err));

    const QString file = m_dir.filePath(QStringLiteral("left.txt"));
    QFile text(file);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Välkommen via servern!");
    text.close();
    // A .txt file is stored as plain text, as getTextWritesRtfAndShowsThePlainText checks.
    QCOMPARE(runProgram(db + QStringList{"set-text", "left", file}).code, 0);
    const Result sent = runProgram(db + QStringList{"send-update"});
    QCOMPARE(sent.code, 0);
    // send-update names each kiosk that answered with its reload, together with its clinic.
    QCOMPARE(sent.out,
             QStringLiteral("sent UPDATETEXT1 through ") + route
                     + QStringLiteral(" to 1 kiosk; reloaded: ") + GetWorkstationName()
                     + QStringLiteral(" (clinic 1)\n"));
    // No further wait: the kiosk handled the command while runProgram was pumping events, before
    // the program ended.
    QVERIFY(m_form->wwDBRichEdit2->toPlainText().startsWith(
            QStringLiteral("Välkommen via servern!")));
    QVERIFY(m_boxes->boxes().isEmpty());
}

// A kiosk from before the answers reloads without a word; nuvo-admin says how many it reached.
void TestNuvoAdmin::olderKioskOnTheRelayRoute()
{
    startKioskOnTheRelay();
    // Dropping the kiosk window leaves the bare link below as the only kiosk listening on the
    // relay.
    m_form.reset();
    VXMessageLink::Options options;
    options.program = VXMessage::kKioskProgram;
    options.workstationName = [] { return QStringLiteral("OLDKIOSK"); };
    options.serverVersion = [] { return 4500; };
    VXMessageLink olderKiosk(options);
    // The link receives commands but sends no answer, like a kiosk from before the answers.
    QSignalSpy commands(&olderKiosk, &VXMessageLink::vxMessageReceived);
    QSignalSpy registered(m_updateServer.get(), &UpdateService::registered);
    olderKiosk.open(QStringLiteral("127.0.0.1"), m_updateServer->port());
    QVERIFY(registered.wait(5000));
    // --timeout 1 keeps the wait for the answer that never comes short.
    const QStringList arguments = database() + QStringList{"--timeout", "1", "send-update"};
    const Result sent = runProgram(arguments);
    QCOMPARE(sent.code, 0);
    QVERIFY2(sent.out.endsWith(
                     QStringLiteral(" to 1 kiosk; 1 did not answer (an older kiosk reloads "
                                    "without answering)\n")),
             qPrintable(sent.out));
    // The command still reached the link, exactly once.
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.first().first().toString(), QStringLiteral("UPDATETEXT1"));
    // Status too gets no answer, yet counts the link as reached.
    const Result status = runProgram(database() + QStringList{"--timeout", "1", "status"});
    QCOMPARE(status.code, nuvoadmin::kExitFailed);
    QVERIFY2(status.err.contains(QStringLiteral("(1 reached)")), qPrintable(status.err));
}

// Each row pairs a colour as typed with the number stored, whose lowest byte holds red. For
// example, #ff8800 gives blue 00, green 88 and red ff, which is 0x0088ff.
void TestNuvoAdmin::colours_data()
{
    QTest::addColumn<QString>("text");
    // -2 cannot collide with a stored colour, because every stored value shown here is
    // non-negative.
    QTest::addColumn<int>("stored"); // -2: refused
    QTest::addRow("#rrggbb, red lowest") << "#ff8800" << 0x0088ff;
    QTest::addRow("upper-case hex") << "#00FF00" << 0x00ff00;
    // A colour name is accepted: "red" is stored as 0x0000ff.
    QTest::addRow("a name") << "red" << 0x0000ff;
    QTest::addRow("short hex") << "#f80" << -2;
    QTest::addRow("with alpha") << "#80ff8800" << -2;
    QTest::addRow("no such name") << "purplish" << -2;
    QTest::addRow("empty") << "" << -2;
}
void TestNuvoAdmin::colours()
{
    QFETCH(QString, text);
    QFETCH(int, stored);
    const std::optional<qint32> colour = nuvoadmin::ParseColour(text);
    // A refused colour comes back as nullopt, which value_or turns into -2.
    QCOMPARE(colour.value_or(-2), stored);
}

// Every usage error must exit with kExitUsage, write one line on stderr starting "nuvo-admin: ",
// and write nothing on stdout.
void TestNuvoAdmin::wrongArgumentIsOneLineAndExitTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addRow("no command") << QStringList{};
    QTest::addRow("unknown command") << QStringList{"reboot"};
    QTest::addRow("unknown option") << QStringList{"--frobnicate", "list"};
    // These rows give a connection, so the refusal comes from the bad argument and not from a
    // missing database.
    QTest::addRow("value not a number")
            << QStringList{"--connection", "x", "set-int", "A", "B", "ten"};
    QTest::addRow("not a colour") << QStringList{
            "--connection", "x", "set-colour", "A", "B", "#12"};
    QTest::addRow("too few arguments") << QStringList{"--connection", "x", "set-int", "A", "B"};
    QTest::addRow("unknown text") << QStringList{
            "--connection", "x", "set-text", "footer", "f.rtf"};
    // 70000 is above the largest TCP port, 65535.
    QTest::addRow("port out of range") << QStringList{"--port", "70000", "status"};
    // list needs a database, and none is given.
    QTest::addRow("no database") << QStringList{"list"};
    QTest::addRow("clinic not a number") << QStringList{"--clinic", "Centrum", "list"};
}
void TestNuvoAdmin::wrongArgumentIsOneLineAndExitTwo()
{
    QFETCH(QStringList, arguments);
    const Result result = run(arguments);
    QCOMPARE(result.code, nuvoadmin::kExitUsage);
    QVERIFY(result.err.startsWith(QStringLiteral("nuvo-admin: ")));
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY(result.out.isEmpty());
}

void TestNuvoAdmin::helpExplainsEveryCommand()
{
    const Result result = run({QStringLiteral("--help")});
    QCOMPARE(result.code, nuvoadmin::kExitDone);
    for (const char *command :
         {"set-text", "set-int", "set-colour", "set-name", "list", "send-update", "status"}) {
        const QString example = QStringLiteral("nuvo-admin ");
        // Two leading spaces find the command's own entry in the help rather than a mention of it
        // in running text.
        const qsizetype at = result.out.indexOf(QLatin1String("  ") + QLatin1String(command));
        QVERIFY2(at >= 0, command);
        // Each command is followed by an example of it.
        QVERIFY2(result.out.indexOf(QRegularExpression(QStringLiteral("nuvo-admin [^\\n]*")
                                                       + QLatin1String(command)),
                                    at)
                         > at,
                 command);
    }
}

// Settings written with --clinic 4 land in table names suffixed with the clinic number, for
// example ZENTRABUTTONSETTINGS4.
void TestNuvoAdmin::settingsAreWrittenAndListed()
{
    const QStringList db = database() + QStringList{"--clinic", "4"};
    // #102030 is stored red-lowest as 0x302010, as the kiosk reads it below.
    QCOMPARE(
            run(db + QStringList{"set-colour", "ZENTRABUTTONSETTINGS", "BKCOLOR6", "#102030"}).code,
            0);
    QCOMPARE(run(db + QStringList{"set-int", "ZENTRABUTTONSETTINGS", "SHAPE", "1"}).code, 0);
    // Setting SHAPE again replaces the value, so 2 is read back.
    QCOMPARE(run(db + QStringList{"set-int", "ZENTRABUTTONSETTINGS", "SHAPE", "2"}).code, 0);
    QCOMPARE(run(db + QStringList{"set-name", "ZENTRASERVERNAME", "kiosk-entre"}).code, 0);
    // The settings are read back through the kiosk's own SettingsStore, not through nuvo-admin.
    KioskDatabases kiosk(m_databases, TestBackend::SQLite);
    QCOMPARE(kiosk.settings->GetFieldCounter(QStringLiteral("ZENTRABUTTONSETTINGS4"),
                                             QStringLiteral("BKCOLOR6")),
             0x302010);
    QCOMPARE(kiosk.settings->GetFieldCounter(QStringLiteral("ZENTRABUTTONSETTINGS4"),
                                             QStringLiteral("SHAPE")),
             2);
    QCOMPARE(kiosk.settings->GetFieldCounterName(QStringLiteral("ZENTRASERVERNAME4")),
             QStringLiteral("kiosk-entre"));
    const Result listed = run(db + QStringList{"list"});
    QCOMPARE(listed.code, 0);
    QVERIFY(listed.out.contains(
            QRegularExpression(QStringLiteral("ZENTRABUTTONSETTINGS4 +SHAPE +2\\n"))));
    // A colour as set-colour takes it.
    QVERIFY(listed.out.contains(
            QRegularExpression(QStringLiteral("ZENTRABUTTONSETTINGS4 +BKCOLOR6 +#102030\\n"))));
    QVERIFY(listed.out.contains(QStringLiteral("kiosk-entre")));
    // Without --clinic, list does not show clinic 4's rows.
    QVERIFY(!run(database() + QStringList{"list"})
                     .out.contains(QStringLiteral("ZENTRABUTTONSETTINGS4")));
}

void TestNuvoAdmin::textIsStoredForTheClinic()
{
    const QString file = m_dir.filePath(QStringLiteral("left.txt"));
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("Välkommen!");
    plain.close();
    const QStringList db = database() + QStringList{"--clinic", "2"};
    // The second set-text for the same clinic and text replaces the first rather than adding a
    // row.
    QCOMPARE(run(db + QStringList{"set-text", "left", file}).code, 0);
    QCOMPARE(run(db + QStringList{"set-text", "left", file}).code, 0);
    // Without --clinic the header text is stored with KLINIKNR 0.
    QCOMPARE(run(database() + QStringList{"set-text", "header", file}).code, 0);
    // A file that cannot be read is a usage error and stores nothing.
    QCOMPARE(
            run(db + QStringList{"set-text", "left", m_dir.filePath(QStringLiteral("missing.rtf"))})
                    .code,
            nuvoadmin::kExitUsage);
    // A separate connection reads the rows that nuvo-admin wrote.
    auto connection = m_databases.open(TestBackend::SQLite, QStringLiteral("Reader"));
    TVXAdoQuery query;
    query.setConnection(connection.get());
    query.setSQL(QStringLiteral(
            "SELECT TEXTTYP, KLINIKNR, RICHEDITTEXT FROM ZENTRATEXTER ORDER BY TEXTTYP"));
    query.Open();
    // Two rows: the header for clinic 0 sorts before clinic 2's left text by TEXTTYP.
    QCOMPARE(query.RecordCount(), 2);
    QCOMPARE(query.FieldByName(QStringLiteral("KLINIKNR")).AsInteger(), 0);
    query.Next();
    QCOMPARE(query.FieldByName(QStringLiteral("KLINIKNR")).AsInteger(), 2);
    // The plain-text file is stored as it is, with no RTF around it.
    QCOMPARE(query.FieldByName(QStringLiteral("RICHEDITTEXT")).AsString(),
             QStringLiteral("Välkommen!"));
}

// What clinic staff do: a new left text and a new face colour of the digit keys, then the
// reload; the running kiosk shows both without a restart.
void TestNuvoAdmin::kioskShowsTheChangeAfterSendUpdate()
{
    startKiosk();
    const QString file = m_dir.filePath(QStringLiteral("left.rtf"));
    QFile rtf(file);
    QVERIFY(rtf.open(QIODevice::WriteOnly));
    // The RTF mixes sizes from \fs28 to \fs96, which RTF counts in half points (14 to 48 pt), and
    // it has one bold run.
    rtf.write("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\fs28 "
              "V\\'e4lkommen!"
              "\\par\\fs36 a\\fs72 b\\fs48 c\\fs56 d\\fs32 e\\b\\fs96 f\\b0\\fs40 g\\par}");
    rtf.close();
    const QStringList db = database() + QStringList{"--clinic", "1"};
    QCOMPARE(runProgram(db + QStringList{"set-text", "left", file}).code, 0);
    QCOMPARE(runProgram(db
                        + QStringList{"set-colour", "ZENTRABUTTONSETTINGS", "BKCOLOR6", "#ffcc00"})
                     .code,
             0);
    // Storing the colour alone changes nothing on a running kiosk: the digit key keeps the default
    // face colour.
    QCOMPARE(m_form->keypad->fancyKeys()[0]->effects()->faceColor(), TDsEffect().faceColor());

    const Result sent = runProgram(db + QStringList{"send-update"});
    QCOMPARE(sent.code, 0);
    // Up to 5 s are allowed for the reloaded text to appear.
    QVERIFY(waitWithEventsUntil(
            [&] {
                return m_form->wwDBRichEdit2->toPlainText().startsWith(
                        QStringLiteral("Välkommen!"));
            },
            QDeadlineTimer(5s)));
    // #ffcc00 as the kiosk applies it after the reload.
    QCOMPARE(m_form->keypad->fancyKeys()[0]->effects()->faceColor(), rgbColorValue(255, 204, 0));
    // The entry display's font is also part of what the reload changed.
    QCOMPARE(m_form->entryDisplay->font().pointSizeF(), 48.0);
    QVERIFY(m_boxes->boxes().isEmpty());
}

void TestNuvoAdmin::statusOfARunningKiosk()
{
    startKiosk();
    const Result result = runProgram(database() + QStringList{"--clinic", "1", "status"});
    QCOMPARE(result.code, 0);
    // The first three lines give the administration-port route, the kiosk's name and exactly this
    // build's version; the version is escaped because it is matched as literal text.
    QVERIFY2(result.out.contains(QRegularExpression(
                     QStringLiteral("^route +the administration port \\S+:\\d+\\nkiosk "
                                    "+\\S+\\nversion +")
                     + QRegularExpression::escape(ProgramVersionText()) + QStringLiteral("\\n"))),
             qPrintable(result.out));
    QVERIFY(result.out.contains(QRegularExpression(QStringLiteral("\\nclinic +1\\n"))));
    QVERIFY(result.out.contains(QRegularExpression(QStringLiteral("\\ndatabase +reachable\\n"))));
    QVERIFY(result.out.contains(QRegularExpression(QStringLiteral("\\nstyle +Windows\\n"))));
    QVERIFY(result.out.contains(
            QRegularExpression(QStringLiteral("\\nspeech +\\S.*\\naudio +\\S"))));
    QVERIFY(result.out.contains(QRegularExpression(QStringLiteral("\\nattention +none\\n"))));
    // The answer has exactly 15 lines, so a line added or dropped fails the test.
    QCOMPARE(result.out.count(QLatin1Char('\n')), 15);
}

// Two kiosks published themselves, a third published itself and is gone: one line each.
void TestNuvoAdmin::statusOfTheWholeFleet()
{
    startKiosk();
    // A second kiosk window in the same process, on the same database.
    auto second = std::make_unique<TForm1>();
    second->Database2->setConnectionString(m_databases.connectionString(TestBackend::SQLite));
    second->Database2->Open();
    // Clinic 2 gets its own free port, so both kiosks can listen at once.
    QCOMPARE(run(database()
                 + QStringList{"--clinic",
                               "2",
                               "set-int",
                               "ZENTRASERVERPORT",
                               "NUVOADMINSOCKETPORT",
                               QString::number(FreePort())})
                     .code,
             0);
    // The clinic number is switched only for the second kiosk's channel step, then set back to 1.
    SetCurrentKlinikNr(QStringLiteral("2"));
    KioskStartup(*second).AdministrationChannelStep();
    SetCurrentKlinikNr(QStringLiteral("1"));
    QVERIFY(second->adminChannel->isListening());

    // status --all asks every kiosk found for the clinics and prints one line for each answer.
    const Result fleet = runProgram(database() + QStringList{"status", "--all"});
    QCOMPARE(fleet.code, 0);
    const QStringList lines = fleet.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Only clinics 1 and 2 have kiosks at this point, so there are two lines.
    QCOMPARE(lines.size(), 2);
    // Each kiosk's own answer (both live in this process, so they share its clinic number).
    for (int i = 0; i < 2; ++i)
        QVERIFY2(lines.at(i).startsWith(QStringLiteral("clinic %1 ").arg(i + 1))
                         && lines.at(i).contains(QStringLiteral(" version=")),
                 qPrintable(lines.at(i)));

    QCOMPARE(run(database()
                 + QStringList{"--clinic",
                               "3",
                               "--force",
                               "set-int",
                               "ZENTRASERVERPORT",
                               "NUVOADMINSOCKETPORT",
                               QString::number(FreePort())})
                     .code,
             0);
    QCOMPARE(run(database()
                 + QStringList{"--clinic", "3", "set-name", "ZENTRASERVERNAME", "127.0.0.1"})
                     .code,
             0);
    // --timeout 1 keeps the wait for clinic 3's missing answer short.
    const Result gone = runProgram(database() + QStringList{"--timeout", "1", "status", "--all"});
    QCOMPARE(gone.code, nuvoadmin::kExitFailed);
    // All three kiosks still get one line each; the run fails because one of them did not answer.
    QCOMPARE(gone.out.count(QLatin1Char('\n')), 3);
    QVERIFY2(gone.out.contains(QRegularExpression(
                     QStringLiteral("\nclinic 3 +127\\.0\\.0\\.1:\\d+ NO ANSWER"))),
             qPrintable(gone.out));
    QVERIFY(gone.err.contains(QStringLiteral("1 of 3 kiosks did not answer")));
}

void TestNuvoAdmin::getTextWritesRtfAndShowsThePlainText_data()
{
    // Each row holds one stored left text, the clinic it is stored for, the plain text that
    // get-text should end with and a note it should print.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("storedFor");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("note");
    QTest::addRow("RTF, the clinic's own") << QStringLiteral(
            "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\fs28 V\\'e4lkommen\\par hit}")
                                           << 5 << QStringLiteral("Välkommen\nhit") << QString();
    QTest::addRow("plain text, stored by set-text from a .txt")
            << QStringLiteral("Välkommen!") << 5 << QStringLiteral("Välkommen!")
            << QStringLiteral("(stored as plain text)");
    // Clinic 5 is asked for but only clinic 1 has a text, so get-text returns clinic 1's and says
    // so.
    QTest::addRow("another clinic's, as the kiosk shows it")
            << QStringLiteral("Hej") << 1 << QStringLiteral("Hej")
            << QStringLiteral("clinic 5 has no text left; its kiosk shows clinic 1's");
}
void TestNuvoAdmin::getTextWritesRtfAndShowsThePlainText()
{
    QFETCH(QString, stored);
    QFETCH(int, storedFor);
    QFETCH(QString, plain);
    QFETCH(QString, note);
    // TEXTTYP 2 is the row that get-text left reads; AKTIV is 'T'.
    m_databases.exec(
            TestBackend::SQLite,
            QStringLiteral("INSERT INTO ZENTRATEXTER (TEXTTYP, AKTIV, KLINIKNR, RICHEDITTEXT) "
                           "VALUES (2, 'T', :k, :t)"),
            {{QStringLiteral("k"), storedFor}, {QStringLiteral("t"), stored}});
    const QString file = m_dir.filePath(QStringLiteral("got.rtf"));
    const Result got = run(database() + QStringList{"--clinic", "5", "get-text", "left", file});
    QCOMPARE(got.code, 0);
    QVERIFY2(got.out.endsWith(plain + QLatin1Char('\n')), qPrintable(got.out));
    QVERIFY2(got.out.contains(note), qPrintable(got.out));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray rtf = written.readAll();
    // The written file is RTF even when the stored text is plain.
    QVERIFY(rtf.startsWith("{\\rtf"));
    // What was written is what set-text stores again.
    QTextDocument again;
    // Parsing the file back yields the same plain text, so the file can be stored again with
    // set-text.
    readRtf(again, QByteArrayView(rtf));
    QCOMPARE(again.toPlainText(), plain);
}

void TestNuvoAdmin::settingsCheckedAgainstWhatTheKioskReads_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    // Both -1 here and the kiosk's own reading mean that no value is stored.
    QTest::addColumn<int>("stored"); // -1: nothing stored
    QTest::addRow("a known key in range")
            << QStringList{"set-int", "ZENTRATEXTSETTINGS", "TIMEOUT", "15"} << 0 << "= 15" << 15;
    QTest::addRow("a typo in the key")
            << QStringList{"set-int", "ZENTRATEXTSETTINGS", "TIMEUOT", "15"} << 2
            << "ZENTRATEXTSETTINGS TIMEOUT (0 to 3600)" << -1;
    // TIMEOUT holds a number, so set-colour is refused for it even with a valid colour.
    QTest::addRow("a colour for a number")
            << QStringList{"set-colour", "ZENTRATEXTSETTINGS", "TIMEOUT", "red"} << 2
            << "not a colour" << -1;
    // SHAPE takes only 0 to 2.
    QTest::addRow("out of range") << QStringList{"set-int", "ZENTRABUTTONSETTINGS", "SHAPE", "7"}
                                  << 2 << "0 to 2" << -1;
    QTest::addRow("the key in lower case is the same key")
            << QStringList{"set-int", "ZENTRABUTTONSETTINGS", "shape", "1"} << 0 << "= 1" << 1;
    QTest::addRow("--force stores it anyway")
            << QStringList{"--force", "set-int", "ZENTRATEXTSETTINGS", "TIMEUOT", "15"} << 0
            << "= 15" << 15;
}
void TestNuvoAdmin::settingsCheckedAgainstWhatTheKioskReads()
{
    QFETCH(QStringList, command);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(int, stored);
    const Result result = run(database() + QStringList{"--clinic", "4"} + command);
    QCOMPARE(result.code, code);
    QVERIFY2((code == 0 ? result.out : result.err).contains(said),
             qPrintable(result.out + result.err));
    // The setting is the table name argument plus the key after it. For {"--force", "set-int",
    // "ZENTRATEXTSETTINGS", "TIMEUOT", "15"} the table name is at index 2, which gives
    // {"ZENTRATEXTSETTINGS", "TIMEUOT"}.
    const QStringList setting
            = command.mid(command.indexOf(QStringLiteral("ZENTRATEXTSETTINGS")) >= 0
                                  ? command.indexOf(QStringLiteral("ZENTRATEXTSETTINGS"))
                                  : command.indexOf(QStringLiteral("ZENTRABUTTONSETTINGS")),
                          2);
    KioskDatabases kiosk(m_databases, TestBackend::SQLite);
    // The key is read back exactly as the command wrote it, lower case included.
    QCOMPARE(kiosk.settings->GetFieldCounter(setting.at(0) + QStringLiteral("4"), setting.at(1)),
             stored);
}

void TestNuvoAdmin::clinicNumberAsTheKioskWritesIt()
{
    // Clinic "01" is written as clinic 1, into ZENTRATEXTSETTINGS1.
    QCOMPARE(run(database()
                 + QStringList{"--clinic", "01", "set-int", "ZENTRATEXTSETTINGS", "TIMEOUT", "12"})
                     .code,
             0);
    KioskDatabases kiosk(m_databases, TestBackend::SQLite);
    QCOMPARE(kiosk.settings->GetFieldCounter(QStringLiteral("ZENTRATEXTSETTINGS1"),
                                             QStringLiteral("TIMEOUT")),
             12);
}

void TestNuvoAdmin::kioskNotRunningIsAFailure()
{
    // Nothing listens on a freshly probed free port, so send-update finds no kiosk there.
    const Result result = run({QStringLiteral("--host"),
                               QStringLiteral("127.0.0.1"),
                               QStringLiteral("--port"),
                               QString::number(FreePort()),
                               QStringLiteral("send-update")});
    QCOMPARE(result.code, nuvoadmin::kExitFailed);
    // The message names the host and port it tried.
    QVERIFY(result.err.startsWith(QStringLiteral("nuvo-admin: the kiosk at 127.0.0.1:")));
    // Clinic 9 never published a kiosk, so the error names ZENTRASERVERNAME9, the setting that is
    // missing.
    const Result unpublished = run(database() + QStringList{"--clinic", "9", "status"});
    QCOMPARE(unpublished.code, nuvoadmin::kExitFailed);
    QVERIFY(unpublished.err.contains(QStringLiteral("ZENTRASERVERNAME9")));
}

// QTEST_MAIN creates an application object, which the kiosk windows and sockets need.
QTEST_MAIN(TestNuvoAdmin)
#include "test_nuvo_admin.moc"
