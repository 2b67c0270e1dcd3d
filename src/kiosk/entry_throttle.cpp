#include "kiosk/entry_throttle.h"

EntryThrottle::Limits
EntryThrottle::LimitsFromSettings(int misses, int windowSeconds, int waitSeconds)
{
    Limits limits;
    if (misses >= 1)
        limits.misses = misses;
    if (windowSeconds >= 1)
        limits.windowSeconds = windowSeconds;
    if (waitSeconds >= 1)
        limits.waitSeconds = waitSeconds;
    return limits;
}

bool EntryThrottle::waiting(const QDateTime &now) const
{
    return m_waitUntil.isValid() && now < m_waitUntil;
}

int EntryThrottle::secondsLeft(const QDateTime &now) const
{
    return waiting(now) ? int((now.msecsTo(m_waitUntil) + 999) / 1000) : 0;
}

void EntryThrottle::recordMiss(const QDateTime &now)
{
    const QDateTime windowStart = now.addSecs(-m_limits.windowSeconds);
    m_misses.removeIf([&windowStart](const QDateTime &miss) { return miss <= windowStart; });
    m_misses.append(now);
    if (m_misses.size() >= m_limits.misses) {
        m_waitUntil = now.addSecs(m_limits.waitSeconds);
        m_misses.clear();
    }
}
