#pragma once

#include "suite/log_throttle.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

class QTcpServer;
class QTcpSocket;

// What one read on the administration channel asks for. Only the exact texts count: nothing
// is trimmed, case matters, and two commands in one read are no command.
enum class AdminCommand { None, UpdateText, Status };
AdminCommand ParseAdminCommand(const QByteArray &read);

inline constexpr char kUpdateTextCommand[] = "UPDATETEXT1";
inline constexpr char kStatusCommand[] = "STATUS?";

// The listener's port for the stored setting: a missing row (-1) gives 6668.
inline constexpr int kDefaultAdminPort = 6668;
int AdminPortFromSetting(int stored);

// The kiosk's health as one line: "key=value" pairs separated by blanks, values
// percent-encoded (UTF-8) so that a blank or an equals sign in a value cannot split it.
using StatusPairs = QList<std::pair<QString, QString>>;
QString StatusLine(const StatusPairs &pairs);
// The pairs of such a line, in their order; a word without "=" is left out.
StatusPairs ParseStatusLine(const QString &line);

// The administration listener (ServerSocket2). The administration program sends "UPDATETEXT1" to
// make the kiosk reload its screen texts; staff may ask "STATUS?" and get one line back. A client
// costs bounded memory whatever it does: a read is at most kMaxReadBytes (the rest waits in the
// network), at most kMaxConnections are kept (the oldest goes when another comes), and a client
// that does not take its answers gets none once kMaxPendingReplyBytes wait for it.
class AdminChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxReadBytes = 256;
    static constexpr int kMaxConnections = 8;
    static constexpr qint64 kMaxPendingReplyBytes = 16 * 1024;

    explicit AdminChannel(QObject *parent = nullptr);
    ~AdminChannel() override;

    // Listens on the port; throws SuiteError with the platform's message when it cannot.
    void open(int port, const QHostAddress &address = QHostAddress::Any);
    void close();
    bool isListening() const;
    // The port listened on; the last port asked for while closed.
    quint16 port() const;
    int connectionCount() const { return int(m_connections.size()); }

    // The line "STATUS?" is answered with.
    void setStatusProvider(std::function<QString()> provider);
    // The same for a line that takes a moment (the database is asked): the answerer hands the
    // line to answer when it has it; the channel meanwhile goes on serving.
    using StatusAnswer = std::function<void(const QString &line)>;
    void setStatusAnswerer(std::function<void(StatusAnswer answer)> answerer)
    {
        m_status = std::move(answerer);
    }

signals:
    void reloadRequested();
    // A read that was no command (so tests and the log know it was seen).
    void ignored(const QByteArray &read);

private:
    void acceptConnections();
    void readCommand(QTcpSocket *socket);
    void answerStatus(QTcpSocket *socket);

    QTcpServer *ServerSocket2;
    QList<QTcpSocket *> m_connections; // oldest first
    std::function<void(StatusAnswer)> m_status;
    quint16 m_port = 0;
    // A flood of connections closes the oldest at every turn; the log gets a line a minute.
    LogThrottle m_evictionLog;
};
