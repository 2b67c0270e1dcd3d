#include "booking/slot_plan.h"

#include <QTimeZone>

#include <algorithm>

QString BookTableForStatus(int status)
{
    switch (status) {
    case 0:
    case 1:
    case 4:
    case 5:
        return QStringLiteral("TB");
    case 3:
        return QStringLiteral("TBSCH");
    default:
        return QString();
    }
}

namespace {

int rowStartingAt(const QList<DayRow> &day, int p)
{
    for (int i = 0; i < day.size(); ++i) {
        if (day[i].period == p)
            return i;
    }
    return -1;
}

int rowCovering(const QList<DayRow> &day, int p)
{
    for (int i = 0; i < day.size(); ++i) {
        if (day[i].covers(p))
            return i;
    }
    return -1;
}

// The free row that starts exactly where row `i` ends, or -1.
int freeRowAfter(const QList<DayRow> &day, int i)
{
    const int next = rowStartingAt(day, day[i].end());
    return next >= 0 && day[next].isFree() ? next : -1;
}

CarvingPlan refused(CarvingPlan::Refusal why)
{
    CarvingPlan plan;
    plan.refusal = why;
    return plan;
}

// The booking takes the free row S that starts at p; what S has left joins the free row after
// it, or what S lacks is taken from it.
CarvingPlan takeRowAt(const QList<DayRow> &day, int s, int p, int n)
{
    const DayRow &S = day[s];
    if (!S.isFree())
        return refused(CarvingPlan::Refusal::RowNotFree);
    CarvingPlan plan;
    plan.bookingRow = s;
    plan.bookingLength = n;
    const int r = S.nrperiods - n;
    const int next = freeRowAfter(day, s);
    if (r < 0) {
        if (next < 0 || day[next].end() < p + n)
            return refused(CarvingPlan::Refusal::RunsPastFree);
        const DayRow &N = day[next];
        if (N.end() > p + n)
            plan.changes.append({next, p + n, N.end() - (p + n)});
        else
            plan.deletes.append(next);
    } else if (r > 0) {
        if (next >= 0)
            plan.changes.append({next, day[next].period - r, day[next].nrperiods + r});
        else
            plan.newFree = {p + n, r, 0};
    }
    return plan;
}

// No row starts at p: the free stretch F that covers p keeps what lies before p, the booking
// becomes a row of its own and what lies after it a new free stretch.
CarvingPlan splitRowBefore(const QList<DayRow> &day, int p, int n)
{
    const bool anyFreeBefore = std::any_of(day.begin(), day.end(), [p](const DayRow &row) {
        return row.period < p && row.isFree();
    });
    if (!anyFreeBefore)
        return refused(CarvingPlan::Refusal::NoFreeStretch);
    const int f = rowCovering(day, p);
    if (f < 0)
        return refused(CarvingPlan::Refusal::NotInside);
    const DayRow &F = day[f];
    if (!F.isFree())
        return refused(CarvingPlan::Refusal::RowNotFree);
    if (F.end() < p + n)
        return refused(CarvingPlan::Refusal::RunsPastFree);
    CarvingPlan plan;
    plan.bookingLength = n;
    plan.changes.append({f, F.period, p - F.period});
    const int r = F.end() - p - n;
    if (r > 0)
        plan.newFree = {p + n, r, 0};
    return plan;
}

} // namespace

CarvingPlan PlanBooking(const QList<DayRow> &day, int p, int n)
{
    if (n < 1 || p < 0)
        return refused(CarvingPlan::Refusal::BadLength);
    const int s = rowStartingAt(day, p);
    return s >= 0 ? takeRowAt(day, s, p, n) : splitRowBefore(day, p, n);
}

QList<DayRow> ApplyPlan(const QList<DayRow> &day, const CarvingPlan &plan, int p, int status)
{
    QList<DayRow> after;
    for (int i = 0; i < day.size(); ++i) {
        if (plan.deletes.contains(i))
            continue;
        DayRow row = day[i];
        for (const CarvingPlan::Change &change : plan.changes) {
            if (change.row == i)
                row = {change.period, change.nrperiods, row.status};
        }
        if (i == plan.bookingRow)
            row = {p, plan.bookingLength, status};
        after.append(row);
    }
    if (plan.bookingRow < 0)
        after.append({p, plan.bookingLength, status});
    if (plan.newFree.nrperiods > 0)
        after.append(plan.newFree);
    std::sort(after.begin(), after.end(), [](const DayRow &a, const DayRow &b) {
        return a.period < b.period;
    });
    return after;
}

bool BookingFits(const QList<DayRow> &day,
                 int p,
                 int &n,
                 bool freeOnly,
                 const std::function<bool()> &shorten)
{
    for (const DayRow &row : day) {
        if (row.period == p && (!freeOnly || row.isFree()) && row.nrperiods >= n)
            return true;
    }
    for (const DayRow &row : day) {
        if (!row.covers(p) || !row.isFree())
            continue;
        if (row.end() >= p + n)
            return true;
        if (shorten && shorten()) {
            n = row.end() - p;
            return true;
        }
    }
    return false;
}

QStringList SmsHourList()
{
    QStringList hours;
    for (int i = 0; i < 24; ++i)
        hours.append(QStringLiteral("%1").arg((i + 6) % 24, 2, 10, QLatin1Char('0')));
    return hours;
}

QStringList SmsMinuteList()
{
    QStringList minutes;
    for (int m = 0; m < 60; m += 5)
        minutes.append(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));
    return minutes;
}

namespace {

// The longest run of clock readings a zone has ever skipped at once: a whole day, when a zone
// moved across the date line.
constexpr int kLongestSkipMinutes = 25 * 60;

// A reading of the clinic's wall clock, held without a zone so that days and hours are counted
// as the clock shows them and not as time passes (48 hours before 08:00 is 08:00, also over the
// night the clocks change).
QDateTime WallReading(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC);
}

QDateTime InZoneOf(const QDate &date, const QTime &time, const QDateTime &like)
{
    switch (like.timeSpec()) {
    case Qt::TimeZone:
        return QDateTime(date, time, like.timeZone());
    case Qt::OffsetFromUTC:
        return QDateTime(date, time, Qt::OffsetFromUTC, like.offsetFromUtc());
    default:
        return QDateTime(date, time, like.timeSpec());
    }
}

// The time the clinic's clock shows a reading at, in the zone of `like`; a reading the clocks
// skip in spring becomes the first minute after the skip, so the reminder is still sent.
QDateTime OnTheClinicClock(const QDateTime &reading, const QDateTime &like)
{
    if (!reading.isValid())
        return QDateTime();
    for (int minute = 0; minute <= kLongestSkipMinutes; ++minute) {
        const QDateTime wall = reading.addSecs(60 * qint64(minute));
        const QDateTime local = InZoneOf(wall.date(), wall.time(), like);
        if (local.isValid() && local.date() == wall.date() && local.time() == wall.time())
            return local;
    }
    return QDateTime();
}

} // namespace

QDateTime SmsSendTime(const QDateTime &bookingTime, const SmsSettings &settings)
{
    // A booking in the skipped hour has no moment of its own, but still its reading.
    const QDateTime booked = WallReading(bookingTime.date(), bookingTime.time());
    QDateTime send = booked;
    if (settings.type == -1 || settings.type == 0) {
        const QDate day = booked.date().addDays(settings.dayBefore == 1 ? -1 : 0);
        const QStringList hours = SmsHourList();
        const QStringList minutes = SmsMinuteList();
        QTime at(19, 0);
        if (settings.hour >= 0 && settings.hour < hours.size() && settings.minute >= 0
            && settings.minute < minutes.size())
            at = QTime(hours[settings.hour].toInt(), minutes[settings.minute].toInt());
        send = WallReading(day, at);
    } else if (settings.type == 1) {
        send = booked.addSecs(-qint64(settings.hoursBefore) * 3600);
    }
    return OnTheClinicClock(send, bookingTime);
}
