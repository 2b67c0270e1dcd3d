#pragma once

#include "suite/log_throttle.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <QTimer>

class QTcpSocket;

// The texts going out on one connection of the peer network. A reader takes whatever is
// waiting as one message, so each text leaves in a write of its own, flushed at once, and the
// next text on the same connection only a gap later; texts sent within the gap wait here.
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

    // At most this many texts wait; more would only be news long out of date.
    static constexpr int kMaxWaitingTexts = 256;

    // Lives as long as its connection, as the connection's child. `maxPendingBytes` bounds
    // what waits here and in the connection together.
    PeerOutbox(QTcpSocket *connection, int gapMs, qint64 maxPendingBytes);

    Outcome send(const QByteArray &text);
    // Bytes not yet handed to the network: waiting texts and the connection's own buffer.
    qint64 pendingBytes() const;
    // Forgets the waiting texts, e.g. when the connection is replaced; returns how many.
    int clear();
    // Lets the waiting texts go out at their pace, then closes the connection.
    void disconnectWhenSent();

private:
    void sendNext();
    Outcome write(const QByteArray &text);
    bool gapHasPassed() const;
    void scheduleNext();
    bool isFull(qint64 textSize) const;
    void noteDropped();

    QTcpSocket *m_connection;
    int m_gapMs;
    qint64 m_maxPendingBytes;
    QQueue<QByteArray> m_waiting;
    qint64 m_waitingBytes = 0;
    QTimer m_nextText;
    QElapsedTimer m_sinceLastWrite;
    bool m_disconnectWhenSent = false;
    // Where the texts go, for the log; kept, as a closed connection forgets it.
    QString m_peerName;
    // A flood would fill the log; a line a minute per connection tells as much.
    LogThrottle m_dropLog;
};
