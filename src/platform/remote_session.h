#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace platform {

class PlatformError : public std::runtime_error
{
public:
    explicit PlatformError(const QString &message)
        : std::runtime_error(message.toStdString())
    {}
    QString message() const { return QString::fromStdString(what()); }
};

// What the workstation identity needs to know about the session the program runs in.
class RemoteSession
{
public:
    virtual ~RemoteSession() = default;

    virtual bool isRemoteSession() const = 0;
    virtual QString localComputerName() const = 0;
    // The client name from the Citrix client library; no value when there is no such library.
    // Throws PlatformError when the library fails.
    virtual std::optional<QString> citrixClientName() const = 0;
    // The client name from the terminal-services session; throws PlatformError when unknown.
    virtual QString terminalServicesClientName() const = 0;

    static RemoteSession &system();
    // Tests drive the identity with a session of their own; nullptr restores the system one.
    static void setCurrent(RemoteSession *session);
    static RemoteSession &current();
};

} // namespace platform
