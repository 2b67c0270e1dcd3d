/*
 * Decides what a check-in by personal number comes to, and writes what the patient is told.
 * DecideCheckIn takes today's rows for the number, the time and the clinic's settings. With no row
 * it asks for patient matches, and with rows of more than one patient it answers TooMany;
 * otherwise it judges the booking covering the current period, else the next one, else the last
 * row. CheckInMessage turns the decision into text joined by carriage returns, and
 * OfflineCheckInMessage adds a line saying reception has the arrival.
 */
#include "kiosk/check_in_decision.h"

#include "booking/time_model.h"
#include "core/translation.h"

namespace {

// Takes the literal as UTF-8, so letters such as å and Ä reach Translate intact.
QString tr_(const char *utf8)
{
    return Translate(QString::fromUtf8(utf8));
}

// The first booking covering period p, both ends included.
int coveringBooking(const QList<CheckInBooking> &rows, int p)
{
    for (int i = 0; i < rows.size(); ++i) {
        // With period 10 and nrPeriods 2 the booking covers periods 10, 11 and 12; the first such
        // row in list order wins.
        if (rows[i].period <= p && p <= rows[i].period + rows[i].nrPeriods)
            return i;
    }
    return -1;
}

int nextBooking(const QList<CheckInBooking> &rows, int p)
{
    for (int i = 0; i < rows.size(); ++i) {
        // The first row in list order whose period is after p, which need not be the nearest one.
        if (rows[i].period > p)
            return i;
    }
    return -1;
}

bool allOnePatient(const QList<CheckInBooking> &rows)
{
    // An empty list counts as one patient; DecideCheckIn checks for emptiness first.
    for (const CheckInBooking &row : rows) {
        if (row.patientnr != rows.first().patientnr)
            return false;
    }
    return true;
}

int delayOf(const CheckInSettings &settings, int idnr)
{
    // A missing callback, or a delay of zero or below such as the -1 the offline settings give for
    // a book they lack, gives 0, which shows no delay window.
    const int delay = settings.bookDelay ? settings.bookDelay(idnr) : -1;
    return delay > 0 ? delay : 0;
}

CheckInDecision
decideInside(const QList<CheckInBooking> &rows, int index, int now, const CheckInSettings &settings)
{
    CheckInDecision decision;
    const int start = PeriodStartMinutes(rows[index].period, settings.periodLength);
    decision.bookingIndex = index;
    decision.latenessText = LatenessText(start, now);
    decision.delayNotice = delayOf(settings, rows[index].idnr);
    decision.colours = CheckInColours::Late;
    // With start 540, lateDelayTime 10 and now 551, 550 < 551 gives LateContactReception, while
    // now 550 gives LittleLate. The arrival is registered either way.
    decision.outcome = start + settings.lateDelayTime < now ? CheckInOutcome::LateContactReception
                                                            : CheckInOutcome::LittleLate;
    decision.registerArrival = true;
    return decision;
}

CheckInDecision decideNext(const QList<CheckInBooking> &rows,
                           int index,
                           int p,
                           const QDate &today,
                           const CheckInSettings &settings)
{
    CheckInDecision decision;
    const CheckInBooking &booking = rows[index];
    decision.bookingIndex = index;
    decision.delayNotice = delayOf(settings, booking.idnr);
    decision.bookingTimeText = PeriodClockText(booking.period, settings.periodLength);
    // A next booking on another day gets no outcome, colours or arrival; only index, delay and
    // time text are set.
    if (booking.datum != today)
        return decision;
    // With the booking at period 40, p at 37 and 15-minute periods, it is 45 minutes away. An
    // ankomstDelayTime of 30 gives TooEarly with earlyMinutes 15, while 45 gives OnTime and
    // registers the arrival.
    const int untilBooking = (booking.period - p) * settings.periodLength;
    decision.colours = CheckInColours::Early;
    if (settings.ankomstDelayTime < untilBooking) {
        decision.outcome = CheckInOutcome::TooEarly;
        decision.earlyMinutes = untilBooking - settings.ankomstDelayTime;
    } else {
        decision.outcome = CheckInOutcome::OnTime;
        decision.registerArrival = true;
    }
    return decision;
}

CheckInDecision
decideAllPast(const QList<CheckInBooking> &rows, int now, const CheckInSettings &settings)
{
    CheckInDecision decision;
    // Every booking is behind, so the last row is taken, judged late and registered without
    // looking at lateDelayTime.
    decision.bookingIndex = int(rows.size()) - 1;
    decision.latenessText
            = LatenessText(PeriodStartMinutes(rows.last().period, settings.periodLength), now);
    decision.colours = CheckInColours::Late;
    decision.outcome = CheckInOutcome::LateContactReception;
    decision.registerArrival = true;
    return decision;
}

CheckInDecision decideWithoutBooking(const PatientMatches &patients)
{
    CheckInDecision decision;
    decision.colours = CheckInColours::Warning;
    // readPatients reads at most two records, so a count of 2 stands for several.
    if (patients.count == 0)
        decision.outcome = CheckInOutcome::NotAPatient;
    else if (patients.count == 1)
        decision.outcome = CheckInOutcome::NoBookingKnownPatient;
    else
        decision.outcome = CheckInOutcome::NoBookingSeveralPatients;
    return decision;
}

} // namespace

// Names for the log; the patient's text comes from CheckInMessage.
const char *CheckInOutcomeName(CheckInOutcome outcome)
{
    switch (outcome) {
    case CheckInOutcome::None:
        return "none";
    case CheckInOutcome::NotAPatient:
        return "not a patient";
    case CheckInOutcome::NoBookingKnownPatient:
        return "no booking today";
    case CheckInOutcome::NoBookingSeveralPatients:
        return "no booking today, several patients";
    case CheckInOutcome::TooMany:
        return "too many";
    case CheckInOutcome::LateContactReception:
        return "late, contact reception";
    case CheckInOutcome::LittleLate:
        return "a little late";
    case CheckInOutcome::TooEarly:
        return "too early";
    case CheckInOutcome::OnTime:
        return "on time";
    case CheckInOutcome::NotCompleted:
        return "not completed";
    }
    return "unknown";
}

CheckInDecision NotCompletedDecision()
{
    CheckInDecision decision;
    decision.outcome = CheckInOutcome::NotCompleted;
    decision.colours = CheckInColours::Warning;
    return decision;
}

QString LatenessText(int startMinutes, int nowMinutes)
{
    // Empty when the start has not passed; a start equal to now is not late.
    if (startMinutes >= nowMinutes)
        return QString();
    const int late = nowMinutes - startMinutes;
    // For 125 minutes late this gives hours 2 and minutes 5, so "2 timmar och 5 minuter "; for 60
    // it gives "1 timme  lite ". Above 24 hours no hour words are written, only the minute part.
    const int hours = late >= 60 ? late / 60 : 0;
    const int minutes = late >= 60 ? late % 60 : late;
    QString text;
    if (hours == 1)
        text += QStringLiteral("1") + QStringLiteral(" timme ");
    else if (hours >= 2 && hours <= 24)
        text += QString::number(hours) + QStringLiteral(" timmar ");
    // och joins hours and minutes only when both are written.
    if (hours >= 1 && hours <= 24 && minutes >= 1)
        text += QStringLiteral("och ");
    // Zero leftover minutes, as at exactly one hour late, write lite in place of a count.
    if (minutes == 0)
        text += QStringLiteral(" lite ");
    else if (minutes == 1)
        text += QStringLiteral("1") + QStringLiteral(" minut ");
    else
        text += QString::number(minutes) + QStringLiteral(" minuter ");
    return text;
}

CheckInDecision DecideCheckIn(const QList<CheckInBooking> &rows,
                              const QDateTime &now,
                              const CheckInSettings &settings,
                              const std::function<PatientMatches()> &patientMatches)
{
    // Without a period length nothing is judged, and the default decision is returned.
    if (settings.periodLength <= 0)
        return {};
    // The patient lookup runs only here, so a patient with bookings costs no extra read.
    if (rows.isEmpty())
        return decideWithoutBooking(patientMatches());
    if (!allOnePatient(rows)) {
        CheckInDecision decision;
        decision.outcome = CheckInOutcome::TooMany;
        decision.colours = CheckInColours::Warning;
        return decision;
    }
    const int nowMinutes = MinutesAfterMidnight(now.time());
    const int p = CurrentPeriod(now.time(), settings.periodLength);
    // The order matters: a booking already running wins over a later one, and the last row is
    // taken only when none is running or ahead.
    if (const int inside = coveringBooking(rows, p); inside >= 0)
        return decideInside(rows, inside, nowMinutes, settings);
    if (const int next = nextBooking(rows, p); next >= 0)
        return decideNext(rows, next, p, now.date(), settings);
    return decideAllPast(rows, nowMinutes, settings);
}

QString CheckInMessage(const CheckInDecision &decision,
                       const QList<CheckInBooking> &rows,
                       const PatientMatches &patients)
{
    const QString erase = tr_("Denna text raderas genom att trycka på Ångra,");
    const QString noBooking
            = tr_("Du har ingen bokad tid idag, kontakta receptionen för information. ");
    // booking is null without an index; hello and appointment are used only by outcomes whose
    // deciders set one.
    const CheckInBooking *booking
            = decision.bookingIndex >= 0 ? &rows[decision.bookingIndex] : nullptr;
    const auto hello = [&]() -> QString {
        return tr_("Hejsan ") + booking->fornamn + QStringLiteral("!\r");
    };
    const auto appointment = [&]() -> QString {
        return tr_("Du har tid hos ") + booking->tidbokben + tr_(" kl ") + decision.bookingTimeText
               + QStringLiteral(". ");
    };
    switch (decision.outcome) {
    case CheckInOutcome::NotAPatient:
        return tr_("Hejsan!") + QLatin1Char('\r')
               + tr_("Du är antagligen inte patient här, kontakta receptionen för information. ")
               + erase;
    case CheckInOutcome::NoBookingKnownPatient:
        return tr_("Hejsan ") + patients.firstFornamn + QStringLiteral("!\r") + noBooking + erase;
    case CheckInOutcome::NoBookingSeveralPatients:
        return tr_("Hejsan!") + QLatin1Char('\r') + noBooking + erase;
    case CheckInOutcome::TooMany:
        return tr_("Hittade för många bokningar!") + QLatin1Char('\r')
               + tr_("Du måste kontakta receptionen.");
    case CheckInOutcome::LateContactReception:
        return hello() + tr_("Du är ") + decision.latenessText
               + tr_("sen, och bör kontakta receptionen. ") + QLatin1Char('\r') + erase;
    case CheckInOutcome::LittleLate:
        return hello() + tr_("Du är lite sen") + QStringLiteral(". ")
               + tr_("Sitt ner det blir snart din tur") + QStringLiteral(".\r") + erase;
    case CheckInOutcome::TooEarly:
        return hello() + appointment()
               + tr_("Eftersom du är så tidig, måste du anmäla dig här igen om tidigast")
               + QLatin1Char(' ') + QString::number(decision.earlyMinutes) + tr_(" minuter")
               + QStringLiteral("\r\r") + erase;
    case CheckInOutcome::OnTime:
        return hello() + appointment() + tr_("Sitt ner det blir snart din tur")
               + QStringLiteral(". \r\r") + erase;
    case CheckInOutcome::NotCompleted:
        return tr_("Hejsan!") + QLatin1Char('\r')
               + tr_("Det gick inte att slutföra incheckningen, kontakta receptionen. ") + erase;
    case CheckInOutcome::None:
        break;
    }
    // None gives an empty text, and the online tell shows no message for it.
    return QString();
}

QString OfflineCheckInMessage(const CheckInDecision &decision, const QList<CheckInBooking> &rows)
{
    // Patient matches are empty here; checkInOffline never reaches the no-booking outcomes that
    // would read them.
    QString message = CheckInMessage(decision, rows, {});
    if (!decision.registerArrival)
        return message;
    // Above the closing line, which the countdown continues.
    const QString told = tr_("Receptionen har fått din ankomst.") + QLatin1Char('\r');
    const QString erase = tr_("Denna text raderas genom att trycka på Ångra,");
    // The line goes in just before the last erase sentence; a message without one gets it after a
    // line break at the end.
    const qsizetype at = message.lastIndexOf(erase);
    return at < 0 ? message + QLatin1Char('\r') + told : message.insert(at, told);
}
