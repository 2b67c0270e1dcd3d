#pragma once

#include <QDateTime>

// The kiosk's time of day. Tests set the clock instead of waiting for 09:20.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    static const Clock &current();
    // nullptr restores the system clock.
    static void setCurrent(const Clock *clock);
};

// Installs a clock for the life of a scope.
class ScopedClock
{
public:
    explicit ScopedClock(const Clock &clock) { Clock::setCurrent(&clock); }
    ~ScopedClock() { Clock::setCurrent(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};
