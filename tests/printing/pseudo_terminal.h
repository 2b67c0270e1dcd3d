#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

class QSocketNotifier;

// A pseudo-terminal pair in raw mode standing in for a serial line: the code under test opens the
// slave device as its port, the test collects what arrives at the master as the event loop runs.
class PseudoTerminal : public QObject
{
public:
    PseudoTerminal();
    ~PseudoTerminal() override;

    bool isValid() const { return m_master >= 0; }
    QString slaveDevice() const { return m_slaveDevice; }

    QByteArray received() const { return m_received; }
    void clearReceived();
    // Milliseconds since the terminal was made (or last cleared) when byte `index` arrived.
    qint64 arrivalOf(qsizetype index) const;
    // Runs the event loop until `count` bytes have arrived or the time is up.
    bool waitForBytes(qsizetype count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Runs the event loop a while, for bytes that must not come.
    void collectFor(std::chrono::milliseconds period);

    // A reader that stops taking bytes: the line stalls once the terminal's buffer is full.
    void stopReading();
    // Closes the master side, as when the line to the printer is pulled: writes to the slave fail.
    void hangUp();
    // Fills the terminal's buffer from the slave side so that nothing more can be written;
    // returns the number of bytes it took.
    qint64 fillBuffer();

private:
    void readAvailable();

    int m_master = -1;
    int m_slave = -1;
    QString m_slaveDevice;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_received;
    // Per chunk read: when it arrived and where it ends in m_received.
    QList<qint64> m_arrivals;
    QList<qsizetype> m_chunkEnds;
    QElapsedTimer m_clock;
};
