#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <map>

// A patient's action (a check-in, a code's search, a booking) runs alone. Another "Ok" while one
// waits for the database is not taken (the digits keyed meanwhile are drawn all the same); an
// action asked for while the kiosk waits for the database on other business starts once that
// wait is over; and what must not run in the middle of an action (the return to idle, a reload
// of the screen texts) runs after it.
class PatientTurn : public QObject
{
    Q_OBJECT
public:
    explicit PatientTurn(QObject *parent = nullptr);

    // Runs the action now or once the database waits are over; false (and nothing runs) when a
    // patient's action is already running or about to.
    bool start(std::function<void()> action);
    // Runs the work now when no action runs and no database wait is in progress, otherwise once
    // they are over. Work held under the same name runs once.
    void whenFree(const QByteArray &name, std::function<void()> work);
    bool busy() const { return m_running || m_pending; }

private:
    void runHeld();

    bool m_running = false;
    bool m_pending = false;
    std::map<QByteArray, std::function<void()>> m_held;
};
