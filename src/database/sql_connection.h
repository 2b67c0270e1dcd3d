#pragma once

#include "core/suite_error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class QSqlDatabase;
class QSqlError;
class SqlLink;
class SqlSession;
class SqlTask;

// Which database the connection string leads to; the SQL the kiosk sends is the same for all.
enum class SqlDialect { SQLite, PostgreSQL, SqlServer, Odbc };

// What a Qt SQL driver needs to reach the database an ADO connection string names.
struct DriverConnection
{
    QString driver; // QSQLITE, QPSQL or QODBC
    SqlDialect dialect = SqlDialect::SQLite;
    QString databaseName; // the file, the database, or the whole ODBC connection string
    QString hostName;
    int port = -1;
    QString userName;
    QString password;
    QString connectOptions;
};

// The provider of the connection string picks the driver: SQLOLEDB*, SQLNCLI*, MSOLEDBSQL* reach
// SQL Server through ODBC (driver $VX_MSSQL_ODBC_DRIVER, default FreeTDS with TDS 7.4);
// MSDASQL* the ODBC data source or driver string it carries; SQLite the file of "Data Source";
// PostgreSQL the server of "Data Source" (host[:port]) and the database of "Initial Catalog".
// Throws SuiteError for a missing or unknown provider.
DriverConnection MapConnectionString(const QString &connectionString);

// A Qt connection of the given name to the target: driver, database, host, port, user and
// password. The connect options are the caller's; an unknown driver gives an invalid one.
QSqlDatabase AddDriverDatabase(const DriverConnection &target, const QString &name);

// One ODBC connection-string value, in braces when it would otherwise end the pair early.
QString OdbcValue(const QString &value);

// The message of a database error, as a person is shown it.
QString SqlErrorText(const QSqlError &error);

// How long a statement may wait on the database (a lock held by a staff program, a server that
// does not answer) before the kiosk gives up and answers the patient. Zero waits without limit.
struct StatementLimits
{
    int lockTimeoutMs = 3000;
    int statementTimeoutMs = 5000;
    // How long the kiosk itself waits for the answer to a statement; -1: a little longer than
    // the server's own limits, so that a slow statement ends with the server's error and only a
    // server that does not answer at all (stopped, cut off) is given up on.
    int answerTimeoutMs = -1;

    // The kiosk's own deadline for a statement; zero: none (neither limit set).
    int answerDeadlineMs() const;
};

// How long the kiosk waits for a connection to open: the driver's own connect time-out and a
// little more, for a server that takes the connection but never answers it.
inline constexpr int kConnectDeadlineMs = 6000;
// How long a short probe (is the server there?) may take.
inline constexpr int kProbeDeadlineMs = 1000;

// How the database answered a probe.
enum class DatabaseAnswer { Answered, Failed, NotAnswering };

// The database did not answer within the kiosk's deadline; the connection was set aside.
class DatabaseNotAnswering : public SuiteError
{
public:
    using SuiteError::SuiteError;
};

// A database connection opened from an ADO connection string (the role of the ADO connection
// component): open and close, one transaction at a time, and the tag the suspend handling marks
// it with. SQLite databases are opened in WAL mode with a busy time-out.
//
// The driver's connection lives on a thread of its own, which runs the statements; the caller
// waits for each up to the kiosk's deadline, and on the user-interface thread the window goes on
// drawing and answering keys meanwhile. A connection whose database does not answer in time is
// set aside (its thread is left to end on its own, and nothing of its transaction is committed)
// and the connection is closed; it is opened again once the server answers. A call made by a
// handler that runs while the same connection waits is refused at once.
class SqlConnection : public QObject
{
    Q_OBJECT
public:
    explicit SqlConnection(const QString &name = QString(), QObject *parent = nullptr);
    ~SqlConnection() override;

    QString connectionString() const { return m_connectionString; }
    void setConnectionString(const QString &connectionString);

    // Throws SuiteError with the database's message when the connection cannot be opened
    // (DatabaseNotAnswering when the server takes no new connection in time).
    void Open();
    void Close();
    // Closes without waiting, for a program on its way out: the connection's thread rolls back
    // what is open and closes it on its own. Statements let go of afterwards cost nothing.
    void CloseWithoutWaiting();
    bool Connected() const;
    // Whether the server still answers on the connection within the deadline given (a round
    // trip; rolls back nothing). A connection that does not answer is set aside.
    bool Answers(int deadlineMs = kProbeDeadlineMs);
    // The same without waiting: done is called on the user-interface thread, in the context's
    // life, with the answer or NotAnswering once the deadline has passed. Probes asked for while
    // one is on its way share its answer.
    void ProbeAnswer(int deadlineMs, QObject *context, std::function<void(DatabaseAnswer)> done);
    // A connection to the same database was set aside and its server has not answered since:
    // the server is not answering, and statements are refused at once until it does.
    bool NotAnswering() const;

    // Closes and opens the connection again, for a connection the server dropped. Throws
    // SuiteError when it cannot be opened.
    void Reopen();

    // Bounds every statement of the connection; applies from the next Open.
    void setStatementLimits(StatementLimits limits) { m_limits = limits; }
    StatementLimits statementLimits() const { return m_limits; }
    // Whether statements must be prepared for their time limit to apply (ODBC sets it per
    // statement).
    bool limitsNeedPreparedStatements() const;

    // Each throws SuiteError on failure.
    void BeginTrans();
    // A transaction that is going to write: on SQLite it takes the write lock at once, so that
    // the write cannot fail on a snapshot another connection has moved past meanwhile.
    void BeginWriteTrans();
    // When the commit's answer does not come in time, the patient has been told that it failed;
    // should the server commit it after all, ifCommittedLate is called (on the user-interface
    // thread) so that those who must know of the change still learn of it.
    void CommitTrans(std::function<void()> ifCommittedLate = {});
    void RollbackTrans();
    bool InTransaction() const { return m_inTransaction; }
    // Rolls back an open transaction; a failure to do so is no one's concern (the caller's
    // result does not depend on it, and the transaction is gone either way).
    void RollbackQuietly() noexcept;

    // Statements sent on the connection since it was last opened, transaction control included.
    quint64 StatementsSent();

    // The tables of the database, as its driver lists them.
    QStringList tables();

    // Runs work(session) on the connection's thread and waits for it up to the deadline
    // (the connection's own when not given); returns what it returns and throws what it throws.
    // The work must take copies of what it needs: after the deadline it is left behind.
    template<typename Work>
    auto Run(Work work, std::optional<int> deadlineMs = std::nullopt)
            -> std::invoke_result_t<Work, SqlSession &>;
    // Posts work to the connection's thread without waiting for it (letting go of statements);
    // nothing when the connection is closed.
    void Post(std::function<void(SqlSession &)> work);
    // Which opened connection the statements kept for queries belong to: changes at every Open.
    quint64 generation() const { return m_generation; }

    SqlDialect dialect() const { return m_dialect; }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

signals:
    // Statements prepared on the connection must be let go before it closes.
    void aboutToClose();
    // A set-aside connection's last statement ended: answered tells whether the server answered
    // it (and so answers again).
    void setAsideEnded(bool answered);

private:
    enum class PendingBegin { None, Read, Write };
    void runTask(std::function<void(SqlSession &)> work,
                 int deadlineMs,
                 std::function<void(bool)> ifEndedLate = {});
    bool waitForTask(const std::shared_ptr<SqlTask> &task, int deadlineMs);
    void setAside(const QString &why);
    void reapSetAside();
    void keepUntilEnded(const std::shared_ptr<SqlLink> &link);
    void requireIdle() const;
    void beginLater(PendingBegin kind);
    void sendRollback();
    void probeEnded(quint64 probe, DatabaseAnswer answer);

    QString m_name;
    QString m_connectionString;
    std::shared_ptr<SqlLink> m_link;
    std::vector<std::shared_ptr<SqlLink>> m_setAside;
    quint64 m_generation = 0;
    SqlDialect m_dialect = SqlDialect::SQLite;
    PendingBegin m_pendingBegin = PendingBegin::None;
    bool m_rollbackPending = false;
    bool m_inTransaction = false;
    bool m_waiting = false;
    std::shared_ptr<SqlTask> m_waitingFor;
    int m_tag = 0;
    StatementLimits m_limits;
    // The probe on its way and those waiting for its answer.
    quint64 m_probe = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void(DatabaseAnswer)>>> m_probeWaiters;
};

template<typename Work>
auto SqlConnection::Run(Work work, std::optional<int> deadlineMs)
        -> std::invoke_result_t<Work, SqlSession &>
{
    using Result = std::invoke_result_t<Work, SqlSession &>;
    const int deadline = deadlineMs.value_or(m_limits.answerDeadlineMs());
    if constexpr (std::is_void_v<Result>) {
        runTask([work = std::move(work)](SqlSession &session) mutable { work(session); }, deadline);
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        runTask([work = std::move(work),
                 result](SqlSession &session) mutable { result->emplace(work(session)); },
                deadline);
        return std::move(**result);
    }
}

// Runs action now when the user-interface thread is not waiting for the database, otherwise once
// the outermost wait is over (in the context's life): a patient's action that needs a connection
// does not start inside a wait for another.
void AfterDatabaseWaits(QObject *context, std::function<void()> action);
// Whether the user-interface thread is waiting for the database now.
bool DatabaseWaitInProgress();
