/*
 * Checks and saves bookings in the day rows of an appointment book table chosen by
 * BookTableForStatus. Each outcome becomes a SlotBookingResult carrying a message-box kind, the
 * text shown at the kiosk and a detail for the log. CheckBookingFits reads the day in a throwaway
 * transaction and asks BookingFits. SaveBookingInSlots may first check for a pending SMS, then
 * reads the day with the diverse query, gets a CarvingPlan from PlanBooking, and lets carve apply
 * it in two batch updates. ExecuteSql runs one statement on the second database;
 * ReadBookingFromRow and WriteBookingToRow move a RecordTidDataType from and to a row.
 */
#include "booking/slot_booking.h"

#include "booking/time_model.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

namespace {

// Puts a blank line between a headline and its reason in a message box.
const QString kBreak = QStringLiteral("\r\r");

// Boolean columns are stored as "T" or "F".
QString flag(bool value)
{
    return value ? QStringLiteral("T") : QStringLiteral("F");
}

SlotBookingResult result(SlotBookingResult::Kind kind,
                         SlotBookingResult::Box box = SlotBookingResult::Box::None,
                         const QString &message = {},
                         const QString &detail = {})
{
    return {kind, box, message, detail};
}

bool isRowConflict(const SuiteError &error)
{
    const QString text = error.message();
    return text.contains(kRowConflictEnglish) || text.contains(kRowConflictSwedish);
}

// What the person at the kiosk may read of a database error: that someone else changed the row
// (the messages module explains it), or only that reception can help. The rest is for the log.
QString shownError(const SuiteError &error)
{
    // A conflict message is shown as it is; every other error only sends the person to reception,
    // and its text goes to the log detail.
    if (isRowConflict(error))
        return error.message();
    return Translate(QStringLiteral("Du måste kontakta receptionen."));
}

// The headline and reason are shown translated, while the detail is kept untranslated for the log.
SlotBookingResult saveFailed(const QString &reason, const QString &detail)
{
    return result(SlotBookingResult::Kind::Failed,
                  SlotBookingResult::Box::Notice,
                  Translate(QStringLiteral("Det gick inte att spara bokningen!")) + kBreak + reason,
                  detail);
}

// NoFreeStretch and NotInside give an info box with a fixed text. RowNotFree and RunsPastFree give
// a notice with their own translated reason, and the untranslated sentence goes to the detail.
// BadLength, None and any other value fall through to the invalid-length sentence.
SlotBookingResult refusal(CarvingPlan::Refusal why)
{
    using R = CarvingPlan::Refusal;
    const auto refused = [why](const char *reason) {
        SlotBookingResult r
                = saveFailed(Translate(QString::fromUtf8(reason)), QString::fromUtf8(reason));
        // The kind is changed from Failed to Refused and the reason is recorded, so callers can
        // tell a refusal from a database failure.
        r.kind = SlotBookingResult::Kind::Refused;
        r.refusal = why;
        return r;
    };
    switch (why) {
    case R::NoFreeStretch:
    case R::NotInside: {
        SlotBookingResult r = result(SlotBookingResult::Kind::Refused,
                                     SlotBookingResult::Box::Info,
                                     QStringLiteral("Ingen tom post!"),
                                     QStringLiteral("no free stretch covers the start"));
        r.refusal = why;
        return r;
    }
    case R::RowNotFree:
        return refused("Tiden är inte längre ledig.");
    case R::RunsPastFree:
        return refused("Bokningen ryms inte i den lediga tiden.");
    case R::BadLength:
    case R::None:
        break;
    }
    return refused("Bokningen har ingen giltig längd.");
}

// Only sets up the statement and parameters; the caller opens it. Rows come in PERIOD order, which
// readDay and carve depend on.
void bindDay(TVXAdoQuery &query, const QString &table, const RecordTidDataType &booking)
{
    query.Close();
    query.setSQL(QStringList{QStringLiteral("SELECT * FROM ") + table,
                             QStringLiteral("WHERE IDNR = :idnr AND DATUM = :datum"),
                             QStringLiteral("ORDER BY PERIOD ASC")});
    query.setParameter(QStringLiteral("idnr"), booking.IdNr);
    query.setParameter(QStringLiteral("datum"), booking.DateRec);
}

void locatePeriod(TVXAdoQuery &query, int period)
{
    // Fails the save when a row that was read has gone, for example after another workstation
    // changed the day.
    if (!query.Locate(QStringLiteral("PERIOD"), {period}))
        throw SuiteError(QStringLiteral("the row at period %1 is no longer there").arg(period));
}

void setField(TVXAdoQuery &row, const char *name, const QVariant &value)
{
    row.FieldByName(QString::fromLatin1(name)).setValue(value);
}

QVariant dateOrNull(const QDateTime &value)
{
    // An invalid date becomes a typed null, so the column is written as null.
    return value.isValid() ? QVariant(value) : QVariant(QMetaType(QMetaType::QDateTime));
}

} // namespace

void ShowSlotBookingMessage(const SlotBookingResult &result)
{
    // Box::None shows nothing; such results carry only a log detail.
    switch (result.box) {
    case SlotBookingResult::Box::Info:
        ShowInfo(result.message);
        break;
    case SlotBookingResult::Box::Notice:
        ShowNotice(result.message);
        break;
    case SlotBookingResult::Box::None:
        break;
    }
}

SlotBooking::SlotBooking(SqlConnection *database1, SqlConnection *database2, const Queries &queries)
    : m_database1(database1)
    , m_database2(database2)
    , m_queries(queries)
{}

void SlotBooking::step(const char *name) const
{
    // Reports named points of a save to an optional hook; it does nothing when no hook is set.
    if (m_stepHook)
        m_stepHook(name);
}

// The query is left open after reading, because carve walks and edits the same rows.
QList<DayRow>
SlotBooking::readDay(TVXAdoQuery &query, const QString &table, const RecordTidDataType &booking)
{
    bindDay(query, table, booking);
    query.Open();
    QList<DayRow> day;
    for (query.First(); !query.Eof(); query.Next())
        day.append({query.FieldByName(QStringLiteral("PERIOD")).AsInteger(),
                    query.FieldByName(QStringLiteral("NRPERIODS")).AsInteger(),
                    query.FieldByName(QStringLiteral("STATUS")).AsInteger()});
    return day;
}

SlotBookingResult SlotBooking::CheckBookingFits(RecordTidDataType &booking,
                                                const std::function<bool()> &shorten,
                                                bool freeOnly)
{
    TVXAdoQuery &query = *m_queries.notLive;
    query.Close();
    const QString table = BookTableForStatus(booking.status);
    try {
        // A status with no book is thrown into the catch, so it is reported like a database error.
        if (table.isEmpty())
            throw SuiteError(
                    QStringLiteral("status %1 has no appointment book").arg(booking.status));
        // Any leftover transaction is dropped and the day is read in a fresh one. That transaction
        // is rolled back afterwards, since nothing is written.
        m_database1->RollbackQuietly();
        m_database1->BeginTrans();
        const QList<DayRow> day = readDay(query, table, booking);
        query.Close();
        m_database1->RollbackQuietly();
        return result(BookingFits(day, booking.period, booking.nrperiod, freeOnly, shorten)
                              ? SlotBookingResult::Kind::Fits
                              : SlotBookingResult::Kind::DoesNotFit);
    } catch (const SuiteError &error) {
        query.Close();
        m_database1->RollbackQuietly();
        return result(SlotBookingResult::Kind::Failed,
                      SlotBookingResult::Box::Notice,
                      Translate(QStringLiteral("Det gick inte att kontrollera bokningen!")) + kBreak
                              + shownError(error),
                      error.message());
    }
}

// One unsent reminder for the slot, seen twice, means the SMS service has not taken it yet.
bool SlotBooking::smsPending(const RecordTidDataType &booking)
{
    TVXAdoQuery &query = *m_queries.sql;
    query.Close();
    query.setSQL(QStringList{QStringLiteral("SELECT * FROM SMSBOKNINGAR WHERE IDNR = :idnr"),
                             QStringLiteral(" AND DATUM = :param1"),
                             QStringLiteral(" AND PERIOD = :period"),
                             QStringLiteral(" AND SENDSMS = 'F' ")});
    query.setParameter(QStringLiteral("idnr"), booking.IdNr);
    query.setParameter(QStringLiteral("param1"), booking.DateRec);
    query.setParameter(QStringLiteral("period"), booking.period);
    bool pending = false;
    // Pending only when both reads find exactly one row. For example, if the first read finds 1
    // and the second 0, it is not pending; 0 or 2 rows on the first read end the check at once.
    for (int look = 0; look < 2; ++look) {
        query.Close();
        query.Open();
        pending = query.RecordCount() == 1;
        if (!pending)
            break;
    }
    query.Close();
    return pending;
}

SlotBookingResult SlotBooking::SaveBookingInSlots(RecordTidDataType booking)
{
    const QString table = BookTableForStatus(booking.status);
    // The check runs only when the booking asks for an SMS, SMS is enabled and the book is TB.
    if (booking.SendSMS && m_smsEnabled && table == QLatin1String("TB")) {
        try {
            if (smsPending(booking))
                return result(
                        SlotBookingResult::Kind::PendingSms,
                        SlotBookingResult::Box::Notice,
                        Translate(QStringLiteral(
                                "Det går inte att genomföra bokningen för att det finns "
                                "SMS-data som först"))
                                + QLatin1Char('\r')
                                + Translate(QStringLiteral("måste överföras till Veltrix AB!"))
                                + QLatin1Char('\r')
                                + Translate(QStringLiteral("Försök igen om några minuter!")),
                        QStringLiteral("an unsent reminder waits for the slot"));
        } catch (const SuiteError &error) {
            // A failed check shows no box and only logs its detail.
            m_queries.sql->Close();
            return result(SlotBookingResult::Kind::Failed,
                          SlotBookingResult::Box::None,
                          {},
                          QStringLiteral("the pending-SMS check failed: ") + error.message());
        }
    }
    // Only an ordinary booking, status 1, keeps its OMHANDETAGEN flag.
    if (booking.status != 1)
        booking.omhandetagen = false;
    // Status 0 is a free stretch: written as such, the patient's time would look free to the
    // next booking and be lost.
    if (table.isEmpty() || booking.status == 0)
        return saveFailed(Translate(QStringLiteral("Bokningen har en status som inte kan sparas.")),
                          QStringLiteral("status %1 cannot be booked").arg(booking.status));
    TVXAdoQuery &query = *m_queries.diverse;
    try {
        const QList<DayRow> day = readDay(query, table, booking);
        step("read");
        // When the plan is refused, the query is closed without any row being written.
        const CarvingPlan plan = PlanBooking(day, booking.period, booking.nrperiod);
        if (!plan.ok()) {
            query.Close();
            return refusal(plan.refusal);
        }
        carve(booking, plan);
        query.Close();
        return result(SlotBookingResult::Kind::Saved);
    } catch (const SuiteError &error) {
        // Edits still held in the query are cancelled before it is closed. rowsChanged tells the
        // caller that the day changed under it.
        if (query.Active())
            query.CancelBatch();
        query.Close();
        SlotBookingResult failed = saveFailed(shownError(error), error.message());
        failed.rowsChanged = isRowConflict(error);
        return failed;
    }
}

// Carries the plan out on the rows read: the row that takes the booking first, sent at once, so
// that a second booking of the same stretch fails there; then the neighbours and new rows.
void SlotBooking::carve(const RecordTidDataType &booking, const CarvingPlan &plan)
{
    TVXAdoQuery &query = *m_queries.diverse;
    QList<int> periods; // original PERIOD of each row, to find it again after edits
    for (query.First(); !query.Eof(); query.Next())
        periods.append(query.FieldByName(QStringLiteral("PERIOD")).AsInteger());
    // Rows are found again by their original PERIOD, because earlier edits in this batch may
    // already have changed the PERIOD values.
    const auto edit = [&](int row, int period, int nrperiods) {
        locatePeriod(query, periods[row]);
        query.Edit();
        setField(query, "PERIOD", period);
        setField(query, "NRPERIODS", nrperiods);
        query.Post();
    };
    // Either the booking goes into the existing row at its period, or the first change is sent
    // first and the booking row is appended later.
    if (plan.bookingRow >= 0) {
        locatePeriod(query, booking.period);
        query.Edit();
        WriteBookingToRow(query, booking);
        query.Post();
    } else {
        const CarvingPlan::Change &before = plan.changes.first();
        edit(before.row, before.period, before.nrperiods);
    }
    // The first batch sends only that one edit. A competing booking of the same stretch fails
    // here, before any other row is touched.
    query.UpdateBatch();
    step("stretch taken");
    for (const CarvingPlan::Change &change : plan.changes) {
        // Skips the first change, which was already sent in the first batch.
        if (plan.bookingRow < 0 && &change == &plan.changes.first())
            continue;
        edit(change.row, change.period, change.nrperiods);
    }
    for (int row : plan.deletes) {
        locatePeriod(query, periods[row]);
        query.Delete();
    }
    if (plan.bookingRow < 0) {
        query.Append();
        WriteBookingToRow(query, booking);
        query.Post();
    }
    // The leftover free part is appended as a status-0 row with zeroed colours and numbers and
    // OMHANDETAGEN set to "F".
    if (plan.newFree.nrperiods > 0) {
        query.Append();
        setField(query, "IDNR", booking.IdNr);
        setField(query, "DATUM", booking.DateRec);
        setField(query, "PERIOD", plan.newFree.period);
        setField(query, "LOPNR", 0);
        setField(query, "STATUS", 0);
        setField(query, "BOKLOPNR", 0);
        setField(query, "NRPERIODS", plan.newFree.nrperiods);
        setField(query, "FARG", 0);
        setField(query, "TEKFARG", 0);
        setField(query, "OMHANDETAGEN", QStringLiteral("F"));
        query.Post();
    }
    // The second batch sends the remaining edits, deletes and appends together.
    query.UpdateBatch();
    step("rows adjusted");
}

SlotBookingResult SlotBooking::ExecuteSql(const QString &statement, const QVariantMap &parameters)
{
    // Any leftover transaction is dropped first. The rollback after the try leaves none open on
    // either path, including after a failure that comes before the commit.
    m_database2->RollbackQuietly();
    TVXAdoQuery &query = *m_queries.sql;
    SlotBookingResult outcome = result(SlotBookingResult::Kind::Saved);
    try {
        m_database2->BeginTrans();
        query.Close();
        query.setSQL(statement);
        for (auto it = parameters.begin(); it != parameters.end(); ++it)
            query.setParameter(it.key(), it.value());
        query.ExecSQL();
        m_database2->CommitTrans();
    } catch (const SuiteError &error) {
        // Failures show the untranslated headline, the statement and the error in an info box.
        outcome = result(SlotBookingResult::Kind::Failed,
                         SlotBookingResult::Box::Info,
                         QStringLiteral("Det gick inte att utföra SQL-frågan!") + kBreak + statement
                                 + kBreak + error.message(),
                         error.message());
    }
    m_database2->RollbackQuietly();
    return outcome;
}

void SlotBooking::ReadBookingFromRow(RecordTidDataType &booking, TVXAdoQuery &row)
{
    const auto integer = [&row](const char *name) {
        return row.FieldByName(QString::fromLatin1(name)).AsInteger();
    };
    const auto text = [&row](const char *name) {
        return row.FieldByName(QString::fromLatin1(name)).AsString();
    };
    // A flag is true only for "T" after trimming; an empty value or anything else is false.
    const auto isT = [&](const char *name) { return text(name).trimmed() == QLatin1String("T"); };
    booking.IdNr = integer("IDNR");
    booking.DateRec = row.FieldByName(QStringLiteral("DATUM")).AsDateTime();
    booking.period = integer("PERIOD");
    booking.nrperiod = integer("NRPERIODS");
    booking.farg = integer("FARG");
    booking.fargtek = integer("TEKFARG");
    booking.tecken = text("TEK");
    booking.PATIENTNR = integer("PATIENTNR");
    // A missing column or an empty value is an ordinary booking: status 0 would book a free
    // stretch with a patient in it.
    const bool hasStatus = row.HasField(QStringLiteral("STATUS"))
                           && !row.FieldByName(QStringLiteral("STATUS")).IsNull();
    booking.status = hasStatus ? integer("STATUS") : 1;
    booking.makro = text("MAKRO");
    booking.btext = text("BTEXT");
    // A row without the column counts as handled.
    booking.omhandetagen
            = row.HasField(QStringLiteral("OMHANDETAGEN")) ? isT("OMHANDETAGEN") : true;
    booking.lopnr = integer("LOPNR");
    // Assigning to AnsiText cuts the text to its length, so TYP keeps 1 character, SMSTEXT 25 and
    // SMSNUMMER 15.
    booking.Typ = text("TYP");
    booking.SMSText = text("SMSTEXT");
    booking.SMSNummer = text("SMSNUMMER");
    booking.SendSMS = isT("SENDSMS");
    booking.SMSDatum = row.FieldByName(QStringLiteral("SMSDATUM")).AsDateTime();
    // The cast keeps the low 16 bits, so 70000 becomes 4464.
    booking.UserId = quint16(integer("USERID"));
    booking.BusButton = isT("TYP2");
}

void SlotBooking::WriteBookingToRow(TVXAdoQuery &row, const RecordTidDataType &booking)
{
    // IDNR, DATUM and PERIOD are written only when they are null or different, so unchanged key
    // columns are not set again.
    const auto setIfChanged = [&row](const char *name, const QVariant &value) {
        const TField field = row.FieldByName(QString::fromLatin1(name));
        if (field.IsNull() || field.Value() != value)
            field.setValue(value);
    };
    setIfChanged("IDNR", booking.IdNr);
    if (row.FieldByName(QStringLiteral("DATUM")).AsDateTime() != booking.DateRec)
        setField(row, "DATUM", booking.DateRec);
    setIfChanged("PERIOD", booking.period);
    // The patient number is stored in BOKLOPNR.
    setField(row, "BOKLOPNR", booking.PATIENTNR);
    setField(row, "NRPERIODS", booking.nrperiod);
    setField(row, "FARG", booking.farg);
    setField(row, "STATUS", booking.status);
    setField(row, "MAKRO", booking.makro);
    setField(row, "BTEXT", booking.btext);
    setField(row, "TEK", booking.tecken);
    setField(row, "TYP", booking.Typ.toString());
    setField(row, "OMHANDETAGEN", flag(booking.omhandetagen));
    // SMS and user columns are written only for status 1; other statuses leave the row's values as
    // they were.
    if (booking.status == 1) {
        setField(row, "SMSTEXT", booking.SMSText.toString());
        setField(row, "SMSNUMMER", booking.SMSNummer.toString());
        setField(row, "SMSDATUM", dateOrNull(booking.SMSDatum));
        setField(row, "SENDSMS", flag(booking.SendSMS));
        setField(row, "USERID", int(booking.UserId));
        setField(row, "TYP2", flag(booking.BusButton));
    }
    setField(row, "TEKFARG", booking.fargtek);
    setField(row, "LOPNR", booking.lopnr);
}
