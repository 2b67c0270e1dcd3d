/*
 * Runs each database connection's statements on a thread of its own and lets the user-interface
 * thread wait for them while still handling events. A SqlLink owns one thread and a queue of
 * SqlTasks; its loop opens a SqlSession, runs queued tasks in order, and closes the session once
 * finishing is asked for and the queue is empty. A SqlTask keeps its error and transaction state
 * and wakes its waiter, either through a condition or by quitting a local event loop. Links given
 * to ReapWhenEnded stay with a process-wide Reaper until their thread ends.
 */
#include "database/sql_link.h"

#include "database/sql_session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <vector>

// False when there is no application, so waits then block on the condition instead of running an
// event loop.
bool OnUserInterfaceThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

// Runs on the user-interface thread, soon; dropped when there is no application.
void postToUserInterface(std::function<void()> call)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

// The links set aside whose owners are gone. Never destroyed: a link still waiting for a server
// that does not answer when the process ends is simply left, reachable.
class Reaper
{
public:
    static Reaper &instance()
    {
        // Allocated and never deleted, so no static destructor releases links, whose destructors
        // would join threads that may still be blocked on the server.
        static Reaper *const reaper = new Reaper;
        return *reaper;
    }
    void take(std::shared_ptr<SqlLink> link)
    {
        // The callback runs on the link's thread with the link's mutex held, so it only posts a
        // sweep; a link that has already ended runs it at once.
        link->setWhenEnded([] { postToUserInterface([] { Reaper::instance().sweep(); }); });
        QMutexLocker lock(&m_mutex);
        m_links.push_back(std::move(link));
        // The post routine is registered once per drain; drain clears the flag so a link taken
        // later registers it again.
        if (!m_drainsAtExit && QCoreApplication::instance()) {
            m_drainsAtExit = true;
            qAddPostRoutine([] { Reaper::instance().drain(); });
        }
    }
    // As the application ends: the links that are closing are let end (the driver's globals
    // go soon after); one the server still keeps waiting is left as it is.
    void drain()
    {
        std::vector<std::shared_ptr<SqlLink>> links;
        {
            QMutexLocker lock(&m_mutex);
            links.swap(m_links);
            m_drainsAtExit = false;
        }
        // One 2-second deadline for all links together: with three stuck links the whole drain
        // still waits about 2 s, not 6.
        const QDeadlineTimer deadline(2000);
        for (auto &link : links) {
            if (!link->waitEnded(deadline)) {
                QMutexLocker lock(&m_mutex);
                m_links.push_back(std::move(link));
            }
        }
    }
    void sweep()
    {
        std::vector<std::shared_ptr<SqlLink>> ended;
        {
            QMutexLocker lock(&m_mutex);
            // Running links stay in front in their order; ended ones are moved into ended, whose
            // destruction at the end of the scope joins each thread outside the mutex.
            const auto firstEnded = std::stable_partition(
                    m_links.begin(), m_links.end(), [](const auto &l) { return !l->hasEnded(); });
            ended.assign(std::make_move_iterator(firstEnded),
                         std::make_move_iterator(m_links.end()));
            m_links.erase(firstEnded, m_links.end());
        }
        // Let go of outside the lock: each waits for its thread's last instructions.
    }

private:
    QMutex m_mutex;
    std::vector<std::shared_ptr<SqlLink>> m_links;
    bool m_drainsAtExit = false;
};

// A local event loop that also ends at its deadline (a timer of its own: one per statement).
class DeadlineLoop : public QEventLoop
{
public:
    ~DeadlineLoop() override { stopTimer(); }
    void runOutAt(QDeadlineTimer deadline)
    {
        stopTimer();
        // A forever deadline starts no timer, so only quit ends the loop; an expired deadline is
        // clamped to 0 and fires at once.
        if (!deadline.isForever())
            m_timer = startTimer(
                    std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)),
                    Qt::PreciseTimer);
    }

protected:
    void timerEvent(QTimerEvent *) override
    {
        stopTimer();
        quit();
    }

private:
    void stopTimer()
    {
        if (m_timer != 0)
            killTimer(std::exchange(m_timer, 0));
    }
    int m_timer = 0;
};

} // namespace

// --- SqlTask ---------------------------------------------------------------------------------

SqlTask::SqlTask(std::function<void(SqlSession &)> work)
    : m_work(std::move(work))
{}

// An exception from the work is stored rather than let out of the link's thread; error() hands it
// to the waiter.
void SqlTask::run(SqlSession &session)
{
    std::exception_ptr error;
    try {
        m_work(session);
    } catch (...) {
        error = std::current_exception();
    }
    // What the work held goes with the thread that used it.
    m_work = nullptr;
    QMutexLocker lock(&m_mutex);
    m_error = error;
    // Read even after an exception, so the waiter learns whether the session is still inside a
    // transaction.
    m_inTransactionAfter = session.inTransaction();
    ended();
}

// For a task that will never run: marks it dropped and wakes its waiter so it is not left waiting.
void SqlTask::drop()
{
    m_work = nullptr;
    QMutexLocker lock(&m_mutex);
    m_dropped = true;
    ended();
}

// Under the lock.
void SqlTask::ended()
{
    // Runs on the link's thread, so the waiting loop is quit through a queued call; a late
    // callback set by giveUp gets true only when the work ran and threw nothing.
    m_ended = true;
    m_endedCondition.wakeAll();
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (m_whenEndedLate) {
        const bool ranWithoutError = !m_dropped && !m_error;
        postToUserInterface([whenEnded = std::move(m_whenEndedLate), ranWithoutError] {
            whenEnded(ranWithoutError);
        });
        m_whenEndedLate = nullptr;
    }
}

bool SqlTask::waitPlainly(QDeadlineTimer deadline)
{
    QMutexLocker lock(&m_mutex);
    while (!m_ended && !m_interrupted) {
        if (!m_endedCondition.wait(&m_mutex, deadline))
            break;
    }
    // A deadline that passes breaks the wait, and the result is then false.
    return m_ended && !m_interrupted;
}

// On the user-interface thread a DeadlineLoop keeps events flowing; m_loop is set only after
// m_ended was seen false under the lock, so ended() cannot miss it.
bool SqlTask::waitFor(QDeadlineTimer deadline)
{
    if (!OnUserInterfaceThread())
        return waitPlainly(deadline);
    DeadlineLoop loop;
    {
        QMutexLocker lock(&m_mutex);
        if (m_ended)
            return true;
        m_loop = &loop;
    }
    bool refused = false;
    // exec can return before the task ends, so the conditions are checked again under the lock and
    // the loop runs on with what is left of the deadline.
    for (;;) {
        loop.runOutAt(deadline);
        // An application on its way out refuses new loops.
        refused = loop.exec() < 0;
        QMutexLocker lock(&m_mutex);
        if (m_ended || m_interrupted || deadline.hasExpired() || refused)
            break;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_loop = nullptr;
    }
    // When the loop was refused the rest of the deadline is spent blocking on the condition;
    // otherwise a zero deadline just reads the final state.
    return refused ? waitPlainly(deadline) : waitPlainly(QDeadlineTimer(0));
}

// False when the task has already ended (its result is available); otherwise whenEnded is kept for
// ended() to post later.
bool SqlTask::giveUp(std::function<void(bool)> whenEnded)
{
    QMutexLocker lock(&m_mutex);
    if (m_ended)
        return false;
    m_whenEndedLate = std::move(whenEnded);
    return true;
}

// Makes either wait return false although the task has not ended.
void SqlTask::interruptWait()
{
    QMutexLocker lock(&m_mutex);
    m_interrupted = true;
    m_endedCondition.wakeAll();
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

bool SqlTask::dropped() const
{
    QMutexLocker lock(&m_mutex);
    return m_dropped;
}

std::exception_ptr SqlTask::error() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

bool SqlTask::inTransactionAfter() const
{
    QMutexLocker lock(&m_mutex);
    return m_inTransactionAfter;
}

// --- SqlLink ---------------------------------------------------------------------------------

SqlLink::SqlLink(const QString &qtConnectionName, const QString &name)
    : m_qtConnectionName(qtConnectionName)
    , m_name(name)
{
    m_thread = std::thread([this] {
        QThread::currentThread()->setObjectName(m_qtConnectionName);
        loop();
    });
}

SqlLink::~SqlLink()
{
    // finish lets the loop run what is queued and close the session; a link released on its own
    // thread cannot join itself, so it detaches.
    finish();
    if (!m_thread.joinable())
        return;
    // Let go of on its own thread (its last owner was a task): that thread ends by itself.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void SqlLink::loop()
{
    {
        SqlSession session(m_qtConnectionName, m_name);
        for (;;) {
            std::shared_ptr<SqlTask> task;
            {
                QMutexLocker lock(&m_mutex);
                // Queued tasks still run after finish; only setAside empties the queue first.
                while (m_queue.empty() && !m_finishing)
                    m_wake.wait(&m_mutex);
                if (m_queue.empty())
                    break;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            task->run(session);
            // The last task counts as answered when its work threw nothing.
            const bool answered = !task->error();
            QMutexLocker lock(&m_mutex);
            m_lastTaskAnswered = answered;
        }
        // A set-aside link's transaction is never committed: it goes with the connection.
        session.close();
    }
    // Set after the session is destroyed, so waitEnded returns only once the driver connection is
    // gone; m_whenEnded runs with the mutex held.
    QMutexLocker lock(&m_mutex);
    m_ended = true;
    m_endedCondition.wakeAll();
    if (m_whenEnded)
        m_whenEnded();
}

void SqlLink::post(std::shared_ptr<SqlTask> task)
{
    QMutexLocker lock(&m_mutex);
    // Dropped outside the lock so its waiter wakes at once instead of waiting for a loop that will
    // not take it.
    if (m_finishing) {
        lock.unlock();
        task->drop();
        return;
    }
    m_queue.push_back(std::move(task));
    m_wake.wakeOne();
}

void SqlLink::finish()
{
    QMutexLocker lock(&m_mutex);
    m_finishing = true;
    m_wake.wakeOne();
}

// The running task goes on; queued ones are dropped outside the lock, and the loop ends after the
// current task.
void SqlLink::setAside()
{
    std::deque<std::shared_ptr<SqlTask>> queued;
    {
        QMutexLocker lock(&m_mutex);
        m_setAside = true;
        m_finishing = true;
        queued.swap(m_queue);
        m_wake.wakeOne();
    }
    for (const auto &task : queued)
        task->drop();
}

bool SqlLink::isSetAside() const
{
    QMutexLocker lock(&m_mutex);
    return m_setAside;
}

bool SqlLink::hasEnded() const
{
    QMutexLocker lock(&m_mutex);
    return m_ended;
}

bool SqlLink::lastTaskAnswered() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastTaskAnswered;
}

bool SqlLink::waitEnded(QDeadlineTimer deadline)
{
    {
        QMutexLocker lock(&m_mutex);
        while (!m_ended) {
            if (!m_endedCondition.wait(&m_mutex, deadline))
                return false;
        }
    }
    // Only the thread's exit is left.
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void SqlLink::setWhenEnded(std::function<void()> whenEnded)
{
    QMutexLocker lock(&m_mutex);
    // Already ended: called at once, on the caller's thread, with the mutex held.
    if (m_ended) {
        whenEnded();
        return;
    }
    m_whenEnded = std::move(whenEnded);
}

void ReapWhenEnded(std::shared_ptr<SqlLink> link)
{
    if (!link)
        return;
    Reaper &reaper = Reaper::instance();
    // Sweeping first lets ended links go before another is added; a null link is ignored.
    reaper.sweep();
    reaper.take(std::move(link));
}
