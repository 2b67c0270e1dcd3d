/*
 * Tests how the workstation name is found. ScriptedSession stands in for the platform session
 * through setCurrent, and cleanup sets it back to null after each test. In a local session the
 * name is the local computer's name. In a remote one a nonblank Citrix client name comes first,
 * then the terminal-services name; when both lookups fail the name is empty and one error box
 * lists each failure. linuxSession instead drives the real platform through environment variables.
 */
#include "core/identity.h"
#include "core/messages.h"
#include "platform/remote_session.h"

#include <QTest>

using platform::PlatformError;

// A session as the platform would report it, set by each test row.
class ScriptedSession : public platform::RemoteSession
{
public:
    // Each field scripts one answer. A nonempty error string makes the matching lookup throw
    // PlatformError instead of answering.
    bool remote = false;
    QString computer;
    // No value means no Citrix library; a value, even a blank one, is a reported client name.
    std::optional<QString> citrix;
    QString citrixError;
    QString terminalServices;
    QString terminalServicesError;

    bool isRemoteSession() const override { return remote; }
    QString localComputerName() const override { return computer; }
    std::optional<QString> citrixClientName() const override
    {
        if (!citrixError.isEmpty())
            throw PlatformError(citrixError);
        return citrix;
    }
    QString terminalServicesClientName() const override
    {
        if (!terminalServicesError.isEmpty())
            throw PlatformError(terminalServicesError);
        return terminalServices;
    }
};

class TestIdentity : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { platform::RemoteSession::setCurrent(nullptr); }

    void workstationName_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QVariant>("citrix"); // null: no Citrix library
        QTest::addColumn<QString>("citrixError");
        QTest::addColumn<QString>("terminalServicesError");
        QTest::addColumn<QString>("expected");
        // The expected error box text, empty when no box should appear.
        QTest::addColumn<QString>("box");
        QTest::addRow("ordinary PC") << false << QVariant() << ""
                                     << ""
                                     << "KASSA2"
                                     << "";
        // Outside a remote session the Citrix name is ignored.
        QTest::addRow("ordinary PC with Citrix") << false << QVariant(QStringLiteral("CTX")) << ""
                                                 << ""
                                                 << "KASSA2"
                                                 << "";
        QTest::addRow("terminal services") << true << QVariant() << ""
                                           << ""
                                           << "RECEPTION1"
                                           << "";
        QTest::addRow("Citrix client") << true << QVariant(QStringLiteral("CTXCLIENT")) << ""
                                       << ""
                                       << "CTXCLIENT"
                                       << "";
        // A name of blanks only is treated as no name, so terminal services is asked instead.
        QTest::addRow("Citrix blanks passed over") << true << QVariant(QStringLiteral("   ")) << ""
                                                   << ""
                                                   << "RECEPTION1"
                                                   << "";
        // A Citrix failure alone falls through to terminal services without any box.
        QTest::addRow("Citrix error, terminal services fine")
                << true << QVariant() << "wfapi failed"
                << ""
                << "RECEPTION1"
                << "";
        // The box text is a heading, a blank line, then one line per failed lookup, all separated
        // by \r; when only terminal services fails, the Citrix line is left out.
        QTest::addRow("both fail")
                << true << QVariant() << "wfapi failed"
                << "no session"
                << ""
                << "Det gick inte att hämta datornamnet i fjärrsessionen!\r\rCitrix: wfapi "
                   "failed\rTerminalServer: no session";
        QTest::addRow("terminal services fails alone")
                << true << QVariant() << ""
                << "no session"
                << ""
                << "Det gick inte att hämta datornamnet i fjärrsessionen!\r\rTerminalServer: no "
                   "session";
    }
    void workstationName()
    {
        QFETCH(bool, remote);
        QFETCH(QVariant, citrix);
        QFETCH(QString, citrixError);
        QFETCH(QString, terminalServicesError);
        QFETCH(QString, expected);
        QFETCH(QString, box);
        ScriptedSession session;
        session.remote = remote;
        // The local and remote computer names differ, so each row shows which source the name came
        // from.
        session.computer = remote ? QStringLiteral("TS01") : QStringLiteral("KASSA2");
        if (citrix.isValid())
            session.citrix = citrix.toString();
        session.citrixError = citrixError;
        session.terminalServices = QStringLiteral("RECEPTION1");
        session.terminalServicesError = terminalServicesError;
        // The current session points at this local object until cleanup clears it.
        platform::RemoteSession::setCurrent(&session);

        MessageRecorder recorder;
        QCOMPARE(GetWorkstationName(), expected);
        QCOMPARE(GetLocalComputerName(), session.computer);
        QCOMPARE(IsRemoteSession(), remote);
        QCOMPARE(recorder.lastText(), box);
        // An error box must be of the Error kind.
        if (!box.isEmpty())
            QCOMPARE(recorder.boxes().first().kind, MessageKind::Error);
    }

    // The Linux rules: xrdp or VX_REMOTE_SESSION=1 make a remote desktop session, CLIENTNAME
    // names the client. A kiosk started from an ssh shell is a local one.
    void linuxSession_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("client");
        QTest::addRow("local") << QStringList() << false << "";
        QTest::addRow("xrdp") << QStringList{"XRDP_SESSION=1", "CLIENTNAME=RECEPTION1"} << true
                              << "RECEPTION1";
        QTest::addRow("ssh shell")
                << QStringList{"SSH_CONNECTION=1.2.3.4 5 6.7.8.9 22"} << false << "";
        QTest::addRow("ssh shell with a client name")
                << QStringList{"SSH_CONNECTION=1.2.3.4 5 6.7.8.9 22", "CLIENTNAME=R2"} << false
                << "";
        QTest::addRow("xrdp reached over ssh") << QStringList{"XRDP_SESSION=1",
                                                              "SSH_CONNECTION=1.2.3.4 5 6.7.8.9 22",
                                                              "CLIENTNAME=R4"}
                                               << true << "R4";
        QTest::addRow("forced") << QStringList{"VX_REMOTE_SESSION=1", "CLIENTNAME=R3"} << true
                                << "R3";
        QTest::addRow("not forced")
                << QStringList{"VX_REMOTE_SESSION=0", "CLIENTNAME=R3"} << false << "";
        QTest::addRow("no client name") << QStringList{"VX_REMOTE_SESSION=1"} << true << "";
    }
    void linuxSession()
    {
        // Without a scripted session the platform reads the environment.
        QFETCH(QStringList, environment);
        QFETCH(bool, remote);
        QFETCH(QString, client);
        const char *variables[]
                = {"XRDP_SESSION", "SSH_CONNECTION", "VX_REMOTE_SESSION", "CLIENTNAME"};
        // All four variables are cleared first, so a row sees neither an earlier row's settings
        // nor the runner's own, and again at the end so later tests start clean.
        for (const char *name : variables)
            qunsetenv(name);
        // Splits at the first '=' only, so a value containing spaces or further '=' signs is kept
        // whole.
        for (const QString &assignment : std::as_const(environment))
            qputenv(assignment.section(QLatin1Char('='), 0, 0).toLatin1(),
                    assignment.section(QLatin1Char('='), 1).toUtf8());

        MessageRecorder recorder;
        QCOMPARE(IsRemoteSession(), remote);
        QVERIFY(!GetLocalComputerName().isEmpty());
        // The local computer name must be nonempty and at most 15 characters long.
        QVERIFY(GetLocalComputerName().size() <= 15);
        if (remote) {
            QCOMPARE(GetWorkstationName(), client);
            // A remote session without a client name shows an error box; one with a client name
            // shows none.
            QCOMPARE(recorder.boxes().isEmpty(), !client.isEmpty());
        } else {
            QCOMPARE(GetWorkstationName(), GetLocalComputerName());
            QVERIFY(recorder.boxes().isEmpty());
        }
        for (const char *name : variables)
            qunsetenv(name);
    }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "test_identity.moc"
