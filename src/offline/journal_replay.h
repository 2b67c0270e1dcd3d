#pragma once

#include "offline/arrival_journal.h"

#include <functional>

class SqlConnection;

// The arrival's write of a journal entry, optimistic: TYP "2" on the row named by its key, only
// while the row is still the booking that was read (the same patient and length, TYP as read).
// Throws SuiteError when the database fails; the transaction is then rolled back.
ArrivalEnd WriteJournalArrival(SqlConnection *connection, const JournalArrival &arrival);

// Writes the journal's arrivals once the database is back, oldest first, each in a transaction
// of its own, and marks each ended only after its commit: an arrival whose commit was made but
// not marked (the kiosk killed in between) finds its row marked the next time. A row changed
// meanwhile is left as it is, logged, and reported for staff.
class JournalReplay
{
public:
    // written: an arrival's row was marked, for those who show the books.
    JournalReplay(ArrivalJournal &journal,
                  SqlConnection *connection,
                  std::function<void(const JournalArrival &)> written = {});

    // Ends what it can; stops at the first failure of the database (SuiteError out), leaving
    // that arrival and the later ones. Returns how many ended.
    int Replay();

private:
    ArrivalJournal &m_journal;
    SqlConnection *m_connection;
    std::function<void(const JournalArrival &)> m_written;
};
