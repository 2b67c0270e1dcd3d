#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

// A message bus of the test's own (dbus-daemon --session), in place of the system bus.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    // Empty when the daemon did not start.
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// systemd-logind as the kiosk sees it, on a given bus: the manager object that hands out delay
// locks and announces sleep. A lock is the write end of a pipe; it is held while the read end
// sees no end of file.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeLogind(const QString &address);
    ~FakeLogind() override;
    bool ready() const { return m_ready; }

    // PrepareForSleep(true) before the machine sleeps, (false) after it woke.
    void prepareForSleep(bool start);

    int locksTaken() const { return int(m_locks.size()); }
    int locksHeld() const;

public slots:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString &what,
                                                 const QString &who,
                                                 const QString &why,
                                                 const QString &mode);

private:
    QDBusConnection m_bus;
    bool m_ready = false;
    QList<int> m_locks;
};
