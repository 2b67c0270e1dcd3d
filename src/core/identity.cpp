/*
 * Answers which computer the kiosk serves by asking the platform's RemoteSession. Outside a remote
 * session the workstation is the local computer. Inside one, citrixClientName is tried first and
 * terminalServicesClientName second. An error box for staff follows only when the second lookup
 * throws.
 */
#include "core/identity.h"

#include "core/messages.h"
#include "core/translation.h"
#include "platform/remote_session.h"

using platform::PlatformError;
using platform::RemoteSession;

bool IsRemoteSession()
{
    return RemoteSession::current().isRemoteSession();
}

QString GetLocalComputerName()
{
    return RemoteSession::current().localComputerName();
}

QString GetWorkstationName()
{
    const RemoteSession &session = RemoteSession::current();
    if (!session.isRemoteSession())
        return session.localComputerName();

    // Keeps the first lookup's error so that the staff message can report both failures.
    QString note;
    QString name;
    try {
        name = session.citrixClientName().value_or(QString());
    } catch (const PlatformError &error) {
        note = QStringLiteral("Citrix: ") + error.message() + QLatin1Char('\r');
        name.clear();
    }
    // A blank or whitespace-only name counts as missing and falls through to the second lookup; a
    // name that is used is returned untrimmed.
    if (!name.trimmed().isEmpty())
        return name;
    try {
        return session.terminalServicesClientName();
    } catch (const PlatformError &error) {
        ShowError(Translate(QStringLiteral("Det gick inte att hämta datornamnet i fjärrsessionen!"))
                          + QStringLiteral("\r\r") + note + QStringLiteral("TerminalServer: ")
                          + error.message(),
                  ForStaff{});
    }
    // Reached only after the second lookup threw, so the result is empty.
    return QString();
}
