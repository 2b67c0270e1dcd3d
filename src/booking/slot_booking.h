#pragma once

#include "booking/record_tid_data.h"
#include "booking/slot_plan.h"

#include <QString>
#include <QVariantMap>

#include <functional>

class SqlConnection;
class TVXAdoQuery;

// What became of a booking or a check, and the box that tells it: the sentence for the person
// at the kiosk (empty when nothing is to be shown) and, apart from it, the detail for the log.
struct SlotBookingResult
{
    enum class Kind { Saved, Fits, DoesNotFit, PendingSms, Refused, Failed };
    enum class Box { None, Info, Notice };

    Kind kind = Kind::Failed;
    Box box = Box::None;
    QString message;
    QString detail;
    // Why the carving refused the booking (None when it did not).
    CarvingPlan::Refusal refusal = CarvingPlan::Refusal::None;
    // Another workstation changed the day's rows between the read and the write.
    bool rowsChanged = false;

    bool ok() const { return kind == Kind::Saved || kind == Kind::Fits; }
};

// Shows the result's box through the messages module (ShowInfo or ShowNotice).
void ShowSlotBookingMessage(const SlotBookingResult &result);

// Booking into the time slots of an appointment book (TB, or TBSCH for status 3): the check that
// a booking fits a free stretch and the carving of a booking out of the free stretches so that
// the rows of the day keep tiling it. A booking the carving cannot place is refused before
// anything is written. All values go to the database as bound parameters; table names come from
// the fixed list of BookTableForStatus.
class SlotBooking
{
public:
    struct Queries
    {
        TVXAdoQuery *diverse; // QDIVERSE on Database1, changes sent in batches
        TVXAdoQuery *notLive; // QDIVERSENOTLIVE on Database1, the check
        TVXAdoQuery *sql;     // QDIVERSESQL on Database2, the pending-SMS check and ExecuteSql
    };

    SlotBooking(SqlConnection *database1, SqlConnection *database2, const Queries &queries);

    // Set at start-up when SMSBOKNINGAR exists.
    void setSmsEnabled(bool enabled) { m_smsEnabled = enabled; }
    // Called with a name between the statements of a booking (tests hold a booking there).
    void setStepHook(std::function<void(const char *step)> hook) { m_stepHook = std::move(hook); }

    // Whether the booking fits a free stretch of its book. `shorten` is asked when the stretch at
    // its start is too short (nullptr: no questions); on yes the booking's length is cut to it.
    // Runs in a read transaction of its own on Database1.
    SlotBookingResult CheckBookingFits(RecordTidDataType &booking,
                                       const std::function<bool()> &shorten,
                                       bool freeOnly);

    // Writes the booking inside the transaction open on Database1; the caller commits when it is
    // saved and rolls back otherwise.
    SlotBookingResult SaveBookingInSlots(RecordTidDataType booking);

    // Runs one statement on Database2 in a transaction of its own.
    SlotBookingResult ExecuteSql(const QString &statement, const QVariantMap &parameters = {});

    static void ReadBookingFromRow(RecordTidDataType &booking, TVXAdoQuery &row);
    static void WriteBookingToRow(TVXAdoQuery &row, const RecordTidDataType &booking);

private:
    bool smsPending(const RecordTidDataType &booking);
    QList<DayRow>
    readDay(TVXAdoQuery &query, const QString &table, const RecordTidDataType &booking);
    void carve(const RecordTidDataType &booking, const CarvingPlan &plan);
    void step(const char *name) const;

    SqlConnection *m_database1;
    SqlConnection *m_database2;
    Queries m_queries;
    bool m_smsEnabled = false;
    std::function<void(const char *)> m_stepHook;
};
