/*
 * Brings the database connections back after a failure. reconnect resets the shared counters and
 * tries every connection at once; a single-shot timer then drives retry, which reopens them and,
 * while that fails, schedules the next try after a doubled pause. Whenever a connection reports
 * the server is not answering, the cycle stops in waitForTheServer. A setAsideEnded signal from
 * any connection restarts it.
 */
#include "database/connection_recovery.h"

#include "core/kiosk_log.h"
#include "core/needs_attention.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"

#include <QTimer>

ConnectionRecovery::ConnectionRecovery(const QList<SqlConnection *> &connections,
                                       Options options,
                                       QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_timer(new QTimer(this))
{
    // The connections are held as QPointer, so a deleted one becomes null and every loop below
    // skips it.
    for (SqlConnection *connection : connections) {
        m_connections << connection;
        connect(connection,
                &SqlConnection::setAsideEnded,
                this,
                &ConnectionRecovery::setAsideEnded);
    }
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ConnectionRecovery::retry);
}

bool ConnectionRecovery::retrying() const
{
    // A running timer means a retry is pending; the flag covers the wait for the server, during
    // which no timer runs.
    return m_timer->isActive() || m_waitingForTheServer;
}

ReconnectResult ConnectionRecovery::reconnect(const QString &reason)
{
    qCWarning(lcDb).noquote() << "reconnecting the database connections after:" << reason;
    // A retry pending from an earlier failure is dropped, so this call starts with fresh counts
    // and the first pause.
    m_timer->stop();
    m_attempts = 0;
    m_pauseMs = m_options.firstPauseMs;
    m_waitingForTheServer = false;
    ReconnectResult result;
    // A server that does not answer is not asked again: the patient has waited long enough.
    result.wasDropped = serverNotAnswering() || anyDropped();
    if (serverNotAnswering()) {
        waitForTheServer();
        return result;
    }
    result.open = reopenAll();
    if (!result.open)
        scheduleRetry();
    return result;
}

bool ConnectionRecovery::anyDropped() const
{
    for (SqlConnection *connection : std::as_const(m_connections)) {
        if (connection && !connection->Answers())
            return true;
    }
    return false;
}

bool ConnectionRecovery::serverNotAnswering() const
{
    for (SqlConnection *connection : std::as_const(m_connections)) {
        if (connection && connection->NotAnswering())
            return true;
    }
    return false;
}

void ConnectionRecovery::waitForTheServer()
{
    qCWarning(lcDb) << "the database server does not answer; the connections are opened again "
                       "once it does";
    m_timer->stop();
    m_waitingForTheServer = true;
    RaiseAttention(Attention::kDatabaseNotAnswering,
                   QStringLiteral("the database server took a statement and has not answered it; "
                                  "patients are sent to reception until it does"));
}

// A server that answered the statement it had kept waiting is asked at once; one that dropped
// it is tried again after the usual pauses.
void ConnectionRecovery::setAsideEnded(bool answered)
{
    // Ignored unless a wait is in progress, and while any connection still does not answer, so
    // only the last one to finish ends the wait.
    if (!m_waitingForTheServer || serverNotAnswering())
        return;
    m_waitingForTheServer = false;
    m_attempts = 0;
    m_pauseMs = m_options.firstPauseMs;
    if (answered)
        retry();
    else
        scheduleRetry();
}

bool ConnectionRecovery::reopenAll()
{
    ++m_attempts;
    try {
        // Stops at the first connection whose Reopen throws; the ones after it are not reopened on
        // this attempt.
        for (SqlConnection *connection : std::as_const(m_connections)) {
            if (connection)
                connection->Reopen();
        }
    } catch (const SuiteError &error) {
        qCWarning(lcDb).noquote() << "reconnect attempt" << m_attempts
                                  << "failed:" << error.message();
        RaiseAttention(Attention::kDatabaseUnreachable, error.message());
        return false;
    }
    qCInfo(lcDb) << "database connections open again after" << m_attempts << "attempt(s)";
    ClearAttention(Attention::kDatabaseUnreachable);
    ClearAttention(Attention::kDatabaseNotAnswering);
    emit reconnected();
    return true;
}

void ConnectionRecovery::scheduleRetry()
{
    if (serverNotAnswering()) {
        waitForTheServer();
        return;
    }
    // With the defaults (6 retries, 1000 ms, ceiling 16000 ms), attempt 1 fails and retries follow
    // after 1000, 2000, 4000, 8000, 16000 and 16000 ms; when attempt 7 fails, 7 > 6 and gaveUp is
    // emitted.
    if (m_attempts > m_options.retries) {
        qCWarning(lcDb) << "giving up reconnecting after" << m_attempts
                        << "attempts; the next patient's action tries again";
        emit gaveUp();
        return;
    }
    qCInfo(lcDb) << "next reconnect attempt in" << m_pauseMs << "ms";
    m_timer->start(m_pauseMs);
    m_pauseMs = qMin(m_pauseMs * 2, m_options.maxPauseMs);
}

void ConnectionRecovery::retry()
{
    if (serverNotAnswering()) {
        waitForTheServer();
        return;
    }
    if (!reopenAll())
        scheduleRetry();
}
