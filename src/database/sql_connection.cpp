/*
 * Maps an OLE DB style connection string onto a Qt SQL driver and runs each statement as an
 * SqlTask posted to an SqlLink, waiting with a deadline. BeginTrans and RollbackQuietly only
 * record the step, and runTask puts a recorded rollback and begin in front of the next task. A
 * task that overruns its deadline gets its link set aside. The link is kept in m_setAside and in
 * the file-wide g_stuck list, and the connection counts as closed. While that link runs,
 * NotAnswering refuses statements for the same connection string. User-interface waits are counted
 * in g_waitDepth so that AfterDatabaseWaits can hold actions until none runs.
 */
#include "database/sql_connection.h"

#include "core/kiosk_log.h"
#include "core/registry.h"
#include "core/suite_error.h"
#include "database/connection_string.h"
#include "database/sql_link.h"
#include "database/sql_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

constexpr int kConnectTimeoutSeconds = 5;
constexpr int kSqlServerPort = 1433;

// What the server may take beyond its own limits before the kiosk gives up on it.
constexpr int kAnswerGraceMs = 1000;

const QString kProviderNotFound
        = QStringLiteral("Provider cannot be found. It may not be properly installed.");
const QString kClosedConnection
        = QStringLiteral("Operation is not allowed when the object is closed.");
const QString kStillExecuting
        = QStringLiteral("Operation cannot be performed while executing asynchronously.");
const QString kNoTransaction = QStringLiteral("No transaction is active.");
const QString kStillNotAnswering
        = QStringLiteral("The database server has not answered since a statement was given up on.");

// The prefix is compared without regard to case, so "sqloledb.1" matches "SQLOLEDB".
bool startsWith(const QString &text, const char *prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Only "SSPI" or "true", in any case, counts. Any other value, "Yes" included, means a user name
// and password are sent.
bool usesIntegratedSecurity(const ConnectionProperties &properties)
{
    const QString value = ConnectionProperty(properties, QStringLiteral("Integrated Security"));
    return value.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0
           || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString odbcPair(const char *key, const QString &value)
{
    return QLatin1String(key) + QLatin1Char('=') + OdbcValue(value) + QLatin1Char(';');
}

DriverConnection sqlite(const ConnectionProperties &properties)
{
    DriverConnection c;
    c.driver = QStringLiteral("QSQLITE");
    c.dialect = SqlDialect::SQLite;
    QString file = ConnectionProperty(properties, QStringLiteral("Data Source"));
    // A relative file is taken from CurrentPath(), or from the process's current directory when
    // that is empty. An empty Data Source stays empty.
    if (!file.isEmpty() && QFileInfo(file).isRelative()) {
        const QString base = CurrentPath().isEmpty() ? QDir::currentPath() : CurrentPath();
        file = QDir(base).filePath(file);
    }
    c.databaseName = file;
    return c;
}

DriverConnection postgres(const ConnectionProperties &properties)
{
    DriverConnection c;
    c.driver = QStringLiteral("QPSQL");
    c.dialect = SqlDialect::PostgreSQL;
    const QString source = ConnectionProperty(properties, QStringLiteral("Data Source"));
    const qsizetype colon = source.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    // For example "db.host:5433" gives host "db.host" and port 5433. With "db.host" or "db.host:x"
    // no port is parsed, so the whole text is the host and the port stays -1, which
    // AddDriverDatabase leaves unset.
    const int port = colon >= 0 ? source.mid(colon + 1).toInt(&portOk) : 0;
    c.hostName = portOk ? source.left(colon) : source;
    c.port = portOk ? port : -1;
    c.databaseName = ConnectionProperty(properties, QStringLiteral("Initial Catalog"));
    if (!usesIntegratedSecurity(properties)) {
        c.userName = ConnectionProperty(properties, QStringLiteral("User ID"));
        c.password = ConnectionProperty(properties, QStringLiteral("Password"));
    }
    c.connectOptions = QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutSeconds);
    return c;
}

QString odbcDriverOptions()
{
    return QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(kConnectTimeoutSeconds);
}

DriverConnection sqlServer(const ConnectionProperties &properties)
{
    DriverConnection c;
    c.driver = QStringLiteral("QODBC");
    c.dialect = SqlDialect::SqlServer;
    // The environment variable chooses the ODBC driver's name; FreeTDS is used when it is unset.
    QString odbcDriver = qEnvironmentVariable("VX_MSSQL_ODBC_DRIVER");
    if (odbcDriver.isEmpty())
        odbcDriver = QStringLiteral("FreeTDS");

    // Data Source: host, host\instance or host,port, possibly with "tcp:" in front.
    QString server = ConnectionProperty(properties, QStringLiteral("Data Source"));
    if (startsWith(server, "tcp:"))
        server = server.mid(4);
    int port = -1;
    // For example "tcp:srv,1500" gives host srv and port 1500. "srv\SQLEXPRESS" gives an instance
    // and no port. A bare "srv" gets port 1433.
    const qsizetype comma = server.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        port = server.mid(comma + 1).trimmed().toInt();
        server = server.left(comma).trimmed();
    }
    QString host = server.section(QLatin1Char('\\'), 0, 0);
    const QString instance = server.section(QLatin1Char('\\'), 1);
    if (host == QLatin1String(".")
        || host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("localhost");
    // A named instance without an explicit port gets no PORT key, and a bare host gets 1433.
    if (port <= 0 && instance.isEmpty())
        port = kSqlServerPort;

    // Driver names are written in braces, as the ODBC manager expects them.
    QString odbc = QStringLiteral("DRIVER={")
                   + QString(odbcDriver).remove(QLatin1Char('{')).remove(QLatin1Char('}'))
                   + QStringLiteral("};");
    odbc += odbcPair("SERVER", instance.isEmpty() ? host : host + QLatin1Char('\\') + instance);
    if (port > 0)
        odbc += odbcPair("PORT", QString::number(port));
    const QString database = ConnectionProperty(properties, QStringLiteral("Initial Catalog"));
    if (!database.isEmpty())
        odbc += odbcPair("DATABASE", database);
    if (usesIntegratedSecurity(properties)) {
        odbc += QStringLiteral("Trusted_Connection=Yes;");
    } else {
        odbc += odbcPair("UID", ConnectionProperty(properties, QStringLiteral("User ID")));
        odbc += odbcPair("PWD", ConnectionProperty(properties, QStringLiteral("Password")));
    }
    // These two keys are added only when the driver name contains "FreeTDS".
    if (odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive))
        odbc += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
    // QODBC takes the whole ODBC connection string as the database name.
    c.databaseName = odbc;
    c.connectOptions = odbcDriverOptions();
    return c;
}

bool hasOdbcKey(const QString &odbc, const char *key)
{
    for (const auto &property : ParseConnectionString(odbc)) {
        if (property.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

DriverConnection odbcDataSource(const ConnectionProperties &properties)
{
    DriverConnection c;
    c.driver = QStringLiteral("QODBC");
    c.dialect = SqlDialect::Odbc;
    // Extended Properties, when present, is the ODBC string as it stands; otherwise the string
    // names a DSN from Data Source.
    QString odbc = ConnectionProperty(properties, QStringLiteral("Extended Properties"));
    if (odbc.isEmpty())
        odbc = QStringLiteral("DSN=")
               + OdbcValue(ConnectionProperty(properties, QStringLiteral("Data Source")));
    if (!odbc.endsWith(QLatin1Char(';')))
        odbc += QLatin1Char(';');
    if (!usesIntegratedSecurity(properties)) {
        const QString user = ConnectionProperty(properties, QStringLiteral("User ID"));
        const QString password = ConnectionProperty(properties, QStringLiteral("Password"));
        // A UID or PWD already in the ODBC string is kept, and the OLE DB login is not added over
        // it.
        if (!user.isEmpty() && !hasOdbcKey(odbc, "UID"))
            odbc += odbcPair("UID", user);
        if (!password.isEmpty() && !hasOdbcKey(odbc, "PWD"))
            odbc += odbcPair("PWD", password);
    }
    // The Qt driver puts "DSN=" in front of a string that names no driver or server itself.
    if (!hasOdbcKey(odbc, "DRIVER") && !hasOdbcKey(odbc, "SERVER") && startsWith(odbc, "DSN="))
        odbc = odbc.mid(4);
    c.databaseName = odbc;
    c.connectOptions = odbcDriverOptions();
    return c;
}

std::atomic_int g_connectionNumber{0};
std::atomic<quint64> g_probeNumber{0};

// The user-interface thread's waits for the database, and what is to run once they are over
// (used on that thread only).
int g_waitDepth = 0;
// The QPointer lets runAfterWaits skip an action whose context has been destroyed meanwhile.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_afterWaits;

void runAfterWaits()
{
    // Posted when the last wait ended; another may have begun before this came round.
    if (g_waitDepth > 0)
        return;
    // The list is taken over before the actions run, so an action that queues another one adds to
    // a fresh list.
    auto actions = std::exchange(g_afterWaits, {});
    for (auto &[context, action] : actions) {
        if (context)
            action();
    }
}

// Links set aside for want of an answer, by the database they lead to: while one of them waits,
// that server is not answering any connection.
QMutex g_stuckMutex;
// Weak pointers: the list does not keep a link alive, and serverStuck drops entries whose link is
// gone.
std::vector<std::pair<QString, std::weak_ptr<SqlLink>>> g_stuck;

void noteStuck(const QString &connectionString, const std::shared_ptr<SqlLink> &link)
{
    QMutexLocker lock(&g_stuckMutex);
    g_stuck.emplace_back(connectionString, link);
}

bool serverStuck(const QString &connectionString)
{
    QMutexLocker lock(&g_stuckMutex);
    // Links that have ended or been destroyed are pruned first, so a server counts as stuck only
    // while one of its set-aside links still runs.
    std::erase_if(g_stuck, [](const auto &entry) {
        const std::shared_ptr<SqlLink> link = entry.second.lock();
        return !link || link->hasEnded();
    });
    return std::any_of(g_stuck.cbegin(), g_stuck.cend(), [&](const auto &entry) {
        // Connection strings are compared exactly, so every SqlConnection with the same string is
        // affected at once.
        return entry.first == connectionString;
    });
}

QString notAnsweringText(int ms)
{
    // For example 6000 ms reads "6 seconds" and 1500 ms reads "1.5 seconds".
    return QStringLiteral("The database server did not answer within %1 seconds.")
            .arg(QString::number(ms / 1000.0, 'g', 3));
}

} // namespace

// An answerTimeoutMs of 0 or more is used as it is. Otherwise, with both limits at 0, the result
// is 0, which waitForTask turns into waiting forever.
int StatementLimits::answerDeadlineMs() const
{
    if (answerTimeoutMs >= 0)
        return answerTimeoutMs;
    const int longest = std::max(lockTimeoutMs, statementTimeoutMs);
    return longest > 0 ? longest + kAnswerGraceMs : 0;
}

bool DatabaseWaitInProgress()
{
    return g_waitDepth > 0;
}

void AfterDatabaseWaits(QObject *context, std::function<void()> action)
{
    // With no wait running, the action runs at once, inside this call.
    if (g_waitDepth == 0) {
        action();
        return;
    }
    g_afterWaits.emplace_back(context, std::move(action));
}

QString OdbcValue(const QString &value)
{
    // For example "p;w" becomes "{p;w}", and "a}b" becomes "{a}}b}" with the closing brace
    // doubled. An opening brace only causes quoting.
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{'))
        && !value.contains(QLatin1Char('}')) && value.trimmed() == value) {
        return value;
    }
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

DriverConnection MapConnectionString(const QString &connectionString)
{
    const ConnectionProperties properties = ParseConnectionString(connectionString);
    const QString provider = ConnectionProperty(properties, QStringLiteral("Provider"));
    // For example "SQLOLEDB.1" and "MSOLEDBSQL19" both lead to SQL Server. A provider matching no
    // prefix, an empty one included, throws kProviderNotFound.
    if (startsWith(provider, "SQLOLEDB") || startsWith(provider, "SQLNCLI")
        || startsWith(provider, "MSOLEDBSQL")) {
        return sqlServer(properties);
    }
    if (startsWith(provider, "MSDASQL"))
        return odbcDataSource(properties);
    if (startsWith(provider, "SQLite"))
        return sqlite(properties);
    if (startsWith(provider, "PostgreSQL"))
        return postgres(properties);
    throw SuiteError(kProviderNotFound);
}

QSqlDatabase AddDriverDatabase(const DriverConnection &target, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(target.driver, name);
    db.setDatabaseName(target.databaseName);
    db.setHostName(target.hostName);
    // The port is set only when positive, so the driver's default port applies otherwise.
    if (target.port > 0)
        db.setPort(target.port);
    db.setUserName(target.userName);
    db.setPassword(target.password);
    return db;
}

// The database's own message comes first, then the driver's, then the combined text.
QString SqlErrorText(const QSqlError &error)
{
    const QString database = error.databaseText().trimmed();
    if (!database.isEmpty())
        return database;
    const QString driver = error.driverText().trimmed();
    return driver.isEmpty() ? error.text().trimmed() : driver;
}

SqlConnection::SqlConnection(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name.isEmpty() ? QStringLiteral("Database") : name)
{
    setObjectName(m_name);
}

// Nothing waits here (a wait would run events in the middle of the owner's destruction): the
// connection's thread rolls back, closes and ends on its own.
SqlConnection::~SqlConnection()
{
    // Neither the live link nor the set-aside ones are waited on; each is passed to ReapWhenEnded.
    if (m_link) {
        m_link->finish();
        ReapWhenEnded(std::exchange(m_link, nullptr));
    }
    for (auto &link : m_setAside)
        ReapWhenEnded(std::move(link));
}

// Besides clearing the transaction state, this interrupts a wait in progress. The waiting runTask
// then finds m_link changed and throws kClosedConnection.
void SqlConnection::CloseWithoutWaiting()
{
    if (!m_link)
        return;
    emit aboutToClose();
    m_inTransaction = false;
    m_pendingBegin = PendingBegin::None;
    m_rollbackPending = false;
    if (m_waitingFor)
        m_waitingFor->interruptWait();
    m_link->finish();
    ReapWhenEnded(std::exchange(m_link, nullptr));
}

void SqlConnection::setConnectionString(const QString &connectionString)
{
    m_connectionString = connectionString;
}

bool SqlConnection::Connected() const
{
    return m_link != nullptr;
}

bool SqlConnection::NotAnswering() const
{
    // Depends only on the connection string, so a stuck link of another SqlConnection to the same
    // database counts too.
    return serverStuck(m_connectionString);
}

bool SqlConnection::limitsNeedPreparedStatements() const
{
    return m_dialect == SqlDialect::SqlServer || m_dialect == SqlDialect::Odbc;
}

void SqlConnection::requireIdle() const
{
    if (m_waiting)
        throw SuiteError(kStillExecuting);
}

// Waits for the task; on the user-interface thread the event loop runs meanwhile, and any call
// on this connection made by what runs then is refused. True when the task ended in time.
bool SqlConnection::waitForTask(const std::shared_ptr<SqlTask> &task, int deadlineMs)
{
    // A deadline of 0 or less means waiting without limit.
    const QDeadlineTimer deadline
            = deadlineMs > 0 ? QDeadlineTimer(deadlineMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    // Only the user-interface thread's waits run events; another thread's wait is plain.
    const bool userInterface = OnUserInterfaceThread();
    m_waiting = true;
    m_waitingFor = task;
    // Nested waits are counted. A handler run by the event loop during a wait may start a wait on
    // another connection, and only the outermost end brings the depth back to 0.
    g_waitDepth += userInterface ? 1 : 0;
    const bool ended = task->waitFor(deadline);
    m_waiting = false;
    m_waitingFor.reset();
    // runAfterWaits is posted, not called, so queued actions run from the event loop once the
    // outermost wait has returned.
    if (userInterface && --g_waitDepth == 0 && !g_afterWaits.empty())
        QTimer::singleShot(0, QCoreApplication::instance(), runAfterWaits);
    return ended;
}

void SqlConnection::runTask(std::function<void(SqlSession &)> work,
                            int deadlineMs,
                            std::function<void(bool)> ifEndedLate)
{
    requireIdle();
    if (!m_link)
        throw SuiteError(kClosedConnection);
    if (NotAnswering())
        throw DatabaseNotAnswering(kStillNotAnswering);
    // A transaction let go of or begun since the last statement ends or starts in the same
    // round trip.
    const bool rollback = std::exchange(m_rollbackPending, false);
    const PendingBegin begin = std::exchange(m_pendingBegin, PendingBegin::None);
    auto task = std::make_shared<SqlTask>(
            [rollback, begin, work = std::move(work)](SqlSession &session) {
                if (rollback)
                    session.rollbackQuietly();
                if (begin != PendingBegin::None)
                    session.begin(begin == PendingBegin::Write);
                work(session);
            });
    // A local copy of the link, so that after the wait a Close or Reopen done by a handler shows
    // up as a different m_link.
    const std::shared_ptr<SqlLink> link = m_link;
    link->post(task);
    const bool ended = waitForTask(task, deadlineMs);
    if (m_link != link) // closed by a handler that ran meanwhile
        throw SuiteError(kClosedConnection);
    // When the deadline passed and giveUp returns true, ifEndedLate goes to the task, the link is
    // set aside, and the caller gets DatabaseNotAnswering.
    if (!ended && task->giveUp(std::move(ifEndedLate))) {
        setAside(notAnsweringText(deadlineMs));
        throw DatabaseNotAnswering(notAnsweringText(deadlineMs));
    }
    if (task->dropped())
        throw SuiteError(kClosedConnection);
    // The transaction state is taken from the session even when the task threw, before its error
    // is passed on.
    m_inTransaction = task->inTransactionAfter();
    if (const std::exception_ptr error = task->error())
        std::rethrow_exception(error);
}

void SqlConnection::Post(std::function<void(SqlSession &)> work)
{
    // Nothing waits for the task or sees its error, and when the connection is closed nothing is
    // posted.
    if (m_link)
        m_link->post(std::make_shared<SqlTask>(std::move(work)));
}

// The connection's thread is left to end on its own; the connection is closed meanwhile and
// opened again by the next Open.
void SqlConnection::setAside(const QString &why)
{
    if (!m_link)
        return;
    qCWarning(lcDb).noquote() << m_name << "set aside:" << why;
    emit aboutToClose();
    const std::shared_ptr<SqlLink> link = std::exchange(m_link, nullptr);
    link->setAside();
    m_inTransaction = false;
    m_pendingBegin = PendingBegin::None;
    m_rollbackPending = false;
    if (m_waitingFor)
        m_waitingFor->interruptWait();
    keepUntilEnded(link);
    // Answers that were on their way will not come.
    if (m_probe != 0)
        probeEnded(m_probe, DatabaseAnswer::NotAnswering);
}

void SqlConnection::reapSetAside()
{
    // Links that have not ended stay at the front in their order; ended ones move behind the
    // returned iterator.
    const auto ended = std::stable_partition(m_setAside.begin(),
                                             m_setAside.end(),
                                             [](const auto &link) { return !link->hasEnded(); });
    if (ended == m_setAside.end())
        return;
    const bool answered = std::any_of(
            ended, m_setAside.end(), [](const auto &link) { return link->lastTaskAnswered(); });
    m_setAside.erase(ended, m_setAside.end());
    qCInfo(lcDb) << m_name << "a connection set aside has ended;"
                 << (answered ? "the server answered it" : "the server did not answer it");
    // One signal for all the links ended since the last reap; answered is true when any of them
    // got its last task answered.
    emit setAsideEnded(answered);
}

void SqlConnection::keepUntilEnded(const std::shared_ptr<SqlLink> &link)
{
    noteStuck(m_connectionString, link);
    link->setWhenEnded([raw = this] {
        // The connection outlives this call: its destructor hands its links over first.
        QMetaObject::invokeMethod(raw, &SqlConnection::reapSetAside, Qt::QueuedConnection);
    });
    m_setAside.push_back(link);
}

void SqlConnection::Open()
{
    if (Connected())
        return;
    requireIdle();
    const DriverConnection target = MapConnectionString(m_connectionString);
    const StatementLimits limits = m_limits;
    auto link = std::make_shared<SqlLink>(
            QStringLiteral("%1#%2").arg(m_name).arg(++g_connectionNumber), m_name);
    auto task = std::make_shared<SqlTask>(
            [target, limits](SqlSession &session) { session.open(target, limits); });
    link->post(task);
    // Opening always uses kConnectDeadlineMs, whatever the statement limits say.
    const bool ended = waitForTask(task, kConnectDeadlineMs);
    if (!ended && task->giveUp({})) {
        qCWarning(lcDb).noquote() << m_name
                                  << "cannot be opened: the server took no new "
                                     "connection within"
                                  << kConnectDeadlineMs << "ms";
        link->setAside();
        keepUntilEnded(link);
        throw DatabaseNotAnswering(notAnsweringText(kConnectDeadlineMs));
    }
    // On a failed open the link is finished and waited for up to one second, otherwise handed to
    // ReapWhenEnded. m_link stays null and the driver's error reaches the caller.
    if (const std::exception_ptr error = task->error()) {
        link->finish();
        if (!link->waitEnded(QDeadlineTimer(1000)))
            ReapWhenEnded(link);
        std::rethrow_exception(error);
    }
    // The connection's state changes only after a successful open, so a failed Open leaves it
    // closed as before.
    m_link = link;
    ++m_generation;
    m_dialect = target.dialect;
    m_inTransaction = false;
    m_pendingBegin = PendingBegin::None;
    m_rollbackPending = false;
}

void SqlConnection::Reopen()
{
    Close();
    Open();
}

void SqlConnection::Close()
{
    if (!m_link)
        return;
    // The waiting runTask then sees m_link gone and throws kClosedConnection.
    if (m_waiting) {
        // A handler closes the connection while a statement of it waits: the statement's
        // answer is no longer wanted.
        setAside(QStringLiteral("closed while a statement waited"));
        return;
    }
    emit aboutToClose();
    const std::shared_ptr<SqlLink> link = std::exchange(m_link, nullptr);
    m_inTransaction = false;
    m_pendingBegin = PendingBegin::None;
    m_rollbackPending = false;
    // The close task is posted before finish, so it is the link's last task.
    auto task = std::make_shared<SqlTask>([](SqlSession &session) { session.close(); });
    link->post(task);
    link->finish();
    const int deadline
            = m_limits.answerDeadlineMs() > 0 ? m_limits.answerDeadlineMs() : kConnectDeadlineMs;
    if (!waitForTask(task, deadline) && task->giveUp({})) {
        qCWarning(lcDb).noquote() << m_name << "set aside: closing it was not answered";
        link->setAside();
        keepUntilEnded(link);
        return;
    }
    // Its last task is done: the thread ends at once.
    if (!link->waitEnded(QDeadlineTimer(1000)))
        ReapWhenEnded(link);
}

bool SqlConnection::Answers(int deadlineMs)
{
    // No reconnect is tried: a closed, busy or stuck connection gives false without a statement
    // being sent.
    if (!Connected() || m_waiting || NotAnswering())
        return false;
    try {
        // The probe also carries a pending rollback or begin, like any statement sent through
        // runTask.
        runTask(
                [](SqlSession &session) {
                    QSqlQuery probe(session.database());
                    if (!probe.exec(QStringLiteral("SELECT 1")) || !probe.next())
                        throw SuiteError(SqlErrorText(probe.lastError()));
                },
                deadlineMs);
    } catch (const SuiteError &) {
        return false;
    }
    return true;
}

void SqlConnection::ProbeAnswer(int deadlineMs,
                                QObject *context,
                                std::function<void(DatabaseAnswer)> done)
{
    // Callers that ask while a probe runs join its waiters and get the same answer.
    m_probeWaiters.emplace_back(context, std::move(done));
    if (m_probe != 0)
        return;
    const quint64 probe = ++g_probeNumber;
    m_probe = probe;
    if (!m_link || NotAnswering()) {
        const DatabaseAnswer answer
                = NotAnswering() ? DatabaseAnswer::NotAnswering : DatabaseAnswer::Failed;
        // Even a known answer is delivered through the event loop, never inside this call.
        QTimer::singleShot(0, this, [this, probe, answer] { probeEnded(probe, answer); });
        return;
    }
    auto answered = std::make_shared<std::atomic_bool>(false);
    auto task = std::make_shared<SqlTask>([answered](SqlSession &session) {
        QSqlQuery check(session.database());
        answered->store(check.exec(QStringLiteral("SELECT 1")) && check.next());
    });
    QPointer<SqlConnection> self(this);
    // The callback reports Answered only when the task ran and "SELECT 1" returned a row. The
    // QPointer keeps it from reaching a destroyed connection.
    task->giveUp([self, probe, answered](bool ran) {
        if (self)
            self->probeEnded(probe,
                             ran && answered->load() ? DatabaseAnswer::Answered
                                                     : DatabaseAnswer::Failed);
    });
    m_link->post(task);
    // Unless an answer came first, the timer reports NotAnswering at the deadline. Its context,
    // this, keeps it from firing after destruction.
    QTimer::singleShot(
            deadlineMs, this, [this, probe] { probeEnded(probe, DatabaseAnswer::NotAnswering); });
}

// The first answer to a probe is the one its waiters get.
void SqlConnection::probeEnded(quint64 probe, DatabaseAnswer answer)
{
    // Answers from a probe that has already ended, or from an older one, are ignored.
    if (probe != m_probe)
        return;
    m_probe = 0;
    auto waiters = std::exchange(m_probeWaiters, {});
    for (auto &[context, done] : waiters) {
        if (context)
            done(answer);
    }
}

void SqlConnection::beginLater(PendingBegin kind)
{
    requireIdle();
    if (!Connected())
        throw SuiteError(kClosedConnection);
    m_pendingBegin = kind;
    // The transaction counts as open at once, although nothing is sent until the next statement.
    m_inTransaction = true;
}

void SqlConnection::BeginTrans()
{
    beginLater(PendingBegin::Read);
}

void SqlConnection::BeginWriteTrans()
{
    beginLater(PendingBegin::Write);
}

void SqlConnection::CommitTrans(std::function<void()> ifCommittedLate)
{
    requireIdle();
    if (!m_inTransaction)
        throw SuiteError(kNoTransaction);
    // For example BeginTrans directly followed by CommitTrans makes no round trip at all.
    if (m_pendingBegin != PendingBegin::None) {
        // Begun but nothing sent since: nothing to commit.
        m_pendingBegin = PendingBegin::None;
        m_inTransaction = false;
        return;
    }
    std::function<void(bool)> late;
    if (ifCommittedLate) {
        late = [self = QPointer<SqlConnection>(this),
                ifCommittedLate = std::move(ifCommittedLate)](bool committed) {
            if (!self)
                return;
            qCWarning(lcDb).noquote() << self->m_name << "a commit given up on was"
                                      << (committed ? "made after all" : "not made");
            // A late commit is logged either way; ifCommittedLate runs only when the commit was
            // made after all.
            if (committed)
                ifCommittedLate();
        };
    }
    runTask([](SqlSession &session) { session.commit(); },
            m_limits.answerDeadlineMs(),
            std::move(late));
}

void SqlConnection::RollbackTrans()
{
    requireIdle();
    if (!m_inTransaction)
        throw SuiteError(kNoTransaction);
    m_inTransaction = false;
    // A begin not yet sent is simply forgotten, with no round trip.
    if (std::exchange(m_pendingBegin, PendingBegin::None) != PendingBegin::None)
        return;
    runTask([](SqlSession &session) { session.rollback(); }, m_limits.answerDeadlineMs());
}

void SqlConnection::RollbackQuietly() noexcept
{
    // During a wait nothing is done, so the transaction stays marked as open.
    if (!m_inTransaction || m_waiting)
        return;
    m_inTransaction = false;
    if (std::exchange(m_pendingBegin, PendingBegin::None) != PendingBegin::None)
        return;
    // Nobody waits for it: it goes with the next statement, or on its own once the window's
    // thread is back in its event loop.
    if (!std::exchange(m_rollbackPending, true))
        QTimer::singleShot(0, this, &SqlConnection::sendRollback);
}

void SqlConnection::sendRollback()
{
    // When a statement has carried the rollback meanwhile, runTask has cleared the flag and
    // nothing is posted.
    if (std::exchange(m_rollbackPending, false))
        Post([](SqlSession &session) { session.rollbackQuietly(); });
}

quint64 SqlConnection::StatementsSent()
{
    return Run([](SqlSession &session) { return session.statementsSent(); });
}

QStringList SqlConnection::tables()
{
    return Run([](SqlSession &session) { return session.database().tables(QSql::Tables); });
}
