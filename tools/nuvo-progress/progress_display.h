#pragma once

#include "progress/progress_app_channel.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QTimer;
class TfrmProgress;
namespace platform {
class ProcessWatch;
}

// The display program's window and its socket. It shows while any client has activated it
// and not yet deactivated it, and hides at once when a client asks it to. One display runs per
// window class and user (a lock beside the socket); a display whose socket was removed makes it
// anew. It ends with the program that started it: nobody else would ever hide it.
class ProgressDisplay : public QObject
{
    Q_OBJECT
public:
    struct StartOptions
    {
        QString caption;
        QString style;
        QString status;
        qint64 clientWindow = 0;
        // The program that started it, for which it shows once it listens; 0: not known.
        qint64 clientProcess = 0;
        bool noActivate = false;
    };
    static StartOptions parseArguments(const QStringList &arguments);

    ProgressDisplay(const QString &windowClass,
                    const StartOptions &options,
                    QObject *parent = nullptr);
    ~ProgressDisplay() override;

    // Listens on the class's socket, taking it over from a display that is gone, and shows for
    // the client that started it; false when another display of the class runs.
    bool listen();
    // Ends the program when the process is gone.
    void endWith(qint64 processId);
    // Handles one message and returns the answer's text.
    QString handle(const ProgressApp::Message &message);

private:
    void accept();
    bool listenOnSocket();
    void keepSocket();
    void read(QLocalSocket *socket);
    void applyStyle(const QString &name);
    void showWindow();
    void hideWindow();
    QString stateText() const;

    QString m_windowClass;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server;
    QTimer *m_socketCheck;
    std::unique_ptr<platform::ProcessWatch> m_owner;
    TfrmProgress *m_window;
    QHash<qint64, int> m_activations; // per client
    qint64 m_clientWindow = 0;
    qint64 m_startedFor = 0;
    int m_messages = 0;
};
