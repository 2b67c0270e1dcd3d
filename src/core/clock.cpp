/*
 * Serves the installed clock from Clock::current, falling back to the system clock when none is
 * set.
 */
#include "core/clock.h"

namespace {

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

const SystemClock g_systemClock;
// Not owned: whoever installs a clock must keep it alive while installed.
const Clock *g_clock = nullptr;

} // namespace

const Clock &Clock::current()
{
    return g_clock ? *g_clock : g_systemClock;
}

void Clock::setCurrent(const Clock *clock)
{
    g_clock = clock;
}
