#include "core/event_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

// One loop with a poll timer and a precise timer at the deadline; the loop is re-entered when it
// wakes early, so the deadline is never cut short.
bool runLocalLoop(const std::function<bool()> &done,
                  QDeadlineTimer deadline,
                  std::chrono::milliseconds poll)
{
    const auto finished = [&] { return (done && done()) || deadline.hasExpired(); };
    QCoreApplication::processEvents();
    if (finished())
        return done && done();

    QEventLoop loop;
    const auto check = [&] {
        if (finished())
            loop.quit();
    };
    QTimer poller;
    if (done) {
        poller.setInterval(poll);
        QObject::connect(&poller, &QTimer::timeout, &loop, check);
        poller.start();
    }
    QTimer expiry;
    expiry.setSingleShot(true);
    expiry.setTimerType(Qt::PreciseTimer);
    QObject::connect(&expiry, &QTimer::timeout, &loop, check);
    while (!finished()) {
        if (!deadline.isForever())
            expiry.start(std::max<qint64>(deadline.remainingTime(), 0));
        // An application on its way out refuses new loops; waiting on would only spin.
        if (loop.exec() < 0)
            break;
    }
    return done && done();
}

} // namespace

void waitWithEvents(QDeadlineTimer deadline)
{
    runLocalLoop({}, deadline, {});
}

bool waitWithEventsUntil(const std::function<bool()> &done,
                         QDeadlineTimer deadline,
                         std::chrono::milliseconds poll)
{
    return runLocalLoop(done, deadline, poll);
}
