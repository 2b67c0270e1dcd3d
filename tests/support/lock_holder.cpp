/*
 * Holds a transaction open on a worker thread so the test thread stays free. The constructor
 * starts the thread and waits on a promise that hold() fulfils: true once the statement has run,
 * false when a std::exception is thrown. The worker then blocks on m_release until release()
 * fulfils it.
 */
#include "support/lock_holder.h"

#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <chrono>

LockHolder::LockHolder(const QString &connectionString, bool sqlite, const QString &statement)
{
    std::promise<bool> ready;
    std::future<bool> locked = ready.get_future();
    m_thread = std::thread(
            [this, connectionString, sqlite, statement, promise = std::move(ready)]() mutable {
                hold(connectionString, sqlite, statement, promise);
            });
    // m_locked is true only if the worker reported success within twenty seconds; a timeout leaves
    // it false while the thread goes on.
    m_locked = locked.wait_for(std::chrono::seconds(20)) == std::future_status::ready
               && locked.get();
}

LockHolder::~LockHolder()
{
    release();
    m_thread.join();
}

void LockHolder::release()
{
    // The atomic exchange lets only the first caller set the promise, since a second set_value
    // would throw; both an explicit release() and the destructor may call this.
    if (!m_released.exchange(true))
        m_release.set_value();
}

void LockHolder::hold(const QString &connectionString,
                      bool sqlite,
                      const QString &statement,
                      std::promise<bool> &ready)
{
    try {
        SqlConnection staff(QStringLiteral("Staff"));
        staff.setConnectionString(connectionString);
        staff.Open();
        sqlite ? staff.BeginWriteTrans() : staff.BeginTrans();
        ExecStatement(&staff, statement);
        ready.set_value(true);
        // Never longer than this, so that a kiosk that waits for the lock still ends.
        m_release.get_future().wait_for(std::chrono::seconds(20));
        staff.RollbackQuietly();
    } catch (const std::exception &) {
        ready.set_value(false);
    }
}
