/*
 * Lets only one patient action run at a time, and keeps it clear of database waits. start() runs
 * an action at once, retries it after AfterDatabaseWaits while a wait is in progress, or refuses
 * it while another is running or pending. whenFree() work is held by name in m_held, and runHeld()
 * runs it once the action ends or the waits finish.
 */
#include "kiosk/patient_turn.h"

#include "core/kiosk_log.h"
#include "database/sql_connection.h"

#include <QScopeGuard>

PatientTurn::PatientTurn(QObject *parent)
    : QObject(parent)
{}

bool PatientTurn::start(std::function<void()> action)
{
    if (m_running || m_pending) {
        qCInfo(lcCheckIn) << "\"Ok\" while the patient's answer is on its way: not taken";
        return false;
    }
    if (DatabaseWaitInProgress()) {
        m_pending = true;
        // m_pending refuses further starts until this retry runs; the retry checks the waits
        // again, so it may defer once more.
        AfterDatabaseWaits(this, [this, action = std::move(action)] {
            m_pending = false;
            start(action);
        });
        return true;
    }
    m_running = true;
    {
        // The guard clears m_running even when the action throws, so later starts are not refused
        // for good.
        const auto ended = qScopeGuard([this] { m_running = false; });
        action();
    }
    runHeld();
    return true;
}

void PatientTurn::whenFree(const QByteArray &name, std::function<void()> work)
{
    if (!m_running && !m_pending && !DatabaseWaitInProgress()) {
        work();
        return;
    }
    // A later work under the same name replaces the earlier one, so it runs once with the newest
    // function.
    m_held[name] = std::move(work);
    // While an action runs or is pending, start() calls runHeld after it, so only the free case
    // needs its own wait callback.
    if (!m_running && !m_pending)
        AfterDatabaseWaits(this, [this] { runHeld(); });
}

void PatientTurn::runHeld()
{
    if (m_held.empty() || m_running || m_pending)
        return;
    if (DatabaseWaitInProgress()) {
        AfterDatabaseWaits(this, [this] { runHeld(); });
        return;
    }
    // Emptying the map before the loop means work that calls whenFree again lands in a fresh map,
    // not the one being iterated.
    auto held = std::exchange(m_held, {});
    for (auto &[name, work] : held)
        work();
}
