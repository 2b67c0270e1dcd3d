#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Starts a program detached from this one, handing it none of this process's open handles
// (a sleep lock or a database socket must not live on in a helper program). The process id
// goes to pid when given. False when it could not be started.
bool startDetachedProgram(const QString &program, const QStringList &arguments, qint64 *pid);

} // namespace platform
