/*
 * Answers the workstation identity's questions about the session from Windows: the remote-session
 * metric, the computer name, and the client name from either the Citrix client library or the
 * terminal-services session API. Each client-name query gets a buffer from its API and frees it
 * with that API's own release call.
 */
#include "platform/remote_session.h"

#include <QLibrary>

#include <windows.h>
#include <wtsapi32.h>

namespace platform {
namespace {

// The Citrix client library's entry point for a session's client name (WFAPI).
using WFQuerySessionInformationW = BOOL(WINAPI *)(HANDLE, DWORD, int, LPWSTR *, DWORD *);
using WFFreeMemory = void(WINAPI *)(PVOID);
constexpr int kWFClientName = 10;

class WindowsRemoteSession : public RemoteSession
{
public:
    bool isRemoteSession() const override { return ::GetSystemMetrics(SM_REMOTESESSION) != 0; }

    QString localComputerName() const override
    {
        wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
        // length goes in as the buffer size and comes back as the name's length without its
        // terminator; on failure the name is empty.
        if (!::GetComputerNameW(name, &length))
            return {};
        return QString::fromWCharArray(name, int(length));
    }

    // No value where the Citrix client library is not installed.
    std::optional<QString> citrixClientName() const override
    {
        QLibrary wfapi(QStringLiteral("wfapi"));
        // The library is loaded only when asked for; its absence, or a missing entry point, gives
        // no value instead of an error.
        if (!wfapi.load())
            return std::nullopt;
        const auto query = reinterpret_cast<WFQuerySessionInformationW>(
                wfapi.resolve("WFQuerySessionInformationW"));
        const auto release = reinterpret_cast<WFFreeMemory>(wfapi.resolve("WFFreeMemory"));
        if (!query || !release)
            return std::nullopt;
        LPWSTR buffer = nullptr;
        DWORD bytes = 0;
        // Once the library is present, a failed query is an error, not an absent name.
        if (!query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, kWFClientName, &buffer, &bytes))
            throw PlatformError(QStringLiteral("The Citrix client library gives no client name"));
        const QString name = QString::fromWCharArray(buffer);
        release(buffer);
        return name;
    }

    QString terminalServicesClientName() const override
    {
        LPWSTR buffer = nullptr;
        DWORD bytes = 0;
        if (!::WTSQuerySessionInformationW(
                    WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSClientName, &buffer, &bytes))
            throw PlatformError(QStringLiteral("The remote session gives no client name"));
        const QString name = QString::fromWCharArray(buffer);
        ::WTSFreeMemory(buffer);
        return name;
    }
};

} // namespace

RemoteSession &RemoteSession::system()
{
    static WindowsRemoteSession session;
    return session;
}

} // namespace platform
