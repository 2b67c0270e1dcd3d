#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Waits that keep the kiosk alive: they pump a local event loop, so timers, taps and socket
// events are handled meanwhile, and they always end by a deadline.

enum class WaitResult { Done, TimedOut, Quitting };

// Pumps the event loop until `done` holds, checked at the start and whenever `sender` emits
// `changed`, or until `timeoutMs` have passed. Quitting means the application is shutting
// down and the wait was abandoned.
template<typename Sender, typename Signal>
WaitResult
WaitUntil(const Sender *sender, Signal changed, const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return WaitResult::Done;
    QEventLoop loop;
    bool finished = false;
    bool timedOut = false;
    const QMetaObject::Connection check = QObject::connect(sender, changed, &loop, [&] {
        if (!finished && done()) {
            finished = true;
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    deadline.start(timeoutMs);
    loop.exec();
    QObject::disconnect(check);
    if (finished || done())
        return WaitResult::Done;
    return timedOut ? WaitResult::TimedOut : WaitResult::Quitting;
}

// Pumps the event loop for `milliseconds`; false when the application quit meanwhile.
bool PumpEventsFor(int milliseconds);
