/*
 * Turns progress-display messages into single text lines and carries them over short-lived
 * local-socket connections. Encode writes the name, wParam and escaped text separated by blanks,
 * and Decode reverses it. Escaping keeps every message on exactly one line. Send, SendAll and
 * WindowExists each open their own socket to the name ServerName derives from a window class,
 * bound every wait by the timeout, and abort the connection when done. An answer counts only when
 * its line starts with "OK".
 */
#include "progress/progress_app_channel.h"

#include "platform/known_folders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>

namespace ProgressApp {

QByteArray EscapeText(const QString &text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    // Works byte by byte on the UTF-8 form. Multi-byte sequences never contain these ASCII bytes,
    // so they pass through unchanged.
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString UnescapeText(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A lone backslash at the very end is kept as it is.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char next = text[++i];
        // Any other escaped byte loses only its backslash, so two backslashes give one; "a\nb" as
        // escaped bytes becomes a, line feed, b.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return QString::fromUtf8(out);
}

QString WindowClassFor(int programVersion)
{
    // Versions 4106 and above get the message window class; 4105 and below, including 0 for an
    // unread version, get the main form class.
    return programVersion > 4105 ? kMessageWindowClass : kMainFormClass;
}

QString ServerName(const QString &windowClass)
{
    const QString runtime = platform::runtimeFolder();
    if (runtime.isEmpty())
        return windowClass;
    return QDir(runtime).filePath(windowClass);
}

QString SocketFile(const QString &windowClass)
{
    // A bare name is placed in the temporary folder, as the local server places it.
    const QString name = ServerName(windowClass);
    return QDir::isAbsolutePath(name) ? name : QDir(QDir::tempPath()).filePath(name);
}

QByteArray Encode(const Message &message)
{
    return message.name.toUtf8() + ' ' + QByteArray::number(message.wParam) + ' '
           + EscapeText(message.text) + '\n';
}

std::optional<Message> Decode(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    const qsizetype firstBlank = line.indexOf(' ');
    const qsizetype secondBlank = firstBlank < 0 ? -1 : line.indexOf(' ', firstBlank + 1);
    // The line needs a non-empty name before the first blank and a second blank after the number,
    // while the text may hold more blanks: "X 5 a b" gives name X, wParam 5 and text "a b".
    if (firstBlank <= 0 || secondBlank < 0)
        return std::nullopt;
    bool isNumber = false;
    Message message;
    message.name = QString::fromUtf8(line.left(firstBlank));
    message.wParam = line.mid(firstBlank + 1, secondBlank - firstBlank - 1).toLongLong(&isNumber);
    if (!isNumber)
        return std::nullopt;
    message.text = UnescapeText(line.mid(secondBlank + 1));
    return message;
}

std::optional<QString> Send(const QString &windowClass, const Message &message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName(windowClass));
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    socket.write(Encode(message));
    if (!socket.waitForBytesWritten(timeoutMs))
        return std::nullopt;
    // The answer deadline starts only after the write, so one call can wait up to three timeouts:
    // connecting, writing and answering.
    const QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    // trimmed() drops the line end, and mid(3) skips "OK" and the one character after it, so a
    // bare "OK" gives an empty text.
    const QByteArray answer = socket.readLine().trimmed();
    socket.abort();
    if (!answer.startsWith("OK"))
        return std::nullopt;
    return UnescapeText(answer.mid(3));
}

bool SendAll(const QString &windowClass, const QList<Message> &messages, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName(windowClass));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray lines;
    for (const Message &message : messages)
        lines += Encode(message);
    socket.write(lines);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype answered = 0;
    // One deadline covers all the answers together, not one per message. Any answer not starting
    // with "OK" fails the whole batch, even after earlier ones succeeded.
    while (answered < messages.size()) {
        if (socket.canReadLine()) {
            if (!socket.readLine().startsWith("OK"))
                return false;
            ++answered;
        } else if (deadline.hasExpired()
                   || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            return false;
        }
    }
    socket.abort();
    return true;
}

bool WindowExists(const QString &windowClass, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName(windowClass));
    const bool listening = socket.waitForConnected(timeoutMs);
    socket.abort();
    return listening;
}

} // namespace ProgressApp
