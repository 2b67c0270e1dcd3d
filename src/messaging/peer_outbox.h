#pragma once

#include "core/log_throttle.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <list>

class QTcpSocket;

// The texts going out on one connection of the peer network. A reader takes whatever is
// waiting as one message, so each text leaves in a write of its own, flushed at once, and the
// next text on the same connection only a gap later; texts sent within the gap wait here.
//
// Who waits how long: the kiosk's own texts go before any relayed one; relayed texts wait in a
// queue per peer, and the peers take turns. When too much waits, the peer with the most waiting
// loses its newest texts, so a peer that floods only ever delays and crowds out itself.
class PeerOutbox : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Sent,    // written and flushed
        Queued,  // leaves when the gap since the previous text has passed
        Dropped, // the connection is not up, or too much already waits for it
        Failed,  // the connection refused the text
    };

    // Where a relayed text comes from: a connection of its own, and its address for the log.
    struct Sender
    {
        quint64 id = 0;
        QString address;
    };

    // At most this many texts wait; more would only be news long out of date.
    static constexpr int kMaxWaitingTexts = 256;

    // Lives as long as its connection, as the connection's child. `maxPendingBytes` bounds
    // what waits here and in the connection together.
    PeerOutbox(QTcpSocket *connection, int gapMs, qint64 maxPendingBytes);

    // One of the kiosk's own texts: it leaves before every relayed text waiting here.
    Outcome send(const QByteArray &text);
    // A text another peer sent, passed on.
    Outcome relay(const QByteArray &text, const Sender &from);
    // Bytes not yet handed to the network: waiting texts and the connection's own buffer.
    qint64 pendingBytes() const;
    // Forgets the waiting texts, e.g. when the connection is replaced; returns how many.
    int clear();
    // Lets the waiting texts go out at their pace, then closes the connection.
    void disconnectWhenSent();

signals:
    // A text of the peer at `address` was let go: it had more waiting here than any other.
    void overShare(const QString &address);

private:
    struct PeerQueue
    {
        Sender from;
        QQueue<QByteArray> texts;
        qint64 bytes = 0;
    };

    enum class Room { Made, SenderOverShare, Full };

    Outcome accept(const QByteArray &text, const Sender *from);
    Room makeRoom(qint64 textSize, const Sender *from);
    PeerQueue *largestQueue(bool byBytes);
    PeerQueue *queueOf(quint64 senderId);
    QByteArray takeNext();
    void dropNewest(PeerQueue &queue);
    void sendNext();
    Outcome write(const QByteArray &text);
    bool gapHasPassed() const;
    void scheduleNext();
    bool tooMuchWaiting(qint64 textSize) const;
    bool readerIsBehind(qint64 textSize) const;
    void noteReaderBehind();
    void rememberPeerName();

    QTcpSocket *m_connection;
    int m_gapMs;
    qint64 m_maxPendingBytes;
    QQueue<QByteArray> m_own;
    // Peers with texts waiting, in the order of their turns.
    std::list<PeerQueue> m_turns;
    int m_waitingTexts = 0;
    qint64 m_waitingBytes = 0;
    QTimer m_nextText;
    QElapsedTimer m_sinceLastWrite;
    bool m_disconnectWhenSent = false;
    // Where the texts go, for the log; kept, as a closed connection forgets it.
    QString m_peerName;
    // A reader that never reads would fill the log; a line a minute per connection tells as much.
    LogThrottle m_dropLog;
};
