#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The suite's progress display: a small waiting window while the kiosk does something slow.
// The suite's display program (nuvo-progress) is started once and then shown, updated and
// hidden through its local socket; without it the kiosk shows its own in-process window.
// Message boxes hide either first so that nothing covers them. Every wait on the display
// program is bounded: one that is missing, hung or crashed never holds up the kiosk.

// Shows the display with a caption and a status text. With noStart, a display program that is
// not settled yet is not started and nothing is shown. A call made while another runs returns.
void ShowProgress(const QString &caption, const QString &text, bool noStart = false);
// Hides the display: at once with now, else when every ShowProgress has been balanced.
void HideProgress(bool now);

// The in-process window: shown or updated, and removed.
void ShowProgressWindow(const QString &caption, const QString &text);
void HideProgressWindow();

// Starts a program from its command line (the program in double quotes, then its arguments),
// detached, and returns whether it started. Its first window is shown without activating it
// when asked (the display program is told so by NOACTIVATE=1).
bool RunProgram(const QString &commandLine, bool showWithoutActivating);

// What only the widget side knows, installed by it: the in-process window, the active visual
// style and the main window. Without a host (services, tools) nothing is shown in-process.
class ProgressWindowHost
{
public:
    virtual ~ProgressWindowHost() = default;
    // Creates the window (and its animating thread) or updates its texts.
    virtual void showWindow(const QString &caption, const QString &status) = 0;
    virtual void hideWindow() = 0;
    virtual bool windowExists() const = 0;
    virtual QString activeStyleName() const = 0;
    // The main window's native handle when it is shown on the task bar, else 0.
    virtual qint64 mainWindowHandle() const = 0;
    virtual void setBusyCursor(bool busy) = 0;
};
void setProgressWindowHost(ProgressWindowHost *host);
ProgressWindowHost *progressWindowHost();

// The link's state, for the start-up and for tests.
namespace ProgressLink {

inline constexpr int kMessageTimeoutMs = 100; // a display that does not answer is not waited for
inline constexpr int kHideTimeoutMs = 1000;   // hiding waits a little longer, never forever
inline constexpr int kStartGuardMs = 2000;    // after a start, further shows wait for the program
// How long a started program has to come up before shows stop waiting for it (nothing is held
// meanwhile: the kiosk goes on and the display shows itself).
inline constexpr int kReadyTimeoutMs = 5000;

struct State
{
    QString appPath;      // the display program in use; empty until settled
    int appVersion = 0;   // its version number; 0 until read
    bool settled = false; // its path settled for this run
    bool settledKnown = false;
    qint64 masterWindowHandle = 0;
    bool masterKnown = false;
    int activations = 0; // shows not yet balanced by hides, never below 0
    qint64 lastStartedProcessId = 0;
};
const State &state();
// Forgets everything (tests); a running start guard is stopped.
void reset();
// How long shows wait after the program was started (tests shorten it).
void setStartGuardMs(int ms);
bool startGuardRunning();
// A started display program is not listening yet (or its hand-over is still possible).
bool displayStarting();

// The program's file name and the window class its version registers.
QString appFileName();
QString displayWindowClass();

// An update check for the display program before its first use (the update client); returns
// 3 when a new copy was installed. Without one, the program found is used as it is.
void setUpdateCheck(std::function<int(const QString &path)> check);

// "STARTEDFROMSUITE=1" among the arguments (case-insensitive).
bool StartedFromSuite(const QStringList &arguments);
// The window handle of an "APPLICATIONHANDLE=" argument (case-insensitive; 0 when it is not a
// number), or the fallback without one.
qint64 MasterWindowHandleFrom(const QStringList &arguments, qint64 fallback);
// The display program's command line; CLIENTPID names this process, with which the display ends.
QString CommandLine(const QString &path,
                    const QString &caption,
                    const QString &style,
                    const QString &status,
                    qint64 masterWindow);

} // namespace ProgressLink
