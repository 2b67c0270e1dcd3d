#include "platform/remote_session.h"

#include <QHostInfo>

namespace platform {
namespace {

// Only a remote desktop counts: a desktop reached over xrdp, or one that VX_REMOTE_SESSION=1
// declares remote. A kiosk started from an ssh shell still shows on the terminal's own screen,
// so SSH_CONNECTION says nothing about who stands in front of it.
class LinuxRemoteSession : public RemoteSession
{
public:
    bool isRemoteSession() const override
    {
        return qEnvironmentVariableIsSet("XRDP_SESSION")
               || qEnvironmentVariable("VX_REMOTE_SESSION") == QLatin1String("1");
    }

    // The short host name, kept to the 15 characters a workstation name may have.
    QString localComputerName() const override
    {
        const QString host = QHostInfo::localHostName();
        return host.section(QLatin1Char('.'), 0, 0).left(15);
    }

    // There is no Citrix client library on Linux.
    std::optional<QString> citrixClientName() const override { return std::nullopt; }

    QString terminalServicesClientName() const override
    {
        if (!qEnvironmentVariableIsSet("CLIENTNAME"))
            throw PlatformError(QStringLiteral(
                    "The remote session gives no client name (CLIENTNAME is not set)"));
        return qEnvironmentVariable("CLIENTNAME");
    }
};

} // namespace

RemoteSession &RemoteSession::system()
{
    static LinuxRemoteSession session;
    return session;
}

} // namespace platform
