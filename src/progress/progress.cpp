#include "progress/progress.h"

#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/program_version.h"
#include "core/registry.h"
#include "database/connection_setup.h"
#include "database/default_query.h"
#include "database/sql_connection.h"
#include "platform/processes.h"
#include "progress/progress_app_channel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace {

ProgressWindowHost *g_host = nullptr;
ProgressLink::State g_state;
bool g_showing = false; // ShowProgress is running
int g_startGuardMs = ProgressLink::kStartGuardMs;
QDeadlineTimer g_startGuard; // the role of the start timer: running until it expires
std::function<int(const QString &)> g_updateCheck;

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

void settleFromArguments()
{
    if (g_state.settledKnown)
        return;
    g_state.settledKnown = true;
    g_state.settled = ProgressLink::StartedFromSuite(QCoreApplication::arguments())
                      || DefaultQuery() == nullptr;
}

void determineMasterWindow()
{
    if (g_state.masterKnown)
        return;
    g_state.masterKnown = true;
    const qint64 own = g_host ? g_host->mainWindowHandle() : 0;
    g_state.masterWindowHandle
            = ProgressLink::MasterWindowHandleFrom(QCoreApplication::arguments(), own);
}

QString inFolder(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

// The suite's data folder, the working folder, then the kiosk's own folder.
QString candidatePath()
{
    const QString name = ProgressLink::appFileName();
    const QStringList folders
            = {SuiteDataPath(), CurrentPath(), QCoreApplication::applicationDirPath()};
    for (const QString &folder : folders) {
        QString path = inFolder(folder, name);
        if (fileExists(path))
            return path;
    }
    return inFolder(SuiteDataPath(), name);
}

// Before the first use on a database the display program may be brought up to date.
QString updatedCandidate(const QString &candidate)
{
    g_state.settled = true;
    ProgressApp::Send(ProgressApp::kMainFormClass,
                      {ProgressApp::kQuit, 0, {}},
                      ProgressLink::kMessageTimeoutMs);
    if (!g_updateCheck)
        return fileExists(candidate) ? candidate : QString();
    ShowProgressWindow(QStringLiteral("Uppdaterar"),
                       QStringLiteral("Laddar ner ny version av ") + ProgressLink::appFileName()
                               + QStringLiteral(", vänta..."));
    const int result = g_updateCheck(candidate);
    HideProgressWindow();
    return result == 3 || fileExists(candidate) ? candidate : QString();
}

// Settles the program's path; false when noStart forbids starting one.
bool settlePath(bool noStart)
{
    if (fileExists(g_state.appPath) && g_state.settled)
        return true;
    if (noStart)
        return false;
    const QString candidate = candidatePath();
    TVXAdoQuery *query = DefaultQuery();
    SqlConnection *connection = query ? query->connection() : nullptr;
    if (!query)
        g_state.appPath = candidate;
    else if (!connection || !connection->Connected())
        g_state.appPath = fileExists(candidate) ? candidate : g_state.appPath;
    else if (g_state.settled)
        g_state.appPath = candidate;
    else
        g_state.appPath = updatedCandidate(candidate);
    return true;
}

bool displayExists()
{
    return ProgressApp::WindowExists(ProgressLink::displayWindowClass(),
                                     ProgressLink::kMessageTimeoutMs);
}

// A display program started and not listening yet. The start-up goes on at once: the display
// shows itself for this client from its command line, and what the kiosk wants of it meanwhile
// (a hide) is handed over when its socket appears. Nothing here waits: the socket's folder is
// watched and the program's end is noticed; a display that gave way to one already running
// hands the show over to that one, within the start's bound.
class PendingStart : public QObject
{
public:
    PendingStart(qint64 pid, const QString &caption, const QString &text)
        : m_pid(pid)
        , m_caption(caption)
        , m_text(text)
        , m_watcher(new QFileSystemWatcher(this))
        , m_process(platform::watchProcess(pid))
    {
        m_deadline.setRemainingTime(ProgressLink::kReadyTimeoutMs);
        const QString folder = QFileInfo(socketFile()).absolutePath();
        m_watcher->addPath(folder);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &PendingStart::tryHandOver);
        connect(m_process.get(), &platform::ProcessWatch::ended, this, [this] {
            m_ended = true;
            tryHandOver();
        });
        // A display that gave way hands over to another only within the start's bound.
        QTimer::singleShot(ProgressLink::kReadyTimeoutMs, this, [this] {
            if (m_ended)
                finish();
        });
        tryHandOver(); // in case it came up before the watch began
    }

    // The program runs and has had its time to come up: shows wait for it.
    bool starting() const { return !m_ended && !m_deadline.hasExpired(); }
    void oweHide() { m_hideOwed = true; }
    qint64 processId() const { return m_pid; }

private:
    static QString socketFile()
    {
        return ProgressApp::SocketFile(ProgressLink::displayWindowClass());
    }

    void tryHandOver();
    void finish();

    qint64 m_pid;
    QString m_caption;
    QString m_text;
    bool m_hideOwed = false;
    bool m_ended = false;
    QDeadlineTimer m_deadline;
    QFileSystemWatcher *m_watcher;
    std::unique_ptr<platform::ProcessWatch> m_process;
};

QPointer<PendingStart> g_pending;

// Starts the display program without waiting for it; true when it was started.
bool startDisplay(const QString &caption, const QString &text)
{
    g_startGuard.setRemainingTime(g_startGuardMs);
    const QString style = g_host ? g_host->activeStyleName() : QString();
    const QString commandLine = ProgressLink::CommandLine(
            g_state.appPath, caption, style, text, g_state.masterWindowHandle);
    if (!RunProgram(commandLine, true)) {
        qCWarning(lcProgress) << "cannot start the progress display" << g_state.appPath;
        return false;
    }
    delete g_pending.data(); // one that never came up is not waited for any more
    g_pending = new PendingStart(g_state.lastStartedProcessId, caption, text);
    return true;
}

bool sendAll(const QList<ProgressApp::Message> &messages, int timeoutMs)
{
    const bool answered
            = ProgressApp::SendAll(ProgressLink::displayWindowClass(), messages, timeoutMs);
    if (!answered)
        qCDebug(lcProgress) << "the progress display did not answer" << messages.first().name;
    return answered;
}

// Style, caption, status, master window and the activation, in one exchange.
void sendShow(const QString &caption, const QString &text)
{
    using namespace ProgressApp;
    sendAll({{kSetStyle, 0, g_host ? g_host->activeStyleName() : QString()},
             {kSetCaption, 0, caption},
             {kSetStatus, 0, text},
             {kSetMasterWindow, g_state.masterWindowHandle, {}},
             {kActivate, qint64(QCoreApplication::applicationPid()), {}}},
            ProgressLink::kMessageTimeoutMs);
}

void sendHide(bool now)
{
    const qint64 client = QCoreApplication::applicationPid();
    QList<ProgressApp::Message> messages{{ProgressApp::kInactivate, client, {}}};
    if (now || g_state.activations == 0)
        messages.append({ProgressApp::kHideNow, client, {}});
    sendAll(messages, ProgressLink::kHideTimeoutMs);
}

// The process id a listening display names in its state; 0 when none answers.
qint64 listeningDisplay()
{
    const std::optional<QString> state = ProgressApp::Send(ProgressLink::displayWindowClass(),
                                                           {ProgressApp::kState, 0, {}},
                                                           ProgressLink::kMessageTimeoutMs);
    if (!state)
        return 0;
    const QStringList lines = state->split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("pid=")))
            return line.mid(4).toLongLong();
    }
    return -1; // a display of an older build, which does not say
}

void PendingStart::tryHandOver()
{
    if (!QFileInfo::exists(socketFile()))
        return;
    const qint64 listening = listeningDisplay();
    if (listening == 0)
        return; // a socket left behind, not listening yet
    if (listening == m_pid) {
        // Ours: it holds this client's activation from its command line.
        if (m_hideOwed)
            sendHide(true);
    } else if (m_hideOwed) {
        sendHide(true);
    } else {
        // Ours gave way to a display already running: that one is asked to show.
        sendShow(m_caption, m_text);
    }
    qCDebug(lcProgress) << "the progress display listens" << listening;
    finish();
}

void PendingStart::finish()
{
    m_watcher->disconnect(this);
    m_process->disconnect(this);
    deleteLater();
}

void showOnDisplay(const QString &caption, const QString &text)
{
    if (g_state.appVersion == 0)
        g_state.appVersion = int(FileVersionNumber(g_state.appPath));
    if (!g_startGuard.hasExpired() || (g_pending && g_pending->starting()))
        return; // a start is under way
    if (!displayExists()) {
        // The display shows itself for this client from its command line.
        if (startDisplay(caption, text))
            ++g_state.activations;
        return;
    }
    ++g_state.activations;
    sendShow(caption, text);
}

} // namespace

namespace {

// Nothing covers a box: once the display is in use, every box hides it first.
void hideBeforeBoxes()
{
    setBeforeBoxShown(HideProgress);
}

} // namespace

void setProgressWindowHost(ProgressWindowHost *host)
{
    hideBeforeBoxes();
    g_host = host;
}

ProgressWindowHost *progressWindowHost()
{
    return g_host;
}

void ShowProgress(const QString &caption, const QString &text, bool noStart)
{
    if (g_showing)
        return;
    hideBeforeBoxes();
    g_showing = true;
    if (g_host)
        g_host->setBusyCursor(true);
    settleFromArguments();
    if (settlePath(noStart)) {
        determineMasterWindow();
        if (fileExists(g_state.appPath))
            showOnDisplay(caption, text);
        else
            ShowProgressWindow(caption, text);
    }
    g_showing = false;
}

void HideProgress(bool now)
{
    if (fileExists(g_state.appPath)) {
        if (displayExists()) {
            g_state.activations = std::max(g_state.activations - 1, 0);
            sendHide(now);
        } else if (g_pending) {
            // Not listening yet: the hide is handed over once it does.
            g_state.activations = std::max(g_state.activations - 1, 0);
            if (now || g_state.activations == 0)
                g_pending->oweHide();
        }
    }
    HideProgressWindow();
}

void ShowProgressWindow(const QString &caption, const QString &text)
{
    hideBeforeBoxes();
    determineMasterWindow();
    if (!g_host)
        return;
    g_host->setBusyCursor(true);
    g_host->showWindow(caption, text);
    QCoreApplication::processEvents();
}

void HideProgressWindow()
{
    if (!g_host)
        return;
    g_host->setBusyCursor(false);
    if (g_host->windowExists())
        g_host->hideWindow();
}

bool RunProgram(const QString &commandLine, bool showWithoutActivating)
{
    QStringList arguments = QProcess::splitCommand(commandLine);
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    if (showWithoutActivating)
        arguments << QStringLiteral("NOACTIVATE=1");
    qint64 pid = 0;
    if (!platform::startDetachedProgram(program, arguments, &pid))
        return false;
    g_state.lastStartedProcessId = pid;
    return true;
}

namespace ProgressLink {

const State &state()
{
    return g_state;
}

void reset()
{
    delete g_pending.data();
    g_state = State();
    g_startGuard = QDeadlineTimer();
    g_startGuardMs = kStartGuardMs;
}

void setStartGuardMs(int ms)
{
    g_startGuardMs = ms;
}

bool startGuardRunning()
{
    return !g_startGuard.hasExpired();
}

bool displayStarting()
{
    return g_pending != nullptr;
}

QString appFileName()
{
    return platform::executableFileName(QStringLiteral("nuvo-progress"));
}

QString displayWindowClass()
{
    return ProgressApp::WindowClassFor(g_state.appVersion);
}

void setUpdateCheck(std::function<int(const QString &)> check)
{
    g_updateCheck = std::move(check);
}

bool StartedFromSuite(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("STARTEDFROMSUITE=1"), Qt::CaseInsensitive);
}

qint64 MasterWindowHandleFrom(const QStringList &arguments, qint64 fallback)
{
    static const QString key = QStringLiteral("APPLICATIONHANDLE=");
    for (const QString &argument : arguments) {
        if (argument.startsWith(key, Qt::CaseInsensitive))
            return argument.mid(key.size()).toLongLong(); // 0 when it is not a number
    }
    return fallback;
}

QString CommandLine(const QString &path,
                    const QString &caption,
                    const QString &style,
                    const QString &status,
                    qint64 masterWindow)
{
    const auto quoted = [](const QString &text) -> QString {
        return QLatin1Char('"') + text + QLatin1Char('"');
    };
    return quoted(path) + QStringLiteral(" CAPTION=") + quoted(caption) + QStringLiteral(" STYLE=")
           + quoted(style) + QStringLiteral(" STATUS=") + quoted(status)
           + QStringLiteral(" CLIENTHWND=") + QString::number(masterWindow)
           + QStringLiteral(" CLIENTPID=") + QString::number(QCoreApplication::applicationPid());
}

} // namespace ProgressLink
