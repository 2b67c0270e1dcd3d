/*
 * Waits by running a local event loop that a single-shot timer quits.
 */
#include "suite/event_wait.h"

bool PumpEventsFor(int milliseconds)
{
    QEventLoop loop;
    bool elapsed = false;
    QTimer::singleShot(milliseconds, &loop, [&] {
        elapsed = true;
        loop.quit();
    });
    loop.exec();
    return elapsed;
}
