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

// A clock that stands still where the test puts it.
class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime at = QDateTime::currentDateTime())
        : m_at(std::move(at))
    {}
    QDateTime now() const override { return m_at; }
    void set(const QDateTime &at) { m_at = at; }
    void advanceSecs(qint64 seconds) { m_at = m_at.addSecs(seconds); }

private:
    QDateTime m_at;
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
