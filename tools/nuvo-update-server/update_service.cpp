/*
 * Serves program files over TCP and relays encrypted texts between registered programs. Each
 * accepted socket gets a Connection holding its unparsed input, any file being sent and its
 * registration. readFrom takes input one request or frame at a time, passing plain requests that
 * start with the currency byte to handleRequest and everything else to handleFrame, whose decoded
 * messages register a program or are relayed. Reading and file sending pause while too much output
 * waits unsent and resume on bytesWritten. Per-address and total caps, an idle sweep and an accept
 * pause bound what clients can hold.
 */
#include "update_service.h"

#include "core/program_version.h"
#include "core/suite_error.h"
#include "messaging/vx_message.h"
#include "platform/codepages.h"
#include "update/update_protocol.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcServer, "nuvo.updateserver")

using namespace UpdateProtocol;

// Per-socket state, held by shared_ptr in m_connections and keyed by its socket; drop() taking it
// out is what ends the connection here.
struct UpdateService::Connection
{
    QTcpSocket *socket = nullptr;
    QString address;
    quint64 order = 0; // accept order: the longest held has the lowest
    QElapsedTimer lastHeard;
    bool spoke = false; // sent a whole request or message
    // Bytes read but not yet parsed; readFrom never lets this grow beyond kMaxInput.
    QByteArray input;
    VXMessage::FrameReader frames;
    // Stays -1 until a valid VXREGISTER arrives, and while it is -1 the idle sweep may close the
    // connection.
    int program = -1;
    QString workstation;
    // The file being sent, and its last bytes that do not fill a block yet.
    std::unique_ptr<QFile> file;
    QByteArray remainder;
};

// A file's identity, kept while its length and time stamp stay as they were.
struct UpdateService::CachedIdentity
{
    qint64 size = -1;
    QDateTime modified;
    FileIdentity identity;
};

namespace {

const char kCurrencyByte = char(0xA4);
// What waits unread from one connection: at most one message or request without its end.
constexpr qsizetype kMaxInput = VXMessage::kMaxFrameBytes + UpdateService::kMaxRequestBytes;
// A file still being copied into the folder is not hashed on every question about it.
constexpr qint64 kSettledMs = 2000;
// After the system refused a connection (out of descriptors), accepting waits this long.
constexpr int kAcceptPauseMs = 200;

// CR, LF and space are accepted besides the Base64 alphabet and padding, so line-wrapped or spaced
// frames are not taken for foreign input.
bool isBase64Byte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
           || c == '/' || c == '=' || c == '\r' || c == '\n' || c == ' ';
}

} // namespace

UpdateService::UpdateService(UpdateServiceOptions options, const TKey128 &key, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_cipher(key)
    , m_server(new QTcpServer(this))
    , m_idleSweep(new QTimer(this))
{
    // A cap below 1 would refuse every connection, so both caps are raised to at least 1.
    m_options.maxConnections = std::max(m_options.maxConnections, 1);
    m_options.maxPerAddress = std::max(m_options.maxPerAddress, 1);
    // The server's own backlog holds what the loop has not taken yet; the caps decide the rest.
    m_server->setMaxPendingConnections(std::min(m_options.maxConnections, 1000));
    connect(m_server, &QTcpServer::newConnection, this, &UpdateService::accept);
    connect(m_server, &QTcpServer::acceptError, this, &UpdateService::acceptFailed);
    // The interval is a quarter of the idle time, kept between 10 ms and 5 s. An idle time of 60 s
    // sweeps every 5 s, and 20 ms sweeps every 10 ms, so a silent connection closes within one
    // interval after idleMs.
    m_idleSweep->setInterval(std::clamp(m_options.idleMs / 4, 10, 5000));
    connect(m_idleSweep, &QTimer::timeout, this, &UpdateService::closeIdle);
    // With idleMs of 0 or less the sweep never runs and silent connections stay open.
    if (m_options.idleMs > 0)
        m_idleSweep->start();
}

UpdateService::~UpdateService() = default;

bool UpdateService::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 UpdateService::port() const
{
    return m_server->serverPort();
}

QString UpdateService::errorString() const
{
    return m_server->errorString();
}

// Sums the bytes waiting to be sent, unread in each socket and buffered in input, over all held
// connections.
qint64 UpdateService::bytesHeld() const
{
    qint64 held = 0;
    for (const auto &connection : m_connections)
        held += connection->socket->bytesToWrite() + connection->socket->bytesAvailable()
                + connection->input.size();
    return held;
}

int UpdateService::connectionsFrom(const QHostAddress &address) const
{
    // Keys are the address text that accept() stores; an address with no connection gives 0.
    return m_perAddress.value(address.toString());
}

int UpdateService::registeredCount(int program) const
{
    int count = 0;
    for (const auto &connection : m_connections)
        count += connection->program == program ? 1 : 0;
    return count;
}

void UpdateService::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        // The per-address cap is checked first, and room is made only among that address's own
        // connections, so one address cannot push out other addresses' connections.
        if (m_perAddress.value(address) >= m_options.maxPerAddress && !makeRoomFor(address)) {
            refuse(socket,
                   QStringLiteral("%1 holds %2 connections")
                           .arg(address)
                           .arg(m_options.maxPerAddress));
            continue;
        }
        // With the total cap reached, the oldest silent connection of any address gives way. If
        // every connection has spoken or takes a file, the newcomer is refused.
        if (m_connections.size() >= m_options.maxConnections && !makeRoomFor(QString())) {
            refuse(socket, QStringLiteral("%1 connections are open").arg(m_connections.size()));
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->address = address;
        connection->order = ++m_accepted;
        connection->lastHeard.start();
        // A read buffer of kFileChunk caps what Qt buffers for this socket; anything beyond that
        // stays in the network until readFrom reads it.
        socket->setReadBufferSize(kFileChunk);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections.insert(socket, connection);
        ++m_perAddress[address];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            const auto found = m_connections.value(socket);
            if (!found)
                return;
            // A client that takes its replies counts as heard, so it is not closed as idle.
            found->lastHeard.start();
            // A file goes on, or the requests held back while replies waited are taken up.
            if (found->file)
                pumpFile(*found);
            else if (!found->input.isEmpty() || socket->bytesAvailable() > 0)
                readFrom(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [socket](QAbstractSocket::SocketError) {
            qCDebug(lcServer).noquote() << "connection error" << socket->errorString();
        });
    }
}

// Closes the longest-held connection (of the address, when one is given) that has said nothing
// yet; a program that spoke, registered or takes a file keeps its place.
bool UpdateService::makeRoomFor(const QString &address)
{
    std::shared_ptr<Connection> oldest;
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection->spoke || connection->file
            || (!address.isEmpty() && connection->address != address))
            continue;
        if (!oldest || connection->order < oldest->order)
            oldest = connection;
    }
    if (!oldest)
        return false;
    QTcpSocket *socket = oldest->socket;
    // drop() comes first, then disconnect(this), so the disconnected signal that abort() may emit
    // no longer reaches the drop lambda for a socket that is already removed.
    drop(socket);
    socket->disconnect(this);
    socket->abort();
    return true;
}

void UpdateService::refuse(QTcpSocket *socket, const QString &why)
{
    // m_refusedLog decides on each call whether anything is written and supplies the note that is
    // appended; the socket is aborted either way.
    if (m_refusedLog.admit())
        qCWarning(lcServer).noquote() << "connection refused:" << why + m_refusedLog.heldBackNote();
    socket->abort();
    socket->deleteLater();
}

// Out of descriptors (or another refusal of the system): accepting pauses instead of spinning on
// a connection it cannot take.
void UpdateService::acceptFailed()
{
    if (m_acceptErrorLog.admit())
        qCWarning(lcServer).noquote() << "cannot accept a connection:"
                                      << m_server->errorString() + m_acceptErrorLog.heldBackNote();
    // Accepting stops for kAcceptPauseMs and then resumes. New connections meanwhile wait in the
    // system's backlog.
    m_server->pauseAccepting();
    QTimer::singleShot(kAcceptPauseMs, this, [this] { m_server->resumeAccepting(); });
}

void UpdateService::closeIdle()
{
    QList<QTcpSocket *> idle;
    for (const auto &connection : std::as_const(m_connections)) {
        // Registered programs and connections taking a file are never closed for silence. The
        // sockets are gathered first because drop() changes m_connections.
        if (connection->program < 0 && !connection->file
            && connection->lastHeard.hasExpired(m_options.idleMs))
            idle.append(connection->socket);
    }
    for (QTcpSocket *socket : std::as_const(idle)) {
        drop(socket);
        socket->disconnect(this);
        socket->abort();
    }
}

void UpdateService::drop(QTcpSocket *socket)
{
    // take() leaves the counts alone when the socket is already gone. A count that reaches 0 is
    // removed, so m_perAddress holds only addresses with connections.
    const auto connection = m_connections.take(socket);
    if (connection && --m_perAddress[connection->address] <= 0)
        m_perAddress.remove(connection->address);
    socket->deleteLater();
}

// Requests on a connection are taken one at a time; a file in transfer goes first. While the
// client leaves more than kMaxPendingOutput of replies unread, nothing more is read from it: its
// further requests wait in the network, not in this process.
void UpdateService::readFrom(QTcpSocket *socket)
{
    const auto connection = m_connections.value(socket);
    if (!connection)
        return;
    if (socket->bytesAvailable() > 0)
        connection->lastHeard.start();
    QByteArray &input = connection->input;
    for (;;) {
        // Checked on every turn, because a request may start a file or add output; the rest of
        // input then waits until pumpFile or bytesWritten calls back.
        if (connection->file || socket->bytesToWrite() > kMaxPendingOutput)
            return;
        // Reads only what still fits under kMaxInput.
        if (input.size() < kMaxInput && socket->bytesAvailable() > 0)
            input.append(socket->read(kMaxInput - input.size()));
        if (input.isEmpty())
            return;
        // A leading currency byte marks a plain request; anything else is taken as a message
        // frame.
        const bool progressed = input.startsWith(kCurrencyByte) ? handleRequest(*connection)
                                                                : handleFrame(*connection);
        // If the socket left m_connections during the handler, nothing more is read for it.
        if (!m_connections.contains(socket))
            return;
        if (progressed) {
            connection->spoke = true;
            continue;
        }
        // A full buffer that still yields no whole request or frame will never parse, so the
        // connection is closed instead of waiting forever.
        if (input.size() >= kMaxInput) {
            qCWarning(lcServer) << "a connection sent too much without an end; closed";
            socket->abort();
            return;
        }
        // Without new bytes, another turn would only parse the same input again.
        if (socket->bytesAvailable() == 0)
            return;
    }
}

// A plain request: "¤TAG:...:TAG¤".
bool UpdateService::handleRequest(Connection &connection)
{
    QByteArray &input = connection.input;
    // With no colon yet, it waits for more. Past kMaxRequestBytes the input is answered as invalid
    // and discarded.
    const qsizetype colon = input.indexOf(':');
    if (colon < 0) {
        if (input.size() > kMaxRequestBytes) {
            sendPlain(connection, kInvalidInput);
            input.clear();
        }
        return false;
    }
    // The tag between the leading byte and the first colon names the end tag. For
    // "¤GETNEWVERSION:a.exe:GETNEWVERSION¤" the colon is at 14, the tag is GETNEWVERSION and the
    // end tag is ":GETNEWVERSION¤". Searching from the colon itself lets "¤T:T¤", which has no
    // fields, end at once.
    const QByteArray endTag = ':' + input.mid(1, colon - 1) + kCurrencyByte;
    const qsizetype end = input.indexOf(endTag, colon);
    if (end < 0) {
        if (input.size() > kMaxRequestBytes) {
            sendPlain(connection, kInvalidInput);
            input.clear();
        }
        return false;
    }
    // The whole request, both tags included, leaves input and is converted from the ANSI code page
    // before it is parsed.
    const QByteArray request = input.left(end + endTag.size());
    input.remove(0, request.size());
    answerRequest(connection, platform::fromAnsi(request));
    return true;
}

// A message frame; anything that is no Base64 text is answered as plain input it does not know.
bool UpdateService::handleFrame(Connection &connection)
{
    QByteArray &input = connection.input;
    // A frame ends at a NUL byte. Only the bytes before it are checked, or all bytes when no NUL
    // has come yet.
    const qsizetype zero = input.indexOf('\0');
    const qsizetype scanned = zero < 0 ? input.size() : zero;
    for (qsizetype i = 0; i < scanned; ++i) {
        // A currency byte here means a plain request follows. The bytes before it are discarded,
        // and true makes readFrom go on to handleRequest.
        if (input[i] == kCurrencyByte) {
            input.remove(0, i);
            return true;
        }
        if (!isBase64Byte(input[i])) {
            sendPlain(connection, kInvalidInput);
            // After the invalid-input reply, everything up to the next currency byte is dropped.
            // With none, the whole input goes and false waits for more.
            const qsizetype next = input.indexOf(kCurrencyByte, i);
            input.remove(0, next < 0 ? input.size() : next);
            return next >= 0;
        }
    }
    if (zero < 0)
        return false;
    const QByteArray frame = input.left(zero);
    input.remove(0, zero + 1);
    // Whitespace-only frames, such as line ends between frames, are consumed without an answer.
    if (frame.trimmed().isEmpty())
        return true;
    try {
        // A frame the cipher rejects is logged and consumed; the connection stays open.
        handleMessage(connection, VXMessage::Unframe(m_cipher, frame));
    } catch (const SuiteError &error) {
        qCWarning(lcServer).noquote() << "a message the cipher does not read:" << error.message();
    }
    return true;
}

void UpdateService::answerRequest(Connection &connection, const QString &text)
{
    const auto request = ParseRequest(text);
    if (!request) {
        sendPlain(connection, kInvalidInput);
        return;
    }
    const QString &tag = request->tag;
    if (tag == QLatin1String("GETSERVERVERSION")) {
        if (m_options.answerVersionAsInvalid)
            sendPlain(connection, QStringLiteral("Invalid input! ") + tag);
        else
            sendPlain(connection, Reply(QStringLiteral("RETSERVERVERSION"), m_options.version));
    } else if (tag == QLatin1String("GETNEWVERSION") && !request->fields.isEmpty()) {
        answerNewVersion(connection, request->fields.first());
    } else if (tag == QLatin1String("GETNEWCLIENT") && !request->fields.isEmpty()) {
        startFile(connection, request->fields.first());
    } else {
        // Also reached by GETNEWVERSION or GETNEWCLIENT without a field.
        sendPlain(connection, kInvalidInput);
    }
}

// Bare names of files in the folder only: nothing outside it is ever served.
QString UpdateService::programFile(const QString &fileName) const
{
    // A separator or a dot name could reach outside the folder: "../x" and "sub/x" give an empty
    // path, which callers answer with 213.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/'))
        || fileName.contains(QLatin1Char('\\')) || fileName == QLatin1String(".")
        || fileName == QLatin1String(".."))
        return QString();
    const QString path = QDir(m_options.filesFolder).filePath(fileName);
    return QFileInfo(path).isFile() ? path : QString();
}

void UpdateService::answerNewVersion(Connection &connection, const QString &fileName)
{
    const QString path = programFile(fileName);
    if (path.isEmpty()) {
        sendPlain(connection,
                  ErrorReply(QStringLiteral("213 ") + fileName
                             + QStringLiteral(" finns inte på servern.")));
        return;
    }
    // For the first request of a name, 209 goes out now. After fetchFirstMs the name counts as
    // fetched for every connection, and 212 goes to this socket if it still exists. Each request
    // made before then gets its own 209 and timer, and with a negative value every request answers
    // 209.
    if (m_options.fetchFirstMs != 0 && !m_fetched.contains(fileName)) {
        sendPlain(connection, ErrorReply(QStringLiteral("209 Servern hämtar ") + fileName));
        if (m_options.fetchFirstMs < 0)
            return;
        // The QPointer turns null when the socket is deleted, so the timer never writes to a
        // dropped connection.
        QPointer<QTcpSocket> socket = connection.socket;
        QTimer::singleShot(m_options.fetchFirstMs, this, [this, socket, fileName] {
            m_fetched.insert(fileName);
            if (socket && m_connections.contains(socket))
                sendPlain(*m_connections.value(socket),
                          ErrorReply(QStringLiteral("212 ") + fileName
                                     + QStringLiteral(" finns nu på servern.")));
        });
        return;
    }
    // Without an identity, because the file just changed or could not be hashed, the reply carries
    // a default FileIdentity.
    sendPlain(
            connection,
            NewVersionReply(FileVersionReplyText(path), identityOf(path).value_or(FileIdentity())));
}

// The length and BLAKE2b-256 the version reply names, computed once per state of the file. A file
// changed within the last moments (still being copied in) is named without them.
std::optional<FileIdentity> UpdateService::identityOf(const QString &path)
{
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    // operator[] creates an empty entry for a new path, which stays empty until an identity is
    // computed. A cached identity counts only while both size and modification time match.
    auto &cached = m_identities[path];
    if (cached && cached->size == info.size() && cached->modified == modified)
        return cached->identity;
    // A file changed less than 2000 ms ago is neither hashed nor cached; a later question computes
    // its identity.
    if (modified.msecsTo(QDateTime::currentDateTime()) < kSettledMs)
        return std::nullopt;
    const std::optional<FileIdentity> identity = FileIdentity::ofFile(path);
    if (!identity)
        return std::nullopt;
    cached = std::make_shared<CachedIdentity>(CachedIdentity{info.size(), modified, *identity});
    return identity;
}

void UpdateService::startFile(Connection &connection, const QString &fileName)
{
    const QString path = programFile(fileName);
    auto file = std::make_unique<QFile>(path);
    // An unknown name and a file that cannot be opened get the same 213 answer, and no file state
    // is set.
    if (path.isEmpty() || !file->open(QIODevice::ReadOnly)) {
        sendPlain(connection,
                  ErrorReply(QStringLiteral("213 ") + fileName
                             + QStringLiteral(" finns inte på servern.")));
        return;
    }
    qCInfo(lcServer).noquote() << "sending" << path << "to"
                               << connection.socket->peerAddress().toString();
    connection.file = std::move(file);
    connection.remainder.clear();
    // The opening tags go out unencrypted before the first block; the closing tags follow the last
    // piece in pumpFile.
    connection.socket->write(
            platform::toAnsi(QString(kDataStart + QStringLiteral("¤RETNEWCLIENT:"))));
    pumpFile(connection);
}

// Encrypted piece by piece, and only while the client keeps up.
void UpdateService::pumpFile(Connection &connection)
{
    QTcpSocket *socket = connection.socket;
    // Stops while kMaxPendingOutput bytes or more wait unsent; bytesWritten calls pumpFile again
    // to go on.
    while (connection.file && socket->bytesToWrite() < kMaxPendingOutput) {
        QByteArray plain = connection.remainder + connection.file->read(kFileChunk);
        // The last piece, at end of file or on a read error, is encrypted whole with encryptBytes,
        // remainder included, and is followed by the closing tags. A read error therefore ends the
        // transfer with what was read so far.
        if (connection.file->atEnd() || connection.file->error() != QFile::NoError) {
            QByteArray cipher = m_cipher.encryptBytes(plain);
            cipher += platform::toAnsi(
                    QString(QStringLiteral(":RETNEWCLIENT¤") + kDataEnd + QStringLiteral("\r\n")));
            socket->write(cipher);
            connection.file.reset();
            connection.remainder.clear();
            // Requests that came while the file was on its way.
            QTimer::singleShot(0, this, [this, socket = QPointer<QTcpSocket>(socket)] {
                if (socket)
                    readFrom(socket);
            });
            return;
        }
        // Mid-file, only whole 8-byte blocks are encrypted. A 5-byte remainder plus a 16-byte read
        // gives 21 bytes: 16 are sent and 5 wait as the new remainder.
        const qsizetype whole = plain.size() / 8 * 8;
        connection.remainder = plain.mid(whole);
        plain.truncate(whole);
        m_cipher.encryptWholeBlocks(plain);
        socket->write(plain);
    }
}

void UpdateService::handleMessage(Connection &connection, const QString &text)
{
    if (text.startsWith(QLatin1String("VXREGISTER:"))) {
        bool ok = false;
        // A missing or non-numeric PROGRAM field, or one outside 0 to kMaxProgram, leaves the
        // connection unregistered and gets no answer.
        const int program
                = VXMessage::Between(text, QStringLiteral("¤PROGRAM:"), QStringLiteral(":PROGRAM¤"))
                          .value_or(QString())
                          .toInt(&ok);
        if (!ok || program < 0 || program > VXMessage::kMaxProgram)
            return;
        connection.program = program;
        connection.workstation = VXMessage::Between(text,
                                                    QStringLiteral("¤WORKSTATION:"),
                                                    QStringLiteral(":WORKSTATION¤"))
                                         .value_or(QString());
        qCInfo(lcServer).noquote()
                << "program" << program << "on" << connection.workstation << "registered";
        // A second VXREGISTER on the same connection replaces its program and workstation.
        sendFrame(connection, QStringLiteral("VXREGISTERED:") + QString::number(program));
        emit registered(program, connection.workstation);
    } else if (text.contains(QLatin1String("VXMESSAGE:"))) {
        relay(connection, text);
    }
}

void UpdateService::relay(Connection &sender, const QString &text)
{
    const QString list
            = VXMessage::Between(text, QStringLiteral("¤SENDTO:"), QStringLiteral(":SENDTO¤"))
                      .value_or(QString());
    const auto message = VXMessage::Between(
            text, QStringLiteral("¤MSGTOSEND:"), QStringLiteral(":MSGTOSEND¤"));
    // Without a MSGTOSEND field nothing is relayed, and the sender gets no result.
    if (!message)
        return;
    const QList<int> programs = VXMessage::ParseRecipientList(list);
    const QString forward = VXMessage::RelayedText(sender.program, *message);
    int delivered = 0;
    for (const auto &connection : std::as_const(m_connections)) {
        // The sender never receives its own text, even when its program is in the list.
        if (connection.get() == &sender || !programs.contains(connection->program))
            continue;
        // A program that does not take its texts gets no more of them.
        if (connection->socket->bytesToWrite() > kMaxPendingOutput)
            continue;
        sendFrame(*connection, forward);
        ++delivered;
    }
    // The result counts only the texts actually queued, so recipients skipped for unread output
    // lower it.
    sendFrame(sender, VXMessage::ResultText(list, delivered));
    emit relayed(list, delivered);
}

void UpdateService::sendPlain(Connection &connection, const QString &text)
{
    connection.socket->write(platform::toAnsi(text));
}

void UpdateService::sendFrame(Connection &connection, const QString &text)
{
    connection.socket->write(VXMessage::Frame(m_cipher, text));
}
