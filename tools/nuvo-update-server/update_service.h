#pragma once

#include "core/log_throttle.h"
#include "core/program_version.h"
#include "core/suite_cipher.h"

#include <QDir>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// What the update server answers and where it finds the program files.
struct UpdateServiceOptions
{
    // Program files offered to the clients, by bare file name; a file's version is its
    // VXVERSION= marker, or its modification time as a DOS date-time.
    QString filesFolder;
    // The version the server reports of itself; from 4.50.0 on the kiosks relay through it.
    QString version = QStringLiteral("4.50.0");
    // Answer the version request like a server too old to know it ("Invalid input!").
    bool answerVersionAsInvalid = false;
    // Before a file's first version reply the server answers 209 (it fetches the version
    // itself) and 212 this many milliseconds later; -1 never sends the 212; 0 answers at once.
    int fetchFirstMs = 0;
    // Connections held at once, and from one address (a terminal server carries many programs).
    // A newcomer beyond either takes the place of the longest-held connection that has said
    // nothing yet; without one it is closed.
    int maxConnections = 4000;
    int maxPerAddress = 256;
    // A connection that says nothing for this long is closed; a registered program's message
    // connection, quiet all day, and a file on its way are not.
    int idleMs = 60 * 1000;
};

// The suite's update server: program files for the clinics' programs, and the relay of texts
// between the programs connected to it. One event loop serves every connection; each costs
// bounded memory: requests and frames of limited size, a file sent in pieces only as fast as
// the client takes them, and nothing more read from a client while its unread replies exceed
// kMaxPendingOutput. Connections are capped in all and per address, and idle ones are closed, so
// that no client (or flood of them) keeps the others out.
class UpdateService : public QObject
{
    Q_OBJECT
public:
    // A connection holds at most this much unsent data before the server stops adding to it.
    static constexpr qint64 kMaxPendingOutput = 512 * 1024;
    // A file is read, encrypted and sent this much at a time.
    static constexpr qint64 kFileChunk = 64 * 1024;
    // A plain request is short; one longer than this is no request.
    static constexpr qsizetype kMaxRequestBytes = 4096;

    UpdateService(UpdateServiceOptions options, const TKey128 &key, QObject *parent = nullptr);
    ~UpdateService() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;

    int connectionCount() const { return int(m_connections.size()); }
    // What the server holds in memory for its connections: replies not yet sent, input read but
    // not yet handled.
    qint64 bytesHeld() const;
    int connectionsFrom(const QHostAddress &address) const;
    // Connections registered under a program number.
    int registeredCount(int program) const;

signals:
    // A program registered its number (tests wait for it).
    void registered(int program, const QString &workstation);
    void relayed(const QString &recipients, int delivered);

private:
    struct Connection;
    struct CachedIdentity;

    void accept();
    bool makeRoomFor(const QString &address);
    void refuse(QTcpSocket *socket, const QString &why);
    void acceptFailed();
    void closeIdle();
    void readFrom(QTcpSocket *socket);
    void drop(QTcpSocket *socket);
    bool handleRequest(Connection &connection);
    bool handleFrame(Connection &connection);
    void answerRequest(Connection &connection, const QString &request);
    void answerNewVersion(Connection &connection, const QString &fileName);
    void startFile(Connection &connection, const QString &fileName);
    void pumpFile(Connection &connection);
    void handleMessage(Connection &connection, const QString &text);
    void relay(Connection &sender, const QString &text);
    void sendPlain(Connection &connection, const QString &text);
    void sendFrame(Connection &connection, const QString &text);
    QString programFile(const QString &fileName) const;
    std::optional<FileIdentity> identityOf(const QString &path);

    UpdateServiceOptions m_options;
    VeltrixCipher m_cipher;
    QTcpServer *m_server;
    QTimer *m_idleSweep;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    QHash<QString, int> m_perAddress;
    quint64 m_accepted = 0;
    QHash<QString, std::shared_ptr<CachedIdentity>> m_identities;
    LogThrottle m_refusedLog;
    LogThrottle m_acceptErrorLog;
    // Files the server has "fetched" already (after its 209 and 212).
    QSet<QString> m_fetched;
};
