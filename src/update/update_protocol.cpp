/*
 * Builds and reads the update server's text messages, each framed as "¤TAG:fields:TAG¤", and
 * passes restart quoting and the restart script through to the platform layer. Request builds
 * every outgoing request. ReplyValue and OfferedFile search a reply for its start and end tags,
 * and ParseRequest reads the text a server received. Error replies begin with "ERROR:", and
 * ClassifyError maps their text to an ErrorMeaning. No function keeps state, so they may be called
 * in any order.
 */
#include "update/update_protocol.h"

#include "platform/restart_script.h"

namespace UpdateProtocol {

namespace {

const QChar kCurrency(0x00A4);

} // namespace

// Example: tag "GETSERVERVERSION" with fields {"WS1", "21"} gives
// "¤GETSERVERVERSION:WS1:21:GETSERVERVERSION¤". A field that holds ":" reads back as two fields.
QString Request(const QString &tag, const QStringList &fields)
{
    return kCurrency + tag + QLatin1Char(':') + fields.join(QLatin1Char(':')) + QLatin1Char(':')
           + tag + kCurrency;
}

QString ServerVersionRequest(const QString &workstation, int productCode)
{
    return Request(QStringLiteral("GETSERVERVERSION"), {workstation, QString::number(productCode)});
}

QString NewVersionRequest(const QString &fileName, const QString &workstation, int productCode)
{
    return Request(QStringLiteral("GETNEWVERSION"),
                   {fileName, workstation, QString::number(productCode)});
}

QString NewClientRequest(const QString &fileName, const QString &workstation, int productCode)
{
    return Request(QStringLiteral("GETNEWCLIENT"),
                   {fileName, workstation, QString::number(productCode)});
}

std::optional<ParsedRequest> ParseRequest(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(kCurrency))
        return std::nullopt;
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    // The first ":" ends the tag. It must sit at index 2 or later, so the tag after the leading
    // "¤" has at least one character.
    if (colon < 2)
        return std::nullopt;
    const QString tag = trimmed.mid(1, colon - 1);
    const QString end = QLatin1Char(':') + tag + kCurrency;
    if (!trimmed.endsWith(end) || trimmed.size() < colon + end.size())
        return std::nullopt;
    // The body lies between the tag's ":" and the closing ":TAG¤". For the request above that is
    // "WS1:21", which gives the fields {"WS1", "21"}.
    const QString body = trimmed.mid(colon + 1, trimmed.size() - colon - 1 - end.size());
    return ParsedRequest{tag, body.split(QLatin1Char(':'))};
}

std::optional<QString> ReplyValue(const QString &text, const QString &tag)
{
    const QString startTag = kCurrency + tag + QLatin1Char(':');
    const QString endTag = QLatin1Char(':') + tag + kCurrency;
    const qsizetype start = text.indexOf(startTag);
    if (start < 0)
        return std::nullopt;
    const qsizetype end = text.indexOf(endTag, start + startTag.size() - 1);
    if (end < 0)
        return std::nullopt;
    // From the start tag to the ":" of the end tag.
    const QString part = text.mid(start, end - start + 1);
    const qsizetype first = part.indexOf(QLatin1Char(':'));
    const qsizetype second = part.indexOf(QLatin1Char(':'), first + 1);
    // Only the first field comes back. For "¤RETNEWVERSION:4.51.0:1048576:<hash>:RETNEWVERSION¤"
    // the text between the first two ":" is "4.51.0". The size and hash are left to OfferedFile.
    return part.mid(first + 1, second - first - 1).trimmed();
}

QString Reply(const QString &tag, const QString &value)
{
    return kCurrency + tag + QLatin1Char(':') + value + QLatin1Char(':') + tag + kCurrency;
}

QString NewVersionReply(const QString &version, const FileIdentity &file)
{
    QString value = version;
    if (file.known())
        value += QLatin1Char(':') + QString::number(file.size) + QLatin1Char(':')
                 + QString::fromLatin1(file.hash);
    return Reply(QStringLiteral("RETNEWVERSION"), value);
}

std::optional<FileIdentity> OfferedFile(const QString &text)
{
    const QString startTag = kCurrency + QStringLiteral("RETNEWVERSION:");
    const qsizetype start = text.indexOf(startTag);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + startTag.size();
    // The search starts one before `from`, so an end tag that shares the start tag's ":" is found
    // below `from`. The next check refuses it as an empty value.
    const qsizetype end = text.indexOf(QStringLiteral(":RETNEWVERSION") + kCurrency, from - 1);
    if (end < from)
        return std::nullopt;
    const QStringList fields = text.mid(from, end - from).split(QLatin1Char(':'));
    // There must be exactly three fields: version, size and hash. A reply that carries only the
    // version has one field.
    if (fields.size() != 3)
        return std::nullopt;
    return FileIdentity::parse(fields.at(1).trimmed().toLatin1() + ' '
                               + fields.at(2).trimmed().toLatin1());
}

QString Unwrap(const QString &text)
{
    QString result = text;
    // Only the first "#DATASTART#" is removed, and everything from the first "#DATAEND#" on is cut
    // off. Text without either marker comes back unchanged.
    const qsizetype start = result.indexOf(kDataStart);
    if (start >= 0)
        result.remove(start, kDataStart.size());
    const qsizetype end = result.indexOf(kDataEnd);
    if (end >= 0)
        result.truncate(end);
    return result;
}

bool IsErrorReply(const QString &text)
{
    return text.trimmed().startsWith(QLatin1String("ERROR:"));
}

QString ErrorText(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype at = trimmed.indexOf(QLatin1String("ERROR:"));
    // Skipping 7 characters skips "ERROR:" and its separating character, so "ERROR: 212 busy"
    // gives "212 busy". Text without "ERROR:" gives an empty string.
    return at < 0 ? QString() : trimmed.mid(at + 7);
}

ErrorMeaning ClassifyError(const QString &errorText)
{
    // The codes are matched as substrings in this order. A text that holds both "209" and "212"
    // counts as ServerFetching, and a text with none of them falls through to ShowAndGiveUp.
    if (errorText.contains(QLatin1String("209")) || errorText.contains(QLatin1String("210")))
        return ErrorMeaning::ServerFetching;
    if (errorText.contains(QLatin1String("212")))
        return ErrorMeaning::ServerHasIt;
    if (errorText.contains(QLatin1String("213")))
        return ErrorMeaning::GiveUp;
    return ErrorMeaning::ShowAndGiveUp;
}

QString ErrorReply(const QString &text)
{
    return QStringLiteral("ERROR: ") + text;
}

QStringList RestartArguments(const QStringList &arguments)
{
    return arguments + QStringList{QStringLiteral("RESTARTING=1")};
}

QString QuotedRestartLine(const QStringList &arguments)
{
    QString line;
    for (const QString &argument : arguments)
        line += QStringLiteral(" \"") + argument + QLatin1Char('"');
    return line;
}

QString ShellQuote(const QString &argument)
{
    return platform::quoteForScript(argument);
}

QString RestartScript(const QString &suiteDataPath,
                      const QString &currentPath,
                      const QString &fileName,
                      const QStringList &restartArguments,
                      qint64 pid)
{
    return platform::restartScriptText(suiteDataPath, currentPath, fileName, restartArguments, pid);
}

} // namespace UpdateProtocol
