#include "platform/processes.h"

#include <QDir>
#include <QProcess>

#include <fcntl.h>
#include <sys/resource.h>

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
        if (!isNumber || fd < 3)
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace

void keepHandlesFromChildren()
{
    closeOnExecAll();
}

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
    return QProcess::startDetached(program, arguments, QString(), pid);
}

} // namespace platform
