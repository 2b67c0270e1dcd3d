#include "platform/processes.h"

#include <QProcess>

namespace platform {

// Qt creates the process without handing it this process's handles unless told to.
bool startDetachedProgram(const QString &program, const QStringList &arguments, qint64 *pid)
{
    return QProcess::startDetached(program, arguments, QString(), pid);
}

// Sockets are not counted against a per-process file limit.
qint64 raiseOpenFileLimit()
{
    return -1;
}

// Handles are not inherited unless made inheritable.
void keepHandlesFromChildren() {}

} // namespace platform
