/*
 * Starts, replaces and watches processes on Linux. Before a program is started or this process
 * image is replaced, every descriptor above the standard three is marked close-on-exec.
 * watchProcess hands back a watch that emits ended once. The signal comes from a pidfd turning
 * readable, from a zero timer when the process is already gone, or from asking kill(pid, 0) every
 * half second.
 */
#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

// Marks every descriptor beyond the standard three close-on-exec, so that no program started
// from here inherits it. (Qt's detached start does not apply a child-process modifier.)
void closeOnExecAll()
{
    const QStringList open
            = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : open) {
        bool isNumber = false;
        const int fd = name.toInt(&isNumber);
        // Entries that are not numbers are skipped, and so are standard input, output and error.
        if (!isNumber || fd < 3)
            continue;
        // Only descriptors lacking the flag are changed; one closed since the listing makes
        // F_GETFD fail and is passed over.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// The kernel's process handle: readable once the process has ended, and never another
// process's even when the number is used again. Where the kernel has none, the number is asked
// after every half second.
class LinuxProcessWatch : public ProcessWatch
{
public:
    LinuxProcessWatch(qint64 pid, QObject *parent)
        : ProcessWatch(parent)
        , m_pid(pid)
    {
        // Cleared so that, where pidfd_open is not compiled in, an ESRCH left by earlier code
        // cannot send the watch down the already-ended path.
        errno = 0;
#ifdef SYS_pidfd_open
        m_handle = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#endif
        // m_handle stays -1 when the syscall is absent or fails.
        if (m_handle >= 0) {
            ::fcntl(m_handle, F_SETFD, FD_CLOEXEC);
            m_notifier = new QSocketNotifier(m_handle, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, &LinuxProcessWatch::end);
            return;
        }
        // No such process: ended is posted to the event loop rather than emitted now, so the
        // caller can connect to it after watchProcess returns.
        if (errno == ESRCH) {
            QTimer::singleShot(0, this, &LinuxProcessWatch::end);
            return;
        }
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] {
            // Signal 0 only tests whether the process exists; EPERM (it exists under another user)
            // keeps the polling going.
            if (::kill(pid_t(m_pid), 0) != 0 && errno == ESRCH)
                end();
        });
        poll->start(500);
    }

    ~LinuxProcessWatch() override
    {
        if (m_handle >= 0)
            ::close(m_handle);
    }

    qint64 processId() const override
    {
        return m_pid;
    }

private:
    void end()
    {
        // The poll timer is never stopped and a pidfd stays readable, so this flag keeps ended to
        // one emission and the notifier is switched off.
        if (m_ended)
            return;
        m_ended = true;
        if (m_notifier)
            m_notifier->setEnabled(false);
        emit ended();
    }

    qint64 m_pid;
    int m_handle = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_ended = false;
};

} // namespace

std::unique_ptr<ProcessWatch> watchProcess(qint64 pid, QObject *parent)
{
    return std::make_unique<LinuxProcessWatch>(pid, parent);
}

void keepHandlesFromChildren()
{
    closeOnExecAll();
}

// Raises the soft limit on open files to the hard limit. It returns the soft limit in force
// afterwards, the old one when raising fails, and -1 when it is unlimited or cannot be read.
// Example: soft 1024 and hard 524288 give 524288.
qint64 raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : qint64(limit.rlim_cur);
}

bool startDetachedProgram(const QString &program, const QStringList &arguments, qint64 *pid)
{
    keepHandlesFromChildren();
    // With an empty working folder the child starts in this process's current folder.
    return QProcess::startDetached(program, arguments, QString(), pid);
}

void replaceThisProcess(const QString &program, const QStringList &arguments, const QString &folder)
{
    // When the folder cannot be entered nothing is replaced; otherwise the call comes back only
    // when execv fails.
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
        return;
    keepHandlesFromChildren();
    // encoded owns the bytes argv points into and must outlive the execv call; argv[0] is also the
    // path execv runs, so PATH is not searched.
    std::vector<QByteArray> encoded;
    encoded.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv.front(), argv.data());
}

QString executableFileName(const QString &baseName)
{
    // Linux executables carry no extension, so the base name is the file name.
    return baseName;
}

} // namespace platform
