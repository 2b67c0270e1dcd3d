#include "platform/processes.h"

#include <QProcess>

namespace platform {

// Qt creates the process without handing it this process's handles unless told to.
bool startDetachedProgram(const QString &program, const QStringList &arguments, qint64 *pid)
{
    return QProcess::startDetached(program, arguments, QString(), pid);
}

} // namespace platform
