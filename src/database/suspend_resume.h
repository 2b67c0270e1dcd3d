#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "database/connection_recovery.h"

#include <functional>
#include <memory>

class QTimer;
class SqlConnection;
namespace platform {
class PowerEvents;
}

// The suite's hidden tools module: created before the main window, never shown. It answers the
// system's power events: before a suspend it closes every open connection a window owns and
// marks it; a while after the resume it reopens the marked ones, trying again with growing
// pauses while the server is not back, and then says once how many came back, or ends the
// program when they cannot be restored. Nobody is asked anything: trying again is the answer.
class TfrmVeltrixTools : public QObject
{
    Q_OBJECT
public:
    static constexpr int kClosedAtSuspend = 666; // the mark on a connection

    struct Options
    {
        // The connections the suite looks after, in order: those owned by the windows.
        std::function<QList<SqlConnection *>()> connections;
        // How long the network gets to come back after the resume.
        int resumeWaitMs = 10000;
        // Ends the process at once, without any clean-up.
        std::function<void(int exitCode)> endProcess;
        // The attempts after the first: the pauses a patient's action waits between them too.
        ConnectionRecovery::Options retries;
    };

    explicit TfrmVeltrixTools(Options options, QObject *parent = nullptr);
    ~TfrmVeltrixTools() override;

    // Listens for the system's power events; false when they cannot be received.
    bool listenForPowerEvents(std::unique_ptr<platform::PowerEvents> events);
    platform::PowerEvents *powerEvents() const { return m_events.get(); }

    // The power-management broadcast with its event code; codes other than 4 and 7 change nothing.
    void WMPowerBroadcast(int eventCode);

    void closeForSuspend();
    // Starts bringing the marked connections back once the network had its time.
    void reopenAfterResume();

signals:
    void suspended();
    // The marked connections are open again.
    void resumed();

private:
    void reconnectMarked();
    void reconnected();
    void gaveUp();
    QList<SqlConnection *> markedConnections() const;
    void stopReconnecting();

    Options m_options;
    std::unique_ptr<platform::PowerEvents> m_events;
    QTimer *m_resumeWait;
    ConnectionRecovery *m_recovery = nullptr;
    // One notice at a time, however often the machine sleeps and wakes meanwhile.
    bool m_noticeOpen = false;
};
