/*
 * Talks to the update server over TCP in two ways. AskServerVersion sends an unframed ANSI request
 * and reads until a version reply appears. RelayRoute connects, registers as the administration
 * program with an enciphered frame, then hands commands to kiosks and gathers their status-line
 * answers. open must run before send, because it connects m_socket and consumes the registration
 * reply. Both read through nextText, which takes buffered frames from m_reader before reading the
 * socket again, so texts that arrive together with an earlier one wait for the next call.
 */
#include "nuvo-admin/relay_route.h"

#include "core/program_version.h"
#include "core/suite_error.h"
#include "platform/codepages.h"
#include "update/update_protocol.h"

#include <QDeadlineTimer>
#include <QHostInfo>

namespace nuvoadmin {

namespace {

void connectWithin(
        QTcpSocket &socket, const QString &host, quint16 port, int timeoutMs, const QString &what)
{
    socket.connectToHost(host, port);
    // waitForConnected is bounded by timeoutMs; on failure the socket's error text goes into the
    // SuiteError message.
    if (!socket.waitForConnected(timeoutMs))
        throw SuiteError(QStringLiteral("%1 at %2:%3 does not answer: %4")
                                 .arg(what, host)
                                 .arg(port)
                                 .arg(socket.errorString()));
}

} // namespace

int AskServerVersion(const QString &host, quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    connectWithin(socket, host, port, timeoutMs, QStringLiteral("the update server"));
    socket.write(platform::toAnsi(UpdateProtocol::ServerVersionRequest(
            QHostInfo::localHostName(), VXMessage::kAdministrationProgram)));
    // One deadline covers the whole exchange, so the wait adds up to at most timeoutMs however
    // many reads it takes.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray reply;
    for (;;) {
        // The whole reply is decoded again on each pass, because the value can arrive split across
        // several reads.
        const QString text = platform::fromAnsi(reply);
        if (const auto value = UpdateProtocol::ReplyValue(text, QStringLiteral("RETSERVERVERSION")))
            return int(VersionTextNumber(*value));
        // A server too old to know the request answers with invalid input, which is taken as
        // kOldServerVersion.
        if (text.contains(UpdateProtocol::kInvalidInput))
            return int(VersionTextNumber(UpdateProtocol::kOldServerVersion));
        // The size limit stops an endless reply from growing the buffer without end.
        if (reply.size() > UpdateProtocol::kMaxTextReplyBytes
            || !socket.waitForReadyRead(int(deadline.remainingTime())))
            throw SuiteError(QStringLiteral("the update server at %1:%2 did not say its version")
                                     .arg(host)
                                     .arg(port));
        reply += socket.readAll();
    }
}

QString KioskAnswer::value(const QString &key) const
{
    for (const auto &[name, value] : status) {
        if (name == key)
            return value;
    }
    return {};
}

RelayRoute::RelayRoute(QString host, quint16 port, int timeoutMs)
    : m_host(std::move(host))
    , m_port(port)
    , m_timeoutMs(timeoutMs)
    , m_cipher(SuiteKey())
{}

QString RelayRoute::name() const
{
    return QStringLiteral("the update server relay %1:%2").arg(m_host).arg(m_port);
}

void RelayRoute::open()
{
    connectWithin(m_socket, m_host, m_port, m_timeoutMs, QStringLiteral("the update server"));
    m_socket.write(VXMessage::Frame(m_cipher,
                                    VXMessage::RegisterText(VXMessage::kAdministrationProgram,
                                                            QHostInfo::localHostName())));
    const QDeadlineTimer deadline(m_timeoutMs);
    const QString registered
            = QStringLiteral("VXREGISTERED:") + QString::number(VXMessage::kAdministrationProgram);
    // While waiting for the registration reply, any other text is dropped.
    while (const auto text = nextText(deadline)) {
        if (text->startsWith(registered))
            return;
    }
    throw SuiteError(name()
                     + QStringLiteral(" did not take the registration (a server before "
                                      "4.50.0 relays nothing)"));
}

RelayOutcome RelayRoute::send(const QString &command)
{
    m_socket.write(
            VXMessage::Frame(m_cipher, VXMessage::SendText({VXMessage::kKioskProgram}, command)));
    const QDeadlineTimer deadline(m_timeoutMs);
    RelayOutcome outcome;
    bool confirmed = false;
    // The loop runs until the server confirms and as many answers as kiosks reached have come. For
    // example, with reached 3 and only two answers, it waits until the deadline, then returns
    // those two.
    while (!confirmed || outcome.answers.size() < outcome.reached) {
        const auto text = nextText(deadline);
        if (!text)
            break;
        const VXMessage::ServerText parsed = VXMessage::ParseServerText(*text);
        // Only the first result sets reached; any later result is ignored.
        if (parsed.kind == VXMessage::ServerText::Kind::Result && !confirmed) {
            confirmed = true;
            outcome.reached = parsed.delivered;
        } else if (parsed.kind == VXMessage::ServerText::Kind::Command
                   && parsed.command.startsWith(VXMessage::kKioskAnswer)) {
            const StatusPairs status
                    = ParseStatusLine(parsed.command.mid(VXMessage::kKioskAnswer.size()));
            // A kiosk answer whose status line parses to nothing is left out of the answers.
            if (!status.isEmpty())
                outcome.answers.append({status});
        }
    }
    if (!confirmed)
        throw SuiteError(name() + QStringLiteral(" did not confirm the command"));
    return outcome;
}

std::optional<QString> RelayRoute::nextText(const QDeadlineTimer &deadline)
{
    for (;;) {
        while (const auto frame = m_reader.next()) {
            try {
                // The first frame that deciphers with the suite key is returned; frames still left
                // in m_reader wait for the next call.
                return VXMessage::Unframe(m_cipher, *frame);
            } catch (const SuiteError &) {
                // Not a text of the suite's key: not for us.
            }
        }
        if (m_reader.broken())
            throw SuiteError(name() + QStringLiteral(" sent a text without end"));
        // hasExpired is checked first, so an expired deadline returns nullopt without another
        // wait.
        if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
        m_reader.append(m_socket.readAll());
    }
}

} // namespace nuvoadmin
