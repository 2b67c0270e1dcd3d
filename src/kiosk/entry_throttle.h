#pragma once

#include <QDateTime>
#include <QList>

// Slows down someone trying codes or personal numbers one after the other: after `misses`
// entries that matched nothing within `windowSeconds`, the kiosk answers no entry for
// `waitSeconds` and asks the patient to contact reception instead.
class EntryThrottle
{
public:
    struct Limits
    {
        int misses = 5;
        int windowSeconds = 120;
        int waitSeconds = 30;
    };

    // Stored settings of -1 (missing) or below 1 keep the defaults.
    static Limits LimitsFromSettings(int misses, int windowSeconds, int waitSeconds);

    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }

    // Whether entries are held back at `now`.
    bool waiting(const QDateTime &now) const;
    // Seconds of the wait left at `now` (0 when not waiting).
    int secondsLeft(const QDateTime &now) const;
    // An entry that matched nothing; starts the wait when it is one too many.
    void recordMiss(const QDateTime &now);

private:
    Limits m_limits;
    QList<QDateTime> m_misses;
    QDateTime m_waitUntil;
};
