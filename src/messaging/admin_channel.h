#pragma once

#include "core/log_throttle.h"
#include "messaging/subnet_allow_list.h"

#include <QElapsedTimer>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

class QTcpServer;
class QTimer;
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
// network), and a client that does not take its answers gets none once kMaxPendingReplyBytes
// wait for it. On a clinic's network a stranger cannot shut staff out: only the allowed networks
// get in; one address keeps at most kMaxConnectionsPerAddress, and when all kMaxConnections are
// taken the address holding the most gives up its oldest; reloads asked for together are one
// reload, at most one every kReloadSpacingMs; what is refused or repeated reaches the log a line
// a minute, with the sender's address.
class AdminChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxReadBytes = 256;
    static constexpr int kMaxConnections = 8;
    static constexpr int kMaxConnectionsPerAddress = 3;
    static constexpr qint64 kMaxPendingReplyBytes = 16 * 1024;
    static constexpr int kReloadMergeMs = 200;
    static constexpr int kReloadSpacingMs = 1000;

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
    // The networks let in (the peer network's setting); this machine is always let in.
    void setAllowedNetworks(const SubnetAllowList &allowed) { m_allowed = allowed; }
    void setThisMachineTest(std::function<bool(const QHostAddress &)> isThisMachine)
    {
        m_isThisMachine = std::move(isThisMachine);
    }

signals:
    void reloadRequested();
    // A read that was no command (so tests and the log know it was seen).
    void ignored(const QByteArray &read);

private:
    void acceptConnections();
    bool admit(QTcpSocket *socket);
    void makeRoomFor(const QHostAddress &address);
    void dropConnection(QTcpSocket *socket);
    void readCommand(QTcpSocket *socket);
    void answerStatus(QTcpSocket *socket);
    void askForReload(const QHostAddress &from);
    void reload();

    QTcpServer *ServerSocket2;
    QList<QTcpSocket *> m_connections; // oldest first
    std::function<void(StatusAnswer)> m_status;
    quint16 m_port = 0;
    SubnetAllowList m_allowed;
    std::function<bool(const QHostAddress &)> m_isThisMachine;
    QTimer *m_reloadTimer;
    QElapsedTimer m_sinceReload;
    int m_mergedReloads = 0;
    // A flood of connections or orders costs a line a minute in the log, not a line each.
    LogThrottle m_evictionLog;
    LogThrottle m_refusalLog;
    LogThrottle m_reloadLog;
    LogThrottle m_ignoredLog;
};
