#pragma once

#include "core/program_version.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The update server's text protocol: requests, reply values, error codes, and how a program
// starts its newer copy. Plain functions; the update module drives the socket.
namespace UpdateProtocol {

// The number under which the update server knows this program (the kiosk is program 21 of
// the suite, in the relay's numbering too).
inline constexpr int kProductCode = 21;
// TABLENAME of the FIELDCOUNTERS row that holds the update server: FIELDNAME the host or
// address, COUNTER the port.
inline const QString kServerRowTable = QStringLiteral("VXUPDATESERVER");
inline constexpr int kDefaultServerPort = 108;
// A server this old answers every request with "Invalid input!".
inline const QString kOldServerVersion = QStringLiteral("1.26.0");
// No program file is larger; a reply that grows beyond it is refused.
inline constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;
// A text reply is a line or two; one that grows beyond this is no reply.
inline constexpr qint64 kMaxTextReplyBytes = 64 * 1024;

inline const QString kDataStart = QStringLiteral("#DATASTART#");
inline const QString kDataEnd = QStringLiteral("#DATAEND#");
inline const QString kInvalidInput = QStringLiteral("Invalid input!");

// "¤" + tag + ":" + fields joined by ":" + ":" + tag + "¤".
QString Request(const QString &tag, const QStringList &fields);
QString ServerVersionRequest(const QString &workstation, int productCode = kProductCode);
QString NewVersionRequest(const QString &fileName,
                          const QString &workstation,
                          int productCode = kProductCode);
QString NewClientRequest(const QString &fileName,
                         const QString &workstation,
                         int productCode = kProductCode);

// The fields of a request the server received (tag and its fields), nullopt when the text
// is no complete request.
struct ParsedRequest
{
    QString tag;
    QStringList fields;
};
std::optional<ParsedRequest> ParseRequest(const QString &text);

// The value of a reply tagged `tag` ("RETNEWVERSION"): the text between the first and the
// second ":" of the part from the start tag to the ":" of the end tag, trimmed; nullopt when
// the reply does not carry both tags.
std::optional<QString> ReplyValue(const QString &text, const QString &tag);
QString Reply(const QString &tag, const QString &value);

// The newest version reply. After the version it may name the file's length and BLAKE2b-256
// ("¤RETNEWVERSION:4.51.0:1048576:<64 hex digits>:RETNEWVERSION¤"), so that the client knows the
// file whole and knows when the file of a version changed; a client that reads only the value
// still reads the version.
QString NewVersionReply(const QString &version, const FileIdentity &file = {});
// The file a newest version reply names; nullopt when it names none (an older server).
std::optional<FileIdentity> OfferedFile(const QString &text);

// Removes the "#DATASTART#" and "#DATAEND#" wrapper (and the two characters after the end).
QString Unwrap(const QString &text);

// An error reply: "ERROR:", one separating character, the server's text.
bool IsErrorReply(const QString &text);
QString ErrorText(const QString &text);
enum class ErrorMeaning { ServerFetching, ServerHasIt, GiveUp, ShowAndGiveUp };
ErrorMeaning ClassifyError(const QString &errorText);
QString ErrorReply(const QString &text);

// The arguments a restarted program gets: its own plus "RESTARTING=1".
QStringList RestartArguments(const QStringList &arguments);
// The arguments as one command line: each as a blank and the argument in double quotes.
QString QuotedRestartLine(const QStringList &arguments);

// One argument for the restart script, quoted so that nothing in it is ever run or expanded
// (a POSIX shell's single quotes on Linux).
QString ShellQuote(const QString &argument);
// The script that replaces the running program file by its downloaded new version and starts
// it again (see platform/restart_script.h).
QString RestartScript(const QString &suiteDataPath,
                      const QString &currentPath,
                      const QString &fileName,
                      const QStringList &restartArguments,
                      qint64 pid);

} // namespace UpdateProtocol
