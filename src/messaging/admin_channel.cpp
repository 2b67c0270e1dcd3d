/*
 * Runs the TCP listener through which the kiosk is asked to reload its screen texts or to report
 * its status. A connection is admitted only from the allowed networks or this machine, then held
 * within per-address and total limits by closing the oldest connection of the address holding the
 * most. Everything one readyRead delivers is one command. An update request starts a merge timer
 * that emits reloadRequested once, a status request hands the answerer a callback that writes one
 * line back, and anything else is logged and emitted as ignored. open always calls close first,
 * and close drops every connection as well as the listener.
 */
#include "messaging/admin_channel.h"

#include "core/kiosk_log.h"
#include "core/suite_error.h"
#include "messaging/peer_network.h"
#include "platform/codepages.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <map>

AdminCommand ParseAdminCommand(const QByteArray &read)
{
    // The bytes must equal a command exactly, so any extra byte, such as a trailing newline, gives
    // None.
    if (read == kUpdateTextCommand)
        return AdminCommand::UpdateText;
    if (read == kStatusCommand)
        return AdminCommand::Status;
    return AdminCommand::None;
}

int AdminPortFromSetting(int stored)
{
    // -1 stands for a missing setting. Any other value, even one out of range, is passed on, and
    // open checks it.
    return stored == -1 ? kDefaultAdminPort : stored;
}

QString StatusLine(const StatusPairs &pairs)
{
    // Values are percent-encoded so a space or '=' inside a value cannot split the line; keys are
    // written as they are. Example: key "clinic" with value "A B" gives "clinic=A%20B".
    QStringList words;
    for (const auto &[key, value] : pairs)
        words << key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return words.join(QLatin1Char(' '));
}

StatusPairs ParseStatusLine(const QString &line)
{
    StatusPairs pairs;
    // Words without '=' or starting with it are skipped. A word is split at its first '=', so
    // "k=a=b" gives key "k" and value "a=b".
    const QStringList words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        pairs.append(
                {word.left(equals), QUrl::fromPercentEncoding(word.mid(equals + 1).toLatin1())});
    }
    return pairs;
}

AdminChannel::AdminChannel(QObject *parent)
    : QObject(parent)
    , ServerSocket2(new QTcpServer(this))
    , m_isThisMachine(&IsThisMachine)
    , m_reloadTimer(new QTimer(this))
{
    ServerSocket2->setObjectName(QStringLiteral("ServerSocket2"));
    connect(ServerSocket2, &QTcpServer::newConnection, this, &AdminChannel::acceptConnections);
    m_reloadTimer->setSingleShot(true);
    connect(m_reloadTimer, &QTimer::timeout, this, &AdminChannel::reload);
}

AdminChannel::~AdminChannel()
{
    close();
}

void AdminChannel::open(int port, const QHostAddress &address)
{
    // A stored number outside the port range would be cut to another port without a word.
    if (port < 0 || port > 65535)
        throw SuiteError(QStringLiteral("Ogiltig port: %1").arg(port));
    // The previous listener and its connections are closed before listening, so a failed listen
    // leaves nothing open.
    close();
    m_port = quint16(port);
    if (!ServerSocket2->listen(address, m_port))
        throw SuiteError(ServerSocket2->errorString());
    // Port 0 lets the system choose, so serverPort is read back and port() reports the real one.
    m_port = ServerSocket2->serverPort();
    qCInfo(lcAdmin) << "administration channel listening on port" << m_port;
}

void AdminChannel::close()
{
    ServerSocket2->close();
    // The list is emptied first, and each socket's signals to this object are cut before abort, so
    // the disconnected handler cannot remove or delete a socket a second time.
    const QList<QTcpSocket *> connections = std::exchange(m_connections, {});
    for (QTcpSocket *socket : connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool AdminChannel::isListening() const
{
    return ServerSocket2->isListening();
}

quint16 AdminChannel::port() const
{
    return m_port;
}

void AdminChannel::acceptConnections()
{
    // The loop runs until nothing is pending, since one newConnection signal can stand for several
    // connections.
    while (QTcpSocket *socket = ServerSocket2->nextPendingConnection()) {
        if (!admit(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Capping the read buffer caps what one readAll can return, and so the size of one
        // command.
        socket->setReadBufferSize(kMaxReadBytes);
        m_connections.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readCommand(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.removeOne(socket);
            socket->deleteLater();
        });
        // Errors end up as a disconnect; the kiosk only notes them. A client that closes is no
        // error.
        connect(socket,
                &QTcpSocket::errorOccurred,
                this,
                [socket](QAbstractSocket::SocketError error) {
                    if (error != QAbstractSocket::RemoteHostClosedError)
                        qCInfo(lcAdmin) << "administration connection:" << socket->errorString();
                });
    }
}

bool AdminChannel::admit(QTcpSocket *socket)
{
    const QHostAddress from = PlainAddress(socket->peerAddress());
    // Either the allowed networks or the this-machine check admits. When m_isThisMachine is empty,
    // only the networks count.
    if (!m_allowed.allows(from) && !(m_isThisMachine && m_isThisMachine(from))) {
        if (m_refusalLog.admit())
            qCWarning(lcAdmin).noquote()
                    << "refused an administration connection from" << from.toString()
                    << QStringLiteral("outside the allowed networks") + m_refusalLog.heldBackNote();
        return false;
    }
    // Room is made before the new socket is appended, so the counts leave it out.
    makeRoomFor(from);
    return true;
}

// One address keeps a few connections; when all are taken, the address holding the most gives
// up its oldest, so a flood from one address closes its own connections, not staff's.
void AdminChannel::makeRoomFor(const QHostAddress &address)
{
    // operator[] on the newcomer's address adds a zero entry when it holds no connection yet.
    std::map<QString, int> held;
    for (QTcpSocket *socket : std::as_const(m_connections))
        ++held[PlainAddress(socket->peerAddress()).toString()];
    QString giver;
    // The per-address limit is checked first, so an address at its limit gives up its own oldest
    // connection even when the total has room.
    if (held[address.toString()] >= kMaxConnectionsPerAddress) {
        giver = address.toString();
    } else if (m_connections.size() >= kMaxConnections) {
        // On a tie, max_element keeps the first key in map order, the smallest address string.
        const auto most
                = std::max_element(held.begin(), held.end(), [](const auto &a, const auto &b) {
                      return a.second < b.second;
                  });
        giver = most->first;
    } else {
        return;
    }
    // m_connections is in arrival order, so the first match is that address's oldest connection;
    // only one is dropped.
    for (QTcpSocket *socket : std::as_const(m_connections)) {
        if (PlainAddress(socket->peerAddress()).toString() != giver)
            continue;
        if (m_evictionLog.admit())
            qCInfo(lcAdmin).noquote()
                    << "administration connections full; closing the oldest from" << giver
                    << QStringLiteral("to let %1 in").arg(address.toString())
                               + m_evictionLog.heldBackNote();
        dropConnection(socket);
        return;
    }
}

void AdminChannel::dropConnection(QTcpSocket *socket)
{
    m_connections.removeOne(socket);
    // Cutting the socket's signals before abort keeps the disconnected lambda from removing or
    // deleting it again.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// ServerSocket2ClientRead: everything waiting is one command.
void AdminChannel::readCommand(QTcpSocket *socket)
{
    // There is no framing: whatever arrived by this readyRead is parsed as one command.
    const QByteArray read = socket->readAll();
    switch (ParseAdminCommand(read)) {
    case AdminCommand::UpdateText:
        askForReload(PlainAddress(socket->peerAddress()));
        break;
    case AdminCommand::Status:
        answerStatus(socket);
        break;
    case AdminCommand::None:
        if (m_ignoredLog.admit())
            qCInfo(lcAdmin).noquote()
                    << "ignored" << read.size() << "bytes that are no command from"
                    << PlainAddress(socket->peerAddress()).toString() + m_ignoredLog.heldBackNote();
        // The raw bytes are emitted whether or not the log line was admitted.
        emit ignored(read);
        break;
    }
}

// Reloads asked for together are one: the first waits a moment for the others, and a reload
// follows the one before by kReloadSpacingMs at least.
void AdminChannel::askForReload(const QHostAddress &from)
{
    if (m_reloadLog.admit())
        qCInfo(lcAdmin).noquote() << "reload of the screen texts asked for by"
                                  << from.toString() + m_reloadLog.heldBackNote();
    // A running timer will reload for this request too, so it is only counted.
    if (m_reloadTimer->isActive()) {
        ++m_mergedReloads;
        return;
    }
    // The wait is the merge delay, or the rest of the spacing since the last reload when that is
    // longer. Long after a reload the rest is negative and the merge delay wins.
    int wait = kReloadMergeMs;
    if (m_sinceReload.isValid())
        wait = std::max<qint64>(wait, kReloadSpacingMs - m_sinceReload.elapsed());
    m_reloadTimer->start(wait);
}

void AdminChannel::reload()
{
    if (m_mergedReloads > 0)
        qCDebug(lcAdmin) << "one reload for" << m_mergedReloads + 1 << "asked together";
    m_mergedReloads = 0;
    // The spacing clock starts when the reload is emitted, not when it was asked for.
    m_sinceReload.start();
    emit reloadRequested();
}

void AdminChannel::setStatusProvider(std::function<QString()> provider)
{
    // A provider is turned into an answerer that answers at once. An empty provider answers with
    // an empty line.
    setStatusAnswerer([provider = std::move(provider)](const StatusAnswer &answer) {
        answer(provider ? provider() : QString());
    });
}

void AdminChannel::answerStatus(QTcpSocket *socket)
{
    // A new answer is skipped while more than kMaxPendingReplyBytes are still unsent to this
    // client.
    if (socket->bytesToWrite() > kMaxPendingReplyBytes) {
        qCInfo(lcAdmin) << "status not sent: the client does not read its answers";
        return;
    }
    // The QPointer lets an answerer reply later. If the socket is gone or no longer connected by
    // then, the answer is dropped.
    const QPointer<QTcpSocket> client(socket);
    const auto answer = [client](const QString &line) {
        if (client && client->state() == QAbstractSocket::ConnectedState)
            client->write(platform::toAnsi(line) + '\n');
    };
    if (m_status)
        m_status(answer);
    else
        answer(QString());
}
