// Feeds arbitrary bytes as one read of a peer connection and of the administration channel,
// through the functions those reads call, and checks what the workstations rely on: a text the
// server relays leaves as it came, a peer's name or a command is recognised only where it
// stands, and the status line reads back as the kiosk wrote it.
#include "common/fuzz_support.h"

#include "messaging/admin_channel.h"
#include "messaging/peer_messages.h"
#include "platform/codepages.h"

namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= u' ';
}

void checkPeerRead(QByteArrayView read)
{
    // The server decodes what a peer sent and encodes it again for the others.
    const QString text = platform::fromAnsi(read);
    const QByteArray relayed = platform::toAnsi(text);
    Fuzz::check(relayed == read,
                "a relayed text changed on its way through the server",
                QString::fromLatin1(read),
                QString::fromLatin1(relayed));

    const QString trimmed = TrimControls(text);
    Fuzz::check(text.contains(trimmed), "trimming made up text");
    Fuzz::check(trimmed.isEmpty() || (!isBlank(trimmed.front()) && !isBlank(trimmed.back())),
                "a received text keeps blanks or control characters at an end",
                QString(),
                trimmed);

    Fuzz::check(PeerIdentification(text).has_value()
                        == text.toUpper().contains(kClientComputerNameTag),
                "a peer identified without its tag");
}

void checkAdminRead(QByteArrayView read)
{
    const AdminCommand command = ParseAdminCommand(read.toByteArray());
    const AdminCommand expected = read == kUpdateTextCommand ? AdminCommand::UpdateText
                                  : read == kStatusCommand   ? AdminCommand::Status
                                                             : AdminCommand::None;
    Fuzz::check(command == expected, "a command recognised that was not sent exactly");
}

// The status line the kiosk answers STATUS? with, read by the administration tool.
void checkStatusLine(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    ParseStatusLine(text);
    StatusPairs pairs;
    Fuzz::Input parts(bytes);
    while (!parts.empty() && pairs.size() < 16) {
        QString key = QString::fromUtf8(parts.part('='));
        key.removeIf([](QChar c) { return isBlank(c) || c == QLatin1Char('='); });
        const QString value = QString::fromUtf8(parts.part(' '));
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    const QString line = StatusLine(pairs);
    Fuzz::check(ParseStatusLine(line) == pairs, "a status line reads back changed", text, line);
}

void socketReadsTarget(QByteArrayView input)
{
    checkPeerRead(input);
    checkAdminRead(input);
    checkStatusLine(input);
}

} // namespace

NUVO_FUZZ_TARGET("socket_reads", socketReadsTarget)
