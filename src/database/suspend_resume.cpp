/*
 * Closes the database connections before the machine sleeps and brings them back after it wakes.
 * Power events arrive through WMPowerBroadcast. A suspend closes each connected connection and
 * tags it. A resume starts a single-shot timer, and when it fires a ConnectionRecovery is created
 * for the tagged connections. Its reconnected and gaveUp signals lead either to reopening
 * transactions with a notice, or to a notice and the end of the process. stopReconnecting is
 * called first in each path, so only one timer or recovery is ever in progress.
 */
#include "database/suspend_resume.h"

#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/connection_string.h"
#include "database/sql_connection.h"
#include "platform/power_events.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Flushes every C stream and then exits without running destructors or atexit handlers.
void endProcessAtOnce(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

QString ownerAndName(const SqlConnection *connection)
{
    const QObject *owner = connection->parent();
    return (owner ? owner->objectName() : QString()) + QLatin1Char('.') + connection->objectName();
}

} // namespace

TfrmVeltrixTools::TfrmVeltrixTools(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_resumeWait(new QTimer(this))
{
    setObjectName(QStringLiteral("frmVeltrixTools"));
    // With no provider, no connection is ever closed or reopened.
    if (!m_options.connections)
        m_options.connections = [] { return QList<SqlConnection *>(); };
    if (!m_options.endProcess)
        m_options.endProcess = endProcessAtOnce;
    m_resumeWait->setSingleShot(true);
    connect(m_resumeWait, &QTimer::timeout, this, &TfrmVeltrixTools::reconnectMarked);
}

TfrmVeltrixTools::~TfrmVeltrixTools() = default;

bool TfrmVeltrixTools::listenForPowerEvents(std::unique_ptr<platform::PowerEvents> events)
{
    m_events = std::move(events);
    connect(m_events.get(),
            &platform::PowerEvents::powerEvent,
            this,
            &TfrmVeltrixTools::WMPowerBroadcast);
    return m_events->start();
}

void TfrmVeltrixTools::WMPowerBroadcast(int eventCode)
{
    if (eventCode == platform::PowerEvents::kSuspend)
        closeForSuspend();
    else if (eventCode == platform::PowerEvents::kResumeSuspend)
        reopenAfterResume();
}

void TfrmVeltrixTools::closeForSuspend()
{
    // A reconnect still under way from an earlier wake ends here: this sleep starts anew.
    stopReconnecting();
    int closed = 0;
    const QList<SqlConnection *> connections = m_options.connections();
    for (SqlConnection *connection : connections) {
        // Only open connections are closed and tagged, so the count is those actually closed.
        if (!connection->Connected())
            continue;
        connection->Close();
        connection->setTag(kClosedAtSuspend);
        ++closed;
    }
    qCInfo(lcDb) << "suspend: closed" << closed << "database connections";
    emit suspended();
}

// The network needs time to come back; the window goes on meanwhile.
void TfrmVeltrixTools::reopenAfterResume()
{
    stopReconnecting();
    m_resumeWait->start(m_options.resumeWaitMs);
}

void TfrmVeltrixTools::stopReconnecting()
{
    m_resumeWait->stop();
    // Deleting a null pointer does nothing, so this runs safely whether or not a recovery exists.
    delete m_recovery;
    m_recovery = nullptr;
}

QList<SqlConnection *> TfrmVeltrixTools::markedConnections() const
{
    QList<SqlConnection *> marked;
    const QList<SqlConnection *> connections = m_options.connections();
    for (SqlConnection *connection : connections) {
        // The tag, not the open state, selects the connections, so connections that were already
        // closed at suspend are left alone.
        if (connection->tag() == kClosedAtSuspend)
            marked << connection;
    }
    return marked;
}

void TfrmVeltrixTools::reconnectMarked()
{
    m_recovery = new ConnectionRecovery(markedConnections(), m_options.retries, this);
    // Queued, so reconnected and gaveUp run after the recovery's emitting call has returned. That
    // lets stopReconnecting delete the recovery inside them.
    connect(m_recovery,
            &ConnectionRecovery::reconnected,
            this,
            &TfrmVeltrixTools::reconnected,
            Qt::QueuedConnection);
    connect(m_recovery,
            &ConnectionRecovery::gaveUp,
            this,
            &TfrmVeltrixTools::gaveUp,
            Qt::QueuedConnection);
    m_recovery->reconnect(QStringLiteral("the machine woke from sleep"));
}

void TfrmVeltrixTools::reconnected()
{
    stopReconnecting();
    const QList<SqlConnection *> marked = markedConnections();
    for (SqlConnection *connection : marked) {
        // A failed BeginTrans is only logged; the remaining connections still get theirs.
        try {
            connection->BeginTrans();
        } catch (const SuiteError &error) {
            qCWarning(lcDb).noquote() << "resume:" << ownerAndName(connection) << error.message();
        }
    }
    qCInfo(lcDb) << "resume: reopened" << marked.size() << "database connections";
    emit resumed();
    // m_noticeOpen is true only while ShowNotice has not returned, so reaching this again in the
    // meantime shows no second notice.
    if (m_noticeOpen)
        return;
    m_noticeOpen = true;
    ShowNotice(Translate(QStringLiteral("Programmet har återanslutit")) + QLatin1Char(' ')
               + QString::number(marked.size()) + QLatin1Char(' ')
               + Translate(QStringLiteral(
                       "anslutningar till databasen. Kontrollera att ingen data förlorats.")));
    m_noticeOpen = false;
}

void TfrmVeltrixTools::gaveUp()
{
    stopReconnecting();
    QString errors;
    for (SqlConnection *connection : markedConnections()) {
        // Only the connections still closed are listed, each with a connection string prepared for
        // display.
        if (connection->Connected())
            continue;
        errors += Translate(QStringLiteral("Det gick inte att återansluta")) + QLatin1Char(' ')
                  + ownerAndName(connection) + QStringLiteral("!\rConnectionString = ")
                  + ConnectionStringForDisplay(connection->connectionString())
                  + QStringLiteral("\r\r");
    }
    qCCritical(lcDb) << "resume: the database could not be restored; the program ends";
    RaiseAttention(Attention::kDatabaseUnreachable, QStringLiteral("not back after the wake"));
    m_noticeOpen = true;
    ShowNotice(Translate(QStringLiteral(
                       "Det gick inte att ansluta till databasen igen. Programmet avslutas."))
               + QStringLiteral("\r\r") + errors);
    // The default endProcess never returns. The flag is reset only for a provided endProcess that
    // does.
    m_options.endProcess(1);
    m_noticeOpen = false;
}
