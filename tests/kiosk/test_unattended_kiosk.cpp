/*
 * Runs the kiosk with SetUnattended(true) and checks that no box only staff could answer stops it.
 * For each BoxSite, arrange prepares the site before the form exists and provoke drives the
 * running form into that situation. nextPatientIsServed then waits until idle holds, compares a
 * fresh grab with the one taken before, serves a second patient and checks any NeedsAttention item
 * that was raised. AbsentPerson records the boxes that open, and a fixed clock puts every run at
 * 09:30:10 on the site's day. Two more tests start the built kiosk program as a child process:
 * without a database it must end with exit code 1 in time, and with one its log must show the
 * window before it is ready for patients.
 */
#include "demo_kiosk.h"
#include "support/absent_person.h"
#include "support/drawn_pixels.h"
#include "support/test_fixtures.h"

#include "controls/ds_fancy_button.h"
#include "core/clock.h"
#include "core/identity.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "database/data_link_file.h"
#include "database/sql_connection.h"
#include "database/suspend_resume.h"
#include "database/vx_ado_query.h"
#include "kiosk/keypad_flow.h"
#include "kiosk/main_window.h"
#include "kiosk/time_card_screen.h"
#include "messaging/admin_channel.h"
#include "messaging/vx_message_link.h"
#include "printing/printer_setup_blob.h"
#include "support/fixed_clock.h"
#include "ui/window_connections.h"
#include "update_service.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Registers QList<int> with the meta-type system so QVariant and QSignalSpy can hold it.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// The places where the kiosk once stopped on a box that only staff could answer.
enum class BoxSite {
    // The first COM port is pointed at a path that cannot exist.
    PrintFailure,
    // A stored printer set-up names a device called Removed Printer.
    StaleSetup,
    // The update server address points at a free port on loopback.
    UpdateServerDown,
    // The database file is moved away across a power broadcast pair.
    WakeWithDatabaseDown,
    // An invalid port is keyed after F11.
    InvalidPort,
    // The link to the update service drops before a patient checks in.
    RelayDown
};

// How long a box stays in these tests, and what a slow machine may add before the kiosk is idle.
constexpr int kBoxSeconds = 1;
// Each wait below allows kBoxSeconds * 1000 + kMarginMs, that is 1000 + 15000 = 16000 ms.
constexpr int kMarginMs = 15000;

} // namespace

// Lets BoxSite be a QTest data column.
Q_DECLARE_METATYPE(BoxSite)

// Nobody stands at the kiosk: each box closes by itself, the next patient is served, and
// nothing of the one before is left on the screen.
class TestUnattendedKiosk : public QObject
{
    Q_OBJECT

private:
    // One demo site for every test function: init calls prepare and cleanup calls finish around
    // each row.
    DemoKioskSite m_site{QStringLiteral("unattended_kiosk")};
    // Only RelayDown sets it; provoke resets it to take the relay down, and cleanup resets it
    // after every row.
    std::unique_ptr<UpdateService> m_updateServer;
    // Folder the update service serves files from, replaced for each RelayDown row.
    std::unique_ptr<QTemporaryDir> m_updateFiles;

    // A second patient, booked at 09:40 with Dr Test: on time at 09:30.
    void bookSven()
    {
        // Sven gets patient number 9998, which the booking row below names in BOKLOPNR.
        m_site.exec(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) "
                                   "VALUES (9998, '19600606-6060', 'Sven', 'Svensson')"));
        // DATUM is today's date at midnight, so the booking falls on the same day the fixed clock
        // uses.
        m_site.exec(QStringLiteral("INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, "
                                   "BOKLOPNR, TYP) VALUES (99, :d, 58, 1, 1, 9998, '1')"),
                    {{QStringLiteral("d"), QDateTime(m_site.today, QTime(0, 0))}});
    }

    int storedPrinterSetups()
    {
        // Counts rows through a separate SQLite connection named Reader; StaleSetup expects
        // exactly one stored set-up afterwards.
        auto connection = m_site.databases().open(TestBackend::SQLite, QStringLiteral("Reader"));
        TVXAdoQuery query;
        query.setConnection(connection.get());
        query.setSQL(QStringLiteral("SELECT * FROM PRINTERSETTINGS"));
        query.Open();
        return query.RecordCount();
    }

    // What has to be there before the kiosk starts.
    void arrange(BoxSite site)
    {
        switch (site) {
        case BoxSite::PrintFailure:
            // Printing then has no printer to reach; this row expects kPrinterMissing to be
            // raised.
            qputenv("VX_COMPORT_1", QByteArray("/nonexistent/receipt-printer"));
            break;
        case BoxSite::StaleSetup: {
            // Chooses a printer type for this workstation; the stored set-up below belongs to it
            // through USERPATH, two backslashes plus the workstation name.
            m_site.setCounter(GetWorkstationName(), QStringLiteral("KvittoPrinterType"), 1);
            DeviceModeFields mode;
            mode.deviceName = QStringLiteral("Removed Printer");
            m_site.exec(
                    QStringLiteral("INSERT INTO PRINTERSETTINGS (USERPATH, SKRIVARFIL, "
                                   "SKRIVARDATA) VALUES (:u, 'kvittoskrivare.prn', :d)"),
                    {{QStringLiteral("u"), QString(QStringLiteral("\\\\") + GetWorkstationName())},
                     {QStringLiteral("d"),
                      QVariant(WritePrinterSetupBlob(WriteDeviceMode(mode),
                                                     0,
                                                     0,
                                                     0,
                                                     0,
                                                     QStringLiteral("Removed Printer")))}});
            break;
        }
        case BoxSite::UpdateServerDown:
            // Turns automatic updates on and stores a loopback address at a free port, so the
            // kiosk finds nobody listening.
            m_site.setCounter(QStringLiteral("Internet"), QStringLiteral("AutoUppdateraTidbok"), 1);
            m_site.setCounter(QStringLiteral("VXUPDATESERVER"),
                              QString(),
                              FreePort(),
                              QStringLiteral("127.0.0.1"));
            break;
        case BoxSite::RelayDown: {
            bookSven();
            m_updateFiles = std::make_unique<QTemporaryDir>();
            UpdateServiceOptions options;
            options.filesFolder = m_updateFiles->path();
            m_updateServer = std::make_unique<UpdateService>(options, SuiteKey());
            // Port 0 lets the system choose; the chosen port is then stored as the update server
            // address, so the kiosk's message link connects to this service.
            QVERIFY(m_updateServer->listen(QHostAddress::LocalHost, 0));
            m_site.setCounter(QStringLiteral("VXUPDATESERVER"),
                              QString(),
                              m_updateServer->port(),
                              QStringLiteral("127.0.0.1"));
            break;
        }
        case BoxSite::WakeWithDatabaseDown:
        case BoxSite::InvalidPort:
            // Nothing to put in place: these two rows act only once the kiosk runs.
            break;
        }
    }

    // The one before: what they did, and then nobody answers anything.
    void provoke(BoxSite site, TForm1 &form, TfrmVeltrixTools &tools)
    {
        switch (site) {
        case BoxSite::PrintFailure:
        case BoxSite::StaleSetup:
            // Checks in with 1234 and takes proposal 0; the time card screen must then be in
            // front.
            QVERIFY(ChooseProposal(form, QStringLiteral("1234"), 0));
            QCOMPARE(form.frontScreen(), form.timeCardScreen);
            break;
        case BoxSite::UpdateServerDown:
            break;
        case BoxSite::WakeWithDatabaseDown: {
            const QString file = m_site.sqliteFile();
            // The file is moved away between the two broadcasts and put back 300 ms later, so the
            // resume first finds no database and the retries, 100 to 400 ms apart, must reach it
            // once it returns.
            tools.WMPowerBroadcast(4);
            QVERIFY(QFile::rename(file, file + QStringLiteral(".away")));
            tools.WMPowerBroadcast(7);
            QTimer::singleShot(
                    300, &tools, [file] { QFile::rename(file + QStringLiteral(".away"), file); });
            break;
        }
        case BoxSite::InvalidPort:
            // After F11, 999999 and OK, the keypad must still be selecting a port.
            form.FormKeyDown(Qt::Key_F11);
            KeyIn(*form.keypad, QStringLiteral("999999"));
            TapKey(*form.keypad, kOkKey);
            QVERIFY(form.keypad->SelectingPort);
            break;
        case BoxSite::RelayDown:
            // Waits for the link, stops the service, waits for the link to close, and only then
            // lets Sven check in with his personal number.
            QTRY_VERIFY(form.messageLink->isOpen());
            m_updateServer.reset();
            QTRY_VERIFY(!form.messageLink->isOpen());
            KeyIn(*form.keypad, QStringLiteral("196006066060"));
            TapKey(*form.keypad, kOkKey);
            // The greeting stays on the screen, no box over it.
            QVERIFY2(form.messageBox->toPlainText().startsWith(QStringLiteral("Hejsan Sven!")),
                     qPrintable(form.messageBox->toPlainText()));
            // The greeting area, as grabbed, must be mostly the colour (0, 128, 0).
            QCOMPARE(DominantColour(form.messageBox->grab().toImage(), form.messageBox->rect()),
                     QColor(0, 128, 0));
            break;
        }
    }

    // The kiosk program on this site: its folder and settings, no screen.
    QProcessEnvironment siteProgramEnvironment(QProcess &kiosk)
    {
        // The child runs in the site's folder, draws offscreen, and takes its user and machine
        // settings from u.ini and m.ini there.
        kiosk.setWorkingDirectory(m_site.folder());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VX_REGISTRY_USER"),
                           m_site.folder(QStringLiteral("u.ini")));
        environment.insert(QStringLiteral("VX_REGISTRY_MACHINE"),
                           m_site.folder(QStringLiteral("m.ini")));
        return environment;
    }

    static bool idle(TForm1 &form, const AbsentPerson &nobody)
    {
        // Idle means no open box, no message box shown, the keypad screen in front and nothing
        // keyed in; nextPatientIsServed polls this until it holds.
        return nobody.openBoxes() == 0 && !form.messageBox->isVisibleTo(&form)
               && form.frontScreen() == form.keypadScreen && form.keypad->entry().isEmpty();
    }

private slots:
    void initTestCase()
    {
        // Sets up the cipher once, with the same SuiteKey the update service in RelayDown uses.
        CreateSuiteCipher(SuiteKey());
        // A blinking cursor would make two grabs of the same screen differ.
        QApplication::setCursorFlashTime(0);
    }
    void init()
    {
        m_site.prepare();
        // Each row starts with no attention items and in unattended mode; cleanup undoes both, so
        // later tests are not affected.
        NeedsAttention::instance().reset();
        SetUnattended(true);
    }
    void cleanup()
    {
        SetUnattended(false);
        NeedsAttention::instance().reset();
        // Clears the port override set for PrintFailure, so it does not leak into the next row.
        qunsetenv("VX_COMPORT_1");
        m_updateServer.reset();
        m_site.finish();
    }

    void nextPatientIsServed_data()
    {
        QTest::addColumn<BoxSite>("site");
        QTest::addColumn<QString>("attention");
        QTest::addRow("print failure") << BoxSite::PrintFailure << Attention::kPrinterMissing;
        QTest::addRow("stale printer set-up")
                << BoxSite::StaleSetup << Attention::kPrinterSetupStale;
        QTest::addRow("update server down")
                << BoxSite::UpdateServerDown << Attention::kUpdateServerUnreachable;
        // An empty attention means this row has no NeedsAttention item to check.
        QTest::addRow("wake with the database down") << BoxSite::WakeWithDatabaseDown << QString();
        QTest::addRow("F11 invalid port") << BoxSite::InvalidPort << QString();
        QTest::addRow("relay down at check-in") << BoxSite::RelayDown << Attention::kRelayDown;
    }
    void nextPatientIsServed()
    {
        QFETCH(BoxSite, site);
        QFETCH(QString, attention);
        // arrange runs before FormCreate, so the form starts with what the row put in place.
        arrange(site);
        AbsentPerson nobody;
        // The fixed clock, held for this scope, puts the check-ins at 09:30:10, before Sven's
        // 09:40 booking.
        FixedClock clock(QDateTime(m_site.today, QTime(9, 30, 10)));
        ScopedClock scoped(clock);
        TForm1 form;
        TfrmVeltrixTools::Options toolOptions{WindowConnections, 10, {}, {}};
        // Short retry pauses, from 100 ms up to 400 ms, let the database come back well within the
        // wait below.
        toolOptions.retries.firstPauseMs = 100;
        toolOptions.retries.maxPauseMs = 400;
        TfrmVeltrixTools tools(toolOptions);
        QSignalSpy resumed(&tools, &TfrmVeltrixTools::resumed);

        QVERIFY(form.FormCreate());
        // FormCreate must open no box at start-up; if one opened, its text is the failure message.
        QVERIFY2(nobody.boxes().isEmpty(), qPrintable(nobody.boxes().value(0).text));
        // Every box from here on closes after kBoxSeconds, one second.
        SetBoxSeconds(kBoxSeconds);
        form.Timer2->setInterval(20); // the countdowns run as they do, only faster
        form.resize(1024, 768);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The idle screen before anything happened; the screen must later match it pixel for
        // pixel.
        const QImage idleScreen = form.grab().toImage();

        provoke(site, form, tools);
        // A failed QVERIFY inside provoke only returns from provoke, so the failure is checked
        // here before waiting.
        if (QTest::currentTestFailed())
            return;
        // For a wake, idle alone is not enough: resumed must also have been emitted, so the wait
        // covers the resume too.
        QTRY_VERIFY_WITH_TIMEOUT(
                idle(form, nobody) && (site != BoxSite::WakeWithDatabaseDown || !resumed.isEmpty()),
                kBoxSeconds * 1000 + kMarginMs);
        QTRY_COMPARE_WITH_TIMEOUT(nobody.openBoxes(), 0, kBoxSeconds * 1000 + kMarginMs);
        QCOMPARE(nobody.unboundedBoxes(), 0);
        // Not a pixel of the one before is left.
        QCOMPARE(DifferingPixels(form.grab().toImage(), idleScreen), 0);

        // Greta checks in with her personal number; her greeting must appear and the site's
        // arrival mark must then read 2.
        KeyIn(*form.keypad, QStringLiteral("194505054545"));
        TapKey(*form.keypad, kOkKey);
        QVERIFY2(form.messageBox->toPlainText().startsWith(QStringLiteral("Hejsan Greta!")),
                 qPrintable(form.messageBox->toPlainText()));
        QCOMPARE(m_site.arrivalMark(), QStringLiteral("2"));

        if (!attention.isEmpty()) {
            QVERIFY2(NeedsAttention::instance().isRaised(attention),
                     qPrintable(NeedsAttention::instance().items().join(QLatin1Char(','))));
            // The raised items, joined with commas, must also appear as the attention pair in the
            // kiosk's status line.
            const StatusPairs status
                    = ParseStatusLine(form.KioskStatusLine(DatabaseAnswer::Answered));
            QVERIFY(status.contains({QStringLiteral("attention"),
                                     NeedsAttention::instance().items().join(QLatin1Char(','))}));
        }
        if (site == BoxSite::StaleSetup)
            QCOMPARE(storedPrinterSetups(), 1); // the clinic's set-up is kept
        // A wake may open at most one box.
        if (site == BoxSite::WakeWithDatabaseDown)
            QVERIFY(nobody.boxes().size() <= 1);
    }

    // Without its database the kiosk shows why for its box's time and ends with a failure, for
    // the service manager to start it again.
    void startUpWithoutADatabaseEnds()
    {
        // A data link file points SQLite at a file in the site folder that does not exist.
        const QString missing = m_site.folder(QStringLiteral("moved-away.sqlite"));
        const QString links = m_site.folder(QStringLiteral("common/System/Ole DB/Data Links/"));
        QVERIFY(WriteDataLinkFile(links + QStringLiteral("demo.udl"),
                                  QStringLiteral("SQLite;Data Source=") + missing));
        InitCurrentPath();
        // Start-up boxes last one second here; the box's timeoutSeconds below confirms it, and it
        // bounds the child process's run.
        WriteSetting(
                QStringLiteral("Nuvo"), QStringLiteral("StartupBoxSeconds"), QStringLiteral("1"));
        {
            // The form runs in this process first, so its box can be inspected; the block ends it
            // before the program itself runs.
            AbsentPerson nobody;
            TForm1 form;
            // FormCreate fails and asks to terminate instead of waiting on the box.
            QVERIFY(!form.FormCreate());
            QVERIFY(form.terminateRequested);
            QCOMPARE(nobody.boxes().size(), 1);
            QCOMPARE(nobody.boxes().first().timeoutSeconds, 1);
            QVERIFY(nobody.boxes().first().text.startsWith(
                    QStringLiteral("Det gick inte att ansluta till databasen ")));
            // The driver's words go to the log, not to the screen.
            QVERIFY(!nobody.boxes().first().text.contains(QStringLiteral("does not exist")));
        }

        QProcess kiosk;
        kiosk.setProcessEnvironment(siteProgramEnvironment(kiosk));
        // The built program with the same settings must end on its own, with a normal exit and
        // code 1, within 1000 + 15000 ms.
        kiosk.start(QStringLiteral(NUVO_BINARY_DIR "/bin/zentra-nuvo"), {});
        QVERIFY2(kiosk.waitForStarted(), qPrintable(kiosk.errorString()));
        QVERIFY2(kiosk.waitForFinished(1000 + kMarginMs), "the kiosk waited on a box");
        QCOMPARE(kiosk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kiosk.exitCode(), 1);
    }

    // The patient's screen does not wait for what only the first patient needs: the program is
    // ready for patients after its window is drawn, and without being told.
    void preparedForPatientsAfterTheWindowIsDrawn()
    {
        InitCurrentPath();
        QProcess kiosk;
        QProcessEnvironment environment = siteProgramEnvironment(kiosk);
        // The log then goes to stderr.
        environment.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("0:0"));
        kiosk.setProcessEnvironment(environment);
        kiosk.setReadChannel(QProcess::StandardError);
        kiosk.start(QStringLiteral(NUVO_BINARY_DIR "/bin/zentra-nuvo"), {});
        QVERIFY2(kiosk.waitForStarted(), qPrintable(kiosk.errorString()));
        QByteArray log;
        QDeadlineTimer deadline(kMarginMs);
        // Reads until the ready line arrives or the 15 s deadline passes; each wait gets the time
        // left but at least 1 ms, so a wait of 0 or -1 is never asked for.
        while (!log.contains("ready for patients") && !deadline.hasExpired()
               && kiosk.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            log += kiosk.readAllStandardError();
        // The program is stopped once the log has been read, whether it became ready or not.
        kiosk.kill();
        kiosk.waitForFinished(kMarginMs);
        const qsizetype shown = log.indexOf("window shown");
        const qsizetype ready = log.indexOf("ready for patients");
        const qsizetype done = log.indexOf("start-up done");
        // The order must be start-up done, then window shown, then ready for patients; indexOf
        // gives -1 for a line that is not in the log, which fails these checks.
        QVERIFY2(done >= 0 && shown > done && ready > 0, log.constData());
        QVERIFY2(shown < ready, log.constData());
    }
};

QTEST_MAIN(TestUnattendedKiosk)
#include "test_unattended_kiosk.moc"
