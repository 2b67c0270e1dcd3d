#pragma once

#include <QObject>

#include <memory>

namespace platform {

// The system's power-management notifications, with the event codes of the suite: 4 when the
// machine is about to suspend, 7 when it has resumed. While it listens it holds off the suspend
// (where the system allows that) until the program has handled the suspend and said so with
// suspendHandled(), so that open connections are closed before the machine sleeps.
class PowerEvents : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSuspend = 4;
    static constexpr int kResumeSuspend = 7;

    using QObject::QObject;

    // Starts listening; false (and logged) when the notifications cannot be received.
    virtual bool start() = 0;
    // The program has done what it must before sleeping; the system may suspend now.
    virtual void suspendHandled() = 0;
    // Whether the suspend is being held off for the program right now.
    virtual bool holdingSuspend() const = 0;

signals:
    void powerEvent(int code);
};

// The implementation of this system, not yet started.
std::unique_ptr<PowerEvents> createPowerEvents(QObject *parent = nullptr);

} // namespace platform
