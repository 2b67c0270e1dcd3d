/*
 * Closes the suite's database connections when the system suspends and restores them after it
 * resumes. Power events from a platform listener reach WMPowerBroadcast. A suspend closes each
 * connected connection that the connections callback lists and tags it. A resume waits, reopens
 * each tagged connection and starts a transaction on it. A connection that fails can be tried once
 * more after a yes/no question; if that attempt fails too, the collected errors are shown and
 * endProcess is called with 1.
 */
#include "suite/veltrix_tools.h"

#include "platform/power_events.h"
#include "suite/connection_string.h"
#include "suite/event_wait.h"
#include "suite/kiosk_log.h"
#include "suite/messages.h"
#include "suite/sql_connection.h"
#include "suite/suite_error.h"
#include "suite/translation.h"

#include <cstdio>
#include <cstdlib>

namespace {

// _Exit skips atexit handlers, destructors and stream flushing, so all C output streams are
// flushed first.
void endProcessAtOnce(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

// Without a parent the owner part is empty, giving ".name".
QString ownerAndName(const SqlConnection *connection)
{
    const QObject *owner = connection->parent();
    return (owner ? owner->objectName() : QString()) + QLatin1Char('.') + connection->objectName();
}

} // namespace

// Fills in defaults so that later calls never invoke an empty std::function.
TfrmVeltrixTools::TfrmVeltrixTools(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("frmVeltrixTools"));
    if (!m_options.connections)
        m_options.connections = [] { return QList<SqlConnection *>(); };
    if (!m_options.endProcess)
        m_options.endProcess = endProcessAtOnce;
}

TfrmVeltrixTools::~TfrmVeltrixTools() = default;

// The signal is connected before start, so events delivered once listening begins reach
// WMPowerBroadcast.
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

// Only connections that are open get the mark; a connection that is already closed keeps whatever
// tag it has.
void TfrmVeltrixTools::closeForSuspend()
{
    int closed = 0;
    const QList<SqlConnection *> connections = m_options.connections();
    for (SqlConnection *connection : connections) {
        if (!connection->Connected())
            continue;
        connection->Close();
        connection->setTag(kClosedAtSuspend);
        ++closed;
    }
    qCInfo(lcDb) << "suspend: closed" << closed << "database connections";
    emit suspended();
}

// Each failure gets its own question, and the loop goes on through the remaining connections
// before the process ends. Example: three tagged connections, two reopen and the third fails and
// is answered "No"; the notice then reports 2. A success on the second attempt is not counted, and
// tags are not cleared.
int TfrmVeltrixTools::reopenAfterResume()
{
    // The network needs time to come back; the screen keeps repainting meanwhile.
    waitWithEvents(QDeadlineTimer(m_options.resumeWaitMs));
    bool ok = true;
    int restored = 0;
    QString errors;
    const QList<SqlConnection *> connections = m_options.connections();
    for (SqlConnection *connection : connections) {
        if (connection->tag() != kClosedAtSuspend)
            continue;
        QString error;
        if (reopen(connection, &error)) {
            ++restored;
            continue;
        }
        qCWarning(lcDb) << "resume: cannot reopen" << ownerAndName(connection) << error;
        if (!reopenAfterQuestion(connection, error, &errors))
            ok = false;
    }
    if (!ok) {
        qCCritical(lcDb) << "resume: the database could not be restored; the program ends";
        ShowNotice(Translate(QStringLiteral(
                           "Det gick inte att ansluta till databasen igen. Programmet avslutas."))
                   + QStringLiteral("\r\r") + errors);
        // If an injected endProcess returns, the count is returned without emitting resumed.
        m_options.endProcess(1);
        return restored;
    }
    qCInfo(lcDb) << "resume: reopened" << restored << "database connections";
    ShowNotice(Translate(QStringLiteral("Programmet har återanslutit")) + QLatin1Char(' ')
               + QString::number(restored) + QLatin1Char(' ')
               + Translate(QStringLiteral(
                       "anslutningar till databasen. Kontrollera att ingen data förlorats.")));
    emit resumed();
    return restored;
}

// A reopened connection starts a transaction at once; a SuiteError from either step becomes the
// message and false.
bool TfrmVeltrixTools::reopen(SqlConnection *connection, QString *error)
{
    try {
        connection->Reopen();
        connection->BeginTrans();
        return true;
    } catch (const SuiteError &e) {
        *error = e.message();
        return false;
    }
}

// Asks whether to try again; false only when the second attempt failed too (a "No" leaves the
// connection closed and is no failure).
bool TfrmVeltrixTools::reopenAfterQuestion(SqlConnection *connection,
                                           const QString &firstError,
                                           QString *errors)
{
    const QString question
            = Translate(QStringLiteral("Databasanslutningen har avbrutits på ett felaktigt sätt!\r"
                                       "Och det automatiska återanslutningsförsöket resulterade i "
                                       "följande fel:"))
              + QStringLiteral("\r\r") + firstError + QStringLiteral("\r\r")
              + Translate(QStringLiteral("Försöka ansluta igen?"));
    if (AskYesNoPlain(question) != mrYes)
        return true;
    QString error;
    if (reopen(connection, &error))
        return true;
    qCWarning(lcDb) << "resume: second attempt failed for" << ownerAndName(connection) << error;
    *errors += Translate(QStringLiteral("Det gick inte att återansluta")) + QLatin1Char(' ')
               + ownerAndName(connection) + QStringLiteral("!\rConnectionString = ")
               + ConnectionStringForDisplay(connection->connectionString())
               + QStringLiteral("\r\r");
    return false;
}
