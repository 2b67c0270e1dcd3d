#include "platform/power_events.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace platform {
namespace {

// WM_POWERBROADCAST reaches every top-level window; its first parameter is the event code.
// Windows gives no delay lock: the broadcast itself is answered before the machine suspends.
class WindowsPowerEvents : public PowerEvents, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit WindowsPowerEvents(QObject *parent)
        : PowerEvents(parent)
    {}

    ~WindowsPowerEvents() override
    {
        if (auto *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool start() override
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        return true;
    }

    void suspendHandled() override {}
    bool holdingSuspend() const override { return false; }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const auto *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_POWERBROADCAST && m_lastTime != msg->time) {
            m_lastTime = msg->time; // each top-level window gets its own copy
            emit powerEvent(int(msg->wParam));
        }
        return false;
    }

private:
    DWORD m_lastTime = 0;
};

} // namespace

std::unique_ptr<PowerEvents> createPowerEvents(QObject *parent)
{
    return std::make_unique<WindowsPowerEvents>(parent);
}

} // namespace platform

#include "windows_power_events.moc"
