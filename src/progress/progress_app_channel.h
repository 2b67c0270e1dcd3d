#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The link between a program of the suite and the progress display program. The display
// program listens on a local socket named after its window class; each message travels on a
// connection of its own as one text line, and the display answers "OK" once it has handled it.
namespace ProgressApp {

inline const QString kMessageWindowClass = QStringLiteral("TProgressAppMessageWindow");
inline const QString kMainFormClass = QStringLiteral("TProgressAppMainForm");

// The seven messages (texts travel in the message as UTF-8), the quit request for a display
// of the older class, and the state query tools and tests ask.
inline const QString kSetStyle = QStringLiteral("VX_SET_ACTIVE_TEMA");
inline const QString kSetCaption = QStringLiteral("VX_SET_ACTIVE_CAPTION");
inline const QString kSetStatus = QStringLiteral("VX_SET_ACTIVE_STATUS");
inline const QString kSetMasterWindow = QStringLiteral("VX_SET_ACTIVE_HWND");
inline const QString kActivate = QStringLiteral("VX_ACTIVATE_PROGRESSAPP");
inline const QString kInactivate = QStringLiteral("VX_INACTIVATE_PROGRESSAPP");
inline const QString kHideNow = QStringLiteral("VX_HIDENOW_PROGRESSAPP");
inline const QString kQuit = QStringLiteral("WM_QUIT");
inline const QString kState = QStringLiteral("STATE");

// The class the display program of this version registers: the message window from 4106 on.
QString WindowClassFor(int programVersion);

// The local socket of a window class: in $XDG_RUNTIME_DIR when set (per user), else in the
// system's temporary folder.
QString ServerName(const QString &windowClass);
// The file that appears once a display of the class listens (where local sockets are files).
QString SocketFile(const QString &windowClass);

struct Message
{
    QString name;
    qint64 wParam = 0;
    QString text;
};

// A text as it travels: UTF-8 with backslash, line feed and carriage return escaped.
QByteArray EscapeText(const QString &text);
QString UnescapeText(const QByteArray &text);

// One line: name, wParam and the text with backslash, line feed and carriage return escaped.
QByteArray Encode(const Message &message);
// Empty for a line that is not a message.
std::optional<Message> Decode(QByteArray line);

// Sends one message and waits for its answer, at most timeoutMs for each of connecting and
// answering. The answer's text (after "OK"), or nothing when no display answered in time.
std::optional<QString> Send(const QString &windowClass, const Message &message, int timeoutMs);

// Sends several messages on one connection (one line each; the display handles them in order)
// and waits for all their answers, at most timeoutMs for each of connecting and answering.
// False when no display answered them all in time.
bool SendAll(const QString &windowClass, const QList<Message> &messages, int timeoutMs);

// Whether a display of this class listens (it accepts a connection within timeoutMs).
bool WindowExists(const QString &windowClass, int timeoutMs);

} // namespace ProgressApp
