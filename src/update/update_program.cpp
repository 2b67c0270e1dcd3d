/*
 * Runs the update client. TfrmUpdateProgram reads the update server's address from the database,
 * connects over TCP and sends requests. It waits by running the event loop until flags set by the
 * socket, timer and read handlers end the wait. VXCheckForNewExeFile drives one check: it asks for
 * the server's version, then runCheck compares versions, askNewestVersion waits while the server
 * fetches a file, download and transfer collect the signature and the file, and finish reports
 * what failed. NoteRestart records a pending hand-over, which EndProcess carries out as the
 * process ends. UpdateProgram gives the one module the process uses.
 */
#include "update/update_program.h"
#include "update/update_program_parts.h"

#include "core/event_wait.h"
#include "core/identity.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/program_version.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/connection_setup.h"
#include "database/default_query.h"
#include "database/sql_connection.h"
#include "platform/codepages.h"
#include "platform/processes.h"
#include "platform/restart_script.h"
#include "progress/progress.h"
#include "update/program_self_test.h"
#include "update/update_protocol.h"
#include "update/update_signature.h"
#include "update/update_trial.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace UpdateProtocol;

namespace {

// How often a wait looks at its flags: a reply is taken up within a millisecond.
constexpr std::chrono::milliseconds kPoll(1);
// A server that keeps answering 212 is asked again at most this often.
constexpr int kMaxAskAgain = 5;
// A read is taken in pieces of at most this size; the rest waits in the network.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// The canonical path resolves links and "..", but it is empty for a file that does not exist. In
// that case the absolute path is compared instead.
QString sameFileKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// cleanPath removes trailing separators and "." parts, so "/suite/" and "/suite" compare equal
// even when the folder does not exist.
QString folderKey(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? folder : canonical);
}

struct PendingRestart
{
    QString program;
    QStringList arguments;
    QString folder;
};

std::optional<PendingRestart> &pendingRestart()
{
    // There is at most one pending restart per process. A later NoteRestart replaces the earlier
    // one.
    static std::optional<PendingRestart> pending;
    return pending;
}

} // namespace

using namespace UpdateProgramParts;

bool NoteRestart(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    // A program that is not executable is refused and nothing is recorded, so the starter reports
    // failure to its caller.
    if (!QFileInfo(program).isExecutable())
        return false;
    pendingRestart() = PendingRestart{program, arguments, workingFolder};
    return true;
}

bool RestartPending()
{
    return pendingRestart().has_value();
}

void EndProcess(int exitCode)
{
    // std::_Exit below runs no atexit handlers or static destructors, so the C streams are flushed
    // by hand first.
    std::fflush(nullptr);
    if (const auto &restart = pendingRestart()) {
        qCInfo(lcUpdate).noquote() << "handing over to" << restart->program;
        // Nothing this process holds open (database files, sockets, the log) passes to it.
        platform::replaceThisProcess(restart->program, restart->arguments, restart->folder);
        // Where this process cannot become the new one, the new one is started beside it.
        QProcess::startDetached(restart->program, restart->arguments, restart->folder);
    }
    // A second flush covers the hand-over line logged above.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

// The starter, self-test and exit members default to the real functions, and the public key is
// built once here. The timer intervals are set before any wait uses them.
TfrmUpdateProgram::TfrmUpdateProgram(QObject *parent)
    : QObject(parent)
    , SocketTimer(new QTimer(this))
    , UpdateTimer(new QTimer(this))
    , m_starter(&NoteRestart)
    , m_selfTest(&ProgramSelfTest::Check)
    , m_exit(&EndProcess)
    , m_publicKey(UpdateSignature::BuildPublicKey())
{
    SocketTimer->setInterval(m_timings.replyMs);
    UpdateTimer->setInterval(m_timings.connectMs);
    connect(SocketTimer, &QTimer::timeout, this, &TfrmUpdateProgram::SocketTimerTimer);
    connect(UpdateTimer, &QTimer::timeout, this, &TfrmUpdateProgram::UpdateTimerTimer);
    createSocket();
    // Without an application object the running program stays empty until setRunningProgram is
    // called.
    if (QCoreApplication::instance())
        setRunningProgram(QCoreApplication::applicationFilePath(),
                          QCoreApplication::arguments().mid(1));
}

TfrmUpdateProgram::~TfrmUpdateProgram() = default;

void TfrmUpdateProgram::setRunningProgram(const QString &path, const QStringList &arguments)
{
    m_runningProgram = path;
    m_arguments = arguments;
}

void TfrmUpdateProgram::createSocket()
{
    // The old socket is disconnected from this object before it is aborted, so its abort raises no
    // error in the handlers. deleteLater is used because the socket may still be inside one of its
    // own signals.
    if (UpdateSocket) {
        UpdateSocket->disconnect(this);
        UpdateSocket->abort();
        UpdateSocket->deleteLater();
    }
    UpdateSocket = new QTcpSocket(this);
    // With a limited read buffer, each readyRead delivers at most 256 KiB, and the rest waits in
    // the network.
    UpdateSocket->setReadBufferSize(kReadBufferBytes);
    connect(UpdateSocket, &QTcpSocket::readyRead, this, &TfrmUpdateProgram::UpdateSocketRead);
    connect(UpdateSocket, &QTcpSocket::errorOccurred, this, &TfrmUpdateProgram::UpdateSocketError);
    connect(UpdateSocket, &QTcpSocket::connected, this, &TfrmUpdateProgram::UpdateSocketConnect);
}

// --- handlers -------------------------------------------------------------------------------

void TfrmUpdateProgram::UpdateSocketError()
{
    // The flag ends any waitFor that is watching for socket failure. A file that is half received
    // is dropped with the socket's error text.
    m_socketErrorCode = int(UpdateSocket->error());
    m_socketFailed = true;
    qCWarning(lcUpdate).noquote() << "update server socket error" << m_socketErrorCode
                                  << UpdateSocket->errorString();
    if (DataIsNewFile)
        abandonFile(UpdateSocket->errorString());
}

void TfrmUpdateProgram::SocketTimerTimer()
{
    // The flag is what waitFor checks, and the timer is stopped so it fires once.
    m_socketTimedOut = true;
    SocketTimer->stop();
}

void TfrmUpdateProgram::UpdateTimerTimer()
{
    m_updateTimedOut = true;
    UpdateTimer->stop();
    if (DataIsNewFile)
        abandonFile(QStringLiteral("Filen kom inte fram i tid."));
    // Aborting the socket ends a transfer that has stalled, and the file is abandoned first if one
    // is in progress.
    UpdateSocket->abort();
}

void TfrmUpdateProgram::UpdateSocketRead()
{
    try {
        // The handler keeps reading until the socket is empty, in pieces of 256 KiB.
        while (UpdateSocket->bytesAvailable() > 0)
            readBlock(UpdateSocket->read(kReadBufferBytes));
    } catch (const std::exception &error) {
        const QString message = QString::fromStdString(error.what());
        abandonFile(message);
        ShowNotice(Translate(QStringLiteral("Error in UpdateSocketRead!")) + QStringLiteral("\r\r")
                           + message,
                   ForStaff{Attention::kUpdateFailed});
    }
}

void TfrmUpdateProgram::readBlock(const QByteArray &block)
{
    // There are three states. Bytes inside a file go to feedFile. A started text reply is
    // collected until it ends. Anything else is read as a loose reply.
    if (DataIsNewFile) {
        feedFile(block);
        return;
    }
    if (DataNotReady) {
        m_textCollection.append(block);
        // The tag is searched in everything collected so far, so a tag split across two reads is
        // still found.
        const qsizetype fileTag = m_textCollection.indexOf(ansi(QStringLiteral("¤RETNEWCLIENT:")));
        if (fileTag >= 0) {
            const QByteArray rest
                    = m_textCollection.mid(fileTag + ansi(QStringLiteral("¤RETNEWCLIENT:")).size());
            m_textCollection.clear();
            startFile(rest);
        } else if (m_textCollection.size() > kMaxTextReplyBytes) {
            DataNotReady = false;
            m_textCollection.clear();
            noteError(QStringLiteral("Svaret från servern tog aldrig slut."));
            m_errorState = ErrorState::GaveUp;
        } else if (m_textCollection.contains(ansi(kDataEnd))) {
            DataNotReady = false;
            const QString text = platform::fromAnsi(m_textCollection);
            m_textCollection.clear();
            interpretText(text);
        }
        return;
    }
    // A reply cut anywhere, even inside its first marker, is read once the rest has come.
    const QByteArray data = m_looseText + block;
    m_looseText.clear();
    if (data.trimmed().isEmpty())
        return;
    // An invalid-input answer, while the server-version request is waiting on SocketTimer and
    // nothing has answered yet, marks an old server.
    if (data.contains(ansi(kInvalidInput)) && SocketTimer->isActive() && !m_replyValue)
        m_replyValue = kOldServerVersion;
    if (data.contains(ansi(kDataStart))) {
        const QByteArray fileTag = ansi(QStringLiteral("¤RETNEWCLIENT:"));
        const qsizetype at = data.indexOf(fileTag);
        // A file tag means the file starts right after the tag, even when it arrives in the same
        // read as the reply's start.
        if (at >= 0) {
            startFile(data.mid(at + fileTag.size()));
            return;
        }
        if (!data.contains(ansi(kDataEnd))) {
            DataNotReady = true;
            m_textCollection = data;
            return;
        }
    }
    // Unrecognised text shorter than the limit is kept for the next read. Longer text is dropped.
    if (!interpretText(platform::fromAnsi(data)) && data.size() < kMaxTextReplyBytes)
        m_looseText = data;
}

// Returns true for every reply it recognises, so readBlock does not keep that text. A value is
// taken only while a request is waiting and only if no earlier value was taken.
bool TfrmUpdateProgram::interpretText(const QString &received)
{
    const QString text = Unwrap(received);
    if (const auto value = ReplyValue(text, QStringLiteral("RETNEWVERSION"))) {
        // Either timer may be running here, because SendRequestAndWait waits on SocketTimer and
        // askNewestVersion waits on UpdateTimer. The offered file's size and hash are taken from
        // the same reply.
        if ((SocketTimer->isActive() || UpdateTimer->isActive()) && !m_replyValue) {
            m_replyValue = *value;
            m_offered = OfferedFile(text);
        }
        return true;
    }
    if (const auto value = ReplyValue(text, QStringLiteral("RETSERVERVERSION"))) {
        if (SocketTimer->isActive() && !m_replyValue)
            m_replyValue = *value;
        return true;
    }
    if (text.contains(kInvalidInput))
        return true;
    if (!IsErrorReply(text))
        return false;
    // An error reply during SendRequestAndWait sets an empty value, so that wait ends at once with
    // "".
    if (SocketTimer->isActive() && !m_replyValue)
        m_replyValue = QString();
    const QString errorText = ErrorText(text);
    noteError(errorText);
    switch (ClassifyError(errorText)) {
    case ErrorMeaning::ServerFetching:
        m_errorState = ErrorState::ServerFetching;
        break;
    case ErrorMeaning::ServerHasIt:
        m_errorState = ErrorState::ServerHasIt;
        break;
    case ErrorMeaning::GiveUp:
        m_errorState = ErrorState::GaveUp;
        break;
    case ErrorMeaning::ShowAndGiveUp:
        m_errorState = ErrorState::GaveUp;
        // Errors while the signature is being fetched are only noted, never shown.
        if (!m_receivingSignature)
            ShowInfo(errorText, ForStaff{Attention::kUpdateFailed});
        break;
    }
    return true;
}

void TfrmUpdateProgram::noteError(const QString &errorText)
{
    qCWarning(lcUpdate).noquote() << "update server:" << errorText;
    // Errors are joined with carriage returns, and finish trims the last one away.
    m_errors += errorText + QLatin1Char('\r');
}

// --- talking to the server ------------------------------------------------------------------

void TfrmUpdateProgram::keepServerAddress(bool keep)
{
    m_keepAddress = keep;
    // Changing the setting also forgets any address kept so far, so the next lookup reads the
    // database again.
    m_keptAddress.reset();
}

std::optional<UpdateServerAddress> TfrmUpdateProgram::ServerAddress()
{
    // The order of sources is an injected address source first, then a kept address, then the
    // database.
    if (m_addressSource)
        return m_addressSource();
    if (m_keptAddress)
        return *m_keptAddress;
    if (!DefaultQuery() || !DefaultQuery()->connection()
        || !DefaultQuery()->connection()->Connected()) {
        qCInfo(lcUpdate) << "no database: no update server";
        return std::nullopt;
    }
    const auto query
            = OpenQuery(QStringLiteral("SELECT TABLENAME, FIELDNAME, COUNTER FROM FIELDCOUNTERS "
                                       "WHERE UPPER(TABLENAME) = '")
                                + kServerRowTable + QStringLiteral("'"),
                        false);
    // The connection is read again after the query, and the insert below uses this one.
    SqlConnection *connection = DefaultQuery()->connection();
    if (!query)
        return std::nullopt;
    std::optional<UpdateServerAddress> address = addressOfRow(*query, connection);
    if (m_keepAddress)
        m_keptAddress = address;
    return address;
}

// The row read (asking for the server when there is none, and storing the answer).
std::optional<UpdateServerAddress> TfrmUpdateProgram::addressOfRow(TVXAdoQuery &query,
                                                                   SqlConnection *connection)
{
    UpdateServerAddress address;
    const bool found = !query.IsEmpty();
    if (found) {
        address.host = query.FieldByName(QStringLiteral("FIELDNAME")).AsString().trimmed();
        address.port = query.FieldByName(QStringLiteral("COUNTER")).AsInteger();
    }
    // The query is closed before any commit touches its connection.
    query.Close();
    try {
        // An open transaction is committed first. A new one is begun at the end, so a connection
        // that is present always leaves with a transaction open.
        if (connection && connection->InTransaction())
            connection->CommitTrans();
        if (!found && m_inputBox) {
            const QString title = Translate(QStringLiteral("Uppdateringsserver"));
            // The input box edits its string in place. The port starts at the default port, and an
            // unreadable port turns into 0 through toInt.
            m_inputBox(title,
                       Translate(QStringLiteral("Uppdateringsserverns värdnamn eller IP-adress:")),
                       address.host);
            QString port = QString::number(UpdateProtocol::kDefaultServerPort);
            m_inputBox(title, Translate(QStringLiteral("Uppdateringsserverns port:")), port);
            address.host = address.host.trimmed();
            address.port = port.trimmed().toInt();
            TVXAdoQuery insert;
            insert.setConnection(connection);
            insert.setSQL(
                    QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) "
                                   "VALUES (:tablename, :fieldname, :counter)"));
            insert.setParameter(QStringLiteral("tablename"), kServerRowTable);
            insert.setParameter(QStringLiteral("fieldname"), address.host);
            insert.setParameter(QStringLiteral("counter"), address.port);
            // The insert runs in a transaction of its own and is committed at once.
            connection->BeginTrans();
            insert.ExecSQL();
            connection->CommitTrans();
        }
        if (connection)
            connection->BeginTrans();
    } catch (const SuiteError &error) {
        if (connection)
            connection->RollbackQuietly();
        ShowError(Translate(QStringLiteral("Det gick inte att spara uppdateringsservern!"))
                          + QStringLiteral("\r\r") + error.message(),
                  ForStaff{Attention::kUpdateServerUnset});
    }
    // No row and no input box means no server. Staff attention is raised only when the kiosk runs
    // unattended.
    if (!found && !m_inputBox) {
        qCInfo(lcUpdate) << "no" << kServerRowTable << "row: no update server";
        if (IsUnattended())
            RaiseAttention(
                    Attention::kUpdateServerUnset,
                    QStringLiteral("no %1 row names the update server").arg(kServerRowTable));
        return std::nullopt;
    }
    // A clinic without an update server leaves the host empty.
    if (address.host.isEmpty())
        return std::nullopt;
    return address;
}

bool TfrmUpdateProgram::connectToServer()
{
    // A socket that is already connected is reused without reading the address again.
    if (UpdateSocket->state() == QAbstractSocket::ConnectedState)
        return true;
    m_socketFailed = false;
    m_updateTimedOut = false;
    const auto address = ServerAddress();
    if (!address) {
        m_socketFailed = true;
        // No address is reported as HostNotFoundError, which the caller shows as the socket error
        // code.
        m_socketErrorCode = int(QAbstractSocket::HostNotFoundError);
        return false;
    }
    UpdateSocket->abort();
    UpdateSocket->connectToHost(address->host, quint16(address->port));
    // UpdateTimer limits the connect. waitFor ends on connection, on failure, or when that timer
    // sets its flag.
    UpdateTimer->start(m_timings.connectMs);
    waitFor(
            [this] {
                return UpdateSocket->state() == QAbstractSocket::ConnectedState || m_socketFailed;
            },
            m_timings.connectMs);
    UpdateTimer->stop();
    const bool connected = UpdateSocket->state() == QAbstractSocket::ConnectedState;
    // A failed socket is replaced, so the next attempt starts with a fresh one.
    if (!connected && m_socketFailed)
        createSocket();
    if (!connected)
        qCWarning(lcUpdate).noquote()
                << "no connection to the update server" << address->host << address->port;
    else
        ClearAttention(Attention::kUpdateServerUnreachable);
    return connected;
}

// Every wait ends when its timer fires; the deadline only guards against a timer that never
// gets its turn.
void TfrmUpdateProgram::waitFor(const std::function<bool()> &done, int timerMs)
{
    // With timerMs 5000 the deadline is 11000 ms, which is reached only if the timer never fires.
    waitWithEventsUntil([&] { return done() || m_updateTimedOut || m_socketTimedOut; },
                        QDeadlineTimer(qint64(timerMs) * 2 + 1000),
                        kPoll);
}

void TfrmUpdateProgram::resetReply()
{
    // Every reply and time-out flag is cleared, but not m_socketFailed, which each caller clears
    // itself.
    m_replyValue.reset();
    m_offered.reset();
    m_errorState = ErrorState::None;
    m_socketTimedOut = false;
    m_updateTimedOut = false;
    DataNotReady = false;
    m_textCollection.clear();
    m_looseText.clear();
}

void TfrmUpdateProgram::sendRequest(const QString &request)
{
    UpdateSocket->write(platform::toAnsi(request));
    UpdateSocket->flush();
}

// Returns the reply's value, or an empty string when there is no connection, a time-out or an
// error reply. The progress display is hidden on every path, including caught exceptions.
QString TfrmUpdateProgram::SendRequestAndWait(const QString &request)
{
    ShowProgress(Translate(QStringLiteral("Hämtar data")),
                 Translate(QStringLiteral("Programmet hämtar data från servern, vänta...")));
    QString value;
    try {
        if (connectToServer()) {
            resetReply();
            m_socketFailed = false;
            // SocketTimer is the timer interpretText requires for a server-version reply.
            SocketTimer->start(m_timings.replyMs);
            sendRequest(request);
            waitFor([this] { return m_replyValue.has_value() || m_socketFailed; },
                    m_timings.replyMs);
            SocketTimer->stop();
            value = m_replyValue.value_or(QString());
        } else {
            ShowError(Translate(QStringLiteral("Klienten kan inte ansluta till servern!"))
                              + QStringLiteral(" Socket Error ")
                              + QString::number(m_socketErrorCode) + QStringLiteral("\r\r")
                              + Translate(QStringLiteral(
                                      "Kontrollera inställningarna i Systemregistret!")),
                      ForStaff{Attention::kUpdateServerUnreachable});
        }
    } catch (const std::exception &error) {
        ShowError(Translate(QStringLiteral("Det gick inte att hämta data från servern!"))
                          + QStringLiteral("\r\r") + QString::fromStdString(error.what()),
                  ForStaff{Attention::kUpdateServerUnreachable});
    }
    HideProgress(false);
    return value;
}

int TfrmUpdateProgram::GetServerVersion()
{
    if (m_serverVersion)
        return *m_serverVersion;
    // 0 is cached before asking, so a server that gives no answer is asked once per process and
    // then reads as 0.
    m_serverVersion = 0;
    if (!ServerAddress())
        return 0;
    const QString reply = SendRequestAndWait(ServerVersionRequest(GetWorkstationName()));
    // The reply text becomes a number: "4.50.0" gives 4500, and an empty reply gives 0.
    m_serverVersion = int(VersionTextNumber(reply));
    qCInfo(lcUpdate) << "update server version" << *m_serverVersion;
    return *m_serverVersion;
}

// --- the check ------------------------------------------------------------------------------

int TfrmUpdateProgram::VXCheckForNewExeFile(QString &path)
{
    // A check started from inside another check's event loop returns kUpdateNothing straight away.
    if (m_checkRunning)
        return kUpdateNothing;
    m_checkRunning = true;
    int result = kUpdateNothing;
    try {
        // An empty path means the running program. path is set to the file that exists, either the
        // target itself or the one in the current folder.
        const QString target = path.isEmpty() ? m_runningProgram : path;
        m_fileName = QFileInfo(target).fileName();
        qint64 local = 0;
        if (QFileInfo::exists(target)) {
            path = target;
            local = FileVersionNumber(target);
        } else if (QFileInfo::exists(CurrentPath() + m_fileName)) {
            path = CurrentPath() + m_fileName;
            local = FileVersionNumber(path);
        }
        m_targetIsRunning = sameFileKey(target) == sameFileKey(m_runningProgram);
        // A self-update is needed only when the running program lives in the suite data folder
        // itself. Otherwise its suite copy is a separate file that can be started.
        m_selfUpdate = m_targetIsRunning
                       && folderKey(QFileInfo(m_runningProgram).absolutePath())
                                  == folderKey(SuiteDataPath());
        m_errors.clear();
        const bool hasCopy = !SuiteDataPath().isEmpty() && QFileInfo::exists(suiteCopy());
        // Below 3980, which includes 0 when no server answers, only the suite folder's copy
        // decides. A newer copy of the running program is started. An older copy, or a file found
        // nowhere, gives nothing.
        if (GetServerVersion() < 3980) {
            // No usable server: only the copies already in the suite folder count.
            if (m_targetIsRunning && hasCopy)
                result = FileVersionNumber(suiteCopy()) > local && startCopy() ? kUpdateRestarting
                                                                               : kUpdateNothing;
            else if (hasCopy && FileVersionNumber(suiteCopy()) < local)
                result = kUpdateNothing;
            else if (!hasCopy && !QFileInfo::exists(path))
                result = kUpdateNothing;
            else
                result = kUpdateCurrent;
        } else {
            result = finish(runCheck(path, m_fileName, m_targetIsRunning), m_fileName, path);
        }
    } catch (const std::exception &error) {
        ShowInfo(QStringLiteral("Error in VXCheckForNewExeFile!\r\r")
                         + QString::fromStdString(error.what()),
                 ForStaff{Attention::kUpdateFailed});
    }
    // The guard is cleared after the catch, so later checks run even after an exception.
    m_checkRunning = false;
    return result;
}

int TfrmUpdateProgram::runCheck(const QString &target,
                                const QString &fileName,
                                bool targetIsRunning)
{
    const qint64 local = QFileInfo::exists(target) ? FileVersionNumber(target) : 0;
    ShowProgress(Translate(QStringLiteral("Uppdaterar")),
                 Translate(QStringLiteral("Laddar ner ny version av ")) + fileName
                         + QStringLiteral(", vänta..."));
    if (!connectToServer()) {
        // A time-out gets its own 5-second message. Other connection failures end silently here
        // and are reported by finish.
        if (m_updateTimedOut)
            showTimeout(5);
        return kUpdateNothing;
    }
    QString versionText;
    const int asked = askNewestVersion(fileName, versionText);
    // -1 means a version arrived in versionText. Any other number is the check's result.
    if (asked >= 0)
        return asked;
    bool readable = false;
    qint64 server = VersionTextNumber(versionText, &readable);
    // An unreadable version counts as equal to the local one, so the check ends as current.
    if (!readable)
        server = local;
    m_announced = server;
    // The offered size and hash are kept, so that stagedFileIsAcceptable and the rejection check
    // below can compare against them.
    m_announcedFile = m_offered;
    qCInfo(lcUpdate).noquote() << fileName << "here" << local << "on the server" << server;
    if (server <= local)
        return kUpdateCurrent;
    const bool hasCopy = !SuiteDataPath().isEmpty() && QFileInfo::exists(suiteCopy());
    const qint64 copyVersion = hasCopy ? FileVersionNumber(suiteCopy()) : 0;
    // The server offers a version that failed its self-test here. It is taken again only when both
    // the offer and the record name files and those files differ.
    if (!SuiteDataPath().isEmpty() && server == UpdateTrial::RejectedVersion(suiteCopy())) {
        const auto failedFile = UpdateTrial::RejectedFile(suiteCopy());
        if (m_announcedFile && failedFile && !(*m_announcedFile == *failedFile)) {
            qCInfo(lcUpdate).noquote() << fileName << server
                                       << "failed here before, but the server's file changed "
                                          "since: it is fetched again";
        } else {
            qCWarning(lcUpdate).noquote()
                    << fileName << server << "failed here before: not taken again";
            // The copy that was put back is the newest one there is.
            server = hasCopy ? copyVersion : local;
            if (server <= local)
                return kUpdateCurrent;
        }
    }
    // stagedFileIsAcceptable refuses any signed file that is not newer than this.
    m_newestHere = std::max(local, copyVersion);
    // What the file is: as the file there is, or this program when it is the one fetched.
    m_expectedProgram = QFileInfo::exists(target) ? FileProgramName(target)
                        : hasCopy                 ? FileProgramName(suiteCopy())
                        : targetIsRunning         ? FileProgramName(m_runningProgram)
                                                  : QString();
    // Only when a public key exists, an offer older than the suite copy is refused. A newer copy
    // of the running program may still be started.
    if (!m_publicKey.isEmpty() && server < copyVersion) {
        // Signed or not, an older build never replaces a newer one here.
        refuseVersion(QStringLiteral("the server offers version %1, older than %2 here")
                              .arg(server)
                              .arg(copyVersion));
        if (targetIsRunning && !m_selfUpdate && copyVersion > local)
            return startCopy() ? kUpdateRestarting : kUpdateNothing;
        return kUpdateCurrent;
    }
    // A suite copy that already has the server's version is not fetched again. It is started when
    // the target is running from elsewhere.
    if (hasCopy && copyVersion == server) {
        if (!targetIsRunning)
            return kUpdateCurrent;
        if (!m_selfUpdate)
            return startCopy() ? kUpdateRestarting : kUpdateNothing;
    }
    return download(fileName);
}

// Returns -1 with the version text, or the result the check ends with.
int TfrmUpdateProgram::askNewestVersion(const QString &fileName, QString &version)
{
    // Rounds run from 0 to kMaxAskAgain, so at most six requests are sent.
    for (int round = 0; round <= kMaxAskAgain; ++round) {
        resetReply();
        m_socketFailed = false;
        UpdateTimer->start(m_timings.replyMs);
        sendRequest(NewVersionRequest(fileName, GetWorkstationName()));
        waitFor(
                [this] {
                    return m_replyValue || m_errorState != ErrorState::None || m_socketFailed;
                },
                m_timings.replyMs);
        UpdateTimer->stop();
        if (m_replyValue) {
            version = *m_replyValue;
            return -1;
        }
        if (m_updateTimedOut) {
            showTimeout(5);
            return kUpdateNothing;
        }
        // The server now has the file, so the request is sent again in the next round.
        if (m_errorState == ErrorState::ServerHasIt)
            continue;
        // Every state other than ServerFetching, including GaveUp, ends the check.
        if (m_errorState != ErrorState::ServerFetching)
            return kUpdateNothing;
        // The server fetches the version itself; it says 212 when it has it.
        ShowProgress(Translate(QStringLiteral("Uppdaterar")),
                     Translate(QStringLiteral("Servern laddar ner ny version av ")) + fileName
                             + QStringLiteral(", vänta..."));
        m_errorState = ErrorState::None;
        // The wait for the server's own fetch uses the longer serverFetchMs limit.
        UpdateTimer->start(m_timings.serverFetchMs);
        waitFor(
                [this] {
                    return m_errorState == ErrorState::ServerHasIt
                           || m_errorState == ErrorState::GaveUp || m_socketFailed;
                },
                m_timings.serverFetchMs);
        UpdateTimer->stop();
        if (m_updateTimedOut) {
            showTimeout(30);
            return kUpdateNothing;
        }
        if (m_errorState != ErrorState::ServerHasIt)
            return kUpdateNothing;
    }
    return kUpdateNothing;
}

int TfrmUpdateProgram::download(const QString &fileName)
{
    ShowProgress(Translate(QStringLiteral("Uppdaterar")),
                 Translate(QStringLiteral("Laddar ner ny version av ")) + fileName
                         + QStringLiteral(", vänta..."));
    // What an earlier run left under the staging name never ran; it goes.
    QFile::remove(staging());
    m_verifier.reset();
    // With a public key, the signature is fetched first, into memory. The verifier is built
    // afterwards, so it checks every decrypted byte of the program file.
    if (!m_publicKey.isEmpty()) {
        m_receivingSignature = true;
        const int fetched = transfer(fileName + UpdateSignature::kSuffix);
        m_receivingSignature = false;
        if (fetched != kSignatureReceived)
            return refuseUnsigned(QStringLiteral("no signature"));
        m_verifier = std::make_unique<UpdateSignature::Verifier>(m_publicKey);
    }
    const int result = transfer(fileName);
    m_verifier.reset();
    // kFileNotStaged means the file arrived but could not be written. kFileReceived goes on to the
    // checks. Any other result is returned unchanged.
    if (result == kFileNotStaged)
        return notStored();
    if (result == kFileReceived)
        return installStaged();
    return result;
}

// Fetches one file from the server: a program file into the suite folder, a signature into
// memory.
int TfrmUpdateProgram::transfer(const QString &name)
{
    // Earlier replies, errors and the file result are cleared before the request, so only this
    // transfer's result ends the loop.
    resetReply();
    m_socketFailed = false;
    m_fileResult.reset();
    UpdateTimer->start(m_timings.downloadMs);
    sendRequest(NewClientRequest(name, GetWorkstationName()));
    // Each read restarts the timer, so this wait lasts as long as the file keeps coming.
    while (!m_fileResult && m_errorState != ErrorState::GaveUp && !m_updateTimedOut
           && !m_socketFailed) {
        // A wait may end at its deadline with no flag set. The loop then goes on as long as
        // UpdateTimer is still running, because each read restarts it.
        waitWithEventsUntil(
                [this] {
                    return m_fileResult || m_errorState == ErrorState::GaveUp || m_updateTimedOut
                           || m_socketFailed;
                },
                QDeadlineTimer(qint64(m_timings.downloadMs) * 2 + 1000),
                kPoll);
        // A timer that stopped without a result or flag ends the loop, and the transfer is
        // abandoned as broken off.
        if (!UpdateTimer->isActive() && !m_fileResult)
            break;
    }
    UpdateTimer->stop();
    if (m_fileResult)
        return *m_fileResult;
    // abandonFile does nothing unless a file is in progress, so here it mainly covers a file cut
    // off mid-way.
    abandonFile(QStringLiteral("Anslutningen bröts under nedladdningen."));
    if (m_updateTimedOut)
        showTimeout(30);
    return kUpdateNothing;
}

void TfrmUpdateProgram::showTimeout(int seconds)
{
    ShowInfo(Translate(QStringLiteral("Fick ingen kontakt med servern inom")) + QLatin1Char(' ')
                     + QString::number(seconds) + QLatin1Char(' ')
                     + Translate(QStringLiteral("sekunder!")),
             ForStaff{Attention::kUpdateServerUnreachable});
}

int TfrmUpdateProgram::finish(int result, const QString &fileName, const QString &target)
{
    HideProgress(true);
    // Any result other than kUpdateNothing is passed on without a message.
    if (result != kUpdateNothing)
        return result;
    const QString errors = m_errors.trimmed();
    const QString collected = errors.isEmpty() ? QString()
                                               : QStringLiteral("\r\r")
                                                         + Translate(QStringLiteral("Felet är:"))
                                                         + QLatin1Char(' ') + errors;
    // When the target file exists, the failure is shown to staff and the result is kUpdateCurrent,
    // so the caller can use the file that is there.
    if (QFileInfo::exists(target)) {
        ShowNotice(Translate(QStringLiteral("Det gick inte kontrollera senaste verionen av"))
                           + QLatin1Char(' ') + fileName + QStringLiteral(" mot servern!")
                           + collected,
                   ForStaff{Attention::kUpdateFailed});
        return kUpdateCurrent;
    }
    // With no target, a message appears only when errors were noted, and kUpdateNothing is
    // returned.
    if (!errors.isEmpty())
        ShowNotice(Translate(QStringLiteral("Det gick inte att ladda ner senaste versionen av"))
                           + QLatin1Char(' ') + fileName + QLatin1Char('!') + collected,
                   ForStaff{Attention::kUpdateFailed});
    return result;
}

TfrmUpdateProgram &UpdateProgram()
{
    // Lives as long as the process; its connection is closed when the application ends.
    static TfrmUpdateProgram *module = [] {
        // The module is created on the first call with no parent, is never deleted, and aborts its
        // socket when the application is about to quit.
        auto *created = new TfrmUpdateProgram;
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, created, [created] {
                created->UpdateSocket->abort();
            });
        return created;
    }();
    return *module;
}
