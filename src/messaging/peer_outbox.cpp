/*
 * Holds the texts bound for one connection and writes them one at a time, at least the gap apart,
 * so that a reader that takes whatever is waiting as one message gets them one by one. Texts
 * arriving within the gap wait. The kiosk's own texts go in one queue and are always written
 * first. Texts relayed from peers go in one queue per sender, taken in turn. When the wait grows
 * past the text-count or byte limit, the sender with the most waiting loses its newest texts. A
 * connection whose own socket buffer is over the byte limit gets nothing more.
 */
#include "messaging/peer_outbox.h"

#include "core/kiosk_log.h"

#include <QTcpSocket>

#include <algorithm>

// Parented to the socket, so it is destroyed with it; a negative gap counts as 0.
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
    return accept(text, nullptr);
}

PeerOutbox::Outcome PeerOutbox::relay(const QByteArray &text, const Sender &from)
{
    return accept(text, &from);
}

PeerOutbox::Outcome PeerOutbox::accept(const QByteArray &text, const Sender *from)
{
    if (m_connection->state() != QAbstractSocket::ConnectedState || m_disconnectWhenSent)
        return Outcome::Dropped;
    rememberPeerName();
    // A reader that is behind is not helped by dropping queued texts, so makeRoom is skipped and
    // the text is refused.
    const Room room = readerIsBehind(text.size()) ? Room::Full : makeRoom(text.size(), from);
    if (room != Room::Made) {
        if (room == Room::SenderOverShare)
            emit overShare(from->address);
        else
            noteReaderBehind();
        return Outcome::Dropped;
    }
    // Nothing waiting and the gap over: the text goes out at once without touching the queues.
    if (m_waitingTexts == 0 && gapHasPassed())
        return write(text);
    if (from) {
        PeerQueue *queue = queueOf(from->id);
        // A new sender joins the end of the turn order.
        if (!queue)
            queue = &m_turns.emplace_back(PeerQueue{*from, {}, 0});
        queue->texts.enqueue(text);
        queue->bytes += text.size();
    } else {
        m_own.enqueue(text);
    }
    ++m_waitingTexts;
    m_waitingBytes += text.size();
    scheduleNext();
    return Outcome::Queued;
}

// Lets go of the newest texts of the peer with the most waiting until a text of `textSize`
// fits. No room is made when the text comes from that peer itself, nor when only the kiosk's
// own texts wait. A reader that does not read is dealt with before, by readerIsBehind.
PeerOutbox::Room PeerOutbox::makeRoom(qint64 textSize, const Sender *from)
{
    while (tooMuchWaiting(textSize)) {
        // The measure that is over the limit says who has the most.
        const bool byBytes = m_waitingTexts < kMaxWaitingTexts;
        PeerQueue *largest = largestQueue(byBytes);
        if (!largest)
            return Room::Full;
        if (from) {
            const PeerQueue *own = queueOf(from->id);
            const qint64 withText = byBytes ? (own ? own->bytes : 0) + textSize
                                            : (own ? own->texts.size() : 0) + 1;
            // The sender would then have as much waiting as the largest, so it loses its own text.
            // Example by bytes: largest 3000, sender 1000 plus a 500-byte text gives 1500, so the
            // largest loses its newest instead.
            if (withText >= (byBytes ? largest->bytes : largest->texts.size()))
                return Room::SenderOverShare;
        }
        const QString address = largest->from.address;
        dropNewest(*largest);
        emit overShare(address);
    }
    return Room::Made;
}

PeerOutbox::PeerQueue *PeerOutbox::largestQueue(bool byBytes)
{
    PeerQueue *largest = nullptr;
    for (PeerQueue &queue : m_turns) {
        const qint64 size = byBytes ? queue.bytes : queue.texts.size();
        // Strictly greater, so on a tie the queue earliest in turn order is chosen.
        if (!largest || size > (byBytes ? largest->bytes : largest->texts.size()))
            largest = &queue;
    }
    return largest;
}

PeerOutbox::PeerQueue *PeerOutbox::queueOf(quint64 senderId)
{
    for (PeerQueue &queue : m_turns) {
        if (queue.from.id == senderId)
            return &queue;
    }
    return nullptr;
}

void PeerOutbox::dropNewest(PeerQueue &queue)
{
    const QByteArray text = queue.texts.takeLast();
    queue.bytes -= text.size();
    --m_waitingTexts;
    m_waitingBytes -= text.size();
    if (queue.texts.isEmpty())
        m_turns.remove_if([&queue](const PeerQueue &q) { return &q == &queue; });
}

// The kiosk's own texts first; then each peer with texts waiting in turn.
QByteArray PeerOutbox::takeNext()
{
    QByteArray text;
    if (!m_own.isEmpty()) {
        text = m_own.dequeue();
    } else {
        // Only reached with texts waiting, so with m_own empty the turn list has a front.
        PeerQueue &first = m_turns.front();
        text = first.texts.dequeue();
        first.bytes -= text.size();
        if (first.texts.isEmpty())
            m_turns.pop_front();
        else
            m_turns.splice(m_turns.end(), m_turns, m_turns.begin());
    }
    --m_waitingTexts;
    m_waitingBytes -= text.size();
    return text;
}

qint64 PeerOutbox::pendingBytes() const
{
    return m_waitingBytes + m_connection->bytesToWrite();
}

int PeerOutbox::clear()
{
    const int forgotten = m_waitingTexts;
    m_own.clear();
    m_turns.clear();
    m_waitingTexts = 0;
    m_waitingBytes = 0;
    // The count of dropped texts is returned for the log.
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
    // With texts still waiting, sendNext disconnects after the last is written; accept refuses new
    // texts meanwhile.
    if (m_waitingTexts == 0)
        m_connection->disconnectFromHost();
}

void PeerOutbox::sendNext()
{
    if (m_waitingTexts == 0)
        return;
    if (!gapHasPassed()) {
        scheduleNext();
        return;
    }
    if (m_connection->state() != QAbstractSocket::ConnectedState) {
        // Copied before clear, which empties the name.
        const QString peer = m_peerName;
        qCWarning(lcPeer).noquote() << clear() << "texts to" << peer
                                    << "were dropped: the connection closed before their turn";
        return;
    }
    write(takeNext());
    if (m_waitingTexts > 0)
        scheduleNext();
    else if (m_disconnectWhenSent)
        m_connection->disconnectFromHost();
}

PeerOutbox::Outcome PeerOutbox::write(const QByteArray &text)
{
    // The gap counts from this attempt even when the write fails.
    m_sinceLastWrite.start();
    if (m_connection->write(text) != text.size())
        return Outcome::Failed;
    // Out now, not when the event loop next gets to it: a later text must not join it.
    m_connection->flush();
    return Outcome::Sent;
}

bool PeerOutbox::gapHasPassed() const
{
    // An invalid clock means nothing was written yet, so no gap applies.
    return !m_sinceLastWrite.isValid() || m_sinceLastWrite.elapsed() >= m_gapMs;
}

void PeerOutbox::scheduleNext()
{
    if (m_nextText.isActive())
        return;
    // Example: gap 50 ms, last write 20 ms ago, so the timer starts at 30 ms; never negative.
    const qint64 elapsed = m_sinceLastWrite.isValid() ? m_sinceLastWrite.elapsed() : m_gapMs;
    m_nextText.start(int(std::max<qint64>(m_gapMs - elapsed, 0)));
}

void PeerOutbox::rememberPeerName()
{
    if (m_peerName.isEmpty())
        m_peerName = m_connection->peerAddress().toString() + QLatin1Char(':')
                     + QString::number(m_connection->peerPort());
}

void PeerOutbox::noteReaderBehind()
{
    if (!m_dropLog.admit())
        return;
    // heldBack counts drops the throttle kept out of the log; the +1 is the current one.
    qCWarning(lcPeer).noquote() << "Dropped" << m_dropLog.heldBack() + 1 << "text(s) to"
                                << m_peerName << "that does not keep up:" << m_waitingTexts
                                << "texts and" << pendingBytes() << "bytes wait";
}

bool PeerOutbox::tooMuchWaiting(qint64 textSize) const
{
    if (m_waitingTexts >= kMaxWaitingTexts)
        return true;
    const qint64 pending = pendingBytes();
    // With nothing pending, a single text larger than the limit still goes through, so an
    // oversized text cannot be refused forever.
    return pending > 0 && pending + textSize > m_maxPendingBytes;
}

// The connection's own buffer grows only while the peer does not read what it was sent.
bool PeerOutbox::readerIsBehind(qint64 textSize) const
{
    const qint64 unsent = m_connection->bytesToWrite();
    // Queued texts are not counted here, only what the socket has not yet sent.
    return unsent > 0 && unsent + textSize > m_maxPendingBytes;
}
