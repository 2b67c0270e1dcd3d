#pragma once

#include "suite/progress_app_channel.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class TfrmProgress;

// The display program's window and its socket. It shows while any client has activated it
// and not yet deactivated it, and hides at once when a client asks it to.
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
        bool noActivate = false;
    };
    static StartOptions parseArguments(const QStringList &arguments);

    ProgressDisplay(const QString &windowClass,
                    const StartOptions &options,
                    QObject *parent = nullptr);
    ~ProgressDisplay() override;

    // Listens on the class's socket, taking it over from a display that is gone.
    bool listen();
    // Handles one message and returns the answer's text.
    QString handle(const ProgressApp::Message &message);

private:
    void accept();
    void read(QLocalSocket *socket);
    void applyStyle(const QString &name);
    void showWindow();
    void hideWindow();
    QString stateText() const;

    QString m_windowClass;
    QLocalServer *m_server;
    TfrmProgress *m_window;
    QHash<qint64, int> m_activations; // per client
    qint64 m_clientWindow = 0;
    int m_messages = 0;
};
