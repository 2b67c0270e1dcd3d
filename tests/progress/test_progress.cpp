#include "core/program_version.h"
#include "core/registry.h"
#include "progress/progress.h"
#include "progress/progress_app_channel.h"
#include "ui/progress_window.h"
#include "ui/visual_styles.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(NUVO_BINARY_DIR "/bin/nuvo-progress");

// What the display program says about itself.
QHash<QString, QString> displayState()
{
    const std::optional<QString> answer = ProgressApp::Send(
            ProgressApp::kMessageWindowClass, {ProgressApp::kState, 0, {}}, 2000);
    QHash<QString, QString> state;
    if (!answer)
        return state;
    const QStringList lines = answer->split(QLatin1Char('\n'));
    for (const QString &line : lines)
        state.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    return state;
}

bool displayVisible()
{
    return displayState().value(QStringLiteral("visible")) == QLatin1String("1");
}

int displayMessages()
{
    return displayState().value(QStringLiteral("messages")).toInt();
}

// The display the last show started listens and the link has seen it come up.
bool displayCameUp()
{
    return QTest::qWaitFor([] { return !ProgressLink::displayStarting(); }, 10000);
}

// Ended: no such process, or one that only waits to be reaped.
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

// The progress display: the display program started and driven through its socket, and the
// in-process window when there is no program.
class TestProgress : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime; // the display program's socket lives here
    QTemporaryDir m_withApp; // a working folder with the display program
    QTemporaryDir m_withoutApp;
    QTemporaryDir m_gated;   // the display program, started only once the gate file exists
    QTemporaryDir m_failing; // a display program that ends at once
    QTemporaryDir m_hanging; // one that never listens
    QList<qint64> m_started;

    WidgetProgressHost *host() const
    {
        return static_cast<WidgetProgressHost *>(progressWindowHost());
    }

    QString gateFile() const { return m_gated.filePath(QStringLiteral("gate")); }

    static bool writeProgram(const QTemporaryDir &folder, const QByteArray &script)
    {
        QFile file(folder.filePath(ProgressLink::appFileName()));
        return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + script) > 0
               && file.setPermissions(file.permissions() | QFile::ExeOwner);
    }

    void useFolder(const QTemporaryDir &folder)
    {
        InitCurrentPathFrom(folder.path());
        ProgressLink::reset();
        ProgressLink::setStartGuardMs(300);
    }

    void endDisplays()
    {
        if (ProgressLink::state().lastStartedProcessId)
            m_started.append(ProgressLink::state().lastStartedProcessId);
        for (const qint64 pid : std::as_const(m_started)) {
            ::kill(pid_t(pid), SIGCONT);
            ::kill(pid_t(pid), SIGKILL);
        }
        m_started.clear();
        QFile::remove(gateFile());
        // The next test starts from no display at all.
        QTRY_VERIFY(!ProgressApp::WindowExists(ProgressApp::kMessageWindowClass, 100));
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*=false"));
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        QVERIFY(QFile::exists(kProgram));
        QVERIFY(QFile::link(kProgram, m_withApp.filePath(ProgressLink::appFileName())));
        QVERIFY(writeProgram(m_gated,
                             "while [ ! -e '" + gateFile().toUtf8()
                                     + "' ]; do sleep 0.02; done\nexec '" + kProgram.toUtf8()
                                     + "' \"$@\"\n"));
        QVERIFY(writeProgram(m_failing, "exit 1\n"));
        QVERIFY(writeProgram(m_hanging, "exec sleep 600\n"));
        WidgetProgressHost::install();
    }

    void cleanup()
    {
        HideProgress(true);
        endDisplays();
    }

    void windowClassByVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("windowClass");
        QTest::addRow("4.10.5") << QStringLiteral("4.10.5")
                                << QStringLiteral("TProgressAppMainForm");
        QTest::addRow("4.10.6") << QStringLiteral("4.10.6")
                                << QStringLiteral("TProgressAppMessageWindow");
        QTest::addRow("4.50.0") << QStringLiteral("4.50.0")
                                << QStringLiteral("TProgressAppMessageWindow");
    }
    void windowClassByVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, windowClass);
        QCOMPARE(ProgressApp::WindowClassFor(VersionNumber(version)), windowClass);
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<qint64>("master");
        QTest::addColumn<bool>("fromSuite");
        QTest::addRow("none") << QStringList{QStringLiteral("nuvo")} << qint64(77) << false;
        QTest::addRow("handle 1234")
                << QStringList{QStringLiteral("APPLICATIONHANDLE=1234")} << qint64(1234) << false;
        QTest::addRow("lower case, not a number")
                << QStringList{QStringLiteral("applicationhandle=abc")} << qint64(0) << false;
        QTest::addRow("started from the suite")
                << QStringList{QStringLiteral("startedfromsuite=1")} << qint64(77) << true;
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(qint64, master);
        QFETCH(bool, fromSuite);
        QCOMPARE(ProgressLink::MasterWindowHandleFrom(arguments, 77), master);
        QCOMPARE(ProgressLink::StartedFromSuite(arguments), fromSuite);
    }

    void messageLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("plain") << QStringLiteral("Ansluter till databasen, vänta...");
        QTest::addRow("line breaks and backslashes") << QStringLiteral("a\r\rb\\n\nc\\");
        QTest::addRow("empty") << QString();
    }
    void messageLines()
    {
        QFETCH(QString, text);
        const QByteArray line = ProgressApp::Encode({ProgressApp::kSetStatus, 42, text});
        QCOMPARE(line.count('\n'), 1);
        const std::optional<ProgressApp::Message> back = ProgressApp::Decode(line);
        QVERIFY(back);
        QCOMPARE(back->name, ProgressApp::kSetStatus);
        QCOMPARE(back->wParam, 42);
        QCOMPARE(back->text, text);
        QVERIFY(!ProgressApp::Decode("garbage\n"));
        QVERIFY(!ProgressApp::Decode("NAME x text\n"));
    }

    void elapsedCaption_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("caption");
        QTest::addRow("1200") << 1200 << QStringLiteral("Status - 1,2s");
        QTest::addRow("1400") << 1400 << QStringLiteral("Status - 1,4s");
        QTest::addRow("2000") << 2000 << QStringLiteral("Status - 2s");
        QTest::addRow("12800") << 12800 << QStringLiteral("Status - 12,8s");
    }
    void elapsedCaption()
    {
        QFETCH(int, ms);
        QFETCH(QString, caption);
        QCOMPARE(ProgressCaption(QStringLiteral("Status"), ms, QLatin1Char(',')), caption);
    }

    void withoutTheProgramTheWindowShows()
    {
        useFolder(m_withoutApp);
        ShowProgress(QStringLiteral("Ansluter"), QStringLiteral("Vänta..."));
        QVERIFY(host()->window());
        QVERIFY(host()->window()->isVisible());
        QCOMPARE(host()->window()->Label1->text(), QStringLiteral("Vänta..."));
        // The thread counts the seconds into the caption.
        QTRY_VERIFY_WITH_TIMEOUT(
                host()->window()->windowTitle().startsWith(QStringLiteral("Ansluter - 1,")), 5000);
        ShowProgress(QStringLiteral("Ansluter"), QStringLiteral("Nästan klar"));
        QCOMPARE(host()->window()->Label1->text(), QStringLiteral("Nästan klar"));
        HideProgress(false);
        QVERIFY(!host()->window());
        QVERIFY(!host()->thread());
    }

    void noStartShowsNothing()
    {
        useFolder(m_withApp);
        ShowProgress(QStringLiteral("Ansluter"), QStringLiteral("Vänta..."), true);
        QCOMPARE(ProgressLink::state().lastStartedProcessId, 0);
        QVERIFY(!host()->window());
    }

    void theProgramIsStartedAndCounts()
    {
        useFolder(m_withApp);
        // The guard must outlast the program's start, also a slow one (instrumented, loaded).
        const int guardMs = 3000;
        ProgressLink::setStartGuardMs(guardMs);
        VisualStyles::switchTo(QStringLiteral("Amethyst Kamri"));
        ShowProgress(QStringLiteral("Ansluter till databasen"),
                     QStringLiteral("Ansluter, vänta..."));
        QVERIFY(ProgressLink::state().lastStartedProcessId != 0);
        QVERIFY(!host()->window());
        // The display shows itself from its command line, for this client.
        QVERIFY(displayCameUp());
        QHash<QString, QString> state = displayState();
        QCOMPARE(state.value(QStringLiteral("visible")), QStringLiteral("1"));
        QCOMPARE(state.value(QStringLiteral("caption")), QStringLiteral("Ansluter till databasen"));
        QCOMPARE(state.value(QStringLiteral("status")), QStringLiteral("Ansluter, vänta..."));
        QCOMPARE(state.value(QStringLiteral("style")), VisualStyles::activeName());
        QCOMPARE(state.value(QStringLiteral("activations")), QStringLiteral("1"));

        // Right after the start, a second show waits for the program and sends nothing.
        QVERIFY(ProgressLink::startGuardRunning());
        const int before = displayMessages();
        ShowProgress(QStringLiteral("Andra"), QStringLiteral("Andra"));
        QCOMPARE(displayMessages(), before + 1); // only the question itself
        QTRY_VERIFY_WITH_TIMEOUT(!ProgressLink::startGuardRunning(), 2 * guardMs);

        // Three shows, three hides: it stays until the third.
        ShowProgress(QStringLiteral("Två"), QStringLiteral("Två"));
        ShowProgress(QStringLiteral("Tre"), QStringLiteral("Tre"));
        QCOMPARE(ProgressLink::state().activations, 3);
        QCOMPARE(displayState().value(QStringLiteral("status")), QStringLiteral("Tre"));
        HideProgress(false);
        QVERIFY(displayVisible());
        HideProgress(false);
        QVERIFY(displayVisible());
        HideProgress(false);
        QVERIFY(!displayVisible());
        QCOMPARE(ProgressLink::state().activations, 0);
        HideProgress(false);
        QCOMPARE(ProgressLink::state().activations, 0); // never below 0

        // Hiding now does not wait for the count.
        ShowProgress(QStringLiteral("Ett"), QStringLiteral("Ett"));
        ShowProgress(QStringLiteral("Två"), QStringLiteral("Två"));
        QVERIFY(displayVisible());
        HideProgress(true);
        QVERIFY(!displayVisible());
    }

    // A lock or a socket of the kiosk must not live on in the display program.
    void theProgramGetsNoHandles()
    {
        useFolder(m_withApp);
        int ends[2];
        QCOMPARE(::pipe(ends), 0); // inheritable, as a careless library would leave it
        ShowProgress(QStringLiteral("Ett"), QStringLiteral("Ett"));
        QVERIFY(displayCameUp());
        QVERIFY(displayVisible());
        ::close(ends[1]);
        pollfd probe{ends[0], POLLIN, 0};
        QCOMPARE(::poll(&probe, 1, 1000), 1); // end of file: no one else holds the write end
        ::close(ends[0]);
    }

    // The kiosk that showed "Servern laddar ner ny version..." is killed: the display ends with it,
    // as nobody is left to hide it.
    void theDisplayEndsWithItsOwner()
    {
        QProcess kiosk;
        kiosk.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(kiosk.waitForStarted());
        QProcess display;
        display.start(
                kProgram,
                {QStringLiteral("CAPTION=Uppdaterar"),
                 QStringLiteral("STATUS=Servern laddar ner ny version av zentra-nuvo, vänta..."),
                 QStringLiteral("CLIENTPID=") + QString::number(kiosk.processId()),
                 QStringLiteral("NOACTIVATE=1")});
        QVERIFY(display.waitForStarted());
        QTRY_VERIFY(ProgressApp::WindowExists(ProgressApp::kMessageWindowClass, 100));
        QVERIFY(ProgressApp::Send(ProgressApp::kMessageWindowClass,
                                  {ProgressApp::kActivate, kiosk.processId(), {}},
                                  2000));
        QVERIFY(displayVisible());
        kiosk.kill();
        QTRY_COMPARE_WITH_TIMEOUT(display.state(), QProcess::NotRunning, 5000);
        QCOMPARE(display.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY(!ProgressApp::WindowExists(ProgressApp::kMessageWindowClass, 100));
        kiosk.waitForFinished();
    }

    // The display's socket is removed while it shows: the kiosk starts another display, which
    // gives way, and the first makes its socket anew and shows on. Never two at once.
    void neverTwoDisplays()
    {
        useFolder(m_withApp);
        ShowProgress(QStringLiteral("Ett"), QStringLiteral("Ett"));
        const qint64 first = ProgressLink::state().lastStartedProcessId;
        QVERIFY(displayCameUp());
        QVERIFY(displayVisible());
        QTRY_VERIFY(!ProgressLink::startGuardRunning());
        QVERIFY(QFile::remove(ProgressApp::ServerName(ProgressApp::kMessageWindowClass)));

        ShowProgress(QStringLiteral("Två"), QStringLiteral("Två"));
        const qint64 second = ProgressLink::state().lastStartedProcessId;
        m_started.append(first);
        QVERIFY(second != first);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(second), 5000);
        QVERIFY(!processGone(first));
        // The one that gave way hands the show over to the one that runs.
        QVERIFY(displayCameUp());
        QCOMPARE(displayState().value(QStringLiteral("status")), QStringLiteral("Två"));
        QVERIFY(displayVisible());
    }

    // A display program that crashed is started again; one that hangs is not waited for.
    void aBrokenProgramNeverBlocks()
    {
        useFolder(m_withApp);
        ShowProgress(QStringLiteral("Ett"), QStringLiteral("Ett"));
        const qint64 first = ProgressLink::state().lastStartedProcessId;
        QVERIFY(displayCameUp());
        QVERIFY(displayVisible());
        QTRY_VERIFY(!ProgressLink::startGuardRunning());

        ::kill(pid_t(first), SIGKILL);
        m_started.append(first);
        QTRY_VERIFY(!ProgressApp::WindowExists(ProgressApp::kMessageWindowClass, 100));
        ShowProgress(QStringLiteral("Två"), QStringLiteral("Två"));
        const qint64 second = ProgressLink::state().lastStartedProcessId;
        QVERIFY(second != first);
        QVERIFY(displayCameUp());
        QVERIFY(displayVisible());
        QTRY_VERIFY(!ProgressLink::startGuardRunning());

        ::kill(pid_t(second), SIGSTOP);
        ShowProgress(QStringLiteral("Tre"), QStringLiteral("Tre"));
        HideProgress(true);
        HideProgress(false);
        ::kill(pid_t(second), SIGCONT);
        QVERIFY(displayState().contains(QStringLiteral("visible")));
    }

    // The kiosk goes on while the display program starts: it holds this client's activation
    // from its command line, and a hide made before it listens reaches it once it does.
    void aHideBeforeTheDisplayListensIsKept()
    {
        useFolder(m_gated);
        ShowProgress(QStringLiteral("Ansluter"), QStringLiteral("Vänta..."));
        const qint64 started = ProgressLink::state().lastStartedProcessId;
        QVERIFY(started != 0);
        QCOMPARE(ProgressLink::state().activations, 1);
        QVERIFY(ProgressLink::displayStarting());
        QVERIFY(!ProgressApp::WindowExists(ProgressApp::kMessageWindowClass, 100));

        // A show while it starts does not start another.
        QTRY_VERIFY(!ProgressLink::startGuardRunning());
        ShowProgress(QStringLiteral("Andra"), QStringLiteral("Andra"));
        QCOMPARE(ProgressLink::state().lastStartedProcessId, started);
        QCOMPARE(ProgressLink::state().activations, 1);

        HideProgress(false);
        QCOMPARE(ProgressLink::state().activations, 0);
        QVERIFY(!host()->window());

        QFile gate(gateFile());
        QVERIFY(gate.open(QIODevice::WriteOnly));
        gate.close();
        QVERIFY(displayCameUp());
        const QHash<QString, QString> state = displayState();
        QCOMPARE(state.value(QStringLiteral("pid")).toLongLong(), started);
        QCOMPARE(state.value(QStringLiteral("visible")), QStringLiteral("0"));
        QCOMPARE(state.value(QStringLiteral("activations")), QStringLiteral("0"));
        QCOMPARE(state.value(QStringLiteral("caption")), QStringLiteral("Ansluter"));
    }

    // A display program that never comes up holds nothing: shows and hides return, the kiosk's
    // own window is not put in its place, and one that ended is started anew at the next show.
    void aDisplayThatNeverComesUpHoldsNothing_data()
    {
        QTest::addColumn<bool>("ends");
        QTest::addRow("ends at once") << true;
        QTest::addRow("never listens") << false;
    }
    void aDisplayThatNeverComesUpHoldsNothing()
    {
        QFETCH(bool, ends);
        useFolder(ends ? m_failing : m_hanging);
        ShowProgress(QStringLiteral("Ansluter"), QStringLiteral("Vänta..."));
        const qint64 first = ProgressLink::state().lastStartedProcessId;
        QVERIFY(first != 0);
        QCOMPARE(ProgressLink::state().activations, 1);
        QVERIFY(!host()->window());
        HideProgress(true);
        QCOMPARE(ProgressLink::state().activations, 0);
        QVERIFY(!host()->window());
        if (!ends) {
            m_started.append(first);
            QVERIFY(!processGone(first));
            return;
        }
        QTRY_VERIFY(processGone(first));
        QTRY_VERIFY(!ProgressLink::startGuardRunning());
        const auto startsAnother = [first] {
            ShowProgress(QStringLiteral("Igen"), QStringLiteral("Igen"));
            return ProgressLink::state().lastStartedProcessId != first;
        };
        QVERIFY(QTest::qWaitFor(startsAnother, 5000));
    }
};

QTEST_MAIN(TestProgress)
#include "test_progress.moc"
