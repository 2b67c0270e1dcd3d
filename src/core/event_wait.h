#pragma once

#include <QDeadlineTimer>

#include <chrono>
#include <functional>

// Waits that keep the user interface alive: a local event loop runs timers, socket events and
// touches until the wait is over. Handlers may therefore run in the middle of the caller.

// Runs the event loop until the deadline has passed; pending events run at least once.
void waitWithEvents(QDeadlineTimer deadline);

// Runs the event loop until done() holds or the deadline has passed, checking done() every
// poll interval. Returns done() at the end.
bool waitWithEventsUntil(const std::function<bool()> &done,
                         QDeadlineTimer deadline,
                         std::chrono::milliseconds poll = std::chrono::milliseconds(10));
