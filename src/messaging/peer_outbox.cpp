#include "messaging/peer_outbox.h"

#include "suite/kiosk_log.h"

#include <QTcpSocket>

#include <algorithm>

PeerOutbox::PeerOutbox(QTcpSocket *connection, int gapMs, qint64 maxPendingBytes)
    : QObject(connection)
    , m_connection(connection)
    , m_gapMs(std::max(gapMs, 0))
    , m_maxPendingBytes(maxPendingBytes)
{
    m_nextText.setSingleShot(true);
    m_nextText.setTimerType(Qt::PreciseTimer);
    connect(&m_nextText, &QTimer::timeout, this, &PeerOutbox::sendNext);
}

PeerOutbox::Outcome PeerOutbox::send(const QByteArray &text)
{
    if (m_connection->state() != QAbstractSocket::ConnectedState || m_disconnectWhenSent)
        return Outcome::Dropped;
    if (m_peerName.isEmpty())
        m_peerName = m_connection->peerAddress().toString() + QLatin1Char(':')
                     + QString::number(m_connection->peerPort());
    if (isFull(text.size())) {
        noteDropped();
        return Outcome::Dropped;
    }
    if (m_waiting.isEmpty() && gapHasPassed())
        return write(text);
    m_waiting.enqueue(text);
    m_waitingBytes += text.size();
    scheduleNext();
    return Outcome::Queued;
}

qint64 PeerOutbox::pendingBytes() const
{
    return m_waitingBytes + m_connection->bytesToWrite();
}

int PeerOutbox::clear()
{
    const int forgotten = int(m_waiting.size());
    m_waiting.clear();
    m_waitingBytes = 0;
    m_nextText.stop();
    // A new connection starts without a gap to keep.
    m_sinceLastWrite.invalidate();
    m_disconnectWhenSent = false;
    m_peerName.clear();
    return forgotten;
}

void PeerOutbox::disconnectWhenSent()
{
    m_disconnectWhenSent = true;
    if (m_waiting.isEmpty())
        m_connection->disconnectFromHost();
}

void PeerOutbox::sendNext()
{
    if (m_waiting.isEmpty())
        return;
    if (!gapHasPassed()) {
        scheduleNext();
        return;
    }
    if (m_connection->state() != QAbstractSocket::ConnectedState) {
        const QString peer = m_peerName;
        qCWarning(lcPeer).noquote() << clear() << "texts to" << peer
                                    << "were dropped: the connection closed before their turn";
        return;
    }
    const QByteArray text = m_waiting.dequeue();
    m_waitingBytes -= text.size();
    write(text);
    if (!m_waiting.isEmpty())
        scheduleNext();
    else if (m_disconnectWhenSent)
        m_connection->disconnectFromHost();
}

PeerOutbox::Outcome PeerOutbox::write(const QByteArray &text)
{
    m_sinceLastWrite.start();
    if (m_connection->write(text) != text.size())
        return Outcome::Failed;
    // Out now, not when the event loop next gets to it: a later text must not join it.
    m_connection->flush();
    return Outcome::Sent;
}

bool PeerOutbox::gapHasPassed() const
{
    return !m_sinceLastWrite.isValid() || m_sinceLastWrite.elapsed() >= m_gapMs;
}

void PeerOutbox::scheduleNext()
{
    if (m_nextText.isActive())
        return;
    const qint64 elapsed = m_sinceLastWrite.isValid() ? m_sinceLastWrite.elapsed() : m_gapMs;
    m_nextText.start(int(std::max<qint64>(m_gapMs - elapsed, 0)));
}

void PeerOutbox::noteDropped()
{
    if (!m_dropLog.admit())
        return;
    qCWarning(lcPeer).noquote() << "Dropped" << m_dropLog.heldBack() + 1 << "text(s) to"
                                << m_peerName << "that does not keep up:" << m_waiting.size()
                                << "texts and" << pendingBytes() << "bytes wait";
}

bool PeerOutbox::isFull(qint64 textSize) const
{
    if (m_waiting.size() >= kMaxWaitingTexts)
        return true;
    const qint64 pending = pendingBytes();
    return pending > 0 && pending + textSize > m_maxPendingBytes;
}
