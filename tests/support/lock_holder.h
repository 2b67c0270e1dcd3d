#pragma once

#include <QString>

#include <atomic>
#include <future>
#include <thread>

// Another program (a staff workstation in the middle of an edit) holding a write lock until it is
// released: it runs its statement in a transaction of its own, on a thread of its own, and rolls
// it back at the end. On SQLite the whole database's write lock is held.
class LockHolder
{
public:
    LockHolder(const QString &connectionString, bool sqlite, const QString &statement);
    ~LockHolder();
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    bool locked() const { return m_locked; }
    void release();

private:
    void hold(const QString &connectionString,
              bool sqlite,
              const QString &statement,
              std::promise<bool> &ready);

    std::thread m_thread;
    std::promise<void> m_release;
    std::atomic_bool m_released{false};
    bool m_locked = false;
};
