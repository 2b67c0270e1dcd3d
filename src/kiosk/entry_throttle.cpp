/*
 * Implements the probing throttle and its kiosk wrapper. EntryThrottle keeps one Spell per entry
 * kind (misses, holds, first and last miss, end of hold) and turns misses into holds of doubling
 * length. ProbingGuard rereads the limits on each miss and asks the throttle for a hold; when one
 * starts, it logs it, raises the kind's attention item and tells the staff. A single-shot timer
 * armed for the soonest hold end, and every heldBack call, run settleEndedHolds, which clears the
 * items of holds that are over. All times come from Clock::current().
 */
#include "kiosk/entry_throttle.h"

#include "core/clock.h"
#include "core/kiosk_log.h"
#include "core/needs_attention.h"
#include "core/translation.h"
#include "messaging/peer_messages.h"

#include <QTimer>

#include <algorithm>

EntryThrottle::Limits
EntryThrottle::LimitsFromSettings(int misses, int waitSeconds, int maxWaitSeconds, int quietSeconds)
{
    Limits limits;
    if (misses >= 1)
        limits.misses = misses;
    if (waitSeconds >= 1)
        limits.waitSeconds = waitSeconds;
    if (maxWaitSeconds >= 1)
        limits.maxWaitSeconds = maxWaitSeconds;
    // This runs after both waits are settled, so settings of 60 and 20 give a longest wait of 60.
    // Without it, holdSeconds would cap every hold below the first wait.
    limits.maxWaitSeconds = std::max(limits.maxWaitSeconds, limits.waitSeconds);
    if (quietSeconds >= 1)
        limits.quietSeconds = quietSeconds;
    return limits;
}

bool EntryThrottle::waiting(EntryKind kind, const QDateTime &now) const
{
    const QDateTime &until = spell(kind).waitUntil;
    return until.isValid() && now < until;
}

int EntryThrottle::secondsLeft(EntryKind kind, const QDateTime &now) const
{
    // Rounds up, so 1 500 ms left gives 2 seconds, and a hold with any time left never reports 0.
    return waiting(kind, now) ? int((now.msecsTo(spell(kind).waitUntil) + 999) / 1000) : 0;
}

// The first hold lasts the first wait, each one after it twice the one before, up to the
// longest wait.
int EntryThrottle::holdSeconds(int hold) const
{
    qint64 seconds = m_limits.waitSeconds;
    // Doubling stops once the longest wait is reached, so a large hold count cannot overflow. With
    // waits of 30 and 300, holds 1 to 5 last 30, 60, 120, 240 and 300 seconds.
    for (int i = 1; i < hold && seconds < m_limits.maxWaitSeconds; ++i)
        seconds *= 2;
    return int(std::min<qint64>(seconds, m_limits.maxWaitSeconds));
}

std::optional<EntryThrottle::Hold> EntryThrottle::recordMiss(EntryKind kind, const QDateTime &now)
{
    Spell &s = spell(kind);
    // Quiet since the last miss, or since the end of the hold it started.
    const QDateTime quietSince = s.waitUntil.isValid() ? s.waitUntil : s.lastMiss;
    // While a hold runs, waitUntil lies ahead and secsTo is negative, so no reset happens. With a
    // quiet period of 1800, a miss 1800 seconds after the last miss or after the hold's end starts
    // a fresh Spell, and counts and hold lengths begin again.
    if (quietSince.isValid() && quietSince.secsTo(now) >= m_limits.quietSeconds)
        s = Spell();
    if (s.misses == 0)
        s.firstMiss = now;
    ++s.misses;
    s.lastMiss = now;
    // Before the first hold of a spell, misses below the limit start nothing; after it, every miss
    // starts a longer hold. With the limit at 5, the fifth miss holds 30 seconds and the sixth
    // holds 60.
    if (s.holds == 0 && s.misses < m_limits.misses)
        return std::nullopt;
    ++s.holds;
    const int seconds = holdSeconds(s.holds);
    // For example, a miss at 10:00:00 with a 30-second hold gives 10:00:30.
    s.waitUntil = now.addSecs(seconds);
    return Hold{kind, s.misses, s.firstMiss, seconds, s.waitUntil};
}

namespace {

// The word for the kind, as the patient and the staff read it.
QString Entries(EntryKind kind)
{
    return kind == EntryKind::Code ? Translate(QStringLiteral("koder"))
                                   : Translate(QStringLiteral("personnummer"));
}

// The kind in the log and in STATUS?.
const char *LoggedEntries(EntryKind kind)
{
    return kind == EntryKind::Code ? "codes" : "personal numbers";
}

const QLoggingCategory &LogOf(EntryKind kind)
{
    // Code misses are logged under the booking category and personal-number misses under the
    // check-in category.
    return kind == EntryKind::Code ? lcBooking() : lcCheckIn();
}

constexpr EntryKind kKinds[] = {EntryKind::Code, EntryKind::PersonalNumber};

} // namespace

ProbingGuard::ProbingGuard(Callbacks callbacks)
    : m_callbacks(std::move(callbacks))
    , m_endTimer(std::make_unique<QTimer>())
{
    m_endTimer->setSingleShot(true);
    // The timer is the connection's context, so the connection ends when the unique_ptr destroys
    // the timer along with the guard.
    QObject::connect(
            m_endTimer.get(), &QTimer::timeout, m_endTimer.get(), [this] { settleEndedHolds(); });
}

ProbingGuard::~ProbingGuard()
{
    // Both items are cleared even if a hold is still running, so none outlives the guard.
    for (const EntryKind kind : kKinds)
        ClearAttention(AttentionItem(kind));
}

QString ProbingGuard::AttentionItem(EntryKind kind)
{
    return kind == EntryKind::Code ? Attention::kProbingCodes : Attention::kProbingPersonalNumbers;
}

QString ProbingGuard::HoldMessage(EntryKind kind)
{
    const QString held = kind == EntryKind::Code
                                 ? QStringLiteral("Koder tas inte emot just nu.")
                                 : QStringLiteral("Personnummer tas inte emot just nu.");
    return Translate(held) + QLatin1Char('\n')
           + Translate(QStringLiteral("Du måste kontakta receptionen.")) + QLatin1Char('\n')
           + Translate(QStringLiteral("Denna text raderas genom att trycka på Ångra,"));
}

QString ProbingGuard::StaffText(const EntryThrottle::Hold &hold, const QString &workstation)
{
    const QString entries = Entries(hold.kind);
    return Translate(QStringLiteral("Kiosken ")) + workstation
           + Translate(QStringLiteral(" tar inte emot ")) + entries
           + Translate(QStringLiteral(" förrän ")) + hold.until.toString(QStringLiteral("HH:mm:ss"))
           + QStringLiteral(", ") + Translate(QStringLiteral("efter "))
           + QString::number(hold.misses) + QLatin1Char(' ') + entries
           + Translate(QStringLiteral(" utan träff sedan "))
           + hold.firstMiss.toString(QStringLiteral("HH:mm")) + QLatin1Char('.');
}

bool ProbingGuard::heldBack(EntryKind kind)
{
    // Settling first clears the item of a hold that has just ended, even if the end timer has not
    // fired yet.
    settleEndedHolds();
    return m_throttle.waiting(kind, Clock::current().now());
}

void ProbingGuard::recordMiss(EntryKind kind)
{
    // A missing readSetting callback gives -1, which LimitsFromSettings turns into the default.
    const auto setting = [this](const char *key) {
        return m_callbacks.readSetting ? m_callbacks.readSetting(QString::fromLatin1(key)) : -1;
    };
    // Limits are read again at each miss, so changed settings apply from the next miss.
    m_throttle.setLimits(EntryThrottle::LimitsFromSettings(setting("PROBEMAXMISSES"),
                                                           setting("PROBEWAIT"),
                                                           setting("PROBEMAXWAIT"),
                                                           setting("PROBEQUIET")));
    if (const std::optional<EntryThrottle::Hold> hold
        = m_throttle.recordMiss(kind, Clock::current().now()))
        holdStarted(*hold);
}

void ProbingGuard::holdStarted(const EntryThrottle::Hold &hold)
{
    const QString reason
            = QStringLiteral("%1 %2 matched nothing since %3; held back %4 s, until %5")
                      .arg(hold.misses)
                      .arg(QLatin1String(LoggedEntries(hold.kind)))
                      .arg(hold.firstMiss.toString(QStringLiteral("HH:mm:ss")))
                      .arg(hold.seconds)
                      .arg(hold.until.toString(QStringLiteral("HH:mm:ss")));
    qCWarning(LogOf(hold.kind)).noquote() << "entries held back:" << reason;
    // Renewed with each hold, so STATUS? gives the latest count.
    RaiseAttention(AttentionItem(hold.kind), reason);
    // Both callbacks are optional: without tellStaff no text is sent, and without workstationName
    // the name in the text is empty.
    if (m_callbacks.tellStaff)
        m_callbacks.tellStaff(StaffNotice(StaffText(
                hold, m_callbacks.workstationName ? m_callbacks.workstationName() : QString())));
    // The new hold changes which hold ends first, so the timer is armed again.
    armEndTimer();
}

void ProbingGuard::settleEndedHolds()
{
    const QDateTime now = Clock::current().now();
    for (const EntryKind kind : kKinds) {
        // Only items that are still raised are cleared and logged, so the "taken again" line
        // appears once per hold end.
        if (!m_throttle.waiting(kind, now)
            && NeedsAttention::instance().isRaised(AttentionItem(kind))) {
            qCInfo(LogOf(kind)) << LoggedEntries(kind) << "are taken again";
            ClearAttention(AttentionItem(kind));
        }
    }
    armEndTimer();
}

// Wakes when the next hold ends by the kiosk's clock (again, if that clock stands still).
void ProbingGuard::armEndTimer()
{
    const QDateTime now = Clock::current().now();
    int seconds = 0;
    for (const EntryKind kind : kKinds) {
        const int left = m_throttle.secondsLeft(kind, now);
        // Takes the smallest positive time left. With codes held 40 more seconds and personal
        // numbers free, the timer fires in 40 seconds; with neither held, it stops.
        if (left > 0 && (seconds == 0 || left < seconds))
            seconds = left;
    }
    if (seconds == 0)
        m_endTimer->stop();
    else
        m_endTimer->start(seconds * 1000);
}
