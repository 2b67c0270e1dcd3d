/*
 * Writes arrivals from the journal into TB once the database answers. WriteJournalArrival sets TYP
 * "2" with one conditional UPDATE in its own write transaction and, when no row changed, reads the
 * row again to tell a booking marked already from one changed meanwhile. JournalReplay::Replay
 * takes the pending arrivals oldest first, records each end in the journal only after the
 * transaction committed, and reports conflicts for staff. A database exception leaves the current
 * arrival and the later ones pending and goes on to the caller.
 */
#include "offline/journal_replay.h"

#include "booking/time_model.h"
#include "core/kiosk_log.h"
#include "core/needs_attention.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

namespace {

// The row's key, shared by the UPDATE and the reread so both name the same booking.
void nameRow(TVXAdoQuery &query, const JournalArrival &arrival)
{
    query.setParameter(QStringLiteral("idnr"), arrival.idnr);
    query.setParameter(QStringLiteral("datum"), DayStart(arrival.datum));
    query.setParameter(QStringLiteral("period"), arrival.period);
}

// found stays false when no row has the arrival's key any longer.
struct RowNow
{
    bool found = false;
    QString typ;
    int patientnr = 0;
};

RowNow readRow(SqlConnection *connection, const JournalArrival &arrival)
{
    TVXAdoQuery query;
    query.setConnection(connection);
    query.setSQL({QStringLiteral("SELECT TYP, BOKLOPNR FROM TB"),
                  QStringLiteral("WHERE IDNR =:idnr"),
                  QStringLiteral("AND DATUM =:datum"),
                  QStringLiteral("AND PERIOD =:period")});
    nameRow(query, arrival);
    query.Open();
    RowNow row;
    query.First();
    if (!query.Eof()) {
        row.found = true;
        row.typ = query.FieldByName(QStringLiteral("TYP")).AsString();
        row.patientnr = query.FieldByName(QStringLiteral("BOKLOPNR")).AsInteger();
    }
    query.Close();
    return row;
}

QString rowName(const JournalArrival &arrival)
{
    return QStringLiteral("book %1, %2, period %3")
            .arg(arrival.idnr)
            .arg(arrival.datum.toString(Qt::ISODate))
            .arg(arrival.period);
}

} // namespace

ArrivalEnd WriteJournalArrival(SqlConnection *connection, const JournalArrival &arrival)
{
    // Drops any transaction left open on the connection so this write starts in one of its own.
    connection->RollbackQuietly();
    try {
        connection->BeginWriteTrans();
        TVXAdoQuery write;
        write.setConnection(connection);
        // The write changes the row only if patient, length and TYP are still as read; COALESCE
        // lets a TYP read as "" match a NULL in the row.
        write.setSQL({QStringLiteral("UPDATE TB SET TYP = :typ"),
                      QStringLiteral("WHERE IDNR =:idnr"),
                      QStringLiteral("AND DATUM =:datum"),
                      QStringLiteral("AND PERIOD =:period"),
                      QStringLiteral("AND BOKLOPNR =:boklopnr"),
                      QStringLiteral("AND NRPERIODS =:nrperiods"),
                      QStringLiteral("AND COALESCE(TYP, '') =:typread")});
        write.setParameter(QStringLiteral("typ"), QStringLiteral("2"));
        nameRow(write, arrival);
        write.setParameter(QStringLiteral("boklopnr"), arrival.patientnr);
        write.setParameter(QStringLiteral("nrperiods"), arrival.nrPeriods);
        write.setParameter(QStringLiteral("typread"), arrival.typ);
        ArrivalEnd end = ArrivalEnd::Written;
        // Zero rows changed means the row differs from what was read; the reread says how.
        if (write.ExecSQL() == 0) {
            const RowNow row = readRow(connection, arrival);
            // Same patient with TYP already "2" counts as marked; a deleted row, another patient
            // or another TYP is a conflict. NRPERIODS is not compared here.
            end = row.found && row.patientnr == arrival.patientnr && row.typ == QLatin1String("2")
                          ? ArrivalEnd::AlreadyMarked
                          : ArrivalEnd::Conflict;
        }
        // Committed even on a conflict or an arrival marked already; only the reread ran then.
        connection->CommitTrans();
        return end;
    } catch (...) {
        connection->RollbackQuietly();
        throw;
    }
}

JournalReplay::JournalReplay(ArrivalJournal &journal,
                             SqlConnection *connection,
                             std::function<void(const JournalArrival &)> written)
    : m_journal(journal)
    , m_connection(connection)
    , m_written(std::move(written))
{}

// Each round takes the first pending arrival; marking it ended takes it out of pending(), which is
// what moves the loop on.
int JournalReplay::Replay()
{
    int ended = 0;
    while (!m_journal.pending().isEmpty()) {
        // A copy, since MarkEnded changes the list the reference came from.
        const JournalArrival arrival = m_journal.pending().first();
        const ArrivalEnd end = WriteJournalArrival(m_connection, arrival);
        if (end == ArrivalEnd::Conflict) {
            const QString reason = QStringLiteral("an arrival taken while the database was away "
                                                  "was not written: the booking (%1) was changed "
                                                  "meanwhile; patient %2")
                                           .arg(rowName(arrival))
                                           .arg(arrival.patientnr);
            qCWarning(lcOffline).noquote() << reason;
            RaiseAttention(Attention::kOfflineArrivalConflict, reason);
        }
        QString error;
        // The row is committed by now; if the end cannot be recorded the arrival stays pending and
        // the next replay finds the row AlreadyMarked.
        if (!m_journal.MarkEnded(arrival.seq, end, &error))
            throw SuiteError(QStringLiteral("the end of an arrival cannot be kept in the journal "
                                            "%1: %2")
                                     .arg(m_journal.path(), error));
        // Called only after the end is recorded, and only for rows this replay marked.
        if (end == ArrivalEnd::Written && m_written)
            m_written(arrival);
        ++ended;
    }
    return ended;
}
