#pragma once

#include "messaging/vx_message.h"
#include <QList>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>

class QTcpSocket;
class QTimer;

// The kiosk's message connection to the update server. Once open it registers the kiosk's
// program number; texts for other programs go out through SendVXMessage, and the texts the
// server relays to the kiosk (the administration program's commands) come in as
// vxMessageReceived. The kiosk answers "UPDATETEXT1" (once reloaded) and "STATUS?" with its status
// line to the program that sent them, so staff reach it on this route as on its own port.
// A lost connection is opened again after a pause.
class VXMessageLink : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int program = 21;
        std::function<QString()> workstationName;
        // The update server's version; below 4500 nothing is relayed.
        std::function<int()> serverVersion;
        // Where a failed delivery's balloon shows.
        std::function<QPoint()> screenCentre;
        int deliveryTimeoutMs = 5000;
        int reconnectMs = 5000;
        int connectTimeoutMs = 5000;
    };

    explicit VXMessageLink(Options options, QObject *parent = nullptr);
    ~VXMessageLink() override;

    // Connects to the server and keeps the connection open from then on.
    void open(const QString &host, quint16 port);
    void close();
    bool isOpen() const;

    // Hands a text to the server for the programs given (0 to 24) and returns at once; done is
    // called later with true once the server says it was delivered, false when it says nothing
    // within deliveryTimeoutMs or the connection fails (false at once when it is not open).
    using Delivered = std::function<void(bool delivered)>;
    void PostVXMessage(const QList<int> &programs, const QString &text, Delivered done);
    // The same, waiting for the answer (at most deliveryTimeoutMs, running the event loop
    // meanwhile): for programs with nobody waiting on them, not for a patient's turn.
    bool SendVXMessage(const QList<int> &programs, const QString &text);

    // The line a relayed command is answered with ("STATUS?" on the administration channel).
    // The status line takes a moment (the database is asked): the answerer hands it over when
    // it has it, and the link goes on reading meanwhile.
    using StatusAnswer = std::function<void(const QString &line)>;
    void setStatusAnswerer(std::function<void(StatusAnswer answer)> answerer)
    {
        m_status = std::move(answerer);
    }

signals:
    // A command the server relayed (the text between "¤MSGTODO:" and ":MSGTODO¤").
    void vxMessageReceived(const QString &command);
    // The server's answer to a text sent: its recipient list and how many got it.
    void vxMessageResult(const QString &recipients, int delivered);
    void opened();

private:
    void connected();
    void readMessages();
    void handleFrame(const QByteArray &frame);
    void socketError();
    void scheduleReconnect();
    void answer(const QString &command, int program);
    void confirmOldest();
    void failUnconfirmed();

    Options m_options;
    QTcpSocket *m_socket;
    QTimer *m_reconnect;
    QString m_host;
    quint16 m_port = 0;
    VXMessage::FrameReader m_reader;
    std::function<void(StatusAnswer)> m_status;
    bool m_wanted = false;
    // What was sent and not yet confirmed, oldest first: the server confirms in order. Answers
    // to commands, and texts given up on, wait without anyone to tell.
    struct Unconfirmed
    {
        Delivered done;
        QTimer *deadline = nullptr;
    };
    std::deque<Unconfirmed> m_unconfirmed;
};
