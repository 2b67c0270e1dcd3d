#include "kiosk/check_in.h"

#include "booking/personnr_search.h"
#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "core/clock.h"
#include "core/kiosk_log.h"
#include "core/suite_error.h"
#include "database/lock_wait.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "kiosk/keypad_logic.h"
#include "messaging/peer_messages.h"
#include "offline/offline_arrivals.h"

#include <exception>

CheckInService::CheckInService(SqlConnection *database1,
                               const Queries &queries,
                               SettingsStore *settings,
                               CheckInCallbacks callbacks)
    : m_database1(database1)
    , m_queries(queries)
    , m_settings(settings)
    , m_callbacks(std::move(callbacks))
    , m_arrival(std::make_unique<TVXAdoQuery>())
{
    m_arrival->setObjectName(QStringLiteral("Arrival"));
    m_arrival->setConnection(database1);
    m_arrival->setSQL({QStringLiteral("UPDATE TB SET TYP = :typ"),
                       QStringLiteral("WHERE IDNR =:idnr"),
                       QStringLiteral("AND DATUM =:datum"),
                       QStringLiteral("AND PERIOD =:period")});
}

CheckInService::~CheckInService() = default;

namespace {
// The patterns of the stored forms, and the key of the indexed search where the statement has
// one.
void setNumber(TVXAdoQuery &query, const QString &number)
{
    SetPersonnrSearch(query, number);
}
} // namespace

QList<CheckInBooking> CheckInService::readBookings(const QString &number, const QDate &today)
{
    TVXAdoQuery &query = *m_queries.bookings;
    query.Close();
    setNumber(query, number);
    query.setParameter(QStringLiteral("datum"), DayStart(today));
    query.setParameter(QStringLiteral("period"), 0);
    query.Open();
    QList<CheckInBooking> rows;
    for (query.First(); !query.Eof(); query.Next()) {
        CheckInBooking row;
        row.period = query.FieldByName(QStringLiteral("PERIOD")).AsInteger();
        row.idnr = query.FieldByName(QStringLiteral("IDNR")).AsInteger();
        const TField datum = query.FieldByName(QStringLiteral("DATUM"));
        row.datum = datum.AsDate();
        row.datumRead = datum.Value();
        row.btext = query.FieldByName(QStringLiteral("BTEXT")).AsString();
        row.tidbokben = query.FieldByName(QStringLiteral("TIDBOKBEN")).AsString();
        row.fornamn = query.FieldByName(QStringLiteral("F_RNAMN")).AsString();
        row.efternamn = query.FieldByName(QStringLiteral("EFTERNAMN")).AsString();
        row.patientnr = query.FieldByName(QStringLiteral("PATIENTNR")).AsInteger();
        row.nrPeriods = query.FieldByName(QStringLiteral("NRPERIODS")).AsInteger();
        rows << row;
    }
    return rows;
}

PatientMatches CheckInService::readPatients(const QString &number)
{
    TVXAdoQuery &query = *m_queries.patients;
    query.Close();
    setNumber(query, number);
    // The answer tells none, one or several apart: a second row says "several", and a date of
    // birth shared by dozens need not bring them all.
    query.setMaxRecords(2);
    query.Open();
    PatientMatches matches;
    matches.count = query.RecordCount();
    if (matches.count > 0) {
        query.First();
        matches.firstFornamn = query.FieldByName(QStringLiteral("F_RNAMN")).AsString();
    }
    query.Close();
    return matches;
}

// A setting that cannot be read fails the check-in: a guessed -1 could tell a patient on time
// that they are late. The clinic's section and the books' delays (a row per book) come in one
// statement, read fresh: staff set a book's delay while patients arrive.
CheckInSettings CheckInService::readSettings(int periodLength, const QString &clinicNr)
{
    const QString section = QStringLiteral("ZENTRATEXTSETTINGS") + clinicNr;
    const QString bookDelays = QStringLiteral("TIDBOKLATE");
    const SettingsCounters counters = m_settings->ReadSections({section, bookDelays});
    if (m_callbacks.keepSettings)
        m_callbacks.keepSettings(section, counters);
    CheckInSettings settings;
    settings.periodLength = periodLength;
    settings.lateDelayTime = counters.counter(section, QStringLiteral("LATEDELAYTIME"));
    settings.ankomstDelayTime = counters.counter(section, QStringLiteral("ANKOMSTDELAYTIME"));
    settings.bookDelay = [counters, bookDelays](int idnr) {
        return counters.counter(bookDelays, QString::number(idnr));
    };
    return settings;
}

void CheckInService::prepareArrival(const QVariant &idnr,
                                    const QVariant &datum,
                                    const QVariant &period)
{
    m_arrival->setParameter(QStringLiteral("typ"), QStringLiteral("2"));
    m_arrival->setParameter(QStringLiteral("idnr"), idnr);
    m_arrival->setParameter(QStringLiteral("datum"), datum);
    m_arrival->setParameter(QStringLiteral("period"), period);
}

// The read is over; the write gets a short transaction of its own, one update that names the
// row by the values it was read with.
void CheckInService::registerArrival(const CheckInBooking &booking)
{
    m_database1->RollbackQuietly();
    m_database1->BeginWriteTrans();
    prepareArrival(booking.idnr,
                   booking.datumRead.isValid() ? booking.datumRead : DayStart(booking.datum),
                   booking.period);
    if (m_arrival->ExecSQL() == 0)
        throw SuiteError(QStringLiteral("the booking row is no longer there"));
    // Should the server make the arrival after the patient was sent to reception for want of an
    // answer, the staff still learn of it.
    m_database1->CommitTrans([sendText = m_callbacks.sendText, booking] {
        qCWarning(lcCheckIn) << "an arrival given up on was registered after all; the staff are "
                                "told";
        sendText(PatientIVantrumNotice(QString::number(booking.patientnr)));
        sendText(UpdateNotice(booking.datum, booking.idnr));
    });
}

void CheckInService::closeQueries()
{
    m_queries.bookings->Close();
}

// Reads, decides and registers; nothing is shown to the patient yet, so a failed attempt can be
// made again.
CheckInService::Reading
CheckInService::readAndRegister(const QString &number, int periodLength, const QString &clinicNr)
{
    // Each check-in reads what is committed now, each statement on its own; a transaction left
    // open goes with the first of them.
    m_database1->RollbackQuietly();
    const QDateTime now = Clock::current().now();
    Reading reading;
    reading.rows = readBookings(number, now.date());
    // Without a booking nothing is judged against the settings.
    CheckInSettings settings;
    settings.periodLength = periodLength;
    if (!reading.rows.isEmpty())
        settings = readSettings(periodLength, clinicNr);
    reading.decision = DecideCheckIn(reading.rows, now, settings, [&] {
        reading.patients = readPatients(number);
        return reading.patients;
    });
    if (reading.decision.registerArrival
        && reading.rows[reading.decision.bookingIndex].datum == now.date())
        registerArrival(reading.rows[reading.decision.bookingIndex]);
    else
        reading.decision.registerArrival = false;
    closeQueries();
    return reading;
}

void CheckInService::tell(const Reading &reading)
{
    const CheckInDecision &decision = reading.decision;
    if (decision.delayNotice > 0)
        m_callbacks.showDelayWindow(decision.delayNotice);
    if (decision.outcome != CheckInOutcome::None)
        m_callbacks.showMessage(CheckInMessage(decision, reading.rows, reading.patients),
                                decision.colours);
    if (!decision.registerArrival)
        return;
    const CheckInBooking &booking = reading.rows[decision.bookingIndex];
    m_callbacks.sendText(PatientIVantrumNotice(QString::number(booking.patientnr)));
    m_callbacks.sendText(UpdateNotice(booking.datum, booking.idnr));
}

void CheckInService::WarmUp(int periodLength, const QString &clinicNr)
{
    // Six zeros make no date of birth: no patient is found and nothing is written.
    const QString nobody = QStringLiteral("000000");
    try {
        m_database1->RollbackQuietly();
        // All in one transaction, rolled back: the statements stay prepared all the same, and a
        // server across the network counts one transaction instead of one a statement.
        m_database1->BeginWriteTrans();
        readBookings(nobody, Clock::current().now().date());
        readPatients(nobody);
        readSettings(periodLength, clinicNr);
        // The update finds no row, and is rolled back all the same.
        prepareArrival(-1, DayStart(QDate(1900, 1, 1)), -1);
        m_arrival->ExecSQL();
    } catch (const std::exception &error) {
        qCWarning(lcCheckIn).noquote()
                << "the check-in's statements could not be tried at start-up:"
                << QString::fromUtf8(error.what());
    }
    m_database1->RollbackQuietly();
    closeQueries();
}

CheckInDecision CheckInService::notCompleted()
{
    const CheckInDecision decision = NotCompletedDecision();
    m_callbacks.showMessage(CheckInMessage(decision, {}, {}), decision.colours);
    return decision;
}

namespace {

CheckInBooking checkInBooking(const SnapshotBooking &booking)
{
    CheckInBooking row;
    row.period = booking.period;
    row.idnr = booking.idnr;
    row.datum = booking.datum;
    row.btext = booking.btext;
    row.tidbokben = booking.tidbokben;
    row.fornamn = booking.fornamn;
    row.patientnr = booking.patientnr;
    row.nrPeriods = booking.nrPeriods;
    return row;
}

CheckInSettings checkInSettings(const SnapshotSettings &kept, int periodLength)
{
    CheckInSettings settings;
    settings.periodLength = periodLength > 0 ? periodLength : kept.periodLength;
    settings.lateDelayTime = kept.lateDelayTime;
    settings.ankomstDelayTime = kept.ankomstDelayTime;
    settings.bookDelay = [delays = kept.bookDelays](int idnr) { return delays.value(idnr, -1); };
    return settings;
}

JournalArrival journalArrival(const SnapshotBooking &booking, const QDateTime &now)
{
    JournalArrival arrival;
    arrival.at = now.toUTC();
    arrival.idnr = booking.idnr;
    arrival.datum = booking.datum;
    arrival.period = booking.period;
    arrival.nrPeriods = booking.nrPeriods;
    arrival.patientnr = booking.patientnr;
    arrival.typ = booking.typ;
    return arrival;
}

} // namespace

// The database is away: the same decision from the day's snapshot. An arrival is on the disk
// before the patient hears of it; a number the snapshot does not know goes to reception.
CheckInDecision
CheckInService::checkInOffline(const QString &number, int periodLength, const QString &clinicNr)
{
    const QString masked = MaskPersonalNumber(number);
    const QDateTime now = Clock::current().now();
    m_offline->DatabaseAway();
    const DaySnapshot *snapshot = m_offline->snapshotFor(clinicNr, now.date());
    const QList<SnapshotBooking> bookings
            = snapshot ? snapshot->bookingsOf(number) : QList<SnapshotBooking>();
    if (bookings.isEmpty()) {
        qCWarning(lcOffline).noquote()
                << "check-in of" << masked
                << (snapshot ? "has no booking in the day's snapshot" : "finds no day's snapshot")
                << "; sent to reception";
        return notCompleted();
    }
    Reading reading;
    for (const SnapshotBooking &booking : bookings)
        reading.rows << checkInBooking(booking);
    reading.decision = DecideCheckIn(reading.rows,
                                     now,
                                     checkInSettings(snapshot->settings(), periodLength),
                                     [] { return PatientMatches(); });
    CheckInDecision &decision = reading.decision;
    if (decision.outcome == CheckInOutcome::None)
        return notCompleted();
    if (decision.registerArrival) {
        const SnapshotBooking &booking = bookings[decision.bookingIndex];
        if (booking.datum != now.date())
            decision.registerArrival = false;
        else if (!m_offline->TakeArrival(journalArrival(booking, now)))
            return notCompleted();
    }
    qCInfo(lcOffline).noquote() << "check-in of" << masked << "outcome"
                                << CheckInOutcomeName(decision.outcome)
                                << (decision.registerArrival ? "kept in the journal"
                                                             : "not registered");
    tellOffline(reading);
    return decision;
}

void CheckInService::tellOffline(const Reading &reading)
{
    const CheckInDecision &decision = reading.decision;
    if (decision.delayNotice > 0)
        m_callbacks.showDelayWindow(decision.delayNotice);
    m_callbacks.showMessage(OfflineCheckInMessage(decision, reading.rows), decision.colours);
    if (!decision.registerArrival)
        return;
    const CheckInBooking &booking = reading.rows[decision.bookingIndex];
    const QString patient = QString::number(booking.patientnr);
    m_callbacks.sendText(PatientIVantrumNotice(patient));
    m_callbacks.sendText(UpdateNotice(booking.datum, booking.idnr));
    m_callbacks.sendText(OfflineArrivalNotice(patient, booking.datum, booking.idnr));
}

CheckInDecision
CheckInService::CheckInPatient(const QString &number, int periodLength, const QString &clinicNr)
{
    const QString masked = MaskPersonalNumber(number);
    // Only the forms the keypad makes: anything else could carry a pattern into the search.
    if (!IsCheckInNumber(number)) {
        qCWarning(lcCheckIn).noquote()
                << "refused a number that is not a personal number:" << masked;
        return notCompleted();
    }
    // Started while the database was away: the snapshot knows the period length.
    if (periodLength <= 0 && m_offline)
        return checkInOffline(number, periodLength, clinicNr);
    if (periodLength <= 0) {
        qCWarning(lcCheckIn).noquote()
                << "no period length from the database; check-in of" << masked << "not possible";
        return notCompleted();
    }
    for (int attempt = 1;; ++attempt) {
        try {
            const Reading reading = readAndRegister(number, periodLength, clinicNr);
            qCInfo(lcCheckIn).noquote()
                    << "check-in of" << masked << "outcome"
                    << CheckInOutcomeName(reading.decision.outcome)
                    << (reading.decision.registerArrival ? "registered" : "not registered");
            tell(reading);
            return reading.decision;
        } catch (const std::exception &error) {
            const QString reason = QString::fromUtf8(error.what());
            qCWarning(lcCheckIn).noquote() << "check-in of" << masked << "failed:" << reason;
            m_database1->RollbackQuietly();
            closeQueries();
            const bool notAnswering = dynamic_cast<const DatabaseNotAnswering *>(&error) != nullptr
                                      || m_database1->NotAnswering();
            const ReconnectResult reconnected
                    = m_callbacks.reconnect ? m_callbacks.reconnect(reason) : ReconnectResult();
            // Only a connection the server dropped is worth one more try: a refused write or a
            // wait that ran out would fail the same way again.
            if (attempt == 1 && reconnected.open && reconnected.wasDropped)
                continue;
            const bool away = notAnswering || (m_callbacks.reconnect && !reconnected.open)
                              || IsLockWaitError(reason);
            if (away && m_offline)
                return checkInOffline(number, periodLength, clinicNr);
            return notCompleted();
        }
    }
}
