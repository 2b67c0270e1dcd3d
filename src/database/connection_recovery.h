#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class SqlConnection;

struct ReconnectResult
{
    bool open = false;       // every connection is open again
    bool wasDropped = false; // one of them no longer answered: the error was the connection's
};

// Brings the kiosk's database connections back after the server dropped them (a restart, a
// lost network): closes and opens them all at once and, while that fails, again after pauses
// that double up to a ceiling, a bounded number of times. The next patient's action starts it
// over. Each attempt is logged. While a connection set aside for not answering still waits for
// the server, no attempt is made (it would only wait too): they are made once the server
// answers again.
class ConnectionRecovery : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int retries = 6; // background attempts after the first one fails
        int firstPauseMs = 1000;
        int maxPauseMs = 16000;
    };

    ConnectionRecovery(const QList<SqlConnection *> &connections,
                       Options options,
                       QObject *parent = nullptr);
    explicit ConnectionRecovery(const QList<SqlConnection *> &connections,
                                QObject *parent = nullptr)
        : ConnectionRecovery(connections, Options(), parent)
    {}

    // Reopens every connection now, unless the server is not answering. When that fails, keeps
    // trying in the background.
    ReconnectResult reconnect(const QString &reason);
    bool retrying() const;
    int attemptsMade() const { return m_attempts; }

signals:
    void reconnected();
    // The background attempts are used up; the connections stay closed until the next call.
    void gaveUp();

private:
    bool anyDropped() const;
    bool serverNotAnswering() const;
    bool reopenAll();
    void retry();
    void scheduleRetry();
    void waitForTheServer();
    void setAsideEnded(bool answered);

    QList<QPointer<SqlConnection>> m_connections;
    Options m_options;
    QTimer *m_timer;
    int m_attempts = 0;
    int m_pauseMs = 0;
    bool m_waitingForTheServer = false;
};
