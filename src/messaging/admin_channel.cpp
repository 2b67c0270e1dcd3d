#include "messaging/admin_channel.h"

#include "platform/codepages.h"
#include "suite/kiosk_log.h"
#include "suite/suite_error.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

AdminCommand ParseAdminCommand(const QByteArray &read)
{
    if (read == kUpdateTextCommand)
        return AdminCommand::UpdateText;
    if (read == kStatusCommand)
        return AdminCommand::Status;
    return AdminCommand::None;
}

int AdminPortFromSetting(int stored)
{
    return stored == -1 ? kDefaultAdminPort : stored;
}

QString StatusLine(const StatusPairs &pairs)
{
    QStringList words;
    for (const auto &[key, value] : pairs)
        words << key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return words.join(QLatin1Char(' '));
}

StatusPairs ParseStatusLine(const QString &line)
{
    StatusPairs pairs;
    const QStringList words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        pairs.append({word.left(equals),
                      QUrl::fromPercentEncoding(word.mid(equals + 1).toLatin1())});
    }
    return pairs;
}

AdminChannel::AdminChannel(QObject *parent)
    : QObject(parent)
    , ServerSocket2(new QTcpServer(this))
{
    ServerSocket2->setObjectName(QStringLiteral("ServerSocket2"));
    connect(ServerSocket2, &QTcpServer::newConnection, this, &AdminChannel::acceptConnections);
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
    close();
    m_port = quint16(port);
    if (!ServerSocket2->listen(address, m_port))
        throw SuiteError(ServerSocket2->errorString());
    m_port = ServerSocket2->serverPort();
    qCInfo(lcAdmin) << "administration channel listening on port" << m_port;
}

void AdminChannel::close()
{
    ServerSocket2->close();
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
    while (QTcpSocket *socket = ServerSocket2->nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            QTcpSocket *oldest = m_connections.takeFirst();
            if (m_evictionLog.admit())
                qCInfo(lcAdmin).noquote()
                        << "administration connections full; closing the oldest from"
                        << oldest->peerAddress().toString() + m_evictionLog.heldBackNote();
            oldest->disconnect(this);
            oldest->abort();
            oldest->deleteLater();
        }
        socket->setReadBufferSize(kMaxReadBytes);
        m_connections.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readCommand(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.removeOne(socket);
            socket->deleteLater();
        });
        // Errors end up as a disconnect; the kiosk only notes them. A client that closes is no error.
        connect(socket, &QTcpSocket::errorOccurred, this, [socket](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                qCInfo(lcAdmin) << "administration connection:" << socket->errorString();
        });
    }
}

// ServerSocket2ClientRead: everything waiting is one command.
void AdminChannel::readCommand(QTcpSocket *socket)
{
    const QByteArray read = socket->readAll();
    switch (ParseAdminCommand(read)) {
    case AdminCommand::UpdateText:
        qCInfo(lcAdmin) << "reload of the screen texts asked for";
        emit reloadRequested();
        break;
    case AdminCommand::Status:
        answerStatus(socket);
        break;
    case AdminCommand::None:
        // Not logged: a client sending without pause would fill the log.
        emit ignored(read);
        break;
    }
}

void AdminChannel::setStatusProvider(std::function<QString()> provider)
{
    setStatusAnswerer([provider = std::move(provider)](const StatusAnswer &answer) {
        answer(provider ? provider() : QString());
    });
}

void AdminChannel::answerStatus(QTcpSocket *socket)
{
    if (socket->bytesToWrite() > kMaxPendingReplyBytes) {
        qCInfo(lcAdmin) << "status not sent: the client does not read its answers";
        return;
    }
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
