#pragma once

#include "core/clock.h"

#include <QDateTime>

#include <utility>

// A clock that stands still where the test puts it.
class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime at = QDateTime::currentDateTime())
        : m_at(std::move(at))
    {}
    QDateTime now() const override { return m_at; }
    void set(const QDateTime &at) { m_at = at; }
    void advanceSecs(qint64 seconds) { m_at = m_at.addSecs(seconds); }

private:
    QDateTime m_at;
};
