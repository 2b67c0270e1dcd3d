/*
 * A pseudo-terminal pair for tests. The slave's device name is kept for the code under test, and
 * the master side is read without blocking through a socket notifier. Each read chunk's bytes,
 * arrival time and cumulative end offset go into three parallel lists, which clearReceived empties
 * together and arrivalOf searches. The wait functions run the event loop, so the notifier can
 * deliver while the test waits. fillBuffer writes to the slave itself until no more room frees.
 */
#include "pseudo_terminal.h"

#include "core/event_wait.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    // Raw mode, so no echo or line translation changes the bytes.
    termios raw{};
    ::cfmakeraw(&raw);
    char name[256] = {};
    // On failure both descriptors are -1 and no notifier exists.
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slaveDevice = QString::fromLocal8Bit(name);
    // A program the test starts must not keep the line alive after the test pulls it.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    m_clock.start();
}

PseudoTerminal::~PseudoTerminal()
{
    hangUp();
    if (m_slave >= 0)
        ::close(m_slave);
}

void PseudoTerminal::clearReceived()
{
    m_received.clear();
    m_arrivals.clear();
    m_chunkEnds.clear();
    m_clock.restart();
}

qint64 PseudoTerminal::arrivalOf(qsizetype index) const
{
    // Chunk ends are cumulative sizes. Chunks of 3 and 5 bytes give ends 3 and 8, so index 4 takes
    // the second chunk's time. Past the end, the result is -1.
    for (qsizetype chunk = 0; chunk < m_chunkEnds.size(); ++chunk) {
        if (index < m_chunkEnds[chunk])
            return m_arrivals[chunk];
    }
    return -1;
}

bool PseudoTerminal::waitForBytes(qsizetype count, std::chrono::milliseconds limit)
{
    return waitWithEventsUntil([&] { return m_received.size() >= count; }, QDeadlineTimer(limit));
}

void PseudoTerminal::collectFor(std::chrono::milliseconds period)
{
    waitWithEvents(QDeadlineTimer(period));
}

void PseudoTerminal::stopReading()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
}

void PseudoTerminal::hangUp()
{
    // The notifier goes before its descriptor is closed.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

qint64 PseudoTerminal::fillBuffer()
{
    ::fcntl(m_slave, F_SETFL, ::fcntl(m_slave, F_GETFL) | O_NONBLOCK);
    const QByteArray block(512, 'F');
    qint64 total = 0;
    // The kernel moves bytes on to the reading side a moment later and then takes more, so
    // write until a pause frees no more room.
    for (qint64 round = 1; round > 0;) {
        round = 0;
        for (;;) {
            const ssize_t written = ::write(m_slave, block.constData(), size_t(block.size()));
            if (written <= 0)
                break;
            round += written;
        }
        total += round;
        collectFor(std::chrono::milliseconds(50));
    }
    return total;
}

void PseudoTerminal::readAvailable()
{
    char buffer[4096];
    for (;;) {
        // Reads until nothing is left or read fails.
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count <= 0)
            break;
        m_received.append(buffer, qsizetype(count));
        m_arrivals.append(m_clock.elapsed());
        m_chunkEnds.append(m_received.size());
    }
}
