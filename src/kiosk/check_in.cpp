#include "kiosk/check_in.h"

#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "messaging/peer_messages.h"
#include "suite/clock.h"
#include "suite/sql_connection.h"
#include "suite/vx_ado_query.h"

#include <exception>

CheckInService::CheckInService(SqlConnection *database1, const Queries &queries,
                               SettingsStore *settings, CheckInCallbacks callbacks)
    : m_database1(database1)
    , m_queries(queries)
    , m_settings(settings)
    , m_callbacks(std::move(callbacks))
{}

QList<CheckInBooking> CheckInService::readBookings(const QString &pattern, const QDate &today)
{
    TVXAdoQuery &query = *m_queries.bookings;
    query.Close();
    query.setParameter(QStringLiteral("personnr"), pattern);
    query.setParameter(QStringLiteral("datum"), DayStart(today));
    query.setParameter(QStringLiteral("period"), 0);
    query.Open();
    QList<CheckInBooking> rows;
    for (query.First(); !query.Eof(); query.Next()) {
        CheckInBooking row;
        row.period = query.FieldByName(QStringLiteral("PERIOD")).AsInteger();
        row.idnr = query.FieldByName(QStringLiteral("IDNR")).AsInteger();
        row.datum = query.FieldByName(QStringLiteral("DATUM")).AsDateTime().date();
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

PatientMatches CheckInService::readPatients(const QString &pattern)
{
    TVXAdoQuery &query = *m_queries.patients;
    query.Close();
    query.setParameter(QStringLiteral("personnr"), pattern);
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

CheckInSettings CheckInService::readSettings(int periodLength, const QString &clinicNr)
{
    const QString section = QStringLiteral("ZENTRATEXTSETTINGS") + clinicNr;
    CheckInSettings settings;
    settings.periodLength = periodLength;
    settings.lateDelayTime = m_settings->GetFieldCounter(section, QStringLiteral("LATEDELAYTIME"));
    settings.ankomstDelayTime = m_settings->GetFieldCounter(section, QStringLiteral("ANKOMSTDELAYTIME"));
    settings.bookDelay = [this](int idnr) {
        return m_settings->GetFieldCounter(QStringLiteral("TIDBOKLATE"), QString::number(idnr));
    };
    return settings;
}

void CheckInService::registerArrival(const CheckInBooking &booking)
{
    TVXAdoQuery &row = *m_queries.bookingRow;
    row.Close();
    row.setParameter(QStringLiteral("idnr"), booking.idnr);
    row.setParameter(QStringLiteral("datum"), DayStart(booking.datum));
    row.setParameter(QStringLiteral("period"), booking.period);
    row.Open();
    row.Edit();
    row.FieldByName(QStringLiteral("TYP")).setValue(QStringLiteral("2"));
    row.Post();
    m_database1->CommitTrans();
    m_callbacks.sendText(PatientIVantrumNotice(QString::number(booking.patientnr)));
    m_callbacks.sendText(UpdateNotice(booking.datum, booking.idnr));
}

void CheckInService::closeQueries()
{
    m_queries.bookings->Close();
    m_queries.bookingRow->Close();
}

CheckInDecision CheckInService::CheckInPatient(const QString &number, int periodLength,
                                               const QString &clinicNr)
{
    // An empty number would match every patient.
    if (number.trimmed().isEmpty() || periodLength <= 0)
        return {};
    CheckInDecision decision;
    try {
        if (!m_database1->InTransaction())
            m_database1->BeginTrans();
        const QDateTime now = Clock::current().now();
        const QString pattern = QLatin1Char('%') + number + QLatin1Char('%');
        const QList<CheckInBooking> rows = readBookings(pattern, now.date());
        PatientMatches patients;
        decision = DecideCheckIn(rows, now, readSettings(periodLength, clinicNr), [&] {
            patients = readPatients(pattern);
            return patients;
        });
        if (decision.delayNotice > 0)
            m_callbacks.showDelayWindow(decision.delayNotice);
        if (decision.outcome != CheckInOutcome::None)
            m_callbacks.showMessage(CheckInMessage(decision, rows, patients), decision.colours);
        if (decision.registerArrival && rows[decision.bookingIndex].datum == now.date())
            registerArrival(rows[decision.bookingIndex]);
        closeQueries();
    } catch (const std::exception &) {
        // A check-in that fails shows nothing; the countdown's roll-back cleans up.
        decision = {};
    }
    return decision;
}
