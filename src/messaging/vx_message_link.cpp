/*
 * Keeps one TCP connection to the update server. open connects and waits briefly, connected
 * registers the program, readMessages cuts the incoming bytes into frames, and handleFrame acts on
 * each one. Sent texts are queued in m_unconfirmed, oldest first. Each result from the server
 * confirms the front entry, a timer per text fails it when no result comes in time, and errors or
 * a new connection fail all of them. While m_wanted is set, a disconnect or a connection error
 * reconnects after reconnectMs through a single-shot timer. Relayed commands are emitted and then
 * answered with the line given by the status answerer.
 */
#include "messaging/vx_message_link.h"

#include "core/event_wait.h"
#include "core/formats.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "messaging/admin_channel.h"
#include "messaging/vx_message.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

namespace {

// At most this much is taken from the connection per read; the rest waits in the network.
constexpr qint64 kReadBytes = 16 * 1024;

// A null deadline belongs to a command's answer or to a text already given up on. deleteLater
// leaves the actual deletion to the event loop.
void stopDeadline(QTimer *deadline)
{
    if (!deadline)
        return;
    deadline->stop();
    deadline->deleteLater();
}

} // namespace

VXMessageLink::VXMessageLink(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_socket(new QTcpSocket(this))
    , m_reconnect(new QTimer(this))
{
    // Capping the socket's read buffer leaves unread data in the network rather than in this
    // process's memory.
    m_socket->setReadBufferSize(kReadBytes);
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, [this] {
        // By the time the timer fires, close() may have been called or the connection may already
        // be back; only a wanted, unconnected socket is connected again.
        if (m_wanted && m_socket->state() == QAbstractSocket::UnconnectedState)
            m_socket->connectToHost(m_host, m_port);
    });
    connect(m_socket, &QTcpSocket::connected, this, &VXMessageLink::connected);
    connect(m_socket, &QTcpSocket::readyRead, this, &VXMessageLink::readMessages);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &VXMessageLink::socketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &VXMessageLink::scheduleReconnect);
}

VXMessageLink::~VXMessageLink()
{
    // m_wanted is cleared before abort, so a disconnected signal from the abort does not schedule
    // a reconnect.
    m_wanted = false;
    m_socket->abort();
}

void VXMessageLink::open(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
    m_wanted = true;
    // Any previous connection is dropped, so a second open goes to the new host and port.
    m_socket->abort();
    m_socket->connectToHost(host, port);
    // The first connection is awaited, so the start-up's first check-in can already be relayed.
    waitWithEventsUntil(
            [this] { return isOpen() || m_socket->state() == QAbstractSocket::UnconnectedState; },
            QDeadlineTimer(m_options.connectTimeoutMs));
    // The wait may end while the socket is still connecting. That attempt goes on, and either
    // connected or socketError follows later.
    if (!isOpen())
        qCWarning(lcUpdate).noquote()
                << "no message connection to the update server" << host << port;
}

void VXMessageLink::close()
{
    m_wanted = false;
    m_reconnect->stop();
    m_socket->abort();
}

bool VXMessageLink::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void VXMessageLink::connected()
{
    // A new reader drops partial bytes and any broken mark left by the previous connection. Texts
    // sent on that connection are failed, because their results will not come on this one.
    m_reader = VXMessage::FrameReader();
    failUnconfirmed();
    // LowDelayOption turns off Nagle's algorithm, so small frames leave at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString workstation = m_options.workstationName ? m_options.workstationName() : QString();
    // The registration is the first frame on every connection, including reconnects.
    m_socket->write(VXMessage::Frame(SuiteCipher(),
                                     VXMessage::RegisterText(m_options.program, workstation)));
    qCInfo(lcUpdate).noquote() << "message connection to the update server" << m_host << m_port
                               << "open";
    emit opened();
}

void VXMessageLink::scheduleReconnect()
{
    // The isActive check keeps a second call, from an error followed by a disconnect, from pushing
    // the pending retry further out.
    if (m_wanted && !m_reconnect->isActive())
        m_reconnect->start(m_options.reconnectMs);
}

void VXMessageLink::socketError()
{
    qCWarning(lcPeer).noquote() << "message connection:" << m_socket->errorString();
    // The balloon shows only when a sent text was still waiting for its result.
    if (!m_unconfirmed.empty()) {
        ShowBalloonInfo(Translate(QStringLiteral(
                                "Meddelandet kunde inte skickas till uppdateringsservern!"))
                                + QStringLiteral("\r\rSocket Error ")
                                + QString::number(int(m_socket->error())),
                        m_options.screenCentre ? m_options.screenCentre() : QPoint());
    }
    // Confirmations of what was sent will not come on this connection.
    failUnconfirmed();
    // An error on a socket that is still connected does not start a reconnect; any other error
    // does.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        scheduleReconnect();
}

void VXMessageLink::confirmOldest()
{
    if (m_unconfirmed.empty())
        return;
    // The entry is removed before done runs, so a callback that sends again or runs the event loop
    // sees a consistent queue.
    Unconfirmed oldest = std::move(m_unconfirmed.front());
    m_unconfirmed.pop_front();
    stopDeadline(oldest.deadline);
    if (oldest.done)
        oldest.done(true);
}

void VXMessageLink::failUnconfirmed()
{
    std::deque<Unconfirmed> failed;
    // After the swap, texts posted from within a callback go into the now-empty member rather than
    // the list being walked.
    failed.swap(m_unconfirmed);
    for (Unconfirmed &text : failed) {
        stopDeadline(text.deadline);
        if (text.done)
            text.done(false);
    }
}

void VXMessageLink::readMessages()
{
    // Reads at most kReadBytes at a time and handles every complete frame before reading again,
    // until nothing is left to read.
    while (m_socket->bytesAvailable() > 0) {
        m_reader.append(m_socket->read(kReadBytes));
        while (const auto frame = m_reader.next())
            handleFrame(*frame);
        // A broken stream cannot be brought back into step, so the connection is dropped and
        // opened again.
        if (m_reader.broken()) {
            qCWarning(lcPeer) << "the update server sent a text without end; connection closed";
            m_socket->abort();
            scheduleReconnect();
            return;
        }
    }
}

void VXMessageLink::handleFrame(const QByteArray &frame)
{
    QString text;
    try {
        // A frame the cipher cannot read is logged and skipped, and the connection stays open.
        text = VXMessage::Unframe(SuiteCipher(), frame);
    } catch (const SuiteError &error) {
        qCWarning(lcPeer).noquote()
                << "a text from the update server that does not decrypt:" << error.message();
        return;
    }
    const VXMessage::ServerText parsed = VXMessage::ParseServerText(text);
    switch (parsed.kind) {
    case VXMessage::ServerText::Kind::Result: {
        // confirmOldest runs a caller's callback, which may destroy this link before the signal
        // goes out.
        QPointer<VXMessageLink> alive(this);
        // Every result confirms the front entry, including the entries answer() pushes, which have
        // no callback.
        confirmOldest();
        if (alive)
            emit vxMessageResult(parsed.recipients, parsed.delivered);
        break;
    }
    case VXMessage::ServerText::Kind::Command: {
        // The command's handler may run the event loop; this link may be gone afterwards.
        QPointer<VXMessageLink> alive(this);
        emit vxMessageReceived(parsed.command);
        if (alive)
            answer(parsed.command, parsed.from);
        break;
    }
    case VXMessage::ServerText::Kind::None:
        break;
    }
}

// Sent without waiting for the server's confirmation: the command's sender is answered from
// within the read handler, where a wait would stop the reading it waits on.
void VXMessageLink::answer(const QString &command, int program)
{
    // Only these two commands are answered, and only when the sender named its program, since that
    // number is where the answer goes.
    const bool known = command == QLatin1String(kUpdateTextCommand)
                       || command == QLatin1String(kStatusCommand);
    if (!known || !m_status || program < 0 || !isOpen())
        return;
    const QString workstation = m_options.workstationName ? m_options.workstationName() : QString();
    // The answerer may hand over the status line after the link is gone or the connection has
    // dropped; the QPointer and isOpen check cover both.
    const QPointer<VXMessageLink> link(this);
    m_status([link, workstation, command, program](const QString &status) {
        if (!link || !link->isOpen())
            return;
        const QString line = StatusLine({{QStringLiteral("workstation"), workstation}})
                             + QLatin1Char(' ') + status;
        link->m_socket->write(VXMessage::Frame(
                SuiteCipher(), VXMessage::SendText({program}, VXMessage::kKioskAnswer + line)));
        // The empty entry takes its place in line, so the server's result for this answer does not
        // confirm a later text.
        link->m_unconfirmed.push_back({});
        qCInfo(lcAdmin).noquote() << command << "relayed from program" << program << "answered";
    });
}

void VXMessageLink::PostVXMessage(const QList<int> &programs, const QString &text, Delivered done)
{
    // A link without serverVersion counts as one that is too old, and done(false) is called at
    // once.
    if (!isOpen() || !m_options.serverVersion || m_options.serverVersion() < 4500) {
        if (done)
            done(false);
        return;
    }
    SetProcessFormats();
    m_socket->write(VXMessage::Frame(SuiteCipher(), VXMessage::SendText(programs, text)));
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    // The timer finds its entry by pointer but leaves it in the queue, so a late result still pops
    // this entry and not the next one.
    connect(deadline, &QTimer::timeout, this, [this, deadline] {
        // Given up on: its confirmation, should it still come, is taken without a word.
        for (Unconfirmed &text : m_unconfirmed) {
            if (text.deadline != deadline)
                continue;
            // Clearing done means a result that comes later calls nothing.
            Delivered done = std::exchange(text.done, nullptr);
            text.deadline = nullptr;
            deadline->deleteLater();
            if (done)
                done(false);
            return;
        }
    });
    deadline->start(m_options.deliveryTimeoutMs);
    // Entries are pushed right after the write, in the order sent, which matches the server's
    // in-order results.
    m_unconfirmed.push_back({std::move(done), deadline});
}

bool VXMessageLink::SendVXMessage(const QList<int> &programs, const QString &text)
{
    // The shared answer outlives this call, so a callback that runs after the wait has ended still
    // writes to valid memory.
    auto answer = std::make_shared<std::optional<bool>>();
    PostVXMessage(programs, text, [answer](bool delivered) { *answer = delivered; });
    // The extra 1000 ms lets the delivery timer fire first and report false. If nothing is
    // reported, the result is false.
    waitWithEventsUntil([&] { return answer->has_value(); },
                        QDeadlineTimer(m_options.deliveryTimeoutMs + 1000));
    return answer->value_or(false);
}
