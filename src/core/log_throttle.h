#pragma once

#include <QElapsedTimer>
#include <QString>

// Lets an event that a stranger can repeat at will reach the log at most once per interval.
// The first occurrence is logged at once; the ones in between are counted, and the next line
// logged says how many there were, so a flood costs a line a minute instead of filling the log.
class LogThrottle
{
public:
    explicit LogThrottle(int intervalMs = 60 * 1000)
        : m_intervalMs(intervalMs)
    {}

    // True when this occurrence is to be logged; heldBack() then counts the ones that were not
    // since the last line.
    bool admit()
    {
        if (m_lastLogged.isValid() && m_lastLogged.elapsed() < m_intervalMs) {
            ++m_pending;
            return false;
        }
        m_heldBack = m_pending;
        m_pending = 0;
        m_lastLogged.start();
        return true;
    }
    int heldBack() const { return m_heldBack; }
    // For the end of the logged line: how many like events it stands for besides itself.
    QString heldBackNote() const
    {
        return m_heldBack == 0
                       ? QString()
                       : QStringLiteral(" (and %1 more since the last such line)").arg(m_heldBack);
    }

private:
    int m_intervalMs;
    int m_pending = 0;
    int m_heldBack = 0;
    QElapsedTimer m_lastLogged;
};
