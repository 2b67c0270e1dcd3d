#include "platform/power_events.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLogind, "nuvo.power")

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kConnectionName = QStringLiteral("nuvo-power-events");

// The system bus, or the bus $VX_POWER_DBUS_ADDRESS names (a private bus in tests).
QDBusConnection powerBus()
{
    const QString address = qEnvironmentVariable("VX_POWER_DBUS_ADDRESS");
    if (address.isEmpty())
        return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(address, kConnectionName);
}

// systemd-logind's PrepareForSleep: true before the machine sleeps, false after it woke. A delay
// inhibitor lock keeps logind waiting (up to its InhibitDelayMaxSec) until the program lets go.
class LogindPowerEvents : public PowerEvents
{
    Q_OBJECT
public:
    explicit LogindPowerEvents(QObject *parent)
        : PowerEvents(parent)
        , m_bus(powerBus())
    {}

    ~LogindPowerEvents() override
    {
        if (!qEnvironmentVariableIsEmpty("VX_POWER_DBUS_ADDRESS"))
            QDBusConnection::disconnectFromBus(kConnectionName);
    }

    bool start() override
    {
        if (!m_bus.isConnected()) {
            qCWarning(lcLogind) << "no D-Bus for power events:" << m_bus.lastError().message();
            return false;
        }
        const bool connected = m_bus.connect(kService,
                                             kPath,
                                             kManager,
                                             QStringLiteral("PrepareForSleep"),
                                             this,
                                             SLOT(prepareForSleep(bool)));
        if (!connected) {
            qCWarning(lcLogind) << "cannot listen for PrepareForSleep:"
                                << m_bus.lastError().message();
            return false;
        }
        takeDelayLock();
        return true;
    }

    void suspendHandled() override
    {
        if (m_lock.isValid())
            qCInfo(lcLogind) << "suspend may go on";
        m_lock = QDBusUnixFileDescriptor(); // closing the descriptor releases the lock
    }

    bool holdingSuspend() const override { return m_lock.isValid(); }

private slots:
    void prepareForSleep(bool start)
    {
        qCInfo(lcLogind) << (start ? "the machine is about to sleep" : "the machine woke up");
        if (start) {
            emit powerEvent(kSuspend);
            suspendHandled();
        } else {
            takeDelayLock();
            emit powerEvent(kResumeSuspend);
        }
    }

private:
    // Asked without waiting: logind answers on the event loop.
    void takeDelayLock()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
                kService, kPath, kManager, QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep") << QStringLiteral("Zentra Nuvo")
             << QStringLiteral("Closing the database connections") << QStringLiteral("delay");
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
        connect(watcher,
                &QDBusPendingCallWatcher::finished,
                this,
                [this](QDBusPendingCallWatcher *finished) {
                    finished->deleteLater();
                    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                    if (reply.isError()) {
                        qCWarning(lcLogind)
                                << "no delay lock for sleep:" << reply.error().message();
                        return;
                    }
                    m_lock = reply.value();
                });
    }

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_lock;
};

} // namespace

std::unique_ptr<PowerEvents> createPowerEvents(QObject *parent)
{
    return std::make_unique<LogindPowerEvents>(parent);
}

} // namespace platform

#include "logind_power_events.moc"
