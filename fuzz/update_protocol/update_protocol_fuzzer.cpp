// Feeds arbitrary bytes as an update-server reply (and as a request, which the server side
// reads) and checks what the update client relies on: a reply value reads back as the server
// wrote it, a request reads back as the client wrote it, and an argument quoted for the
// restart script reaches the program unchanged.
#include "common/fuzz_support.h"

#include "platform/codepages.h"
#include "update/update_protocol.h"

#include <iterator>

namespace UP = UpdateProtocol;

namespace {

const QString kTags[] = {QStringLiteral("RETNEWVERSION"),
                         QStringLiteral("RETSERVERVERSION"),
                         QStringLiteral("RETNEWCLIENT")};

// What a POSIX shell makes of a word of single-quoted parts and \' between them.
std::optional<QString> shellWord(const QString &word)
{
    QString value;
    qsizetype at = 0;
    while (at < word.size()) {
        if (word.mid(at, 2) == QStringLiteral("\\'")) {
            value += QLatin1Char('\'');
            at += 2;
            continue;
        }
        if (word.at(at) != QLatin1Char('\''))
            return std::nullopt;
        const qsizetype close = word.indexOf(QLatin1Char('\''), at + 1);
        if (close < 0)
            return std::nullopt;
        value += word.mid(at + 1, close - at - 1);
        at = close + 1;
    }
    return value;
}

void checkReply(const QString &text)
{
    for (const QString &tag : kTags)
        UP::ReplyValue(text, tag);
    UP::ParseRequest(text);
    UP::Unwrap(text);
    if (UP::IsErrorReply(text))
        UP::ClassifyError(UP::ErrorText(text));
}

void checkRoundTrips(const QString &text, quint8 which)
{
    const QString &tag = kTags[which % std::size(kTags)];
    // The server's value (a version number) never holds the separator, a tag's sign or a
    // marker.
    if (!text.contains(QLatin1Char(':')) && !text.contains(QChar(0x00A4))
        && !text.contains(UP::kDataStart) && !text.contains(UP::kDataEnd)) {
        const std::optional<QString> value = UP::ReplyValue(UP::Reply(tag, text), tag);
        Fuzz::check(value && *value == text.trimmed(),
                    "a reply value reads back changed",
                    text.trimmed(),
                    value.value_or(QStringLiteral("(none)")));
        const QString wrapped
                = UP::kDataStart + UP::Reply(tag, text) + UP::kDataEnd + QStringLiteral("\r\n");
        Fuzz::check(UP::Unwrap(wrapped) == UP::Reply(tag, text),
                    "a wrapped reply reads changed",
                    UP::Reply(tag, text),
                    UP::Unwrap(wrapped));
    }
    const QStringList fields = text.split(QLatin1Char(':'));
    const std::optional<UP::ParsedRequest> request = UP::ParseRequest(UP::Request(tag, fields));
    Fuzz::check(request && request->tag == tag && request->fields == fields,
                "a request reads back changed",
                fields.join(u'|'),
                request ? request->fields.join(u'|') : QStringLiteral("(none)"));

    const std::optional<QString> quoted = shellWord(UP::ShellQuote(text));
    Fuzz::check(quoted && *quoted == text,
                "a quoted argument reaches the program changed",
                text,
                quoted.value_or(QStringLiteral("(not one word)")));
}

void updateProtocolTarget(QByteArrayView input)
{
    Fuzz::Input parts(input);
    const quint8 which = parts.byte();
    const QString text = platform::fromAnsi(parts.rest());
    checkReply(text);
    checkRoundTrips(text, which);
    checkRoundTrips(QString::fromUtf8(parts.rest()), which);
}

} // namespace

NUVO_FUZZ_TARGET("update_protocol", updateProtocolTarget)
