/*
 * Plays systemd-logind's manager on a bus the test picks. PrivateBus runs a dbus-daemon child and
 * keeps the address it prints. FakeLogind connects to that address under a fixed connection name,
 * takes logind's well-known name and exports its scriptable slots at the manager path. A caller of
 * Inhibit gets the write end of a new pipe while the read end stays here. prepareForSleep
 * broadcasts the signal, and locksHeld polls the read ends to count the write ends still open; the
 * read ends are closed only in the destructor.
 */
#include "support/fake_logind.h"

#include <QDBusMessage>

#include <poll.h>
#include <unistd.h>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kConnectionName = QStringLiteral("fake-logind");

} // namespace

PrivateBus::PrivateBus()
{
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"),
                    QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
    // With --print-address the daemon's first output line is its address. If it does not start, or
    // prints nothing within five seconds, the address stays empty.
    if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
}

PrivateBus::~PrivateBus()
{
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

FakeLogind::FakeLogind(const QString &address)
    : m_bus(QDBusConnection::connectToBus(address, kConnectionName))
{
    // The chain stops at the first failing step, so a name already owned on the bus leaves the
    // object unexported and ready() false.
    m_ready = m_bus.isConnected() && m_bus.registerService(kLogind)
              && m_bus.registerObject(kLogindPath, this, QDBusConnection::ExportScriptableSlots);
}

FakeLogind::~FakeLogind()
{
    for (const int fd : std::as_const(m_locks))
        ::close(fd);
    m_bus.unregisterObject(kLogindPath);
    QDBusConnection::disconnectFromBus(kConnectionName);
}

void FakeLogind::prepareForSleep(bool start)
{
    QDBusMessage signal
            = QDBusMessage::createSignal(kLogindPath, kManager, QStringLiteral("PrepareForSleep"));
    signal << start;
    m_bus.send(signal);
}

int FakeLogind::locksHeld() const
{
    int held = 0;
    for (const int fd : m_locks) {
        pollfd probe{fd, POLLIN, 0};
        // Once every copy of the write end is closed, the read end reports end of file, poll
        // returns 1 and the lock no longer counts.
        if (::poll(&probe, 1, 0) == 0)
            ++held; // neither data nor end of file: a write end is still open
    }
    return held;
}

QDBusUnixFileDescriptor
FakeLogind::Inhibit(const QString &what, const QString &, const QString &, const QString &mode)
{
    int ends[2];
    // Only a sleep lock in delay mode is handed out. Any other request, or a failed pipe(), gets
    // an invalid descriptor and records nothing.
    if (what != QLatin1String("sleep") || mode != QLatin1String("delay") || ::pipe(ends) != 0)
        return {};
    m_locks.append(ends[0]);
    QDBusUnixFileDescriptor lock(ends[1]); // keeps a copy of its own
    ::close(ends[1]);
    return lock;
}
