#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

class QEventLoop;
class SqlSession;

// One piece of database work for a link's thread, and how it ended. The work holds copies of
// what it needs, never the waiter's objects: a waiter that gives up leaves it behind.
class SqlTask
{
public:
    explicit SqlTask(std::function<void(SqlSession &)> work);

    // On the link's thread.
    void run(SqlSession &session);
    // The link was set aside before the work began: it never runs.
    void drop();

    // Waits until the work has ended or the deadline has passed; true when it ended (ran or was
    // dropped). On the user-interface thread the event loop runs meanwhile (timers, sockets,
    // touches and painting go on); other threads wait plainly.
    bool waitFor(QDeadlineTimer deadline);
    // The waiter gives up: when the work ends after all, whenEnded(ranWithoutError) is called on
    // the user-interface thread. False when it has ended meanwhile (nothing is given up).
    bool giveUp(std::function<void(bool ranWithoutError)> whenEnded);
    // Ends a wait in progress at once, as if the deadline had passed.
    void interruptWait();

    bool dropped() const;
    std::exception_ptr error() const;
    // The session's transaction once the work had run.
    bool inTransactionAfter() const;

private:
    void ended();
    bool waitPlainly(QDeadlineTimer deadline);

    std::function<void(SqlSession &)> m_work;
    mutable QMutex m_mutex;
    QWaitCondition m_endedCondition;
    QEventLoop *m_loop = nullptr;
    bool m_ended = false;
    bool m_dropped = false;
    bool m_interrupted = false;
    bool m_inTransactionAfter = false;
    std::exception_ptr m_error;
    std::function<void(bool)> m_whenEndedLate;
};

// An opened connection to the database on a thread of its own: the thread owns the driver's
// connection and runs the tasks posted to it in order. A link whose database does not answer is
// set aside: what waits in its queue is dropped, the task in progress is left to end on its own
// (it is never followed by another, so no transaction of it is committed afterwards), and then
// the connection is rolled back and closed and the thread ends.
class SqlLink
{
public:
    SqlLink(const QString &qtConnectionName, const QString &name);
    ~SqlLink(); // waits for the thread: only once it has ended (or is about to)
    SqlLink(const SqlLink &) = delete;
    SqlLink &operator=(const SqlLink &) = delete;

    const QString &name() const { return m_name; }

    void post(std::shared_ptr<SqlTask> task);
    // No more work: the connection is closed after what is queued and the thread ends.
    void finish();
    void setAside();
    bool isSetAside() const;
    bool hasEnded() const;
    // Whether the last task it ran ended without an error: for a link set aside, that its
    // database answered after all.
    bool lastTaskAnswered() const;
    // Waits plainly for the thread to end, its thread-local state included; for a link whose
    // last task is done.
    bool waitEnded(QDeadlineTimer deadline);
    // Called on the link's thread as it ends (at once when it has); it may only post events.
    void setWhenEnded(std::function<void()> whenEnded);

private:
    void loop();

    QString m_qtConnectionName;
    QString m_name;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_endedCondition;
    std::deque<std::shared_ptr<SqlTask>> m_queue;
    bool m_finishing = false;
    bool m_setAside = false;
    bool m_ended = false;
    bool m_lastTaskAnswered = false;
    std::function<void()> m_whenEnded;
    // Joined, not only waited for: the driver's TLS library frees its per-thread state as the
    // thread exits, which must be over before the process's exit cleans that library up.
    std::thread m_thread;
};

// Set-aside links whose owner is gone: each is let go of once its thread has ended.
void ReapWhenEnded(std::shared_ptr<SqlLink> link);

// Whether the caller runs on the application's own thread, whose waits run its events.
bool OnUserInterfaceThread();
