#include "platform/power_events.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>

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
        suspendHandled();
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
        if (m_lockFd < 0)
            return;
        qCInfo(lcLogind) << "suspend may go on";
        ::close(m_lockFd); // closing the descriptor releases the lock
        m_lockFd = -1;
    }

    bool holdingSuspend() const override { return m_lockFd >= 0; }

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
    // Asked without waiting: logind answers on the event loop. The answer is taken apart at
    // once, so that the lock's only copy is ours and letting go of it really releases it.
    void takeDelayLock()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
                kService, kPath, kManager, QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep") << QStringLiteral("Zentra Nuvo")
             << QStringLiteral("Closing the database connections") << QStringLiteral("delay");
        m_bus.callWithCallback(
                call, this, SLOT(lockTaken(QDBusMessage)), SLOT(lockRefused(QDBusError)), 5000);
    }

private slots:
    void lockTaken(const QDBusMessage &reply)
    {
        const QDBusUnixFileDescriptor lock
                = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0));
        if (!lock.isValid()) {
            qCWarning(lcLogind) << "no delay lock for sleep: logind gave no descriptor";
            return;
        }
        // Our own descriptor, closed by us alone; programs this one starts do not inherit it.
        suspendHandled(); // one lock at a time
        m_lockFd = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    }

    void lockRefused(const QDBusError &error)
    {
        qCWarning(lcLogind) << "no delay lock for sleep:" << error.message();
    }

private:
    QDBusConnection m_bus;
    int m_lockFd = -1;
};

} // namespace

std::unique_ptr<PowerEvents> createPowerEvents(QObject *parent)
{
    return std::make_unique<LogindPowerEvents>(parent);
}

} // namespace platform

#include "logind_power_events.moc"
