#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class SqlConnection;
namespace platform {
class PowerEvents;
}

// The suite's hidden tools module: created before the main window, never shown. It answers the
// system's power events: before a suspend it closes every open connection a window owns and
// marks it; after the resume it reopens the marked ones and tells the user how many came back,
// or ends the program when one cannot be restored.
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
    };

    explicit TfrmVeltrixTools(Options options, QObject *parent = nullptr);
    ~TfrmVeltrixTools() override;

    // Listens for the system's power events; false when they cannot be received.
    bool listenForPowerEvents(std::unique_ptr<platform::PowerEvents> events);
    platform::PowerEvents *powerEvents() const { return m_events.get(); }

    // The power-management broadcast with its event code; codes other than 4 and 7 change nothing.
    void WMPowerBroadcast(int eventCode);

    void closeForSuspend();
    // Returns how many connections came back at the first attempt (the process has ended when
    // one could not be restored and endProcess returns).
    int reopenAfterResume();

signals:
    void suspended();
    void resumed();

private:
    bool reopen(SqlConnection *connection, QString *error);
    bool reopenAfterQuestion(SqlConnection *connection, const QString &firstError, QString *errors);

    Options m_options;
    std::unique_ptr<platform::PowerEvents> m_events;
};
