/*
 * Lists a code's preliminary bookings and books the one the patient marks. Search opens the shared
 * QGETPRELBOK query in a transaction on Database1, and when the clinic's BOKNPLAN setting is 1 it
 * drops rows that no longer fit the booking plan. It then leaves the query open. Choose reads the
 * marked row from that same open query by its row position, so Search must come first and nothing
 * may close the query in between. book retries bookOnce at most once. bookOnce saves into the
 * slots, deletes all of the code's proposals and commits in one write transaction, and only then
 * calls the booked callback.
 */
#include "booking/prel_bokningar.h"

#include "booking/booking_dates.h"
#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "core/kiosk_log.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QLocale>

#include <exception>

QString PrelBokningItemText(const QDate &datum, int period, int periodLength)
{
    // The weekday name gets "en" appended. The long date and the period's clock text, computed
    // from periodLength, follow it.
    return WeekdayName(datum) + QStringLiteral("en ") + LongDateText(datum)
           + QStringLiteral(" kl: ") + PeriodClockText(period, periodLength);
}

namespace {

// A proposal is listed only while a free stretch starts at its time: a booking that finds no
// free stretch there any more lost its time to another booking since the list was shown.
bool StartTakenMeanwhile(const SlotBookingResult &result)
{
    using R = CarvingPlan::Refusal;
    // Only these three refusals mean the time was lost. Every other result keeps its own message.
    return result.refusal == R::RowNotFree || result.refusal == R::NoFreeStretch
           || result.refusal == R::NotInside;
}

// What the patient is told when the proposal was not booked, and why.
SlotBookingResult NotBooked(const char *why, const QString &detail)
{
    // The patient's message is the translated general sentence, a blank line made by "\r\r", then
    // the translated reason. The detail goes to the log.
    SlotBookingResult result;
    result.kind = SlotBookingResult::Kind::Refused;
    result.box = SlotBookingResult::Box::Notice;
    result.message = Translate(QStringLiteral("Det gick inte att spara bokningen!"))
                     + QStringLiteral("\r\r") + Translate(QString::fromUtf8(why));
    result.detail = detail;
    return result;
}

} // namespace

PrelBokningar::PrelBokningar(SqlConnection *database1,
                             TVXAdoQuery *qgetprelbok,
                             SlotBooking *slotBooking,
                             SettingsStore *settings,
                             Callbacks callbacks)
    : m_database1(database1)
    , m_query(qgetprelbok)
    , m_slots(slotBooking)
    , m_settings(settings)
    , m_callbacks(std::move(callbacks))
{}

void PrelBokningar::report(const SlotBookingResult &result)
{
    // Without a report callback, the default message routine shows the box.
    if (m_callbacks.report)
        m_callbacks.report(result);
    else
        ShowSlotBookingMessage(result);
}

// Whether the proposal at the query's row fits a free stretch of the booking plan.
bool PrelBokningar::fitsBookingPlan(TVXAdoQuery &query)
{
    // Copies the row's book, date, period and length into a record for the plan check. A failed
    // check is also shown to the patient through report, not only returned.
    RecordTidDataType planned;
    planned.IdNr = query.FieldByName(QStringLiteral("IDNR")).AsInteger();
    planned.DateRec = query.FieldByName(QStringLiteral("DATUM")).AsDateTime();
    planned.period = query.FieldByName(QStringLiteral("PERIOD")).AsInteger();
    planned.nrperiod = query.FieldByName(QStringLiteral("NRPERIODS")).AsInteger();
    planned.status = 3;
    const SlotBookingResult fits = m_slots->CheckBookingFits(planned, m_callbacks.shorten, true);
    if (fits.kind == SlotBookingResult::Kind::Failed) {
        qCWarning(lcBooking).noquote() << "booking-plan check failed:" << fits.detail;
        report(fits);
    }
    return fits.ok();
}

PrelBokningSearch
PrelBokningar::Search(const QString &code, int periodLength, const QString &clinicNr)
{
    // There are at most two attempts. After a failure the query is closed and the transaction
    // rolled back, so the second attempt starts clean. The second attempt happens only when the
    // first failed and the connection was reopened.
    for (int attempt = 1;; ++attempt) {
        try {
            return searchOnce(code, periodLength, clinicNr);
        } catch (const std::exception &error) {
            const QString reason = QString::fromUtf8(error.what());
            qCWarning(lcBooking).noquote() << "search of a code failed:" << reason;
            m_query->Close();
            m_database1->RollbackQuietly();
            if (attempt == 1 && retryAfter(reason))
                continue;
            PrelBokningSearch search;
            search.failed = true;
            search.message = Translate(QStringLiteral("Det gick inte att söka preliminärbokning!"))
                             + QStringLiteral("\r\r")
                             + Translate(QStringLiteral("Du måste kontakta receptionen."));
            return search;
        }
    }
}

PrelBokningSearch
PrelBokningar::searchOnce(const QString &code, int periodLength, const QString &clinicNr)
{
    PrelBokningSearch search;
    // Any earlier transaction is dropped first. The transaction begun here stays open after the
    // search, and the open query is read from it by Choose.
    m_database1->RollbackQuietly();
    m_database1->BeginTrans();
    m_query->Close();
    m_query->setParameter(QStringLiteral("usercode"), code);
    m_query->Open();
    search.found = m_query->RecordCount();
    // No rows: the empty result is returned with the query still open.
    if (search.found == 0)
        return search;
    // The setting's section name is "PRELBOKNINGAR" followed by the clinic number. Only the value
    // 1 turns the plan check on.
    const bool bookingPlan = m_settings->GetFieldCounter(QStringLiteral("PRELBOKNINGAR") + clinicNr,
                                                         QStringLiteral("BOKNPLAN"))
                             == 1;
    for (int i = 0; i < search.found; ++i) {
        // Each row is reached from First with i calls to Next, the same stepping Choose repeats
        // with an item's position. n rows therefore cost about n²/2 steps.
        m_query->First();
        for (int step = 0; step < i; ++step)
            m_query->Next();
        // A skipped row still counts in found. Items keep the row index i, not their own index in
        // the list, so Choose lands on the right row even after skipping.
        if (bookingPlan && !fitsBookingPlan(*m_query))
            continue;
        search.items.append(
                {PrelBokningItemText(m_query->FieldByName(QStringLiteral("DATUM")).AsDate(),
                                     m_query->FieldByName(QStringLiteral("PERIOD")).AsInteger(),
                                     periodLength),
                 i});
    }
    qCInfo(lcBooking) << "a code's search found" << search.found << "proposals,"
                      << search.items.size() << "listed";
    return search;
}

SmsSettings PrelBokningar::ReadSmsSettings(const QString &clinicNr)
{
    SmsSettings sms;
    const QString time = QStringLiteral("ZENTRAStdSMSTime") + clinicNr;
    // Five counters come from three sections. The time section supplies the minute, the hour and
    // the count of hours before.
    sms.type = m_settings->GetFieldCounter(QStringLiteral("ZENTRAStdSMSType") + clinicNr,
                                           QStringLiteral("AntalTimmar"));
    sms.dayBefore = m_settings->GetFieldCounter(QStringLiteral("ZENTRAStdSMSDay") + clinicNr,
                                                QStringLiteral("DayBefore"));
    sms.minute = m_settings->GetFieldCounter(time, QStringLiteral("Min"));
    sms.hour = m_settings->GetFieldCounter(time, QStringLiteral("Hour"));
    sms.hoursBefore = m_settings->GetFieldCounter(time, QStringLiteral("AntalTimmar"));
    return sms;
}

PrelBokningChoice PrelBokningar::Choose(int position, int periodLength, const QString &clinicNr)
{
    PrelBokningChoice choice;
    // Any negative position is treated as nothing marked, not only -1.
    if (position < 0) {
        choice.outcome = PrelBokningChoice::Outcome::NothingMarked;
        return choice;
    }
    QString code;
    try {
        // The query must still be open from Search and must hold the position. Otherwise the error
        // goes to the same failure path as a read error.
        if (!m_query->Active() || position >= m_query->RecordCount())
            throw SuiteError(QStringLiteral("the search of the code is no longer open"));
        m_query->First();
        for (int step = 0; step < position; ++step)
            m_query->Next();
        SlotBooking::ReadBookingFromRow(choice.booking, *m_query);
        choice.booking.omhandetagen = false;
        // The code is read before Close, because the row is gone once the query is closed.
        code = m_query->FieldByName(QStringLiteral("USERCODE")).AsString();
        m_query->Close();
    } catch (const std::exception &error) {
        qCWarning(lcBooking).noquote() << "the chosen proposal could not be read:" << error.what();
        m_query->Close();
        m_database1->RollbackQuietly();
        choice.outcome = PrelBokningChoice::Outcome::Failed;
        choice.message = Translate(QStringLiteral("Det gick inte att spara denna bokning!"))
                         + QLatin1Char('\r') + Translate(QStringLiteral("Kontakta repeptionen!"));
        return choice;
    }
    // An SMS time is computed only when the booking asks for an SMS. It uses the period's start
    // and the clinic's SMS settings.
    if (choice.booking.SendSMS)
        choice.booking.SMSDatum = SmsSendTime(
                PeriodStart(choice.booking.DateRec, choice.booking.period, periodLength),
                ReadSmsSettings(clinicNr));
    const PrelBokningChoice booked = book(choice.booking, code);
    return booked;
}

PrelBokningChoice PrelBokningar::book(const RecordTidDataType &booking, const QString &code)
{
    // Saved and Refused results return at once. A Failed result or an exception on the first
    // attempt tries again only when retryAfter reports a reopened connection; a Failed result also
    // tries again when it reports rowsChanged. Whatever the second attempt yields is returned as
    // it is.
    for (int attempt = 1;; ++attempt) {
        QString reason;
        try {
            const PrelBokningChoice choice = bookOnce(booking, code);
            if (choice.slotResult.kind != SlotBookingResult::Kind::Failed)
                return choice;
            reason = choice.slotResult.detail;
            qCWarning(lcBooking).noquote() << "booking of a proposal failed:" << reason;
            if (attempt > 1)
                return choice;
            // Another workstation wrote the day meanwhile: read afresh, the day says what became
            // of the proposal's time.
            if (!choice.slotResult.rowsChanged && !retryAfter(reason))
                return choice;
        } catch (const std::exception &error) {
            reason = QString::fromUtf8(error.what());
            qCWarning(lcBooking).noquote() << "booking of a proposal failed:" << reason;
            // This path rolls back itself. A Failed result has already been rolled back inside
            // bookOnce.
            m_database1->RollbackQuietly();
            if (attempt > 1 || !retryAfter(reason)) {
                PrelBokningChoice choice;
                choice.booking = booking;
                choice.outcome = PrelBokningChoice::Outcome::Failed;
                choice.message = Translate(QStringLiteral("Det gick inte att spara denna bokning!"))
                                 + QLatin1Char('\r')
                                 + Translate(QStringLiteral("Kontakta repeptionen!"));
                return choice;
            }
        }
    }
}

// Only a connection the server dropped is worth one more try: a refused write or a wait that ran
// out would fail the same way again.
bool PrelBokningar::retryAfter(const QString &reason)
{
    if (m_database1->Connected() && m_database1->Answers())
        return false;
    // With no reconnect callback set, nothing is ever retried.
    return m_callbacks.reconnect && m_callbacks.reconnect(reason);
}

// Whether the code still has its proposals; read in the booking's transaction, so a booking
// of the code another kiosk committed meanwhile is seen.
bool PrelBokningar::codeStillProposed(const QString &code)
{
    // Uses the same connection, so it reads inside the write transaction that bookOnce has open.
    TVXAdoQuery query;
    query.setConnection(m_database1);
    query.setSQL(QStringLiteral("SELECT USERCODE FROM PRELBOKNINGAR WHERE USERCODE = :usercode"));
    query.setParameter(QStringLiteral("usercode"), code);
    query.Open();
    const bool proposed = !query.IsEmpty();
    query.Close();
    return proposed;
}

// A fresh write transaction: the booking reads the day afresh in it, the code's proposals go in
// the same transaction, and nothing of it stays unless all of it is committed.
PrelBokningChoice PrelBokningar::bookOnce(const RecordTidDataType &booking, const QString &code)
{
    PrelBokningChoice choice;
    choice.booking = booking;
    // Drops the search's transaction before the write transaction begins. Otherwise that
    // transaction would still be open.
    m_database1->RollbackQuietly();
    m_database1->BeginWriteTrans();
    choice.slotResult = m_slots->SaveBookingInSlots(booking);
    if (choice.slotResult.kind != SlotBookingResult::Kind::Saved) {
        // When the time was lost, the code decides the message. If the code still has proposals,
        // another booking took the time. If it has none, the code itself was booked elsewhere.
        if (StartTakenMeanwhile(choice.slotResult))
            choice.slotResult
                    = codeStillProposed(code)
                              ? NotBooked("Tiden är inte längre ledig.", choice.slotResult.detail)
                              : NotBooked("Bokningen är redan gjord med denna kod.",
                                          QStringLiteral("the code was booked elsewhere"));
        m_database1->RollbackQuietly();
        qCInfo(lcBooking).noquote() << "a proposal was not booked:" << choice.slotResult.detail;
        choice.outcome = PrelBokningChoice::Outcome::NotSaved;
        return choice;
    }
    // The number of rows deleted. Zero means the code's proposals were already gone before this
    // delete.
    const int deleted
            = ExecStatement(m_database1,
                            QStringLiteral("DELETE FROM PRELBOKNINGAR WHERE USERCODE = :usercode"),
                            {{QStringLiteral("usercode"), code}});
    if (deleted == 0) {
        // Another kiosk booked a proposal of this code meanwhile: one booking per code.
        m_database1->RollbackQuietly();
        qCInfo(lcBooking) << "a code's proposals were booked elsewhere meanwhile";
        choice.outcome = PrelBokningChoice::Outcome::NotSaved;
        choice.slotResult = NotBooked("Bokningen är redan gjord med denna kod.",
                                      QStringLiteral("the code's proposals are gone"));
        return choice;
    }
    // The commit comes after both the slot save and the delete, so a rollback on either path
    // leaves nothing behind.
    m_database1->CommitTrans();
    qCInfo(lcBooking).noquote() << "booked book" << booking.IdNr << "on"
                                << booking.DateRec.date().toString(Qt::ISODate) << "period"
                                << booking.period << "for" << booking.nrperiod << "periods";
    choice.outcome = PrelBokningChoice::Outcome::Saved;
    // The booked callback runs only after the commit, so a card is never printed for a booking
    // that was undone. Without the callback, cardPrinted keeps its default of true.
    if (m_callbacks.booked)
        choice.cardPrinted = m_callbacks.booked(choice.booking);
    return choice;
}
