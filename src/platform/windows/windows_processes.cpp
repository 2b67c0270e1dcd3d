#include "platform/processes.h"

#include <QProcess>
#include <QWinEventNotifier>

#include <windows.h>

namespace platform {

// Qt creates the process without handing it this process's handles unless told to.
bool startDetachedProgram(const QString &program, const QStringList &arguments, qint64 *pid)
{
    return QProcess::startDetached(program, arguments, QString(), pid);
}

namespace {

class WindowsProcessWatch : public ProcessWatch
{
public:
    WindowsProcessWatch(qint64 pid, QObject *parent)
        : ProcessWatch(parent)
        , m_pid(pid)
        , m_handle(::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid)))
    {
        if (!m_handle) {
            QMetaObject::invokeMethod(this, &ProcessWatch::ended, Qt::QueuedConnection);
            return;
        }
        auto *notifier = new QWinEventNotifier(m_handle, this);
        connect(notifier, &QWinEventNotifier::activated, this, [this, notifier] {
            notifier->setEnabled(false);
            emit ended();
        });
    }
    ~WindowsProcessWatch() override
    {
        if (m_handle)
            ::CloseHandle(m_handle);
    }
    qint64 processId() const override { return m_pid; }

private:
    qint64 m_pid;
    HANDLE m_handle;
};

} // namespace

std::unique_ptr<ProcessWatch> watchProcess(qint64 pid, QObject *parent)
{
    return std::make_unique<WindowsProcessWatch>(pid, parent);
}

// Sockets are not counted against a per-process file limit.
qint64 raiseOpenFileLimit()
{
    return -1;
}

// Handles are not inherited unless made inheritable.
void keepHandlesFromChildren() {}

// A Windows process cannot become another program: the caller starts it beside this one.
void replaceThisProcess(const QString &, const QStringList &, const QString &) {}

QString executableFileName(const QString &baseName)
{
    return baseName + QStringLiteral(".exe");
}

} // namespace platform
